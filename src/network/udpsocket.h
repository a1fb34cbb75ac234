#pragma once
// An IPv4 datagram socket, blocking, bound to a fixed port or (port 0) to
// the one the system picks at the first send.
#include <atomic>
#include <cstdint>

#include "network/socket.h"

namespace Network {

class VOXMIRA_API UDPSocket : public Socket {
 public:
  explicit UDPSocket(std::uint16_t port);
  ~UDPSocket() override;

  // One blocking receive; a datagram longer than `capacity` is dropped and
  // reported as a failure. The sender's address and port in host order.
  int ReceiveFrom(std::uint8_t* buffer, int capacity, std::uint32_t* senderAddress, std::uint16_t* senderPort);
  // A failure is printed with its code, unless `errorCode` takes the code
  // for a caller that reports failures itself.
  int SendTo(const std::uint8_t* bytes, int count, std::uint32_t address, std::uint16_t port,
             int* errorCode = nullptr);
  void SetBroadcast(bool on);
  // Shuts the socket down, which wakes a thread blocked in ReceiveFrom;
  // every later call fails. The descriptor itself is closed at
  // destruction, once no thread can be using it.
  void Close() override;
  bool IsClosed() const { return m_closed.load(); }

 private:
  std::atomic<bool> m_closed{false};
};

}  // namespace Network
