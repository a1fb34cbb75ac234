/*
 * Closes a socket with its holder, prints and flushes messages, and looks up the local port.
 */
#include "network/socket.h"

#include <cstdarg>
#include <cstdio>

namespace Network {

SocketHandleHolder::~SocketHandleHolder() {
  if (m_handle != Platform::k_invalidSocket) Platform::CloseSocket(m_handle);
}

void PrintSocketMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

std::uint16_t Socket::GetLocalPort() {
  // The copy keeps the descriptor open during the query.
  SocketConnection socket = m_socket;
  return socket ? Platform::LocalPort(socket->Get()) : 0;
}

}  // namespace Network
