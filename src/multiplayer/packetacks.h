#pragma once
// What a sender keeps per peer to number its datagrams and to acknowledge
// the peer's: its sequence counter, the highest sequence received and the
// newest received sequences, and which of its own sent copies a received
// header acknowledges.
#include <cstdint>
#include <deque>
#include <map>

#include "misc/vfexport.h"
#include "multiplayer/udppacketheader.h"

class VOXMIRA_API PacketAcks {
 public:
  // The received list keeps this many of the newest sequences.
  static constexpr std::size_t k_receivedKept = 33;

  // A header for the next datagram: the counter's sequence (raising it
  // unless `reuseLast`, for the fragments after the first of a group), the
  // acknowledgement fields, retries 0, slots 0, group 0 of 1. `time` is set
  // when the datagram is built.
  UDPPacketHeader BuildHeader(PacketType type, bool reuseLast = false);
  // A datagram of an acknowledged type arrived with this sequence.
  void Received(std::uint32_t sequence);
  std::uint32_t Ack() const { return m_ack; }
  std::uint32_t AckBitfield() const;
  const std::deque<std::uint32_t>& ReceivedList() const { return m_received; }
  std::uint32_t NextSequence() const { return m_next; }

  // Whether `header` from the peer acknowledges our datagram `sequence`.
  static bool Acknowledges(const UDPPacketHeader& header, std::uint32_t sequence);
  // Drops every kept copy (by sequence) that `header` acknowledges.
  template <class Copy>
  static void DiscardAcknowledged(const UDPPacketHeader& header, std::map<std::uint32_t, Copy>& copies) {
    for (auto it = copies.begin(); it != copies.end();) it = Acknowledges(header, it->first) ? copies.erase(it) : ++it;
  }

 private:
  std::uint32_t m_next = 0;
  std::uint32_t m_ack = 0;
  std::deque<std::uint32_t> m_received;
};
