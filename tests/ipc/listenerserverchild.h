#pragma once
// What the command server's peer tests share: the server in a child process
// of its own, raw stream connections to its socket file, and the C peer
// asking one command.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace ListenerServerChild {

using Clock = std::chrono::steady_clock;

// Far beyond any answer of a loaded machine: a deaf server fails on it.
constexpr auto k_answerBound = std::chrono::seconds(30);

// The SP header of a pair (version 0) peer: "\0SP\0", protocol 0x10, 0.
constexpr unsigned char k_pairHeader[8] = {0x00, 'S', 'P', 0x00, 0x00, 0x10, 0x00, 0x00};

// A stream connection to the listener's socket file, with no nng on this
// side. -1 when it cannot be made.
inline int ConnectRaw(const std::string& url) {
  const std::string path = url.substr(std::strlen("ipc://"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A hostile connection leaves the server replacing its listener at once,
  // and in that moment the socket file refuses or is gone: the next
  // connection is made again, as a client's would be.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return descriptor;
    const int reason = errno;
    close(descriptor);
    errno = reason;
    if ((reason != ECONNREFUSED && reason != ENOENT) || std::chrono::steady_clock::now() >= giveUp) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline bool WriteAll(int descriptor, const void* bytes, std::size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = send(descriptor, at, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The C peer (nng alone, in a process of its own) sends one message and
// reads its answer to the end marker: the answer's first line, or nothing
// when no end marker came within the bound. `printed` receives what the
// peer printed, for a failure's message.
inline std::optional<std::string> AskOnce(const std::string& url, std::uint32_t id, std::string* printed = nullptr) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(k_answerBound).count();
  const std::string command = std::string(VOXMIRA_IPC_C_PEER) + " '" + url + "' -t " + std::to_string(ms) + " -w " +
                              std::to_string(ms) + " " + std::to_string(id) + ": 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[512];
  while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) output += chunk;
  if (printed != nullptr) *printed = output;
  if (pclose(pipe) != 0 || output.find("\nend 0 ") == std::string::npos) return std::nullopt;
  // "reply 0 <hex of the line and its NUL> <t>"
  const std::size_t at = output.find("reply 0 ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + std::strlen("reply 0 ");
  const std::string hex = output.substr(from, output.find(' ', from) - from);
  std::string line;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    line += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return line.substr(0, line.find('\0'));
}

// An ask right after another peer left (dropped, or its process ended), or
// right after a connection that left the listener to be replaced: the pipe
// that left is removed on nng's own thread, and a peer that connects in
// that moment is refused by the pair's one-peer rule or closed with the
// replaced listener; it connects again, as a client does, within the answer
// bound. A server that never answers fails on the bound.
inline std::optional<std::string> AskUntilServed(const std::string& url, std::uint32_t id, std::string* printed = nullptr) {
  const auto giveUp = std::chrono::steady_clock::now() + k_answerBound;
  for (;;) {
    std::optional<std::string> answer = AskOnce(url, id, printed);
    if (answer || std::chrono::steady_clock::now() >= giveUp) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

inline const std::string k_unknownId = "There is no command with id 99; the ids are 0 to 14.";

// The command server in a child process of its own, as the engine is to
// its clients: it says its address on a pipe and serves until the pipe is
// closed, then stops and ends with _exit (nng 1.5.2 never frees a listener
// that stopped accepting, and the replaced ones would be reported as leaks
// at a normal exit). A sanitizer's report of a memory error aborts it,
// which fails the test. It has no Core: it answers the commands that never
// reach one, an unknown id among them.
class ListenerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short home of the test's own: the socket's path must fit.
    if (const char* before = std::getenv(Platform::k_homeRootVariable)) m_homeBefore = before;
    setenv(Platform::k_homeRootVariable, m_home.Path().c_str(), 1);
    m_settings.SetString("ipcAddress", "");
    int address[2] = {-1, -1};
    int stop[2] = {-1, -1};
    ASSERT_EQ(pipe(address), 0);
    ASSERT_EQ(pipe(stop), 0);
    m_server = fork();
    ASSERT_GE(m_server, 0) << std::strerror(errno);
    if (m_server == 0) {
      close(address[0]);
      close(stop[1]);
      NNGListener listener(nullptr);
      const std::string said = listener.IsListening() ? listener.GetAddress() : std::string("refused");
      if (write(address[1], said.c_str(), said.size()) < 0) _exit(2);
      close(address[1]);
      char byte = 0;
      while (read(stop[0], &byte, 1) > 0) {
      }
      listener.Stop();
      _exit(0);
    }
    close(address[1]);
    close(stop[0]);
    m_stop = stop[1];
    char text[512];
    ssize_t got = 0;
    std::string said;
    while ((got = read(address[0], text, sizeof(text))) > 0) said.append(text, static_cast<std::size_t>(got));
    close(address[0]);
    ASSERT_EQ(said.rfind("ipc://", 0), 0u) << said;
    m_url = said;
  }
  void TearDown() override {
    if (m_stop >= 0) close(m_stop);
    if (m_server > 0) {
      int status = 0;
      while (waitpid(m_server, &status, 0) < 0 && errno == EINTR) {
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server ended with status " << status;
    }
    if (m_homeBefore) setenv(Platform::k_homeRootVariable, m_homeBefore->c_str(), 1);
    else unsetenv(Platform::k_homeRootVariable);
  }

  TestSupport::TempDir m_home;
  std::optional<std::string> m_homeBefore;
  TestSupport::SettingsScope m_settings;
  pid_t m_server = -1;
  int m_stop = -1;
  std::string m_url;
};

}  // namespace ListenerServerChild
