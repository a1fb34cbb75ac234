#pragma once
// Puts the fragments of update groups back together: by sender, state type
// (and user, for the server's relayed audio) and sequence, in groupID order.
// A fragment of another sequence for the same key discards the incomplete
// group. What a hostile peer sends (no group size, a groupID outside the
// group, a duplicate, a group larger than the receiver's buffer) is dropped,
// counted and warned about, and never sizes an allocation.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/packettype.h"
#include "multiplayer/refusallog.h"
#include "multiplayer/udppacketheader.h"

class VOXMIRA_API FragmentJoiner {
 public:
  // The state type whose fragments from the server repeat the user id.
  static constexpr std::uint32_t k_relayedAudioType = 400;

  // `repeatedUser`: the fragments come from the server, whose type-400
  // fragments each begin with the state-type id and the user id. `limit`
  // bounds the bytes held over all incomplete groups and a joined item.
  explicit FragmentJoiner(bool repeatedUser, std::size_t limit = k_maxJoinedMessage);

  // Offers the body of a fragment (groupSize above 1) from `sender`. True
  // when it completes its group: `item` is then the state-type id once,
  // followed by every fragment's bytes after its id in groupID order.
  bool Offer(const std::string& sender, const UDPPacketHeader& header, const std::uint8_t* body, std::size_t size,
             std::vector<std::uint8_t>& item);
  std::size_t Incomplete() const { return m_groups.size(); }
  std::size_t HeldBytes() const { return m_held; }
  const RefusalLog& Refusals() const { return m_refusals; }

 private:
  using Key = std::tuple<std::string, std::uint32_t, std::int32_t>;
  struct Group {
    std::uint32_t sequence = 0;
    std::uint16_t size = 0;
    std::size_t bytes = 0;
    std::map<std::uint16_t, std::vector<std::uint8_t>> fragments;
  };
  void Drop(std::map<Key, Group>::iterator group);

  bool m_repeatedUser;
  std::size_t m_limit;
  std::size_t m_held = 0;
  std::map<Key, Group> m_groups;
  RefusalLog m_refusals;
};
