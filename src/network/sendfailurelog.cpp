/*
 * Prints the first failure at once, then gathers later ones into a count that the next due failure
 * or the destructor prints. There is no lock here, so calls must not overlap.
 */
#include "network/sendfailurelog.h"

#include "misc/logging.h"

namespace Network {

SendFailureLog::SendFailureLog(std::string what)
    : m_what(std::move(what)), m_clock([] { return std::chrono::steady_clock::now(); }) {}

SendFailureLog::~SendFailureLog() { ReportPending(); }

bool SendFailureLog::Fail(int code) {
  ++m_total;
  m_lastCode = code;
  const auto now = m_clock();
  if (m_total == 1) {
    m_reported = now;
    Print(1, "%s", m_what.c_str());
    return true;
  }
  ++m_pending;
  // Failures at 0, 0.3, 0.6 and 1.2 s: the last prints 3 more, 4 in all.
  if (now - m_reported >= std::chrono::seconds(1)) {
    ReportPending();
    m_reported = now;
  }
  return false;
}

void SendFailureLog::ReportPending() {
  if (m_pending == 0) return;
  Print(1, "%s failed %llu more times (last error %d), %llu in all", m_what.c_str(),
        static_cast<unsigned long long>(m_pending), m_lastCode, static_cast<unsigned long long>(m_total));
  m_pending = 0;
}

}  // namespace Network
