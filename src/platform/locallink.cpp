#include "platform/locallink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "misc/logging.h"

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// A Unix socket's path, without its terminator, must fit sun_path.
constexpr std::size_t k_maxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr int k_listenQueue = 16;
// One read takes at most this much: a peer never makes us hold more than a
// few such reads (see Connection::Limit).
constexpr std::size_t k_readBytes = 256;

std::string Errno(int error) { return std::strerror(error); }

bool FillAddress(const std::string& path, sockaddr_un* address) {
  if (path.empty() || path.size() > k_maxSocketPath) return false;
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Whether a program still serves the socket file at `address`: a connect
// that is refused means nobody listens (the file of a killed instance).
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;  // cannot tell: leave the file alone
  const int rv = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int error = errno;
  ::close(probe);
  if (rv == 0) return true;
  return !(error == ECONNREFUSED || error == ENOENT);
}

}  // namespace

struct Connection {
  enum class Phase { Service, Topic, Text };
  int fd = -1;
  Phase phase = Phase::Service;
  std::string in;  // bytes read and not yet taken
  std::string service;
  std::string topic;
  bool ended = false;  // the peer stopped sending
  Clock::time_point started;  // its last progress
};

struct LocalLink::State {
  Callback callback;
  int listenFd = -1;
  bool initialized = false;
  bool listening = false;
  std::string socketPath;
  dev_t boundDevice = 0;
  ino_t boundInode = 0;
  std::vector<Connection> connections;

  void Accept();
  // False when the connection is finished (answered, refused or broken).
  bool Serve(Connection& connection);
  bool TakeName(Connection& connection, std::string* name);
  static void Answer(const Connection& connection, bool yes);
};

LocalLink::LocalLink() : m_state(std::make_unique<State>()) {}

LocalLink::~LocalLink() { Uninitialize(); }

bool LocalLink::Initialize(Callback callback, std::string* reason) {
  if (m_state->initialized) return true;
  m_state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_state->listenFd < 0) {
    if (reason != nullptr) *reason = "no local socket: " + Errno(errno);
    return false;
  }
  m_state->callback = std::move(callback);
  m_state->initialized = true;
  return true;
}

bool LocalLink::IsInitialized() const { return m_state->initialized; }
bool LocalLink::IsListening() const { return m_state->listening; }
const std::string& LocalLink::GetSocketPath() const { return m_state->socketPath; }
std::size_t LocalLink::GetConnectionCount() const { return m_state->connections.size(); }

bool LocalLink::NameService(const std::string& socketPath, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  State& state = *m_state;
  if (!state.initialized) return fail("the link is not initialised");
  if (state.listening) return fail("the link already listens at \"" + state.socketPath + "\"");
  sockaddr_un address{};
  if (!FillAddress(socketPath, &address)) {
    return fail("the socket path \"" + socketPath + "\" is " + std::to_string(socketPath.size()) +
                " bytes long; a Unix socket's path holds 1 to " + std::to_string(k_maxSocketPath));
  }
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);
  if (::bind(state.listenFd, raw, sizeof(address)) != 0) {
    const int error = errno;
    if (error != EADDRINUSE) return fail("cannot bind \"" + socketPath + "\": " + Errno(error));
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) != 0 || !S_ISSOCK(existing.st_mode)) {
      return fail("\"" + socketPath + "\" is in the way and is not a socket");
    }
    if (SomeoneListens(address)) return fail("another instance already serves \"" + socketPath + "\"");
    // Left by an instance that was killed: nobody answers on it any more.
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
      return fail("cannot remove the stale socket \"" + socketPath + "\": " + Errno(errno));
    }
    if (::bind(state.listenFd, raw, sizeof(address)) != 0) {
      return fail("cannot bind \"" + socketPath + "\": " + Errno(errno));
    }
  }
  struct stat bound {};
  ::chmod(socketPath.c_str(), 0600);
  if (::lstat(socketPath.c_str(), &bound) == 0) {
    state.boundDevice = bound.st_dev;
    state.boundInode = bound.st_ino;
  }
  state.socketPath = socketPath;
  if (::listen(state.listenFd, k_listenQueue) != 0) {
    const int error = errno;
    ::unlink(socketPath.c_str());
    state.socketPath.clear();
    return fail("cannot listen on \"" + socketPath + "\": " + Errno(error));
  }
  state.listening = true;
  return true;
}

