/*
 * Collects fragments per state number and hands out the joined bytes when the last one arrives.
 * Offer checks the header, finds or opens the message, charges the fragment against the limit and
 * stores it; Drop is the one way out of the map, which keeps m_held equal to the sum of the
 * messages' bytes.
 */
#include "multiplayer/serverstatejoiner.h"

#include <cstring>

namespace {
// Charged for each fragment on top of its bytes, so that a flood of tiny fragments reaches the
// limit too.
constexpr std::size_t k_fragmentOverhead = 64;
}  // namespace

ServerStateJoiner::ServerStateJoiner(std::size_t limit, std::size_t keptMessages)
    : m_limit(limit), m_keptMessages(keptMessages == 0 ? 1 : keptMessages) {}

void ServerStateJoiner::DropOlderThan(std::uint32_t number) {
  while (!m_messages.empty() && m_messages.begin()->first < number) Drop(m_messages.begin());
}

void ServerStateJoiner::Drop(std::map<std::uint32_t, Message>::iterator message) {
  // Has to come before the erase, which invalidates the iterator.
  m_held -= message->second.bytes;
  m_messages.erase(message);
}

bool ServerStateJoiner::Offer(const std::string& sender, const UDPPacketHeader& header, const std::uint8_t* datagram,
                              std::size_t size, std::vector<std::uint8_t>& joined) {
  const std::string what = "a world-state fragment of sequence " + std::to_string(header.sequence);
  if (header.groupSize < 2 || header.groupID >= header.groupSize) {
    m_refusals.Refuse(sender, what,
                      "groupID " + std::to_string(header.groupID) + " of a group of " +
                          std::to_string(header.groupSize));
    return false;
  }
  if (size < k_messageOffset) {
    m_refusals.Refuse(sender, what, "no user id and state number");
    return false;
  }
  std::uint32_t number = 0;
  std::memcpy(&number, datagram + k_datagramHeaderEnd + 4, 4);
  auto message = m_messages.find(number);
  if (message != m_messages.end() && message->second.size != header.groupSize) {
    Drop(message);
    message = m_messages.end();
  }
  if (message == m_messages.end()) {
    // The map is ordered by state number, so the lowest number gives way, not the message that
    // arrived first.
    if (m_messages.size() >= m_keptMessages) Drop(m_messages.begin());
    Message fresh;
    fresh.size = header.groupSize;
    message = m_messages.emplace(number, std::move(fresh)).first;
  }
  Message& m = message->second;
  if (m.fragments.count(header.groupID) != 0) {
    m_refusals.Refuse(sender, what, "groupID " + std::to_string(header.groupID) + " arrived twice");
    return false;
  }
  const std::size_t from = header.groupID == 0 ? 0 : k_messageOffset;
  const std::size_t cost = size - from + k_fragmentOverhead;
  // Neither total exceeds m_limit, so these subtractions cannot wrap, as a sum might.
  if (cost > m_limit - m.bytes || cost > m_limit - m_held) {
    Drop(message);
    m_refusals.Refuse(sender, what, "the message is larger than " + std::to_string(m_limit) + " bytes");
    return false;
  }
  m.fragments.emplace(header.groupID, std::vector<std::uint8_t>(datagram + from, datagram + size));
  m.bytes += cost;
  m_held += cost;
  // The ids are distinct and below the group size, so an equal count means that none is missing.
  if (m.fragments.size() < m.size) return false;
  joined.clear();
  for (const auto& [id, bytes] : m.fragments) joined.insert(joined.end(), bytes.begin(), bytes.end());
  Drop(message);
  return true;
}
