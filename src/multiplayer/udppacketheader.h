#pragma once
// The 30 bytes after the protocol id of every datagram, little-endian and
// packed, and how a datagram is started and opened.
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/packettype.h"
#include "vfframework/vffilesystem/filehandle.h"

#pragma pack(push, 1)
struct UDPPacketHeader {
  std::uint32_t sequence = 0;
  // The highest sequence received from the peer, and bit i for ack - 1 - i.
  std::uint32_t ack = 0;
  std::uint32_t ackBitfield = 0;
  std::uint8_t type = 0;  // a PacketType
  std::uint8_t retries = 0;
  std::uint64_t time = 0;  // seconds since 1970-01-01 UTC
  std::uint32_t clientSlots = 0;
  std::uint16_t groupID = 0;
  std::uint16_t groupSize = 1;

  // Field by field through the serialisation primitives, which throw on a
  // failed write or a short read.
  VOXMIRA_API static void Write(VF::FileHandle& stream, const UDPPacketHeader& header);
  VOXMIRA_API static void Read(const VF::FileHandle& stream, UDPPacketHeader& header);
};
#pragma pack(pop)
static_assert(sizeof(UDPPacketHeader) == 30);

// A stream over `buffer` (its size fixed, neither copied nor grown), after
// the protocol id and the header with `time` set to now. The datagram is
// the buffer's first Tell() bytes.
VOXMIRA_API VF::FileHandle ConstructPacketBody(std::vector<std::uint8_t>& buffer, UDPPacketHeader header);

// Reads 4 bytes and compares them with the protocol id.
VOXMIRA_API bool CheckProtocolId(const VF::FileHandle& stream);

// Why a received datagram is not read, or nothing when it may be.
enum class DatagramRefusal { None, TooShort, NotOurProtocol, TooLarge };

// Reads the header of a received datagram of `size` bytes without throwing:
// fewer than 34 bytes, another protocol or more than 1400 bytes are
// refused and nothing of them is read.
VOXMIRA_API DatagramRefusal OpenDatagram(const std::uint8_t* bytes, std::size_t size, UDPPacketHeader& header);
