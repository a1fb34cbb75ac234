#include "network/tcpsocket.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "misc/logging.h"

namespace Network {

namespace {

// Accept failures that say nothing about the listening socket: a peer that
// left before it was accepted, or a shortage that passes.
bool IsPassingAcceptFailure(int code) {
  return code == EAGAIN || code == EWOULDBLOCK || code == ECONNABORTED || code == EMFILE || code == ENFILE ||
         code == ENOBUFS || code == ENOMEM || code == EPROTO || code == EPERM || code == EINTR;
}

// At most this many connections are taken per call, so that a burst does
// not hold the accept thread from its stop flag.
constexpr int k_acceptsPerCall = 64;

// A server that does not answer a connect at all (its address dropped on
// the way) is given up after this long, so that a reconnect in the send
// thread cannot hold stopping and destruction for the kernel's minutes.
constexpr int k_connectTimeoutMs = 5000;

}  // namespace

TCPSocket::TCPSocket(int firstPort, int lastPort) : m_firstPort(firstPort), m_lastPort(lastPort) { Bind(firstPort); }

TCPSocket::~TCPSocket() {
  Close();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_socket.reset();
}

void TCPSocket::Bind(int port) {
  auto socket = std::make_shared<SocketHandleHolder>(Platform::OpenStreamSocket());
  bool bound = port != 0 && socket->Get() != Platform::k_invalidSocket &&
               Platform::BindAnyAddress(socket->Get(), static_cast<std::uint16_t>(port)) == 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_port = port;
  m_bound = bound;
  m_socket = std::move(socket);
}

bool TCPSocket::IsBound() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bound;
}

int TCPSocket::GetCurrentPort() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_port;
}

SocketConnection TCPSocket::GetOwnConnection() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_socket;
}

void TCPSocket::Listen() {
  SocketConnection socket = GetOwnConnection();
  if (Platform::ListenLargestBacklog(socket->Get()) != 0) {
    PrintSocketMessage("listen failed with error: %d\n", Platform::LastSocketError());
    Platform::ShutdownBoth(socket->Get());
  }
  int result = Platform::SetNonBlocking(socket->Get(), true);
  if (result != 0) PrintSocketMessage("ioctlsocket failed with error: %ld\n", static_cast<long>(result));
}

int TCPSocket::Accept() {
  SocketConnection socket = GetOwnConnection();
  for (int taken = 0; taken < k_acceptsPerCall; ++taken) {
    int readable = Platform::PollReadable(socket->Get(), 0);
    if (readable < 0) {
      PrintSocketMessage("select() returned with error %d\n", Platform::LastSocketError());
      return 1;
    }
    if (readable == 0) return 0;
    Platform::SocketHandle accepted = Platform::AcceptConnection(socket->Get());
    if (accepted == Platform::k_invalidSocket) {
      int code = Platform::LastSocketError();
      if (code == EAGAIN || code == EWOULDBLOCK) return 0;
      PrintSocketMessage("accept failed with error: %d\n", code);
      if (!IsPassingAcceptFailure(code)) Platform::ShutdownBoth(socket->Get());
      return 1;
    }
    auto connection = std::make_shared<SocketHandleHolder>(accepted);
    if (m_restricted.load()) {
      std::uint32_t peer = 0;
      const std::uint32_t allowed = m_allowedPeer.load();
      if (Platform::PeerAddress(accepted, &peer) != 0 || allowed == 0 || peer != allowed) {
        Print(1, "TCP port %d: a connection from %u.%u.%u.%u is not the holder of this port and is closed.", m_port,
              (peer >> 24) & 0xFFu, (peer >> 16) & 0xFFu, (peer >> 8) & 0xFFu, peer & 0xFFu);
        Platform::ShutdownBoth(accepted);
        continue;  // the holder closes the descriptor
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.push_back(std::move(connection));
  }
  return 0;
}

int TCPSocket::Connect(std::uint32_t address, std::uint16_t port) {
  bool used = false;
  int current = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    used = m_used;
    m_used = true;
    current = m_port;
  }
  if (used) Bind(current);
  std::string host = std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                     std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
  std::string service = std::to_string(port);
  int lastPort = m_lastPort == 0 ? m_firstPort : m_lastPort;
  // One pass over the range and back to where it began, then no more.
  int attemptsLeft = std::max(1, lastPort - m_firstPort + 1) + 1;
  for (;;) {
    SocketConnection socket = GetOwnConnection();
    int connectError = 0;
    int resolveError = 0;
    int result = Platform::ResolveAndConnect(socket->Get(), host, service, k_connectTimeoutMs, &connectError,
                                             &resolveError);
    if (result == -2) {
      PrintSocketMessage("getaddrinfo failed with error: %d\n", resolveError);
      return resolveError != 0 ? resolveError : -1;
    }
    if (result == 0) break;
    PrintSocketMessage("connecting TCP socket failed with: %d\n", connectError);
    Platform::SocketErrorKind kind = Platform::ClassifySocketError(connectError);
    if (kind == Platform::SocketErrorKind::AccessDenied) return -1;
    if (kind != Platform::SocketErrorKind::NotSocket && kind != Platform::SocketErrorKind::AddressInUse) return -1;
    if (--attemptsLeft <= 0) {
      PrintSocketMessage("connecting TCP socket failed: no free local port from %d to %d\n", m_firstPort, lastPort);
      return -1;
    }
    current = GetCurrentPort();
    int next = current < lastPort ? current + 1 : m_firstPort;
    Bind(next);
  }
  SocketConnection socket = GetOwnConnection();
  int result = Platform::SetNonBlocking(socket->Get(), true);
  if (result != 0) PrintSocketMessage("ioctlsocket failed with error: %ld\n", static_cast<long>(result));
  return result;
}

std::vector<SocketConnection> TCPSocket::GetClients() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clients;
}

