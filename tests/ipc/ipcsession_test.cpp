// The room, login and shutdown commands of the command server on the
// application's own full Core: join or leave a private room (id 6), log in
// with a token (id 9) and ask the host to close (id 10). The server app and
// the login backend are a loopback stand-in (tests/online/scripts/
// loopback_backend.py) that records every request, and the shutdown's
// answer is heard by the C and the Python peer while the host's close
// callback runs.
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
#include "online/webservice.h"
#include "statesync/stateprocessorregister.h"
#include "support/loginbackend.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using IpcAppTest::Lines;

constexpr std::uint32_t k_join = static_cast<std::uint32_t>(IpcCommandId::JoinServer);
constexpr std::uint32_t k_login = static_cast<std::uint32_t>(IpcCommandId::Authenticate);
constexpr std::uint32_t k_shutdown = static_cast<std::uint32_t>(IpcCommandId::Shutdown);

// The loopback backend and server app of this program: plain HTTP, which
// the token login and the room lookup may use.
TestSupport::LoginBackend& Backend() {
  static TestSupport::LoginBackend backend(false);
  return backend;
}

class IpcSession : public IpcAppGlTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Backend().Started()) << "no loopback backend";
    WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
    m_settings.SetString(UserAuthenticator::k_backendSetting, Backend().Origin());
    m_settings.SetString(ServerSecretaryRelay::k_addressSetting, Backend().Origin());
    Backend().SetRules({});
    Backend().ClearRequests();
    IpcAppGlTest::SetUp();
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->SetCloseVoxmiraFromLayoutManagerCallback(nullptr);
    IpcAppGlTest::TearDown();
  }
  Lines SessionCallsFrom(std::size_t from) const {
    const std::vector<std::string>& calls = m_core->GetMultiplayerClient()->GetSessionCalls();
    return from < calls.size() ? Lines(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()) : Lines();
  }
  // The requests whose path starts with `prefix`, oldest first.
  static std::vector<std::string> PathsTo(const std::string& prefix) {
    std::vector<std::string> paths;
    for (const Json::Value& request : Backend().Requests()) {
      const std::string path = request["path"].asString();
      if (path.rfind(prefix, 0) == 0) paths.push_back(path);
    }
    return paths;
  }

  TestSupport::SettingsScope m_settings;
};

std::string Room(const std::string& name, const std::string& address, const std::string& hash) {
  return R"({"instance_id":")" + name + R"(","public_ip":")" + address + R"(","region":"eu","usercount":3,)" +
         R"("proc_hash":")" + hash + R"("})";
}

// The token login's answers: a token for the words "good", none otherwise.
void AnswerLogins() {
  Backend().SetRules({{"/loginWithToken/good", 200, "application/json",
                       R"({"user_token":"from-the-backend","admin_id":"admin-of-backend"})"},
                      {"/loginWithToken/", 200, "application/json", R"({"errors":[{"code":"BAD_TOKEN"}]})"}});
}

