#pragma once
// What the wire readers refuse from peers: counted per sender, and at most
// one warning line a second per sender, so that a flood of bad datagrams
// cannot flood the log.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "misc/vfexport.h"

class VOXMIRA_API RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  RefusalLog() = default;
  // Test-only: a clock of the test's own instead of the steady clock.
  explicit RefusalLog(Clock clock) : m_clock(std::move(clock)) {}

  // Counts one refusal of `sender` and warns "<what> from <sender>: <why>"
  // unless this sender was warned about less than a second ago.
  void Refuse(const std::string& sender, const std::string& what, const std::string& why);
  std::uint64_t Count() const { return m_total; }
  std::uint64_t Count(const std::string& sender) const;

 private:
  struct Sender {
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point warned{};
    bool everWarned = false;
  };
  // Senders are bounded by the callers: a room has 32 slots, a receiver a
  // handful of peers.
  std::map<std::string, Sender> m_senders;
  std::uint64_t m_total = 0;
  Clock m_clock;
};
