#pragma once
// A stand-in for a reserver's owner: a cache of reservations that its purge
// callback evicts oldest first, and counters of both callbacks.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "foundation/memorymanagement/memoryreserver.h"

class TestCache {
 public:
  MemoryReserver MakeReserver() {
    return MemoryReserver([this] { ++m_beforeReserveCalls; }, [this] { Purge(); });
  }

  void Keep(MemoryReservation reservation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.push_back(std::move(reservation));
  }

  // Evicts one entry, destroying its reservation with the cache's lock held,
  // as a project's block cache does.
  void Purge() {
    ++m_purgeCalls;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held.empty()) m_held.pop_front();
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.clear();
  }

  std::size_t Size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
  }

  std::atomic<int> m_beforeReserveCalls{0};
  std::atomic<int> m_purgeCalls{0};

 private:
  std::mutex m_mutex;
  std::deque<MemoryReservation> m_held;
};
