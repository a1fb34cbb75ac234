// The command socket's protocol against a running engine, heard through two
// peers that share none of its code: the C peer on nng and the Python peer
// on libnng.so.1 through ctypes. Each test starts one full Core and sends it
// a table of messages while the test thread draws the frames: the framing of
// replies and the end marker, messages too short for an id, ids without a
// command, payloads a text command cannot read, messages of the id alone,
// a second message queued behind a command that waits for the frame thread,
// and the confetti counts.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "confetti/confettimanager.h"
#include "core/core.h"
#include "csharp/csharpcallback.h"
#include "ipcpeer.h"
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "projects/fullcoretest.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

using IpcTest::Answer;
using IpcTest::PeerProcess;

enum class Peer { C, Python };

const char* PeerName(Peer peer) { return peer == Peer::C ? "C peer" : "Python peer"; }

struct Expected {
  std::string message;  // as the peers take it: "ID:TEXT" or "hex:HEX"
  std::string line;     // the one reply line
};

std::string Hex(const std::string& bytes) { return "hex:" + TestSupport::LowerHex(bytes); }
std::string Id(std::uint32_t id) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)};
}

// Counts the host's refresh calls and the thread they came on.
class ThreadCallback final : public CSharpCallback {
 public:
  void PerformVoidCallback() override {
    ++calls;
    thread = std::this_thread::get_id();
  }
  int calls = 0;
  std::thread::id thread;
};

class IpcProto : public FullCoreTest {
 protected:
  void BeforeCore() override {
    // A short home of the test's own: the socket's path must fit a Unix
    // socket address whatever the build folder is called.
    if (const char* before = std::getenv(Platform::k_homeRootVariable)) m_homeBefore = before;
    setenv(Platform::k_homeRootVariable, m_home.Path().c_str(), 1);
    m_settings.SetString("ipcAddress", "");
  }
  void AfterCore() override {
    if (m_homeBefore) setenv(Platform::k_homeRootVariable, m_homeBefore->c_str(), 1);
    else unsetenv(Platform::k_homeRootVariable);
  }
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    NNGListener* listener = m_core->GetNNGListener();
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(listener->IsListening());
    m_url = listener->GetAddress();
    ASSERT_EQ(m_url, "ipc://" + (m_home.Path() / "run/voxmira/Voxmira").string());
  }

  // The frame thread's share of a frame: finished tasks' completions, then
  // the main-thread jobs.
  void Frame() {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<std::string> Arguments(const std::vector<std::string>& messages, bool pipeline) const {
    std::vector<std::string> arguments = {m_url, "-t", "15000"};
    if (pipeline) arguments.push_back("-p");
    arguments.insert(arguments.end(), messages.begin(), messages.end());
    return arguments;
  }
  std::unique_ptr<PeerProcess> Start(Peer peer, const std::vector<std::string>& messages, bool pipeline = false) {
    std::vector<std::string> arguments = Arguments(messages, pipeline);
    if (peer == Peer::Python) {
      arguments.insert(arguments.begin(), std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/ipc_peer.py");
      return std::make_unique<PeerProcess>(VOXMIRA_PYTHON, arguments);
    }
    return std::make_unique<PeerProcess>(VOXMIRA_IPC_C_PEER, arguments);
  }

  // Frames until the peer has ended; its exit code (-1 when it had not
  // ended in time, with a failure).
  int Drive(PeerProcess& peer) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!peer.Exited()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the peer had not ended after 30 s of frames; it printed:\n" << peer.Output();
        return -1;
      }
      Frame();
    }
    // A hand-off queued by mistake after the answer would show in the
    // following frames.
    for (int frame = 0; frame < 5; ++frame) {
      TaskManager::GetInstance()->WaitForAll();
      Frame();
    }
    return peer.ExitCode();
  }

  // Sends each message on its own (the answer read before the next goes)
  // and checks it is answered with exactly its one line, then the marker.
  void ExpectOneLineEach(Peer peer, const std::vector<Expected>& table) {
    SCOPED_TRACE(PeerName(peer));
    std::vector<std::string> messages;
    for (const Expected& row : table) messages.push_back(row.message);
    const std::unique_ptr<PeerProcess> process = Start(peer, messages);
    ASSERT_TRUE(process->Spawned());
    ASSERT_EQ(Drive(*process), 0) << process->Output();
    const std::vector<Answer> answers = process->Answers();
    ASSERT_EQ(answers.size(), table.size()) << process->Output();
    for (std::size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE("message " + table[i].message);
      EXPECT_EQ(answers[i].lines, std::vector<std::string>{table[i].line});
      EXPECT_TRUE(answers[i].ended);
      EXPECT_TRUE(answers[i].faults.empty()) << "a reply is not its line and one NUL: " << answers[i].faults[0];
    }
  }

  // Starts a peer that sends every message at once and holds the frames
  // back until they are all sent and 300 ms more have passed, checking that
  // nothing was answered meanwhile; then draws frames until the peer ends.
  // The time the frames began, in the peers' clock.
  long long HoldThenDrive(PeerProcess& process, std::size_t messages) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process.Count("sent") < messages && !process.Exited() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(process.Count("sent"), messages) << process.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Pump();
    EXPECT_EQ(process.Count("reply") + process.Count("end"), 0u)
        << "answered before any frame ran:\n" << process.Output();
    const long long framesBegan = IpcTest::MonotonicMicros();
    EXPECT_EQ(Drive(process), 0) << process.Output();
    return framesBegan;
  }

  TestSupport::TempDir m_home;
  std::optional<std::string> m_homeBefore;
  TestSupport::SettingsScope m_settings;
  std::string m_url;
};

