/*
 * Moves packets over TCP with one thread that sends, one that receives and, when listening, one
 * that accepts. A listening manager sends a packet to its current clients; a connecting one uses
 * its own connection, queues keep-alives while nothing arrives and reconnects after a failed send.
 * Init must come before Listen or Connect, because it sizes the receive buffer. Close stops the
 * workers but joins only the receive thread; the destructor joins the other two.
 */
#include "network/tcppacketmanager.h"

#include <chrono>

#include "misc/clock.h"
#include "misc/logging.h"

namespace Network {

namespace {

constexpr int k_tcpReceiveBufferSize = 1400;
constexpr std::int64_t k_keepAliveAfterMs = 1000;
// A connection that takes nothing for this long loses the packet being
// sent, so that stopping never waits on a peer that stopped reading.
constexpr std::int64_t k_wouldBlockLimitMs = 5000;

}  // namespace

TCPPacketManager::TCPPacketManager(int port) : m_socket(port) {}

TCPPacketManager::TCPPacketManager(int firstPort, int lastPort) : m_socket(firstPort, lastPort) {}

TCPPacketManager::~TCPPacketManager() {
  // A reconnect in the send thread clears the stop flag: this one it
  // leaves alone.
  m_destroying = true;
  {
    // m_destroying is set first: a reconnect that takes this mutex later sees it and returns, and
    // one that took it earlier has its cleared stop flag set again here.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_stop = true;
  }
  Print(0, "TCPPacketManager. Waiting for workers to finish");
  WakeAll();
  // The send thread goes first because its Reconnect can start a new receive thread; once it has
  // ended, Close joins the last one.
  if (m_sendThread.joinable()) m_sendThread.join();
  Close();
  if (m_acceptThread.joinable()) m_acceptThread.join();
  Print(0, "TCPPacketManager. Done, all workers are deleted");
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_keepAlive.reset();
}

void TCPPacketManager::Init() {
  m_stop = false;
  m_receiveBuffer.assign(k_tcpReceiveBufferSize, 0);
}

void TCPPacketManager::Listen() {
  m_socket.Listen();
  // Set before the threads start, as their loops read it to choose between waiting for clients and
  // using the own connection.
  m_listening = true;
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  StartReceiveThread();
  StartSendThread();
}

void TCPPacketManager::StartSendThread() {
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    // A send thread that missed a brief stop is still running and is kept. The ended flag is set
    // under this mutex, so a thread seen as running here has not yet decided to end.
    if (m_sendThread.joinable() && !m_sendThreadEnded) return;
  }
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (m_sendThread.joinable()) m_sendThread.join();
  m_sendThreadEnded = false;
  m_sendThread = std::thread([this] { SendLoop(); });
}

void TCPPacketManager::StartReceiveThread() {
  std::lock_guard<std::mutex> lock(m_receiveThreadMutex);
  if (!m_receiveThread.joinable()) m_receiveThread = std::thread([this] { ReceiveLoop(); });
}

bool TCPPacketManager::Connect(std::uint32_t address, std::uint16_t port) {
  bool receiving = false;
  {
    std::lock_guard<std::mutex> lock(m_receiveThreadMutex);
    receiving = m_receiveThread.joinable();
  }
  if (receiving) Close();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_stop = false;
  }
  int result = m_socket.Connect(address, port);
  if (result != 0) {
    m_connectionFailed = true;
    return false;
  }
  m_connectionFailed = false;
  StartSendThread();
  StartReceiveThread();
  m_serverAddress = address;
  m_serverPort = port;
  return true;
}

void TCPPacketManager::CloseConnections() {
  for (const SocketConnection& connection : m_socket.GetClients()) {
    Platform::ShutdownBoth(connection->Get());
    m_socket.CloseClient(connection, false);
  }
}

void TCPPacketManager::Close() {
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_stop = true;
  }
  WakeAll();
  m_socket.Close();
  m_serverAddress = 0;
  m_serverPort = 0;
  std::thread receiving;
  {
    std::lock_guard<std::mutex> lock(m_receiveThreadMutex);
    // Moved out under the mutex and joined outside it, so a second Close finds nothing to join.
    // The send thread is not joined here, since Reconnect calls this method on it.
    receiving = std::move(m_receiveThread);
  }
  if (receiving.joinable()) receiving.join();
}

void TCPPacketManager::AcceptLoop() {
  while (!m_stop.load()) {
    SleepUnlessStopped(50);
    m_socket.Accept();
  }
}

