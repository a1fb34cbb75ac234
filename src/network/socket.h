#pragma once
// The base of the two socket wrappers: the socket and whether it has a
// local port. The wrappers print their failures to standard output, with
// the system's error code, and return the call's result; nothing throws.
#include <atomic>
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "platform/sockets.h"

namespace Network {

// One socket descriptor, closed when the last holder lets go of it: a
// thread that took a copy of a connection keeps its descriptor from being
// closed and reused under it while it sends or receives.
class VOXMIRA_API SocketHandleHolder {
 public:
  explicit SocketHandleHolder(Platform::SocketHandle handle) : m_handle(handle) {}
  ~SocketHandleHolder();
  SocketHandleHolder(const SocketHandleHolder&) = delete;
  SocketHandleHolder& operator=(const SocketHandleHolder&) = delete;
  Platform::SocketHandle Get() const { return m_handle; }
  // A client's own socket after its peer closed: shut down, kept open until
  // it is replaced, and no longer read.
  void MarkDead() { m_dead = true; }
  bool IsDead() const { return m_dead.load(); }

 private:
  Platform::SocketHandle m_handle;
  std::atomic<bool> m_dead{false};
};

using SocketConnection = std::shared_ptr<SocketHandleHolder>;

// Prints one wrapper message to standard output at once.
VOXMIRA_API void PrintSocketMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

class VOXMIRA_API Socket {
 public:
  Socket() = default;
  virtual ~Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  virtual void Close() = 0;
  virtual std::uint16_t GetLocalPort();
  virtual bool IsBound() { return m_bound; }

 protected:
  SocketConnection m_socket;
  bool m_bound = false;
};

}  // namespace Network
