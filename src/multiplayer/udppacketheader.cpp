/*
 * Moves a packet header between memory and a byte stream, and starts or opens the datagram around
 * it: protocol id first, then the header, then the body. Sending goes through ConstructPacketBody,
 * which returns a stream standing where the body begins. Receiving goes through OpenDatagram,
 * which checks size and id before it parses the header. Write and Read must handle the fields in
 * the same order, because nothing in the bytes names them.
 */
#include "multiplayer/udppacketheader.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

void UDPPacketHeader::Write(VF::FileHandle& stream, const UDPPacketHeader& header) {
  VFSerialisation::WriteUInt(stream, header.sequence);
  VFSerialisation::WriteUInt(stream, header.ack);
  VFSerialisation::WriteUInt(stream, header.ackBitfield);
  VFSerialisation::WriteByte(stream, header.type);
  VFSerialisation::WriteByte(stream, header.retries);
  VFSerialisation::WriteUInt64(stream, header.time);
  VFSerialisation::WriteUInt(stream, header.clientSlots);
  VFSerialisation::WriteUInt16(stream, header.groupID);
  VFSerialisation::WriteUInt16(stream, header.groupSize);
}

void UDPPacketHeader::Read(const VF::FileHandle& stream, UDPPacketHeader& header) {
  std::uint32_t u32 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint64_t u64 = 0;
  VFSerialisation::ReadUInt(stream, u32);
  header.sequence = u32;
  VFSerialisation::ReadUInt(stream, u32);
  header.ack = u32;
  VFSerialisation::ReadUInt(stream, u32);
  header.ackBitfield = u32;
  VFSerialisation::ReadByte(stream, u8);
  header.type = u8;
  VFSerialisation::ReadByte(stream, u8);
  header.retries = u8;
  VFSerialisation::ReadUInt64(stream, u64);
  header.time = u64;
  VFSerialisation::ReadUInt(stream, u32);
  header.clientSlots = u32;
  VFSerialisation::ReadUInt16(stream, u16);
  header.groupID = u16;
  VFSerialisation::ReadUInt16(stream, u16);
  header.groupSize = u16;
}

VF::FileHandle ConstructPacketBody(std::vector<std::uint8_t>& buffer, UDPPacketHeader header) {
  // The header came in by value, so the time stamp does not reach the caller's copy.
  header.time = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // The stream works directly on the vector's memory: the buffer must outlive the returned handle
  // and must not be resized while the handle is in use.
  VF::FileHandle stream(std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(buffer.data()),
                                                               buffer.size()),
                        VF::Path());
  if (!stream.Write(k_protocolId, sizeof k_protocolId)) VFSerialisation::ThrowIOError("Write", __LINE__);
  UDPPacketHeader::Write(stream, header);
  return stream;
}

bool CheckProtocolId(const VF::FileHandle& stream) {
  char id[4] = {};
  return stream.Read(id, sizeof id) && std::memcmp(id, k_protocolId, sizeof id) == 0;
}

DatagramRefusal OpenDatagram(const std::uint8_t* bytes, std::size_t size, UDPPacketHeader& header) {
  // Guards the memcmp below, which reads the whole id whatever the size. As the id is compared
  // before the full header length, ten bytes with a foreign id give NotOurProtocol and ten with
  // the right id give TooShort.
  if (size < sizeof k_protocolId) return DatagramRefusal::TooShort;
  if (std::memcmp(bytes, k_protocolId, sizeof k_protocolId) != 0) return DatagramRefusal::NotOurProtocol;
  if (size < k_datagramHeaderEnd) return DatagramRefusal::TooShort;
  if (size > k_maxDatagramSize) return DatagramRefusal::TooLarge;
  const VF::FileHandle stream(std::make_shared<VF::MemoryFileNoCopy>(reinterpret_cast<const char*>(bytes), size),
                              VF::Path());
  stream.Seek(sizeof k_protocolId);
  UDPPacketHeader::Read(stream, header);
  return DatagramRefusal::None;
}
