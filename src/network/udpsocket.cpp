#include "network/udpsocket.h"

#include <cerrno>

namespace Network {

UDPSocket::UDPSocket(std::uint16_t port) {
  m_socket = std::make_shared<SocketHandleHolder>(Platform::OpenDatagramSocket());
  if (port != 0 && m_socket->Get() != Platform::k_invalidSocket &&
      Platform::BindAnyAddress(m_socket->Get(), port) == 0) {
    m_bound = true;
  }
}

UDPSocket::~UDPSocket() {
  if (!m_closed.load()) Close();
}

int UDPSocket::ReceiveFrom(std::uint8_t* buffer, int capacity, std::uint32_t* senderAddress,
                           std::uint16_t* senderPort) {
  long result = -1;
  int code = EBADF;
  if (!m_closed.load()) {
    result = Platform::ReceiveDatagram(m_socket->Get(), buffer, static_cast<std::size_t>(capacity), senderAddress,
                                       senderPort);
    code = Platform::LastSocketError();
    // A socket shut down while this call waited returns as if an empty
    // datagram had come: it is the failure of a closed socket.
    if (m_closed.load()) {
      result = -1;
      code = EBADF;
    }
  }
  if (result < 0) PrintSocketMessage("Error at recvfrom(): %ld\n", static_cast<long>(code));
  return static_cast<int>(result);
}

int UDPSocket::SendTo(const std::uint8_t* bytes, int count, std::uint32_t address, std::uint16_t port,
                      int* errorCode) {
  long result = -1;
  int code = EBADF;
  if (!m_closed.load()) {
    result = Platform::SendDatagram(m_socket->Get(), bytes, static_cast<std::size_t>(count), address, port);
    code = Platform::LastSocketError();
  }
  if (result < 0) {
    if (errorCode != nullptr) *errorCode = code;
    else PrintSocketMessage("Error at sendto(): %ld\n", static_cast<long>(code));
  }
  m_bound = true;
  return static_cast<int>(result);
}

void UDPSocket::SetBroadcast(bool on) {
  if (Platform::SetBroadcastPermission(m_socket->Get(), on) != 0) {
    PrintSocketMessage("setsockopt failed with error: %d\n", Platform::LastSocketError());
  }
}

void UDPSocket::Close() {
  if (m_closed.exchange(true)) {
    PrintSocketMessage("closesocket failed with error: %d\n", EBADF);
    return;
  }
  if (Platform::ShutdownBoth(m_socket->Get()) != 0) {
    PrintSocketMessage("closesocket failed with error: %d\n", Platform::LastSocketError());
  }
}

}  // namespace Network
