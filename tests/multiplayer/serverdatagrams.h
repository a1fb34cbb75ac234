#pragma once
// Datagrams as a room client sends them, built byte by byte from the wire
// layout (protocol id, the 30 header bytes little-endian, the body), for
// the tests that hand them to the server directly.
#include <cstdint>
#include <vector>

#include "multiplayer/packettype.h"
#include "network/packet.h"

namespace ServerDatagrams {

inline void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void PutU64(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Network::Packet Datagram(std::uint32_t address, std::uint16_t port, PacketType type,
                                const std::vector<std::uint8_t>& body = {}, std::uint32_t ackBitfield = 0,
                                std::uint32_t sequence = 0, std::uint16_t groupID = 0, std::uint16_t groupSize = 1,
                                std::uint32_t ack = 0) {
  std::vector<std::uint8_t> bytes = {'v', 'x', '0', '1'};
  PutU32(bytes, sequence);
  PutU32(bytes, ack);
  PutU32(bytes, ackBitfield);
  bytes.push_back(static_cast<std::uint8_t>(type));
  bytes.push_back(0);  // retries
  PutU64(bytes, 0);    // time
  PutU32(bytes, 0);    // clientSlots
  bytes.push_back(static_cast<std::uint8_t>(groupID));
  bytes.push_back(static_cast<std::uint8_t>(groupID >> 8));
  bytes.push_back(static_cast<std::uint8_t>(groupSize));
  bytes.push_back(static_cast<std::uint8_t>(groupSize >> 8));
  bytes.insert(bytes.end(), body.begin(), body.end());
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(port, address);
  return packet;
}

inline std::uint32_t ReadU32(const std::uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace ServerDatagrams
