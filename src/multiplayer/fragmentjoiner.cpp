/*
 * Collects the fragments of split items until a group is complete, then joins them into one item.
 * Offer checks the header and body, finds the group by sender, type and user, charges the fragment
 * against a shared byte limit and stores it. Groups leave only through Drop, which keeps m_held
 * equal to the sum of the bytes charged to all groups.
 */
#include "multiplayer/fragmentjoiner.h"

#include <cstring>

FragmentJoiner::FragmentJoiner(bool repeatedUser, std::size_t limit) : m_repeatedUser(repeatedUser), m_limit(limit) {}

namespace {
constexpr std::size_t k_fragmentOverhead = 64;
}  // namespace

// The bytes are given back before the erase, which destroys the group that holds the count.
void FragmentJoiner::Drop(std::map<Key, Group>::iterator group) {
  m_held -= group->second.bytes;
  m_groups.erase(group);
}

bool FragmentJoiner::Offer(const std::string& sender, const UDPPacketHeader& header, const std::uint8_t* body,
                           std::size_t size, std::vector<std::uint8_t>& item) {
  const std::string what = "a fragment of sequence " + std::to_string(header.sequence);
  if (header.groupSize < 2) {
    m_refusals.Refuse(sender, what, "group size " + std::to_string(header.groupSize) + " is not a group");
    return false;
  }
  if (header.groupID >= header.groupSize) {
    m_refusals.Refuse(sender, what,
                      "groupID " + std::to_string(header.groupID) + " outside a group of " +
                          std::to_string(header.groupSize));
    return false;
  }
  if (size < 4) {
    m_refusals.Refuse(sender, what, "no state-type id");
    return false;
  }
  std::uint32_t type = 0;
  std::memcpy(&type, body, 4);
  const bool withUser = m_repeatedUser && type == k_relayedAudioType;
  if (withUser && size < 8) {
    m_refusals.Refuse(sender, what, "no user id");
    return false;
  }
  // Types without a repeated user id share -1 here, while relayed audio gets one group per user,
  // so two speakers do not displace each other.
  std::int32_t user = -1;
  if (withUser) std::memcpy(&user, body + 4, 4);
  const Key key{sender, type, user};
  auto group = m_groups.find(key);
  // Sequences are compared for equality only, so the fragment that arrived last decides which
  // group is kept.
  if (group != m_groups.end() &&
      (group->second.sequence != header.sequence || group->second.size != header.groupSize)) {
    Drop(group);
    group = m_groups.end();
  }
  if (group == m_groups.end()) {
    Group fresh;
    fresh.sequence = header.sequence;
    fresh.size = header.groupSize;
    group = m_groups.emplace(key, std::move(fresh)).first;
  }
  Group& g = group->second;
  if (g.fragments.count(header.groupID) != 0) {
    m_refusals.Refuse(sender, what, "groupID " + std::to_string(header.groupID) + " arrived twice");
    return false;
  }
  const std::size_t lead = withUser ? 8 : 4;
  const std::size_t piece = size - lead;
  // Each kept fragment is charged its bookkeeping too, so that empty
  // fragments of ever new keys cannot pile up either.
  const std::size_t cost = piece + k_fragmentOverhead;
  // Neither subtraction can wrap, because g.bytes <= m_held <= m_limit. With a limit of 1000 and
  // 900 held, a 50-byte piece costs 114 and is refused. Dropping the whole group also removes one
  // just created for this fragment.
  if (cost > m_limit - g.bytes || cost > m_limit - m_held) {
    Drop(group);
    m_refusals.Refuse(sender, what, "the group is larger than " + std::to_string(m_limit) + " bytes");
    return false;
  }
  g.fragments.emplace(header.groupID, std::vector<std::uint8_t>(body + lead, body + size));
  g.bytes += cost;
  m_held += cost;
  // Stored ids are distinct and below the group size, so an equal count means that none is
  // missing, whatever the order of arrival.
  if (g.fragments.size() < g.size) return false;
  item.clear();
  // Any fragment's lead will do, since its type and user are part of the key.
  item.insert(item.end(), body, body + lead);
  for (const auto& [id, bytes] : g.fragments) item.insert(item.end(), bytes.begin(), bytes.end());
  // This ends the life of g, so it has to follow the copying.
  Drop(group);
  return true;
}
