#include "network/udppacketmanager.h"

#include "misc/logging.h"

namespace Network {

namespace {
constexpr int k_udpReceiveBufferSize = 32768;
}

UDPPacketManager::UDPPacketManager(std::uint16_t port) : m_socket(port) {}

UDPPacketManager::~UDPPacketManager() {
  m_stop = true;
  Print(0, "UDPPacketManager. Waiting for workers to finish");
  WakeAll();
  { std::lock_guard<std::mutex> lock(m_idleMutex); }
  m_idle.notify_all();
  if (m_sendThread.joinable()) m_sendThread.join();
  // Shutting the socket down wakes the receive thread out of its blocking
  // call; the descriptor is closed only after that thread is gone.
  if (!m_socket.IsClosed()) m_socket.Close();
  if (m_receiveThread.joinable()) m_receiveThread.join();
  Print(0, "UDPPacketManager. Done, all workers are deleted");
}

void UDPPacketManager::Start() {
  m_stop = false;
  m_receiveBuffer.assign(k_udpReceiveBufferSize, 0);
  if (m_socket.IsBound() && !m_receiveThread.joinable()) m_receiveThread = std::thread([this] { ReceiveLoop(); });
  if (!m_sendThread.joinable()) m_sendThread = std::thread([this] { SendLoop(); });
}

void UDPPacketManager::Close() { m_socket.Close(); }

void UDPPacketManager::ReceiveLoop() {
  while (!m_stop.load()) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    int received = m_socket.ReceiveFrom(m_receiveBuffer.data(), static_cast<int>(m_receiveBuffer.size()), &address,
                                        &port);
    if (received < 0) {
      if (m_stop.load()) break;
      Print(1, "recvfrom");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      if (m_socket.IsClosed()) {
        // Every later call would fail at once: wait for destruction instead.
        std::unique_lock<std::mutex> lock(m_idleMutex);
        m_idle.wait(lock, [&] { return m_stop.load(); });
        break;
      }
      continue;
    }
    Packet packet(m_receiveBuffer.data(), static_cast<std::uint16_t>(received));
    packet.SetAddress(port, address);
    QueueReceived(std::move(packet));
  }
}

void UDPPacketManager::SendLoop() {
  for (;;) {
    Packet packet;
    {
      std::unique_lock<std::mutex> lock(m_sendMutex);
      while (m_send.empty()) {
        if (m_stop.load()) return;
        m_drained.notify_all();
        m_work.wait(lock);
      }
      packet = std::move(m_send.front());
      m_send.pop_front();
    }
    if (packet.IsBroadcast()) m_socket.SetBroadcast(true);
    int code = 0;
    int sent = m_socket.SendTo(packet.GetData(), packet.GetSize(), packet.GetAddress(), packet.GetPort(), &code);
    if (sent < 0) {
      if (m_sendFailures.Count() == 0) PrintSocketMessage("Error at sendto(): %ld\n", static_cast<long>(code));
      if (m_sendFailures.Fail(code)) PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    } else if (!m_receiveThread.joinable() && m_socket.IsBound() && !m_stop.load()) {
      m_receiveThread = std::thread([this] { ReceiveLoop(); });
    }
    if (packet.IsBroadcast()) m_socket.SetBroadcast(false);
  }
}

}  // namespace Network
