// The room, login and shutdown commands of the command server on the
// application's own full Core: join or leave a private room (id 6), log in
// with a token (id 9) and ask the host to close (id 10). The cloud room
// service and the login backend are the settable stand-ins; a login's
// digest is checked against Python's hashlib, and the shutdown's answer is
// heard by the C and the Python peer while the host's close callback runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "csharp/csharpcallback.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "ipcpeer.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serverinfo.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/userauthenticator.h"
#include "statesync/stateprocessorregister.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using IpcAppTest::Lines;

constexpr std::uint32_t k_join = static_cast<std::uint32_t>(IpcCommandId::JoinServer);
constexpr std::uint32_t k_login = static_cast<std::uint32_t>(IpcCommandId::Authenticate);
constexpr std::uint32_t k_shutdown = static_cast<std::uint32_t>(IpcCommandId::Shutdown);

class IpcSession : public IpcAppGlTest {
 protected:
  void SetUp() override {
    ServerSecretaryRelay::ClearPrivateRooms();
    IpcAppGlTest::SetUp();
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->SetCloseVoxmiraFromLayoutManagerCallback(nullptr);
    IpcAppGlTest::TearDown();
    ServerSecretaryRelay::ClearPrivateRooms();
  }
  Lines SessionCallsFrom(std::size_t from) const {
    const std::vector<std::string>& calls = m_core->GetMultiplayerClient()->GetSessionCalls();
    return from < calls.size() ? Lines(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()) : Lines();
  }
};

ServerInfo Room(const std::string& code, std::uint32_t address, const std::string& hash) {
  ServerInfo room;
  room.accessCode = code;
  room.address = address;
  room.name = "Room " + code;
  room.region = "eu";
  room.procHash = hash;
  room.userCount = 3;
  return room;
}

// Joining and leaving, in one session whose state each step leaves for the
// next. A failed lookup and a room of other world-state types leave the
// client as it was (idle, connected by a host, or in a room); a room found
// while connected anywhere is left first; one blank leaves, and says so
// also when there was nothing to leave. The room is looked up every time,
// for one blank too.
TEST_F(IpcSession, Join) {
  // Rooms of this build's state types, of an older build's, and of a build
  // whose types were never registered.
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  ServerSecretaryRelay::RegisterPrivateRoom("ROOM-A", Room("ROOM-A", 0x0A010007u, hash));
  ServerSecretaryRelay::RegisterPrivateRoom("ROOM-B", Room("ROOM-B", 0x0A010008u, hash));
  ServerSecretaryRelay::RegisterPrivateRoom("OLD-1", Room("OLD-1", 0x0A010009u, "types-of-an-older-build"));
  ServerSecretaryRelay::RegisterPrivateRoom("STANDIN",
                                            Room("STANDIN", 0x0A01000Au, "world-state-types-unregistered"));
  const std::string notFound = "Could not find a server with access code: ";
  const std::string incompatible = "This version of Voxmira is not compatible with the selected server.";
  const std::string connecting = "Connecting to the selected server.";
  const std::string leaving = "Disconnecting from multiplayer server.";
  const Lines leave = {"Disconnect", "Deinit"};
  struct Case {
    std::optional<int> setState;  // set on the client before, when given
    const char* text;
    std::string line;
    Lines calls;
    int stateAfter;
    const char* roomAfter;  // the connected server's code
  };
  const Case cases[] = {
      {0, "NOPE-404", notFound + "NOPE-404", {}, 0, ""},
      {0, "", notFound, {}, 0, ""},
      {0, "OLD-1", incompatible, {}, 0, ""},
      {0, "STANDIN", incompatible, {}, 0, ""},
      // Connected by a host, not through a join.
      {2, "NOPE-404", notFound + "NOPE-404", {}, 2, ""},
      {std::nullopt, "OLD-1", incompatible, {}, 2, ""},
      {std::nullopt, "room-a", notFound + "room-a", {}, 2, ""},
      {std::nullopt, "ROOM-A", connecting,
       {"Disconnect", "Deinit", "Init", "Connect(ROOM-A,10.1.0.7,a password)"}, 2, "ROOM-A"},
      {std::nullopt, "NOPE-404\tROOM-B", notFound + "NOPE-404", {}, 2, "ROOM-A"},
      {std::nullopt, "OLD-1", incompatible, {}, 2, "ROOM-A"},
      {std::nullopt, "ROOM-B\tignored", connecting,
       {"Disconnect", "Deinit", "Init", "Connect(ROOM-B,10.1.0.8,a password)"}, 2, "ROOM-B"},
      {std::nullopt, " ", leaving, leave, 0, ""},
      {std::nullopt, " ", leaving, {}, 0, ""},
      {std::nullopt, " \tROOM-A", leaving, {}, 0, ""},
      {std::nullopt, "ROOM-A", connecting, {"Init", "Connect(ROOM-A,10.1.0.7,a password)"}, 2, "ROOM-A"},
      {std::nullopt, " ", leaving, leave, 0, ""},
      // Any state but idle is left.
      {1, " ", leaving, leave, 0, ""},
      {3, "ROOM-B", connecting, {"Disconnect", "Deinit", "Init", "Connect(ROOM-B,10.1.0.8,a password)"}, 2,
       "ROOM-B"},
      {std::nullopt, "  ", notFound + "  ", {}, 2, "ROOM-B"},
  };
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" in state " +
                 std::to_string(c.setState ? *c.setState : client->GetState()));
    if (c.setState) client->SetState(*c.setState);
    const std::size_t calls = client->GetSessionCalls().size();
    const std::uint64_t lookups = ServerSecretaryRelay::GetLookupCount();
    EXPECT_EQ(AskLines(k_join, c.text), Lines{c.line});
    EXPECT_EQ(ServerSecretaryRelay::GetLookupCount(), lookups + 1) << "the room was not looked up once";
    // Nothing arrives later either.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(SessionCallsFrom(calls), c.calls);
    EXPECT_EQ(client->GetState(), c.stateAfter);
    EXPECT_EQ(client->GetConnectedServer().accessCode, c.roomAfter);
    if (std::string(c.roomAfter) == "ROOM-B") {
      EXPECT_EQ(client->GetConnectedServer().address, 0x0A010008u);
    }
  }
}