void LocalLink::Pump() {
  State& state = *m_state;
  if (!state.listening) return;
  state.Accept();
  for (std::size_t i = 0; i < state.connections.size();) {
    Connection& connection = state.connections[i];
    const std::size_t before = connection.in.size();
    const Connection::Phase phase = connection.phase;
    bool keep = state.Serve(connection);
    // Counted from the last thing the peer sent or was answered, and
    // looked at only after its bytes were read: frames slower than the
    // limit must not drop a client that answered at once.
    const Clock::time_point now = Clock::now();
    if (connection.in.size() != before || connection.phase != phase) connection.started = now;
    if (keep && now - connection.started >= k_connectionLimit) keep = false;
    if (keep) {
      ++i;
      continue;
    }
    CloseFd(connection.fd);
    state.connections.erase(state.connections.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void LocalLink::State::Accept() {
  const uid_t own = ::geteuid();
  while (connections.size() < k_maxConnections) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing waiting (or a peer gone before we took it)
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) {
      Print(1, "Local link: a peer whose user cannot be told was refused; only programs of uid %u may use it",
            static_cast<unsigned>(own));
      ::close(fd);
      continue;
    }
    if (peer.uid != own) {
      Print(1, "Local link: a peer of uid %u was refused; only programs of uid %u may use it",
            static_cast<unsigned>(peer.uid), static_cast<unsigned>(own));
      ::close(fd);
      continue;
    }
    Connection connection;
    connection.fd = fd;
    connection.started = Clock::now();
    connections.push_back(std::move(connection));
  }
}

// Takes one NUL-terminated name from the front of the input. False when it
// has not all come yet; a name too long or cut off sets `name` to nothing
// and leaves the connection to be closed by the caller (see Serve).
bool LocalLink::State::TakeName(Connection& connection, std::string* name) {
  const std::size_t end = connection.in.find('\0');
  if (end == std::string::npos) return false;
  *name = connection.in.substr(0, end);
  connection.in.erase(0, end + 1);
  return true;
}

void LocalLink::State::Answer(const Connection& connection, bool yes) {
  const char byte = yes ? 1 : 0;
  (void)::send(connection.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool LocalLink::State::Serve(Connection& connection) {
  // What may wait unread: the two names and the text, each with its NUL.
  constexpr std::size_t limit = (k_maxNameBytes + 1) * 2 + k_maxTextBytes + 1;
  while (!connection.ended && connection.in.size() < limit) {
    std::array<char, k_readBytes> buffer{};
    const std::size_t room = std::min(buffer.size(), limit - connection.in.size());
    const ssize_t got = ::recv(connection.fd, buffer.data(), room, MSG_DONTWAIT);
    if (got > 0) {
      connection.in.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) {
      connection.ended = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return false;  // broken
  }

  using Phase = Connection::Phase;
  if (connection.phase == Phase::Service) {
    if (!TakeName(connection, &connection.service)) {
      return !(connection.ended || connection.in.size() > k_maxNameBytes);
    }
    if (connection.service.size() > k_maxNameBytes) return false;
    connection.phase = Phase::Topic;
  }
  if (connection.phase == Phase::Topic) {
    if (!TakeName(connection, &connection.topic)) {
      return !(connection.ended || connection.in.size() > k_maxNameBytes);
    }
    if (connection.topic.size() > k_maxNameBytes) return false;
    const bool accepted = callback && callback(Transaction::Connect, connection.service, connection.topic);
    Answer(connection, accepted);
    if (!accepted) return false;
    connection.phase = Phase::Text;
  }
  // The text: up to its NUL, where the peer stopped, or cut at the bound.
  std::size_t end = connection.in.find('\0');
  if (end == std::string::npos) {
    if (connection.in.size() >= k_maxTextBytes) {
      end = k_maxTextBytes;
    } else if (connection.ended) {
      end = connection.in.size();
    } else {
      return true;  // more to come
    }
  }
  end = std::min(end, k_maxTextBytes);
  const std::string text = connection.in.substr(0, end);
  const bool taken = callback && callback(Transaction::Execute, connection.topic, text);
  Answer(connection, taken);
  return false;
}

void LocalLink::Uninitialize() {
  State& state = *m_state;
  for (Connection& connection : state.connections) CloseFd(connection.fd);
  state.connections.clear();
  CloseFd(state.listenFd);
  if (!state.socketPath.empty()) {
    // Only our own file: another instance may have replaced it meanwhile.
    struct stat current {};
    if (::lstat(state.socketPath.c_str(), &current) == 0 && current.st_dev == state.boundDevice &&
        current.st_ino == state.boundInode) {
      ::unlink(state.socketPath.c_str());
    }
  }
  state.socketPath.clear();
  state.listening = false;
  state.initialized = false;
  state.callback = nullptr;
}

}  // namespace Platform
