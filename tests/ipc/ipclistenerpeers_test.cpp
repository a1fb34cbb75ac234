// What one peer can do to the command server, over the Unix socket it
// listens on: connections closed before the protocol headers are exchanged,
// or right after the 8-byte header, twenty times over, must leave it
// serving the next client; and a peer that sends commands but never reads
// their answers must be dropped once a send to it times out, so that the
// next client is served. The clients are the C peer, in processes of their
// own; each waits with a generous bound and fails on it; nothing is timed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any answer of a loaded machine: a deaf server fails on it.
constexpr auto k_answerBound = std::chrono::seconds(30);

// The SP header of a pair (version 0) peer: "\0SP\0", protocol 0x10, 0.
constexpr unsigned char k_pairHeader[8] = {0x00, 'S', 'P', 0x00, 0x00, 0x10, 0x00, 0x00};

// A stream connection to the listener's socket file, with no nng on this
// side. -1 when it cannot be made.
int ConnectRaw(const std::string& url) {
  const std::string path = url.substr(std::strlen("ipc://"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return -1;
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool WriteAll(int descriptor, const void* bytes, std::size_t size) {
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
// when no end marker came within the bound.
std::optional<std::string> AskOnce(const std::string& url, std::uint32_t id) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(k_answerBound).count();
  const std::string command = std::string(VOXMIRA_IPC_C_PEER) + " '" + url + "' -t " + std::to_string(ms) + " -w " +
                              std::to_string(ms) + " " + std::to_string(id) + ": 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[512];
  while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) output += chunk;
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

// The first ask after a peer was dropped: the dropped pipe is removed on
// nng's own thread, and a peer that connects in that moment is refused by
// the pair's one-peer rule; it connects again, as a client does, within the
// answer bound.
std::optional<std::string> AskUntilServed(const std::string& url, std::uint32_t id) {
  const auto giveUp = std::chrono::steady_clock::now() + k_answerBound;
  for (;;) {
    std::optional<std::string> answer = AskOnce(url, id);
    if (answer || std::chrono::steady_clock::now() >= giveUp) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

const std::string k_unknownId = "There is no command with id 99; the ids are 0 to 14.";

// The command server in a child process of its own, as the engine is to
// its clients: it says its address on a pipe and serves until the pipe is
// closed, then stops and ends with _exit (nng 1.5.2 never frees a listener
// that stopped accepting, and the replaced ones would be reported as leaks
// at a normal exit). A sanitizer's report of a memory error aborts it,
// which fails the test. It has no Core: it answers the commands that never
// reach one, an unknown id among them.
class ListenerPeers : public ::testing::Test {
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

TEST_F(ListenerPeers, ConnectionsClosedBeforeOrRightAfterTheHeaderLeaveItServing) {
  ASSERT_EQ(AskOnce(m_url, 99), k_unknownId);
  for (const bool sendHeader : {false, true}) {
    SCOPED_TRACE(sendHeader ? "closed right after the header" : "closed before the header");
    for (int i = 0; i < 20; ++i) {
      const int descriptor = ConnectRaw(m_url);
      ASSERT_GE(descriptor, 0) << std::strerror(errno);
      if (sendHeader) EXPECT_TRUE(WriteAll(descriptor, k_pairHeader, sizeof(k_pairHeader)));
      close(descriptor);
    }
    // A client that connects while the listener is stuck loses what it sent
    // when the stuck listener is replaced; this one comes after the checks
    // that find it stuck have had their time.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(2 * (NNGListener::k_acceptCheckMs + NNGListener::k_acceptAnswerMs)));
    EXPECT_EQ(AskOnce(m_url, 99), k_unknownId);
  }
}

// The peer that never reads, in a child process (as a client is): the
// protocol header exchanged by hand, then one-byte commands, each answered
// by a line of about 80 bytes and the end marker, far more answer bytes than
// the socket's buffers hold and not one of them read. Writes that block for
// a second end the writing (the server then reads no more). Exit 0 when
// the server hangs up on it within the bound, 1 when it does not, 2 when
// the set-up failed.
[[noreturn]] void NeverReadingPeer(const std::string& url) {
  const int descriptor = ConnectRaw(url);
  unsigned char header[8] = {};
  if (descriptor < 0 || !WriteAll(descriptor, k_pairHeader, sizeof(k_pairHeader)) ||
      recv(descriptor, header, sizeof(header), MSG_WAITALL) != 8 ||
      std::memcmp(header, k_pairHeader, sizeof(header)) != 0) {
    _exit(2);
  }
  const timeval second{1, 0};
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second));
  const unsigned char frame[10] = {0x01, 0, 0, 0, 0, 0, 0, 0, 1, 'x'};
  for (int i = 0; i < 20000; ++i) {
    if (!WriteAll(descriptor, frame, sizeof(frame))) break;
  }
  // The hang-up shows without reading the answers that wait.
  pollfd hangUp{descriptor, POLLRDHUP, 0};
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(k_answerBound).count());
  _exit(poll(&hangUp, 1, ms) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0 ? 0 : 1);
}

TEST_F(ListenerPeers, APeerThatNeverReadsIsDroppedAndTheNextIsServed) {
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) NeverReadingPeer(m_url);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The server hung up on it: a pair serves one peer, and the next could
  // not connect before.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(AskUntilServed(m_url, 99), k_unknownId);
  // And the server keeps serving after it, at once.
  EXPECT_EQ(AskOnce(m_url, 99), k_unknownId);
}

}  // namespace