// Joining and leaving, in one session whose state each step leaves for the
// next. A failed lookup and a room of other world-state types leave the
// client as it was (idle, connected by a host, or in a room); a room found
// while connected anywhere is left first; one blank leaves, and says so
// also when there was nothing to leave. A valid access code is looked up at
// the server app once; any other text asks nothing and is not found.
TEST_F(IpcSession, Join) {
  // Rooms of this build's state types, of an older build's, and of a build
  // whose types were never registered.
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  const std::string find = "/serverApp/findPrivateInstance/";
  Backend().SetRules({{find + "rooma1/", 200, "application/json", Room("Room A", "10.1.0.7", hash)},
                      {find + "roomb2/", 200, "application/json", Room("Room B", "10.1.0.8", hash)},
                      {find + "old001/", 200, "application/json", Room("Old", "10.1.0.9", "types-of-an-older-build")},
                      {find + "stand1/", 200, "application/json",
                       Room("Stand-in", "10.1.0.10", "world-state-types-unregistered")},
                      {find, 404, "text/plain", "no such room"}});
  const std::string notFound = "Could not find a server with access code: ";
  const std::string incompatible = "This version of Voxmira is not compatible with the selected server.";
  const std::string connecting = "Connecting to the selected server.";
  const std::string leaving = "Disconnecting from multiplayer server.";
  const Lines leave = {"Disconnect", "Deinit"};
  // The relay's rooms carry no access code: the client connects without one.
  const Lines joinA = {"Init", "Connect(,10.1.0.7,no password)"};
  const Lines moveToA = {"Disconnect", "Deinit", "Init", "Connect(,10.1.0.7,no password)"};
  const Lines moveToB = {"Disconnect", "Deinit", "Init", "Connect(,10.1.0.8,no password)"};
  struct Case {
    std::optional<int> setState;  // set on the client before, when given
    const char* text;
    std::string line;
    Lines calls;
    int stateAfter;
    std::uint32_t roomAfter;  // the connected server's address
    bool asked;               // the server app was asked
  };
  const Case cases[] = {
      {0, "nope04", notFound + "nope04", {}, 0, 0, true},
      {0, "NOPE-404", notFound + "NOPE-404", {}, 0, 0, false},
      {0, "", notFound, {}, 0, 0, false},
      {0, "old001", incompatible, {}, 0, 0, true},
      {0, "stand1", incompatible, {}, 0, 0, true},
      // Connected by a host, not through a join.
      {2, "nope04", notFound + "nope04", {}, 2, 0, true},
      {std::nullopt, "old001", incompatible, {}, 2, 0, true},
      {std::nullopt, "ROOMA1", notFound + "ROOMA1", {}, 2, 0, false},
      {std::nullopt, "rooma1", connecting, moveToA, 2, 0x0A010007u, true},
      {std::nullopt, "nope04\troomb2", notFound + "nope04", {}, 2, 0x0A010007u, true},
      {std::nullopt, "old001", incompatible, {}, 2, 0x0A010007u, true},
      {std::nullopt, "roomb2\tignored", connecting, moveToB, 2, 0x0A010008u, true},
      {std::nullopt, " ", leaving, leave, 0, 0, false},
      {std::nullopt, " ", leaving, {}, 0, 0, false},
      {std::nullopt, " \trooma1", leaving, {}, 0, 0, false},
      {std::nullopt, "rooma1", connecting, joinA, 2, 0x0A010007u, true},
      {std::nullopt, " ", leaving, leave, 0, 0, false},
      // Any state but idle is left.
      {1, " ", leaving, leave, 0, 0, false},
      {3, "roomb2", connecting, moveToB, 2, 0x0A010008u, true},
      {std::nullopt, "  ", notFound + "  ", {}, 2, 0x0A010008u, false},
  };
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" in state " +
                 std::to_string(c.setState ? *c.setState : client->GetState()));
    if (c.setState) client->SetState(*c.setState);
    const std::size_t calls = client->GetSessionCalls().size();
    Backend().ClearRequests();
    EXPECT_EQ(AskLines(k_join, c.text), Lines{c.line});
    const std::string code = std::string(c.text).substr(0, std::string(c.text).find('\t'));
    EXPECT_EQ(PathsTo(find), c.asked ? std::vector<std::string>{find + code + "/"} : std::vector<std::string>{});
    // Nothing arrives later either.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(SessionCallsFrom(calls), c.calls);
    EXPECT_EQ(client->GetState(), c.stateAfter);
    if (c.roomAfter != 0) EXPECT_EQ(client->GetConnectedServer().address, c.roomAfter);
  }
}

// The login: the words are split on runs of blanks, the first two go to the
// token login at the backend, which answers for itself, and a third becomes
// the admin id whatever the login answered; fewer than two words fail
// without a login.
TEST_F(IpcSession, Login) {
  struct Case {
    const char* text;
    const char* path;  // of the token login; empty: none
    bool succeeded;
    const char* adminAfter;
  };
  const Case cases[] = {
      {"a   b", "/loginWithToken/a/b/", false, "admin-before"},
      {"good b", "/loginWithToken/good/b/", true, "admin-of-backend"},
      {"goodA  tokB", "/loginWithToken/goodA/tokB/", true, "admin-of-backend"},
      {"tokA tokB adm-1", "/loginWithToken/tokA/tokB/", false, "adm-1"},
      {"tokC    tokD     adm-2", "/loginWithToken/tokC/tokD/", false, "adm-2"},
      {"good y adm-3 extra words", "/loginWithToken/good/y/", true, "adm-3"},
      {"ab c", "/loginWithToken/ab/c/", false, "adm-3"},
      // A tab is no separator; it is sent encoded, inside its segment.
      {"good\tb c", "/loginWithToken/good%09b/c/", true, "admin-of-backend"},
      {"single", "", false, "admin-of-backend"},
      {"", "", false, "admin-of-backend"},
  };
  AnswerLogins();
  UserAuthenticator* authenticator = m_core->GetUserAuthenticator();
  ASSERT_NE(authenticator, nullptr);
  authenticator->SetAdminID("admin-before");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Backend().ClearRequests();
    const Lines lines = AskLines(k_login, c.text);
    EXPECT_EQ(lines, Lines{c.succeeded ? "Authentication has succeeded." : "Authentication has failed."});
    EXPECT_EQ(PathsTo("/"), std::string(c.path).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{c.path});
    EXPECT_EQ(authenticator->GetAdminID(), c.adminAfter);
    if (c.succeeded) EXPECT_EQ(authenticator->GetUserToken(), "from-the-backend");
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
    for (const bool accepted : {true, false}) {
      Backend().SetRules({{"/loginWithToken/", 200, "application/json",
                           accepted ? R"({"user_token":"t-1"})" : R"({"user_token":""})"}});
      for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i) + (accepted ? ", accepted" : ", refused"));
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
  EXPECT_EQ(PathsTo("/loginWithToken/").size(), 12u);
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
