/*
 * Numbers outgoing datagrams and packs the received sequences into an ack and 32 bits; AckBitfield
 * writes that form and Acknowledges reads it, so the two must change together.
 */
#include "multiplayer/packetacks.h"

UDPPacketHeader PacketAcks::BuildHeader(PacketType type, bool reuseLast) {
  UDPPacketHeader header;
  header.sequence = reuseLast && m_next != 0 ? m_next - 1 : m_next++;
  header.ack = m_ack;
  header.ackBitfield = AckBitfield();
  header.type = static_cast<std::uint8_t>(type);
  return header;
}

void PacketAcks::Received(std::uint32_t sequence) {
  if (sequence > m_ack) m_ack = sequence;
  m_received.push_back(sequence);
  while (m_received.size() > k_receivedKept) m_received.pop_front();
}

std::uint32_t PacketAcks::AckBitfield() const {
  std::uint32_t bits = 0;
  for (std::uint32_t s : m_received) {
    // Signed 64-bit, so the newest sequence gives -1 and is skipped rather than wrapping. With ack
    // 10, sequence 7 sets bit 2.
    const std::int64_t i = std::int64_t{m_ack} - s - 1;
    if (i >= 0 && i <= 31) bits |= 1u << i;
  }
  return bits;
}

bool PacketAcks::Acknowledges(const UDPPacketHeader& header, std::uint32_t sequence) {
  if (sequence == header.ack) return true;
  const std::int64_t i = std::int64_t{header.ack} - sequence - 1;
  return i >= 0 && i <= 31 && (header.ackBitfield >> i & 1u) != 0;
}