// Messages answered with one line and the marker, each reply its line's
// bytes and one NUL, and the listener serving on after each.
TEST_F(IpcProto, OneLine) {
  const std::string noCommand = "; the ids are 0 to 14.";
  const std::string noCloseCallback = "Voxmira cannot be closed from here: the host registered no close callback.";
  const std::vector<Expected> table = {
      {"8:hi", "Message displayed."},
      {"hex:", "A command message starts with a 4-byte command id; this one holds 0 byte(s)."},
      {"hex:07", "A command message starts with a 4-byte command id; this one holds 1 byte(s)."},
      {"hex:0700", "A command message starts with a 4-byte command id; this one holds 2 byte(s)."},
      {"hex:070000", "A command message starts with a 4-byte command id; this one holds 3 byte(s)."},
      {Hex(Id(15)), "There is no command with id 15" + noCommand},
      {Hex(Id(0xFFFFFFFFu)), "There is no command with id 4294967295" + noCommand},
      {"15:7", "There is no command with id 15" + noCommand},
      {"2147483648:", "There is no command with id 2147483648" + noCommand},
      // The id alone: Run has no payload, and a text command says so.
      {Hex(Id(7)), "Command 7 needs a text ended by a NUL byte; its message has none."},
      {Hex(Id(8)), "Command 8 needs a text ended by a NUL byte; its message has none."},
      {Hex(Id(0)), "Command 0 needs a text ended by a NUL byte; its message has none."},
      {Hex(Id(10)), noCloseCallback},
      // An empty text (the terminator alone) is a text.
      {"7:", "Invalid argument for shooting confetti."},
      {"8:", "Message displayed."},
      // A NUL inside the text.
      {Hex(Id(7) + std::string("1\0002\0", 4)),
       "The text of command 7 holds a NUL byte at position 1; only its last byte may be NUL."},
      {Hex(Id(8) + std::string("\0hello\0", 7)),
       "The text of command 8 holds a NUL byte at position 0; only its last byte may be NUL."},
      {Hex(Id(2) + std::string("/tmp/a\0b\0", 9)),
       "The text of command 2 holds a NUL byte at position 6; only its last byte may be NUL."},
      // The other commands' one-line refusals, with and without a text.
      {"1:x", "Project creation needs five tab-separated fields; field 1 (output folder) is missing (adjacent tabs "
              "count as one, so only the last field may be empty)."},
      {"5:nothing", "No presentation named nothing was found."},
      {"6:code", "Could not find a server with access code: code"},
      {"9:a", "Authentication has failed."},
      {Hex(Id(12)), "Command 12 needs a text ended by a NUL byte; its message has none."},
      {"13:1 x", "Invalid argument for running veZudo; arguments must be positive integers."},
      {"14:noslash", "Invalid argument for setting TV slide."},
      {"8:still here", "Message displayed."},
  };
  ExpectOneLineEach(Peer::Python, table);
  ExpectOneLineEach(Peer::C, table);

  // The exact bytes of one answer: the line, one NUL, then the two-byte
  // marker and nothing else.
  const std::unique_ptr<PeerProcess> process = Start(Peer::C, {"8:bytes"});
  ASSERT_EQ(Drive(*process), 0) << process->Output();
  std::vector<std::string> heard;
  for (const IpcTest::PeerEvent& event : process->Events()) {
    if (event.kind == "reply") heard.push_back(event.bytes);
    if (event.kind == "end") heard.push_back("<end>");
  }
  EXPECT_EQ(heard, (std::vector<std::string>{std::string("Message displayed.\0", 19), "<end>"}));
}

