#pragma once
// The nng socket of a kept id: the server and the client keep the id only,
// so that their headers need not include nng.
#include <cstdint>

#include <nng/nng.h>

namespace Ipc {

inline nng_socket SocketOf(std::uint32_t id) {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  socket.id = id;
  return socket;
}

}  // namespace Ipc
