#pragma once
// One unit that the packet managers carry: a datagram or a TCP chunk, its
// bytes shared by every copy and never changed after construction, with the
// peer's IPv4 address and port in host order (the first dotted number in the
// address's most significant byte).
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace Network {

class VOXMIRA_API Packet {
 public:
  Packet() = default;
  // Copies `size` bytes; address and port are set afterwards.
  Packet(const std::uint8_t* bytes, std::uint16_t size);

  const std::uint8_t* GetData() const { return m_data.get(); }
  std::uint16_t GetSize() const { return m_size; }
  std::uint32_t GetAddress() const { return m_address; }
  std::uint16_t GetPort() const { return m_port; }
  bool IsBroadcast() const { return m_broadcast; }

  void SetAddress(std::uint16_t port, std::uint32_t address) {
    m_port = port;
    m_address = address;
  }
  // There is no call that clears it: a packet is built for one send.
  void SetBroadcast() { m_broadcast = true; }

 private:
  std::shared_ptr<const std::uint8_t[]> m_data;
  std::uint32_t m_address = 0;
  std::uint16_t m_size = 0;
  std::uint16_t m_port = 0;
  bool m_broadcast = false;
};

// A stream with an empty path that reads the packet's bytes in place; valid
// while the packet (or a copy of it) lives.
VOXMIRA_API VF::FileHandle ConstructFileHandle(const Packet& packet);

}  // namespace Network
