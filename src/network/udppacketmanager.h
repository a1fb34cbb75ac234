#pragma once
// Datagrams to and from one UDP socket: a send thread takes pushed packets
// to their destinations, a receive thread queues what arrives with its
// sender. A manager on port 0 starts receiving after its first send.
#include <cstdint>

#include "network/packetmanager.h"
#include "network/sendfailurelog.h"
#include "network/udpsocket.h"

namespace Network {

class VOXMIRA_API UDPPacketManager final : public PacketManager {
 public:
  explicit UDPPacketManager(std::uint16_t port);
  ~UDPPacketManager();

  void Start();
  // Closes the socket; the threads stay until destruction, the receive
  // thread idle.
  void Close() override;
  std::uint16_t GetLocalPort() { return m_socket.GetLocalPort(); }
  // False when the socket could not take its port: nobody can reach it.
  bool IsBound() { return m_socket.IsBound(); }

 private:
  void ReceiveLoop();
  void SendLoop();

  UDPSocket m_socket;
  // The receive thread waits here, after its socket was closed, for the
  // stop flag.
  std::mutex m_idleMutex;
  std::condition_variable m_idle;
  // Only the send thread reports; the rest is counted.
  SendFailureLog m_sendFailures{"sendto"};
};

}  // namespace Network
