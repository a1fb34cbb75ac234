/*
 * Wraps POSIX socket calls behind plain integer handles and results. Addresses and ports are
 * converted here, so callers see host order only. Failing calls leave their reason in errno, which
 * LastSocketError reads and ClassifySocketError sorts; ResolveAndConnect also hands its codes out
 * through pointers. Calls that may block and are safe to repeat go through RetryInterrupted, and
 * all waiting for readiness goes through PollFor.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Platform {

namespace {

// Repeats the call while it fails with EINTR. Any other failure returns at once with errno
// untouched. The callable must be repeatable without side effects, which is why connect is not run
// through it.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

sockaddr_in AnyAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return address;
}

// Returns 1 when poll reports anything but POLLNVAL. An error or hang-up therefore counts as ready
// too, and the caller's next operation on the socket reveals it.
int PollFor(SocketHandle socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  int result = RetryInterrupted([&] { return ::poll(&entry, 1, timeoutMs); });
  if (result < 0) return -1;
  if (result == 0) return 0;
  // poll counts a descriptor that is not open as a ready entry, so it is turned into an ordinary
  // EBADF failure here.
  if ((entry.revents & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  return 1;
}

}  // namespace

// To be read straight after the failing call, since later library calls may overwrite errno.
int LastSocketError() { return errno; }

SocketErrorKind ClassifySocketError(int code) {
  switch (code) {
    case 0: return SocketErrorKind::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, because duplicate case labels do not compile.
    case EWOULDBLOCK:
#endif
      return SocketErrorKind::WouldBlock;
    case EACCES: return SocketErrorKind::AccessDenied;
    // ENOTSOCK is an open descriptor of another kind, EBADF one that is not open.
    case ENOTSOCK:
    case EBADF: return SocketErrorKind::NotSocket;
    case EADDRINUSE:
    case EADDRNOTAVAIL: return SocketErrorKind::AddressInUse;
    default: return SocketErrorKind::Other;
  }
}

SocketHandle OpenStreamSocket() {
  SocketHandle handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (handle < 0) return k_invalidSocket;
  int on = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return handle;
}

SocketHandle OpenDatagramSocket() {
  SocketHandle handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return handle < 0 ? k_invalidSocket : handle;
}

int BindAnyAddress(SocketHandle socket, std::uint16_t port) {
  sockaddr_in address = AnyAddress(port);
  return ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : -1;
}

int ListenLargestBacklog(SocketHandle socket) { return ::listen(socket, SOMAXCONN) == 0 ? 0 : -1; }

int SetNonBlocking(SocketHandle socket, bool on) {
  int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return -1;
  // Only O_NONBLOCK changes; the other status flags read above are written back as they were.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(socket, F_SETFL, flags) == 0 ? 0 : -1;
}

int PollReadable(SocketHandle socket, int timeoutMs) { return PollFor(socket, POLLIN, timeoutMs); }
int PollWritable(SocketHandle socket, int timeoutMs) { return PollFor(socket, POLLOUT, timeoutMs); }

SocketHandle AcceptConnection(SocketHandle listening) {
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listening one, so it is
  // requested here. Setting both flags in accept4 leaves no moment in which another thread's exec
  // could inherit the descriptor.
  SocketHandle handle =
      RetryInterrupted([&] { return ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); });
  return handle < 0 ? k_invalidSocket : handle;
}

int PeerAddress(SocketHandle socket, std::uint32_t* address) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) {
    return -1;
  }
  *address = ntohl(peer.sin_addr.s_addr);
  return 0;
}

// Runs in three stages: resolve, start a non-blocking connect, then wait for its outcome.
// timeoutMs covers only the last; getaddrinfo blocks for as long as it takes. The caller keeps
// ownership of the socket on failure.
int ResolveAndConnect(SocketHandle socket, const std::string& host, const std::string& port, int timeoutMs,
                      int* connectError, int* resolveError) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* resolved = nullptr;
  int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &resolved);
  if (result != 0) {
    // getaddrinfo has its own error codes, which are not errno values, hence the separate result
    // and pointer.
    if (resolveError != nullptr) *resolveError = result;
    return -2;
  }
  // Non-blocking, so that a peer that never answers costs the time-out,
  // not the kernel's minutes of retries.
  int flags = ::fcntl(socket, F_GETFL, 0);
  // When the flags cannot be read this is false, and the mode is neither changed nor restored.
  bool wasBlocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (wasBlocking) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  int code = 0;
  if (::connect(socket, resolved->ai_addr, resolved->ai_addrlen) != 0) {
    code = errno;
    // After EINTR the connection attempt goes on in the kernel, and a second connect would report
    // EALREADY. Both cases therefore wait for the socket to become writable.
    if (code == EINPROGRESS || code == EINTR) {
      int ready = PollFor(socket, POLLOUT, timeoutMs);
      if (ready == 1) {
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when connected, or
        // for example ECONNREFUSED, which replaces EINPROGRESS in code.
        socklen_t length = sizeof code;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &code, &length) != 0) code = errno;
      } else {
        code = ready == 0 ? ETIMEDOUT : errno;
      }
    }
  }
  ::freeaddrinfo(resolved);
  if (wasBlocking) ::fcntl(socket, F_SETFL, flags);
  if (code == 0) return 0;
  if (connectError != nullptr) *connectError = code;
  // The clean-up calls above may have changed errno, so it is set again from the saved code for
  // LastSocketError.
  errno = code;
  return -1;
}

long SendBytes(SocketHandle socket, const void* bytes, std::size_t count) {
  return RetryInterrupted([&] { return ::send(socket, bytes, count, MSG_NOSIGNAL); });
}

long ReceiveBytes(SocketHandle socket, void* buffer, std::size_t capacity, std::uint32_t* fromAddress,
                  std::uint16_t* fromPort) {
  // Starts zeroed: where the kernel supplies no sender, as on a connected TCP stream, the caller
  // gets address 0 and port 0.
  sockaddr_in from{};
  socklen_t length = sizeof from;
  long result = RetryInterrupted(
      [&] { return ::recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &length); });
  if (result >= 0) {
    if (fromAddress != nullptr) *fromAddress = ntohl(from.sin_addr.s_addr);
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
  }
  return result;
}

long ReceiveDatagram(SocketHandle socket, void* buffer, std::size_t capacity, std::uint32_t* fromAddress,
                     std::uint16_t* fromPort) {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  // With MSG_TRUNC the result is the datagram's real length, so a cut one
  // is seen.
  long result = RetryInterrupted(
      [&] { return ::recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length); });
  if (result < 0) return result;
  // A 1500-byte datagram read into 512 bytes gives result 1500, so it fails here. The buffer
  // already holds the first 512 bytes, but the address outputs stay unwritten.
  if (static_cast<std::size_t>(result) > capacity) {
    errno = EMSGSIZE;
    return -1;
  }
  if (fromAddress != nullptr) *fromAddress = ntohl(from.sin_addr.s_addr);
  if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
  return result;
}

long SendDatagram(SocketHandle socket, const void* bytes, std::size_t count, std::uint32_t address,
                  std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  return RetryInterrupted([&] {
    return ::sendto(socket, bytes, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  });
}

int SetBroadcastPermission(SocketHandle socket, bool on) {
  int value = on ? 1 : 0;
  return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? 0 : -1;
}

// Ends only the sending direction: the peer reads end of stream, while data from it can still be
// received.
int ShutdownSend(SocketHandle socket) { return ::shutdown(socket, SHUT_WR) == 0 ? 0 : -1; }

int ShutdownBoth(SocketHandle socket) {
  // An unconnected datagram socket answers ENOTCONN, yet it is shut down
  // and its blocked receivers are woken.
  if (::shutdown(socket, SHUT_RDWR) == 0 || errno == ENOTCONN) return 0;
  return -1;
}

int CloseSocket(SocketHandle socket) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  return ::close(socket) == 0 || errno == EINTR ? 0 : -1;
}

// After a bind to port 0 this gives the port that the kernel chose. An unbound socket also yields
// 0, like a failure.
std::uint16_t LocalPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace Platform