void TCPPacketManager::ReceiveLoop() {
  std::int64_t lastChunk = GetTimeMilliseconds();
  while (!m_stop.load()) {
    std::vector<SocketConnection> connections = m_socket.GetClients();
    if (connections.empty()) {
      if (m_listening) {
        SleepUnlessStopped(50);
        continue;
      }
      connections.push_back(m_socket.GetOwnConnection());
    }
    // One idle pause per pass over the connections when none of them had
    // anything, rather than one per connection: a burst of peers that
    // close costs no more than a single one.
    bool anyChunk = false;
    for (const SocketConnection& connection : connections) {
      if (m_stop.load()) break;
      int received = m_socket.Receive(connection, m_receiveBuffer.data(), static_cast<int>(m_receiveBuffer.size()),
                                      nullptr);
      if (received > 0) {
        anyChunk = true;
        lastChunk = GetTimeMilliseconds();
        // Chunk borders are not message borders: 3000 bytes sent at once can arrive as packets of
        // 1400, 1400 and 200.
        QueueReceived(Packet(m_receiveBuffer.data(), static_cast<std::uint16_t>(received)));
        continue;
      }
      if (received == 0) {
        m_socket.CloseClient(connection, m_listening);
        continue;
      }
      std::int64_t now = GetTimeMilliseconds();
      // After a chunk at 5000 ms, a pass at 6000 queues nothing but one at 6001 does; the next
      // keep-alive is then due after 7001, as lastChunk restarts below.
      if (!m_listening && !m_keepAlivePaused.load() && !m_connectionFailed.load() &&
          now - lastChunk > k_keepAliveAfterMs) {
        // A TCP packet of size 0: its 8-byte length alone.
        const std::uint8_t zeros[8] = {};
        auto keepAlive = std::make_unique<Packet>(zeros, static_cast<std::uint16_t>(sizeof zeros));
        keepAlive->SetAddress(m_serverPort.load(), m_serverAddress.load());
        {
          std::lock_guard<std::mutex> lock(m_sendMutex);
          m_keepAlive = std::move(keepAlive);
        }
        m_work.notify_one();
        lastChunk = now;
      }
    }
    if (!anyChunk) SleepUnlessStopped(10);
  }
}

// Only Failed makes the caller give up the connection; Dropped abandons the rest of this packet
// and keeps it. A packet of size 0 counts as sent without a call.
TCPPacketManager::SendResult TCPPacketManager::SendWhole(const SocketConnection& connection, const Packet& packet) {
  const std::uint8_t* bytes = packet.GetData();
  int left = packet.GetSize();
  std::int64_t lastProgress = GetTimeMilliseconds();
  while (left > 0) {
    int sent = m_socket.Send(connection, bytes, left);
    if (sent > 0) {
      // A non-blocking send may take part of the packet: the peer reads one
      // unbroken stream, so the rest follows.
      bytes += sent;
      left -= sent;
      lastProgress = GetTimeMilliseconds();
      continue;
    }
    int code = Platform::LastSocketError();
    if (sent < 0 && Platform::ClassifySocketError(code) != Platform::SocketErrorKind::WouldBlock) {
      return SendResult::Failed;
    }
    if (m_stop.load()) return SendResult::Dropped;
    if (GetTimeMilliseconds() - lastProgress > k_wouldBlockLimitMs) {
      Print(1, "TCPPacketManager: the peer took nothing for %lld ms; %d bytes of a packet were dropped",
            static_cast<long long>(k_wouldBlockLimitMs), left);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return SendResult::Dropped;
    }
    Platform::PollWritable(connection->Get(), 10);
  }
  return SendResult::Sent;
}

// Runs on the send thread. Close zeroes the address and port, so they are read first and put back
// even when connecting fails, which lets the next failed send try again.
void TCPPacketManager::Reconnect() {
  std::uint32_t address = m_serverAddress.load();
  std::uint16_t port = m_serverPort.load();
  Close();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_destroying.load()) return;
    m_stop = false;
  }
  int result = m_socket.Connect(address, port);
  m_serverAddress = address;
  m_serverPort = port;
  if (result != 0) {
    m_connectionFailed = true;
    return;
  }
  m_connectionFailed = false;
  StartReceiveThread();
}

void TCPPacketManager::SendLoop() {
  for (;;) {
    Packet packet;
    bool fromQueue = false;
    {
      std::unique_lock<std::mutex> lock(m_sendMutex);
      for (;;) {
        if (m_stop.load()) {
          m_sendThreadEnded = true;
          return;
        }
        if (!m_send.empty()) {
          // Copied, not popped: the packet stays in front until its send is over, so WaitUntilSent
          // does not return early, and the mutex is free for callers to push meanwhile.
          packet = m_send.front();
          fromQueue = true;
          break;
        }
        if (m_keepAlive && !m_keepAlivePaused.load()) {
          packet = *m_keepAlive;
          m_keepAlive.reset();
          break;
        }
        m_drained.notify_all();
        m_work.wait(lock);
      }
    }
    std::vector<SocketConnection> connections = m_socket.GetClients();
    if (connections.empty()) {
      if (m_listening) {
        // The packet stays queued until a connection is accepted.
        SleepUnlessStopped(10);
        continue;
      }
      connections.push_back(m_socket.GetOwnConnection());
    }
    for (const SocketConnection& connection : connections) {
      if (SendWhole(connection, packet) != SendResult::Failed) continue;
      if (m_listening) {
        // One peer that went away: the others still get the packet.
        m_socket.CloseClient(connection, false);
      } else {
        Reconnect();
      }
    }
    if (fromQueue) {
      // Unless the queue was cleared meanwhile.
      std::lock_guard<std::mutex> lock(m_sendMutex);
      // Copies share their bytes, so an equal pointer means the front is still this packet. It is
      // popped after a failed send too and is not repeated on the new connection.
      if (!m_send.empty() && m_send.front().GetData() == packet.GetData()) m_send.pop_front();
    }
  }
}

}  // namespace Network
