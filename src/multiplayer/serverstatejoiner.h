#pragma once
// Puts a world-state message cut into fragments back together. Every
// fragment's body begins with the user id and the state number, and each
// fragment has a sequence of its own: fragments are collected by state
// number; the first is kept whole (header included) and the bytes after
// offset 42 of the others are appended in groupID order, so that the
// message is read from offset 42 of the joined bytes on.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/packettype.h"
#include "multiplayer/refusallog.h"
#include "multiplayer/udppacketheader.h"

class VOXMIRA_API ServerStateJoiner {
 public:
  // Protocol id, header, user id and state number.
  static constexpr std::size_t k_messageOffset = 42;
  // Incomplete messages kept at once; an older one gives way.
  static constexpr std::size_t k_keptMessages = 4;

  explicit ServerStateJoiner(std::size_t limit = k_maxJoinedMessage, std::size_t keptMessages = k_keptMessages);

  // Offers a whole received datagram of type ServerState whose groupSize is
  // above 1. True when it completes its message: `joined` then holds it.
  bool Offer(const std::string& sender, const UDPPacketHeader& header, const std::uint8_t* datagram,
             std::size_t size, std::vector<std::uint8_t>& joined);
  std::size_t Incomplete() const { return m_messages.size(); }
  // Forgets the incomplete messages of states numbered below `number`.
  void DropOlderThan(std::uint32_t number);
  const RefusalLog& Refusals() const { return m_refusals; }

 private:
  struct Message {
    std::uint16_t size = 0;
    std::size_t bytes = 0;
    std::map<std::uint16_t, std::vector<std::uint8_t>> fragments;
  };
  void Drop(std::map<std::uint32_t, Message>::iterator message);

  std::size_t m_limit;
  std::size_t m_keptMessages;
  std::size_t m_held = 0;
  std::map<std::uint32_t, Message> m_messages;
  RefusalLog m_refusals;
};
