#pragma once
// The client of the engine's command server, as scripts use it: connect,
// send one command message, print each reply line until the end marker.
// Everything it says goes to standard output.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API NNGDialer {
 public:
  NNGDialer();
  ~NNGDialer();
  NNGDialer(const NNGDialer&) = delete;
  NNGDialer& operator=(const NNGDialer&) = delete;

  // False while no engine listens (the caller retries at its own pace).
  bool Connect();
  // The id, then the text's bytes as they are (text length + 4 bytes): a
  // caller that wants the whole text seen ends it with a NUL itself.
  int SendMessageNNG(int id, const std::string& text);
  // The caller's buffer unchanged.
  int SendMessageNNG(const char* buffer, std::size_t size);

  bool IsValid() const { return m_valid; }

 private:
  // 0 at the end marker, -1 when the send fails or the engine is gone.
  int Exchange(const void* buffer, std::size_t size);

  bool m_valid = false;
  bool m_socketOpen = false;
  std::uint32_t m_socket = 0;
  // Counted by nng's pipe callback each time an engine's end goes away: an
  // exchange whose count moves has lost the engine that had its message,
  // even when the socket has since redialled an engine started anew.
  // Shared so that a callback still running after the socket closed finds it.
  std::shared_ptr<std::atomic<unsigned>> m_pipesLost = std::make_shared<std::atomic<unsigned>>(0);
};
