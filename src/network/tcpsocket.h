#pragma once
// An IPv4 stream socket that either listens and accepts connections or
// connects from a local port of a range, moving to the next port of the
// range when its port is taken.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "network/socket.h"

namespace Network {

class VOXMIRA_API TCPSocket : public Socket {
 public:
  // `lastPort` 0: the range is `firstPort` alone.
  TCPSocket(int firstPort, int lastPort = 0);
  ~TCPSocket() override;

  void Bind(int port);
  void Listen();
  // Accepts the connections waiting on the listening socket, without
  // waiting; 0, or 1 after an error.
  int Accept();
  // From now on only connections from `address` (host order) are kept;
  // others are closed at once with a warning. 0 admits nobody.
  void RestrictPeer(std::uint32_t address) {
    m_allowedPeer.store(address);
    m_restricted.store(true);
  }
  // 0 once connected (the socket is then non-blocking); -1 when the connect
  // was refused, failed or had no answer within 5 s, or no port of the
  // range was free in one pass over it; getaddrinfo's code when the
  // address did not resolve.
  int Connect(std::uint32_t address, std::uint16_t port);
  std::vector<SocketConnection> GetClients();
  // The own socket, the connection of a client.
  SocketConnection GetOwnConnection();

  int Receive(const SocketConnection& connection, std::uint8_t* buffer, int capacity, std::uint32_t* senderAddress);
  // One send without flags; the count of bytes accepted, or negative.
  int Send(const SocketConnection& connection, const std::uint8_t* bytes, int count);
  void CloseClient(const SocketConnection& connection, bool shutDownFirst);
  void Close() override;
  bool IsBound() override;

  int GetCurrentPort();

 private:
  // Guards the own socket, the bound flag and the list of connections,
  // which the accept, receive and send threads all touch.
  std::mutex m_mutex;
  int m_port = 0;
  int m_firstPort = 0;
  int m_lastPort = 0;
  // The own socket has been connected (or tried) once: a new connect needs
  // a fresh socket.
  bool m_used = false;
  std::vector<SocketConnection> m_clients;
  std::atomic<bool> m_restricted{false};
  std::atomic<std::uint32_t> m_allowedPeer{0};
};

}  // namespace Network