// The login: the words are split on runs of blanks, the first two go to the
// token login (the stand-in keeps hashlib's digest of them, never the
// words) and a third becomes the admin id whatever the login answered;
// fewer than two words fail without a login.
TEST_F(IpcSession, Login) {
  struct Case {
    int result;  // the login's answer
    const char* text;
    bool loggedIn;  // the login was asked for
    const char* first;
    const char* second;
    bool succeeded;
    const char* adminAfter;
  };
  const Case cases[] = {
      {1, "a   b", true, "a", "b", false, "admin-before"},
      {0, "a b", true, "a", "b", true, "admin-before"},
      {0, "tokA  tokB", true, "tokA", "tokB", true, "admin-before"},
      {1, "tokA tokB adm-1", true, "tokA", "tokB", false, "adm-1"},
      {7, "tokC    tokD     adm-2", true, "tokC", "tokD", false, "adm-2"},
      {0, "x y adm-3 extra words", true, "x", "y", true, "adm-3"},
      {0, "p q", true, "p", "q", true, "adm-3"},
      {-1, "ab c", true, "ab", "c", false, "adm-3"},
      {0, "a\tb c", true, "a\tb", "c", true, "adm-3"},
      {0, "single", false, "", "", false, "adm-3"},
      {0, "", false, "", "", false, "adm-3"},
  };
  UserAuthenticator* authenticator = m_core->GetUserAuthenticator();
  ASSERT_NE(authenticator, nullptr);
  authenticator->SetAdminID("admin-before");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\", the login answering " + std::to_string(c.result));
    authenticator->SetTokenLoginResult(c.result);
    const std::uint64_t logins = authenticator->GetTokenLoginCount();
    const std::string digestBefore = authenticator->GetLastTokenLoginDigest();
    const Lines lines = AskLines(k_login, c.text);
    EXPECT_EQ(lines, Lines{c.succeeded ? "Authentication has succeeded." : "Authentication has failed."});
    EXPECT_EQ(authenticator->GetTokenLoginCount(), logins + (c.loggedIn ? 1 : 0));
    EXPECT_EQ(authenticator->GetAdminID(), c.adminAfter);
    if (c.loggedIn) {
      std::string digest;
      ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                    "/session_checks.py") +
                                            " digest " + TestSupport::ShellQuote(c.first) + " " +
                                            TestSupport::ShellQuote(c.second),
                                        &digest),
                0);
      while (!digest.empty() && digest.back() == '\n') digest.pop_back();
      EXPECT_EQ(authenticator->GetLastTokenLoginDigest(), digest);
    } else {
      EXPECT_EQ(authenticator->GetLastTokenLoginDigest(), digestBefore);
    }
  }
}

// The login words are credentials: whatever the login answers, and with a
// word missing, they show neither in the log nor in the shell's trace nor
// in the answer (a test of its own runs this one in a child and looks at
// its standard output and error and its home).
TEST_F(IpcSession, Secrets) {
  const std::string first = VOXMIRA_IPC_LOGIN_FIRST;
  const std::string second = VOXMIRA_IPC_LOGIN_SECOND;
  UserAuthenticator* authenticator = m_core->GetUserAuthenticator();
  ShellTrace::Clear();
  std::size_t entries = 0;
  const std::vector<std::string> texts = {first + " " + second, first + "   " + second + " adm-77", first,
                                          " " + second};
  for (const bool captured : {false, true}) {
    // Once as the host runs, the log where it goes; once captured.
    std::unique_ptr<TestSupport::LogCapture> log;
    if (captured) log = std::make_unique<TestSupport::LogCapture>();
    for (const int result : {0, 1}) {
      authenticator->SetTokenLoginResult(result);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i) + ", the login answering " + std::to_string(result));
        const Lines lines = AskLines(k_login, texts[i]);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find(first), std::string::npos) << "a login word in the answer";
        EXPECT_EQ(lines[0].find(second), std::string::npos) << "a login word in the answer";
        // Looked at after each command: the trace keeps only its newest
        // entries.
        for (const std::string& entry : ShellTrace::Entries()) {
          ++entries;
          EXPECT_EQ(entry.find(first), std::string::npos) << "a login word in the shell trace";
          EXPECT_EQ(entry.find(second), std::string::npos) << "a login word in the shell trace";
        }
      }
    }
    if (log) {
      const std::string text = log->Text();
      EXPECT_EQ(text.find(first), std::string::npos) << "a login word in the log";
      EXPECT_EQ(text.find(second), std::string::npos) << "a login word in the log";
    }
  }
  // Every text but the one word logs in.
  EXPECT_EQ(authenticator->GetTokenLoginCount(), 12u);
  EXPECT_EQ(authenticator->GetAdminID(), "adm-77");
  EXPECT_GT(entries, 0u) << "the frames traced nothing: the trace was not looked at";
}

