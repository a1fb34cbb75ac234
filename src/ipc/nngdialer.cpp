#include "ipc/nngdialer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "ipc/ipcaddress.h"
#include "ipc/nngsocket.h"
#include "ipc/nnglistener.h"

namespace {

void OnPipeRemoved(nng_pipe, nng_pipe_ev, void* lost) { static_cast<std::atomic<unsigned>*>(lost)->fetch_add(1); }

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

NNGDialer::NNGDialer() {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (nng_pair0_open(&socket) != 0) {
    Say("ERROR: Failed to open NNG socket with pair protocol\n");
    return;
  }
  m_socket = socket.id;
  m_socketOpen = true;
  nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, &OnPipeRemoved, m_pipesLost.get());
}

NNGDialer::~NNGDialer() {
  if (!m_socketOpen) return;
  if (nng_close(Ipc::SocketOf(m_socket)) != 0) Say("ERROR: Failed to close dialing NNG socket.\n");
}

bool NNGDialer::Connect() {
  const Ipc::Address address = Ipc::ResolveAddress(Ipc::ConfiguredAddress(), /*createFolders=*/false);
  if (!m_socketOpen || address.url.empty() || nng_dial(Ipc::SocketOf(m_socket), address.url.c_str(), nullptr, 0) != 0) {
    Say("Attempting to connect to Voxmira, please wait...\n");
    return false;
  }
  // A send waits for an engine to take it at most the send time-out: one
  // that went away between two exchanges may never come back.
  if (nng_socket_set_ms(Ipc::SocketOf(m_socket), NNG_OPT_RECVTIMEO, NNGListener::k_receiveTimeoutMs) != 0 ||
      nng_socket_set_ms(Ipc::SocketOf(m_socket), NNG_OPT_SENDTIMEO, NNGListener::k_sendTimeoutMs) != 0) {
    Say("ERROR: Failed to set timeout for dialing NNG socket\n");
    return false;
  }
  m_valid = true;
  return true;
}

int NNGDialer::SendMessageNNG(int id, const std::string& text) {
  std::vector<char> buffer(text.size() + 4);
  const auto value = static_cast<std::uint32_t>(id);
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  if (!text.empty()) std::memcpy(buffer.data() + 4, text.data(), text.size());
  return Exchange(buffer.data(), buffer.size());
}

int NNGDialer::SendMessageNNG(const char* buffer, std::size_t size) { return Exchange(buffer, size); }

int NNGDialer::Exchange(const void* buffer, std::size_t size) {
  if (!m_valid) {
    Say("ERROR: Cannot send message from invalid dialer.\n");
    return -1;
  }
  const nng_socket socket = Ipc::SocketOf(m_socket);
  const unsigned lostBefore = m_pipesLost->load();
  if (nng_send(socket, const_cast<void*>(buffer), size, 0) != 0) {
    Say("ERROR: Failed to send message via NNG.\n");
    return -1;
  }
  for (;;) {
    char* reply = nullptr;
    std::size_t length = 0;
    if (nng_recv(socket, &reply, &length, NNG_FLAG_ALLOC) != 0) {
      // A long command keeps the answer waiting; an engine that is gone
      // never sends it.
      if (m_pipesLost->load() != lostBefore) {
        Say("ERROR: Lost the connection to Voxmira.\n");
        return -1;
      }
      continue;
    }
    if (length >= 2 && reply[0] == '\t' && reply[1] == '\0') {
      nng_free(reply, length);
      return 0;
    }
    // Printed as the NUL-terminated text it is meant to be, never past the
    // message's end.
    const std::size_t shown = strnlen(reply, length);
    std::printf("%.*s\n", static_cast<int>(shown), reply);
    std::fflush(stdout);
    nng_free(reply, length);
  }
}
