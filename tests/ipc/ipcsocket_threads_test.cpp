// The command server with the threads of a running engine around it, over
// the socket: the listener's thread runs the commands, relays their lines
// and sends them, while the frame thread (the test thread here) runs the
// completions and jobs that queue the lines and set the finished flags, the
// shared pool's workers run the tasks that install those completions, and a
// client thread on nng sends and reads. Run under ThreadSanitizer; the
// answers must arrive whole, each to its message, in order. Then Stop while
// a command's hand-off waits for a frame: the job that runs afterwards does
// nothing, and nothing of it is sent.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Message(std::uint32_t id, const std::string& text, bool withText = true) {
  std::string bytes{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                    static_cast<char>(id >> 24)};
  if (withText) bytes += text + '\0';
  return bytes;
}

// A client on nng alone: sends each message, reads its answer to the end
// marker, and keeps the lines.
class Client {
 public:
  explicit Client(const std::string& url) {
    if (nng_pair0_open(&m_socket) != 0) return;
    m_open = true;
    m_dialled = nng_dial(m_socket, url.c_str(), nullptr, 0) == 0;
    nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, 100);
  }
  ~Client() {
    if (m_open) nng_close(m_socket);
  }
  bool Dialled() const { return m_dialled; }

  bool Send(const std::string& bytes) {
    return nng_send(m_socket, const_cast<char*>(bytes.data()), bytes.size(), 0) == 0;
  }
  // The answer's lines (each without its NUL), or nothing when no end
  // marker came before `deadline`; "!" marks a reply that is not one line
  // and its NUL.
  std::optional<std::vector<std::string>> ReadAnswer(Clock::time_point deadline) {
    std::vector<std::string> lines;
    while (Clock::now() < deadline) {
      char* reply = nullptr;
      std::size_t size = 0;
      if (nng_recv(m_socket, &reply, &size, NNG_FLAG_ALLOC) != 0) continue;
      const std::string bytes(reply, size);
      nng_free(reply, size);
      if (bytes == std::string("\t\0", 2)) return lines;
      if (bytes.empty() || bytes.find('\0') != bytes.size() - 1) lines.push_back("!" + bytes);
      else lines.push_back(bytes.substr(0, bytes.size() - 1));
    }
    return std::nullopt;
  }

 private:
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  bool m_open = false;
  bool m_dialled = false;
};

class IpcSocketThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short home of the test's own: the socket's path must fit.
    if (const char* before = std::getenv(Platform::k_homeRootVariable)) m_homeBefore = before;
    setenv(Platform::k_homeRootVariable, m_home.Path().c_str(), 1);
    m_settings.SetString("ipcAddress", "");
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_listener = std::make_unique<NNGListener>(m_core.get());
    ASSERT_TRUE(m_listener->IsListening());
  }
  void TearDown() override {
    m_listener.reset();
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_core.reset();
    if (m_homeBefore) setenv(Platform::k_homeRootVariable, m_homeBefore->c_str(), 1);
    else unsetenv(Platform::k_homeRootVariable);
  }

  TestSupport::TempDir m_home;
  std::optional<std::string> m_homeBefore;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<TestSupport::SessionCore> m_core;
  std::unique_ptr<NNGListener> m_listener;
};

struct Exchange {
  std::string message;
  std::string line;
};

TEST_F(IpcSocketThreads, AnswersRelayedWhileTheFrameThreadQueuesThem) {
  // Every hand-off form and the listener's own answers, so that lines are
  // queued on the frame thread and on the listener's thread in turn.
  const std::vector<Exchange> round = {
      {Message(7, "5"), "Shooting confetti."},                   // completion of a pool task
      {Message(8, "hello\nroom"), "Message displayed."},         // completion
      {Message(0, "Nowhere"), "No project named Nowhere was found."},  // main-thread job
      {Message(4, "", false), "Refreshed project and presentation list."},
      {Message(3, "out.json"), "Cannot export shader settings because no project is open."},
      {Message(7, "x"), "Invalid argument for shooting confetti."},  // inline, on the listener
      {Message(11, "", false), "Closed opened projects."},
      {Message(1, ""), "Project creation needs five tab-separated fields; field 1 (output folder) is missing "
                       "(adjacent tabs count as one, so only the last field may be empty)."},  // main-thread job
      {Message(2, "in.json"), "Cannot import shader settings because no project is open."},
      {std::string("\x07\x00", 2), "A command message starts with a 4-byte command id; this one holds 2 byte(s)."},
  };
  constexpr int k_rounds = 30;

  std::atomic<bool> done{false};
  std::vector<std::optional<std::vector<std::string>>> answers;
  bool dialled = false;
  bool sent = true;
  const std::string url = m_listener->GetAddress();
  std::thread client([&] {
    Client peer(url);
    dialled = peer.Dialled();
    for (int r = 0; r < k_rounds && dialled; ++r) {
      // Two messages in flight: the second waits in nng's queue while the
      // first is relayed.
      for (std::size_t i = 0; i < round.size(); i += 2) {
        sent = sent && peer.Send(round[i].message) && peer.Send(round[i + 1].message);
        for (int k = 0; k < 2; ++k) answers.push_back(peer.ReadAnswer(Clock::now() + std::chrono::seconds(20)));
      }
    }
    done = true;
  });
  const auto giveUp = Clock::now() + std::chrono::seconds(120);
  while (!done && Clock::now() < giveUp) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  client.join();
  ASSERT_TRUE(dialled);
  ASSERT_TRUE(sent);
  ASSERT_EQ(answers.size(), round.size() * k_rounds);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    ASSERT_TRUE(answers[i].has_value()) << "no end marker";
    EXPECT_EQ(*answers[i], std::vector<std::string>{round[i % round.size()].line});
  }
}

TEST_F(IpcSocketThreads, StopWhileAHandOffWaits) {
  const std::string url = m_listener->GetAddress();
  Client peer(url);
  ASSERT_TRUE(peer.Dialled());
  ASSERT_TRUE(peer.Send(Message(7, "3")));
  // The pool installs the completion; no frame runs it yet.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  std::optional<std::vector<std::string>> early = peer.ReadAnswer(Clock::now() + std::chrono::milliseconds(300));
  EXPECT_FALSE(early.has_value()) << "answered before its frame";
  TaskManager::GetInstance()->WaitForAll();
  // The listener is in its relay; Stop abandons the command on the
  // listener's thread while this thread stops it.
  const auto stopping = Clock::now();
  m_listener->Stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(500));
  EXPECT_FALSE(m_listener->IsListening());
  // The completion runs now, on an abandoned command.
  TaskManager::GetInstance()->ProcessCallbacks();
  TaskManager::GetInstance()->ProcessCallbacks();
  const std::optional<std::vector<std::string>> late = peer.ReadAnswer(std::min(deadline, Clock::now() + std::chrono::milliseconds(300)));
  EXPECT_FALSE(late.has_value()) << "an abandoned command was answered";
}

}  // namespace
