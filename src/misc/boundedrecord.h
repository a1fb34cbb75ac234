#pragma once
// What a stand-in records of the calls made to it, kept to the newest: a
// host runs frames for hours, and a record that only grew would take its
// memory. A full record drops its oldest half at once, so that adding stays
// cheap, and counts what it dropped. Not thread-safe: each owner guards its
// records as it guards the rest of its state.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class BoundedRecord {
 public:
  static constexpr std::size_t k_defaultLimit = 1024;

  explicit BoundedRecord(std::size_t limit = k_defaultLimit) : m_limit(limit) {}

  void Add(T entry) {
    if (m_entries.size() >= m_limit) {
      const std::size_t dropped = m_entries.size() - m_limit / 2;
      m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(dropped));
      m_dropped += dropped;
    }
    m_entries.push_back(std::move(entry));
  }
  void Clear() {
    m_entries.clear();
    m_dropped = 0;
  }

  // Oldest first; never more than Limit().
  const std::vector<T>& Entries() const { return m_entries; }
  // How many older entries were dropped since the record began or was
  // cleared.
  std::uint64_t Dropped() const { return m_dropped; }
  std::size_t Limit() const { return m_limit; }

 private:
  std::size_t m_limit;
  std::vector<T> m_entries;
  std::uint64_t m_dropped = 0;
};
