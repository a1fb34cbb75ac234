#pragma once
// The IPv4 socket calls that the packet managers make, over POSIX sockets.
// The managers were written against the Windows socket calls; what differs
// on Linux is handled here once:
// - error codes are errno values; SocketErrorKind sorts them into the cases
//   the callers tell apart (would-block, access denied, not a socket,
//   address in use, which Linux also reports as EADDRNOTAVAIL when a local
//   port is already joined to the same peer);
// - interrupted calls (EINTR) are retried;
// - send never raises SIGPIPE on a connection the peer closed;
// - a datagram longer than the buffer fails (EMSGSIZE) instead of arriving
//   cut short without an error;
// - accepted connections are non-blocking like the socket that listens;
// - close() does not wake a thread blocked on the same socket: callers shut
//   the socket down first (ShutdownBoth), join that thread, then close.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

using SocketHandle = int;
constexpr SocketHandle k_invalidSocket = -1;

enum class SocketErrorKind { None, WouldBlock, AccessDenied, NotSocket, AddressInUse, Other };

// The calling thread's last socket error code (errno).
int LastSocketError();
SocketErrorKind ClassifySocketError(int code);

// A new IPv4 socket; k_invalidSocket on failure. Stream sockets get
// SO_REUSEADDR, so that a fixed local port left in TIME_WAIT by an earlier
// connection binds again at once.
SocketHandle OpenStreamSocket();
SocketHandle OpenDatagramSocket();

// Binds to any local address and `port` (host order); 0 or -1.
int BindAnyAddress(SocketHandle socket, std::uint16_t port);
// Listens with the system's largest backlog (SOMAXCONN).
int ListenLargestBacklog(SocketHandle socket);
int SetNonBlocking(SocketHandle socket, bool on);
// 1 when readable within `timeoutMs` (0: no wait), 0 when not, -1 on error.
int PollReadable(SocketHandle socket, int timeoutMs);
// 1 when writable within `timeoutMs`, 0 when not, -1 on error.
int PollWritable(SocketHandle socket, int timeoutMs);
// One accepted connection, non-blocking; k_invalidSocket on failure.
SocketHandle AcceptConnection(SocketHandle listening);
// The IPv4 address (host order) of a connected socket's peer; 0 or -1.
int PeerAddress(SocketHandle socket, std::uint32_t* address);
// Resolves "a.b.c.d" and a decimal port for a TCP stream (getaddrinfo) and
// connects to the first address, waiting at most `timeoutMs` for the peer
// to answer (ETIMEDOUT then). Returns 0 on success; -1 with the socket
// error in *connectError when the connect failed; -2 with getaddrinfo's
// result in *resolveError when the name did not resolve. The socket's
// blocking mode is as it was.
int ResolveAndConnect(SocketHandle socket, const std::string& host, const std::string& port, int timeoutMs,
                      int* connectError, int* resolveError);

// Send of up to `count` bytes without SIGPIPE; the count accepted or -1.
long SendBytes(SocketHandle socket, const void* bytes, std::size_t count);
// One receive on a stream; the count, 0 when the peer closed, -1 on error.
long ReceiveBytes(SocketHandle socket, void* buffer, std::size_t capacity, std::uint32_t* fromAddress,
                  std::uint16_t* fromPort);
// One datagram; a longer one than `capacity` is consumed and reported as
// -1 with EMSGSIZE. Address and port in host order.
long ReceiveDatagram(SocketHandle socket, void* buffer, std::size_t capacity, std::uint32_t* fromAddress,
                     std::uint16_t* fromPort);
long SendDatagram(SocketHandle socket, const void* bytes, std::size_t count, std::uint32_t address,
                  std::uint16_t port);
int SetBroadcastPermission(SocketHandle socket, bool on);

int ShutdownSend(SocketHandle socket);
// Wakes any thread blocked in a receive on the socket.
int ShutdownBoth(SocketHandle socket);
int CloseSocket(SocketHandle socket);
// The local port in host order, 0 when unknown.
std::uint16_t LocalPort(SocketHandle socket);

}  // namespace Platform
