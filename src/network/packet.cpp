/*
 * Copies bytes into a packet's shared buffer, and wraps a packet as an in-memory stream over those
 * same bytes.
 */
#include "network/packet.h"

#include <cstring>

#include "vfframework/vffilesystem/memorystream.h"

namespace Network {

Packet::Packet(const std::uint8_t* bytes, std::uint16_t size) : m_size(size) {
  // Size 0 still allocates one byte, so the data pointer is non-null.
  std::shared_ptr<std::uint8_t[]> data(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(data.get(), bytes, size);
  m_data = std::move(data);
}

VF::FileHandle ConstructFileHandle(const Packet& packet) {
  static const char k_none = 0;
  const char* bytes = packet.GetData() != nullptr ? reinterpret_cast<const char*>(packet.GetData()) : &k_none;
  return VF::FileHandle(std::make_shared<VF::MemoryFileNoCopy>(bytes, packet.GetSize()), VF::Path());
}

}  // namespace Network
