#pragma once
// Refused sends of one socket, reported without flooding the log: a link
// whose firewall refuses every dropped datagram fails each send, and a
// sender that logged each failure would write lines faster than a reader
// takes them. The first failure is reported in full; later ones are
// counted, and the count is reported at most once a second (and at the
// end, if any are left unreported).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "misc/vfexport.h"

namespace Network {

class VOXMIRA_API SendFailureLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `what` names the failing call in the lines ("sendto").
  explicit SendFailureLog(std::string what);
  // Test-only: a clock of the test's own instead of the steady clock.
  SendFailureLog(std::string what, Clock clock) : m_what(std::move(what)), m_clock(std::move(clock)) {}
  // Reports what is still unreported.
  ~SendFailureLog();
  SendFailureLog(const SendFailureLog&) = delete;
  SendFailureLog& operator=(const SendFailureLog&) = delete;

  // One failed call with the system's error code. True for the one failure
  // that is reported in full (the caller adds its own details to it).
  bool Fail(int code);
  std::uint64_t Count() const { return m_total; }

 private:
  void ReportPending();

  std::string m_what;
  Clock m_clock;
  std::uint64_t m_total = 0;
  std::uint64_t m_pending = 0;
  int m_lastCode = 0;
  std::chrono::steady_clock::time_point m_reported{};
};

}  // namespace Network
