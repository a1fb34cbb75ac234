/*
 * Tallies each refusal in total and by sender before the one-second check, so one that prints no
 * warning still counts.
 */
#include "multiplayer/refusallog.h"

#include "misc/logging.h"

void RefusalLog::Refuse(const std::string& sender, const std::string& what, const std::string& why) {
  ++m_total;
  // A new sender arriving at 1024 entries empties the map: counts by sender and warning times
  // start afresh, while m_total runs on.
  if (m_senders.size() >= 1024 && m_senders.find(sender) == m_senders.end()) m_senders.clear();
  Sender& entry = m_senders[sender];
  ++entry.count;
  const auto now = m_clock ? m_clock() : std::chrono::steady_clock::now();
  if (entry.everWarned && now - entry.warned < std::chrono::seconds(1)) return;
  entry.everWarned = true;
  entry.warned = now;
  Print(1, "Multiplayer: dropped %s from %s: %s", what.c_str(), sender.c_str(), why.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

std::uint64_t RefusalLog::Count(const std::string& sender) const {
  const auto it = m_senders.find(sender);
  return it == m_senders.end() ? 0 : it->second.count;
}
