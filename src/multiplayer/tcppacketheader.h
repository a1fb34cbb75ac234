#pragma once
// The length in front of every TCP message: the byte count of the whole
// message, these 8 bytes included, then one update item. A message of 8
// zero bytes is a keep-alive and carries nothing.
#include <cstdint>

struct TCPPacketHeader {
  std::uint64_t dataSize = 0;
};
static_assert(sizeof(TCPPacketHeader) == 8);
