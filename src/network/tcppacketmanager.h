#pragma once
// Packets over TCP: a listening manager sends every packet to each
// connection it accepted and queues the chunks they send; a client manager
// connects from a port of its range, keeps its connection alive with empty
// packets while nothing arrives, and reconnects when a send fails. The
// chunks are queued as they arrive: cutting the byte stream back into
// messages is the reader's work.
#include <atomic>
#include <cstdint>
#include <memory>

#include "network/packetmanager.h"
#include "network/tcpsocket.h"

namespace Network {

class VOXMIRA_API TCPPacketManager final : public PacketManager {
 public:
  // A listening manager's port.
  explicit TCPPacketManager(int port);
  // A client's range of local ports.
  TCPPacketManager(int firstPort, int lastPort);
  ~TCPPacketManager();

  void Init();
  void Listen();
  // False when the connection was refused or failed (the connection-failed
  // flag is then set). A manager after Close connects again, with a send
  // thread of its own if the earlier one has ended.
  bool Connect(std::uint32_t address, std::uint16_t port);
  void Close() override;
  void SetKeepAlivePaused(bool paused) { m_keepAlivePaused = paused; }
  // A listening manager keeps only connections from `address` from now on.
  void RestrictPeer(std::uint32_t address) { m_socket.RestrictPeer(address); }
  // Ends every accepted connection; the port keeps listening.
  void CloseConnections();
  bool IsConnectionFailed() const { return m_connectionFailed.load(); }
  std::uint16_t GetLocalPort() { return m_socket.GetLocalPort(); }

 private:
  enum class SendResult { Sent, Dropped, Failed };
  void AcceptLoop();
  void ReceiveLoop();
  void SendLoop();
  SendResult SendWhole(const SocketConnection& connection, const Packet& packet);
  void Reconnect();
  void StartSendThread();
  void StartReceiveThread();

  std::thread m_acceptThread;
  // Guards the receive thread's object: a reconnect in the send thread
  // replaces it while a caller's Close may join it.
  std::mutex m_receiveThreadMutex;
  TCPSocket m_socket;
  bool m_listening = false;
  // Guarded by the send queue's mutex.
  std::unique_ptr<Packet> m_keepAlive;
  bool m_sendThreadEnded = false;
  std::atomic<bool> m_connectionFailed{false};
  std::atomic<std::uint32_t> m_serverAddress{0};
  std::atomic<std::uint16_t> m_serverPort{0};
  std::atomic<bool> m_keepAlivePaused{false};
  std::atomic<bool> m_destroying{false};
};

}  // namespace Network