// The host's close callback, counted with the threads it ran on; while it
// runs (a host closing takes its time) it waits for `answered`, as long as
// 3 s, and notes whether it came.
class CloseCallback final : public CSharpCallback {
 public:
  void PerformVoidCallback() override {
    ++calls;
    threads.push_back(std::this_thread::get_id());
    if (!answered) return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool came = answered();
    while (!came && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      came = answered();
    }
    answeredWhileClosing.push_back(came);
  }
  int calls = 0;
  std::vector<std::thread::id> threads;
  std::function<bool()> answered;
  std::vector<bool> answeredWhileClosing;
};

// Shutting down, heard by the peers that share none of our code: each
// answer is the line and the end marker, and they reach the peer while the
// host's callback is still running (the command finished before it asked
// the host); the callback runs once per command, on the frame thread. The
// payload is not read.
TEST_F(IpcSession, Shutdown) {
  const std::string url = m_core->GetNNGListener()->GetAddress();
  // The socket takes one peer at a time.
  m_client.reset();
  for (int i = 0; i < 10; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> messages = {"10:", "hex:0a000000", "10:close\tnow please"};
  for (const bool python : {false, true}) {
    SCOPED_TRACE(python ? "Python peer" : "C peer");
    std::vector<std::string> arguments = {url, "-t", "15000", "-w", "5000"};
    arguments.insert(arguments.end(), messages.begin(), messages.end());
    std::unique_ptr<IpcTest::PeerProcess> peer;
    if (python) {
      arguments.insert(arguments.begin(), std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/ipc_peer.py");
      peer = std::make_unique<IpcTest::PeerProcess>(VOXMIRA_PYTHON, arguments);
    } else {
      peer = std::make_unique<IpcTest::PeerProcess>(VOXMIRA_IPC_C_PEER, arguments);
    }
    ASSERT_TRUE(peer->Spawned());
    CloseCallback callback;
    callback.answered = [&] {
      peer->Exited();
      return peer->Count("end") >= static_cast<std::size_t>(callback.calls);
    };
    m_core->SetCloseVoxmiraFromLayoutManagerCallback(&callback);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!peer->Exited() && std::chrono::steady_clock::now() < giveUp) Frame();
    ASSERT_TRUE(peer->Exited()) << peer->Output();
    for (int i = 0; i < 5; ++i) Frame();
    m_core->SetCloseVoxmiraFromLayoutManagerCallback(nullptr);
    EXPECT_EQ(peer->ExitCode(), 0) << peer->Output();
    const std::vector<IpcTest::Answer> answers = peer->Answers();
    ASSERT_EQ(answers.size(), messages.size()) << peer->Output();
    for (const IpcTest::Answer& answer : answers) {
      EXPECT_EQ(answer.lines, Lines{"Voxmira is shutting down."});
      EXPECT_TRUE(answer.ended);
      EXPECT_TRUE(answer.faults.empty());
    }
    EXPECT_EQ(callback.calls, static_cast<int>(messages.size()));
    for (const std::thread::id& thread : callback.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(callback.answeredWhileClosing, std::vector<bool>(messages.size(), true))
        << "the answer waited for the host's callback";
    // The peer's pipe gone before the next one dials.
    for (int i = 0; i < 10; ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Without a registered callback nothing is called and the peer is told why;
// one registered and taken back again is not called either.
TEST_F(IpcSession, NoCallback) {
  const Lines line = {"Voxmira cannot be closed from here: the host registered no close callback."};
  EXPECT_EQ(AskLines(k_shutdown, ""), line);
  CloseCallback callback;
  m_core->SetCloseVoxmiraFromLayoutManagerCallback(&callback);
  m_core->SetCloseVoxmiraFromLayoutManagerCallback(nullptr);
  EXPECT_EQ(AskLines(k_shutdown, "please"), line);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(callback.calls, 0);
  // Registered again, it is called.
  m_core->SetCloseVoxmiraFromLayoutManagerCallback(&callback);
  EXPECT_EQ(AskLines(k_shutdown, ""), Lines{"Voxmira is shutting down."});
  m_core->SetCloseVoxmiraFromLayoutManagerCallback(nullptr);
  EXPECT_EQ(callback.calls, 1);
}

}  // namespace