// A message sent while a command waits for the frame thread is answered
// after that command's marker; the id alone serves the commands that do not
// read a payload.
TEST_F(IpcProto, Queue) {
  CardManager* cards = m_core->GetCardManager();
  ASSERT_NE(cards, nullptr);
  ThreadCallback projects;
  ThreadCallback presentations;
  cards->SetRefreshProjectTreeViewCallback(&projects);
  cards->SetRefreshPresentationTreeViewCallback(&presentations);
  {
    SCOPED_TRACE("refresh, then shutdown, each its id alone (C peer)");
    const std::unique_ptr<PeerProcess> process = Start(Peer::C, {Hex(Id(4)), Hex(Id(10))}, /*pipeline=*/true);
    ASSERT_TRUE(process->Spawned());
    const long long framesBegan = HoldThenDrive(*process, 2);
    const std::vector<Answer> answers = process->Answers();
    ASSERT_EQ(answers.size(), 2u) << process->Output();
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{"Refreshed project and presentation list."});
    EXPECT_EQ(answers[1].lines,
              std::vector<std::string>{"Voxmira cannot be closed from here: the host registered no close callback."});
    EXPECT_TRUE(answers[0].ended && answers[1].ended);
    for (const IpcTest::PeerEvent& event : process->Events()) {
      if (event.kind == "reply") {
        EXPECT_GE(event.micros, framesBegan) << "a reply before the frames";
      }
    }
    EXPECT_EQ(projects.calls, 1);
    EXPECT_EQ(presentations.calls, 1);
    EXPECT_EQ(projects.thread, std::this_thread::get_id()) << "the host's callback off the frame thread";
    EXPECT_EQ(presentations.thread, std::this_thread::get_id());
  }
  {
    SCOPED_TRACE("close with its id alone, then an invalid confetti count (Python peer)");
    const std::size_t burstsBefore = m_core->GetConfettiManager()->GetBursts().size();
    const std::unique_ptr<PeerProcess> process = Start(Peer::Python, {Hex(Id(11)), "7:x"}, /*pipeline=*/true);
    ASSERT_TRUE(process->Spawned());
    const long long framesBegan = HoldThenDrive(*process, 2);
    const std::vector<Answer> answers = process->Answers();
    ASSERT_EQ(answers.size(), 2u) << process->Output();
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{"Closed opened projects."});
    EXPECT_EQ(answers[1].lines, std::vector<std::string>{"Invalid argument for shooting confetti."});
    EXPECT_TRUE(answers[0].ended && answers[1].ended);
    for (const IpcTest::PeerEvent& event : process->Events()) {
      if (event.kind == "reply") {
        EXPECT_GE(event.micros, framesBegan) << "a reply before the frames";
      }
    }
    EXPECT_EQ(m_core->GetConfettiManager()->GetBursts().size(), burstsBefore);
  }
  {
    SCOPED_TRACE("a message, then two invalid ones, all at once (C peer)");
    const std::unique_ptr<PeerProcess> process =
        Start(Peer::C, {"8:first", "7:-1", Hex(Id(99))}, /*pipeline=*/true);
    HoldThenDrive(*process, 3);
    const std::vector<Answer> answers = process->Answers();
    ASSERT_EQ(answers.size(), 3u) << process->Output();
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{"Message displayed."});
    EXPECT_EQ(answers[1].lines, std::vector<std::string>{"Invalid argument for shooting confetti."});
    EXPECT_EQ(answers[2].lines, std::vector<std::string>{"There is no command with id 99; the ids are 0 to 14."});
  }
  // The last command left the listener idle and serving.
  const std::unique_ptr<PeerProcess> after = Start(Peer::C, {Hex(Id(4))});
  ASSERT_EQ(Drive(*after), 0) << after->Output();
  EXPECT_EQ(after->Answers().at(0).lines, std::vector<std::string>{"Refreshed project and presentation list."});
  EXPECT_EQ(projects.calls, 2);
  cards->SetRefreshProjectTreeViewCallback(nullptr);
  cards->SetRefreshPresentationTreeViewCallback(nullptr);
}

struct ConfettiCase {
  std::string count;
  int bursts;  // 0: refused
};

// Each count from each peer: the fountains fired (48 bursts each) and the
// one line.
TEST_F(IpcProto, Confetti) {
  const std::vector<ConfettiCase> cases = {
      {"0", 1},          {"1", 1},      {"49", 49},     {"50", 50},    {"51", 50},
      {"1000", 50},      {"5\tx", 5},   {"007", 7},     {"3\t\t9", 3}, {"2147483647", 50},
      {"-1", 0},         {"1.5", 0},    {" 3", 0},      {"", 0},       {"99999999999", 0},
      {"2147483648", 0}, {"+3", 0},     {"3 ", 0},      {"\t3", 0},    {"0x10", 0},
  };
  ConfettiManager* confetti = m_core->GetConfettiManager();
  ASSERT_NE(confetti, nullptr);
  for (const Peer peer : {Peer::C, Peer::Python}) {
    for (const ConfettiCase& c : cases) {
      SCOPED_TRACE(std::string(PeerName(peer)) + ", count \"" + c.count + "\"");
      const std::size_t before = confetti->GetBursts().size();
      const std::unique_ptr<PeerProcess> process = Start(peer, {"7:" + c.count});
      ASSERT_TRUE(process->Spawned());
      ASSERT_EQ(Drive(*process), 0) << process->Output();
      const std::vector<Answer> answers = process->Answers();
      ASSERT_EQ(answers.size(), 1u) << process->Output();
      EXPECT_TRUE(answers[0].ended);
      EXPECT_EQ(answers[0].lines, std::vector<std::string>{c.bursts > 0 ? "Shooting confetti."
                                                                         : "Invalid argument for shooting confetti."});
      EXPECT_EQ(confetti->GetBursts().size() - before,
                static_cast<std::size_t>(c.bursts * ConfettiManager::k_fountainBursts));
    }
  }
}

}  // namespace