int TCPSocket::Receive(const SocketConnection& connection, std::uint8_t* buffer, int capacity,
                       std::uint32_t* senderAddress) {
  if (connection->IsDead()) {
    errno = ENOTSOCK;
    return -1;
  }
  long result = Platform::ReceiveBytes(connection->Get(), buffer, static_cast<std::size_t>(capacity), senderAddress,
                                       nullptr);
  if (result < 0) {
    int code = Platform::LastSocketError();
    if (Platform::ClassifySocketError(code) != Platform::SocketErrorKind::WouldBlock) {
      PrintSocketMessage("Error at TCPSocket's recvfrom(): %ld\n", static_cast<long>(code));
      CloseClient(connection, false);
      errno = code;
    }
  }
  return static_cast<int>(result);
}

int TCPSocket::Send(const SocketConnection& connection, const std::uint8_t* bytes, int count) {
  return static_cast<int>(Platform::SendBytes(connection->Get(), bytes, static_cast<std::size_t>(count)));
}

void TCPSocket::CloseClient(const SocketConnection& connection, bool shutDownFirst) {
  if (shutDownFirst && Platform::ShutdownSend(connection->Get()) != 0) {
    PrintSocketMessage("client TCP shutdown failed with error: %d\n", Platform::LastSocketError());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (connection == m_socket) {
    // A client's own socket: shut down, so that the next send fails and
    // reconnects; it is closed when it is replaced.
    Platform::ShutdownBoth(connection->Get());
    connection->MarkDead();
    return;
  }
  // The descriptor closes when the last thread holding the connection lets
  // go of it.
  m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), connection), m_clients.end());
}

void TCPSocket::Close() {
  std::vector<SocketConnection> clients;
  SocketConnection own;
  bool bound = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    bound = m_bound;
    m_bound = false;
    own = m_socket;
    clients.swap(m_clients);
  }
  if (bound && own && Platform::ShutdownSend(own->Get()) != 0 && errno != ENOTCONN) {
    PrintSocketMessage("TCP shutdown failed with error: %d\n", Platform::LastSocketError());
  }
  for (const SocketConnection& client : clients) {
    if (Platform::ShutdownSend(client->Get()) != 0 && errno != ENOTCONN) {
      PrintSocketMessage("client TCP shutdown failed with error: %d\n", Platform::LastSocketError());
    }
  }
}

}  // namespace Network
