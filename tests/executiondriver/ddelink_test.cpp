// The link to a running instance in a manual-mode run: a Python client, as
// another program of the user, hands the engine texts while the host runs
// frames; the driver takes them after the window's events and the frame's
// update acts on them. The room relay is a loopback stand-in
// (tests/online/scripts/loopback_backend.py) that records every request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>


#include "audio/audiorecorder.h"
#include "core/core.h"
#include "csharp/csharpcallback.h"
#include "dde/ddehandler.h"
#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "online/webservice.h"
#include "statesync/stateprocessorregister.h"
#include "support/everyonescript.h"
#include "support/childprocess.h"
#include "support/pumpedchild.h"
#include "support/jsontext.h"
#include "support/loginbackend.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace DriverTest {
namespace {

using Lines = std::vector<std::string>;

// The arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
// The user count stays at 3, and the hash decides whether the engine joins the room or reports it
// as incompatible.
std::string Room(const std::string& name, const std::string& address, const std::string& hash) {
  return R"({"instance_id":")" + name + R"(","public_ip":")" + address + R"(","region":"eu","usercount":3,)" +
         R"("proc_hash":")" + hash + R"("})";
}

// Keeps each text the engine passes to the callback, in order of arrival, so that a test can
// compare the whole list.
class Links : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& argument) override { texts.push_back(argument); }
  Lines texts;
};

class DDELinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    ASSERT_TRUE(MountResources());
    ASSERT_TRUE(m_backend.Started()) << "no loopback backend";
    // The web service is set up before the driver starts, and the relay's address is set only once
    // the driver runs, ahead of the first text a test delivers.
    WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
    m_driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(m_driver->Initialize(false, false), 0) << m_log.Text();
    m_driver->BringForeground();
    m_core = m_driver->GetApp().GetCore();
    ASSERT_NE(m_core, nullptr);
    m_settings.SetString(ServerSecretaryRelay::k_addressSetting, m_backend.Origin());
    m_socket = DDEHandler::GetSocketPath();
    ASSERT_FALSE(m_socket.empty()) << m_log.Text();
  }
  // The driver goes while the log, the backend and the settings scope still exist. A test may have
  // reset it already; a second reset does nothing.
  void TearDown() override { m_driver.reset(); }

  // Runs frames while the client hands over `text`, then two more.
  Json::Value Deliver(const std::string& text, std::vector<std::string> prefix = {}) {
    std::vector<std::string> words = prefix;
    // The prefix comes first, so that the client can run under another program such as setpriv.
    // The text travels as hex, so colons and percent signs reach the client unchanged as one
    // argument.
    for (const std::string& word : {std::string(VOXMIRA_PYTHON), TestSupport::ScriptReadableByEveryone(VOXMIRA_LOCALLINK_CLIENT), m_socket,
                                    std::string("Voxmira"), std::string("Voxmira_DDE"), TestSupport::LowerHex(text)})
      words.push_back(word);
    TestSupport::ChildProgram client(words);
    // A null value reads as an empty "answers" string, so a check for "0101" fails when the client
    // did not start.
    if (!client.Started()) return Json::Value();
    // The texts are taken inside Update, so frames must go on while the client waits for its
    // answers; waiting for its exit without them would stall both sides.
    EXPECT_TRUE(TestSupport::PumpUntilExit(client, [&] { m_driver->Update(); })) << "the client did not end";
    m_driver->Update();
    m_driver->Update();
    return TestSupport::ParseJson(client.ReadAvailable());
  }

  // Keeps only the paths that begin with k_find, so other requests to the backend do not disturb
  // the comparison.
  std::vector<std::string> Lookups() {
    std::vector<std::string> paths;
    for (const Json::Value& request : m_backend.Requests()) {
      const std::string path = request["path"].asString();
      if (path.rfind(k_find, 0) == 0) paths.push_back(path);
    }
    return paths;
  }

  static constexpr const char* k_find = "/serverApp/findPrivateInstance/";
  SharedLog m_log;
  TestSupport::LoginBackend m_backend{false};
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<ExecutionDriver> m_driver;
  Core* m_core = nullptr;
  std::string m_socket;
};

TEST_F(DDELinkTest, RoomRequestsAreLookedUpAtTheNextFrameAndJoinOrReport) {
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  // Two codes have rooms of their own; the bare prefix covers the rest, so nope04 gets the 404.
  m_backend.SetRules({{std::string(k_find) + "rooma1/", 200, "application/json", Room("Room A", "10.1.0.7", hash)},
                      {std::string(k_find) + "old001/", 200, "application/json",
                       Room("Old", "10.1.0.9", "types-of-an-older-build")},
                      {k_find, 404, "text/plain", "no such room"}});
  const std::string notFound = "Could not find a server with access code: ";
  const std::string incompatible = "This version of Voxmira is not compatible with the selected server.";
  struct Case {
    int clientState;
    int narrationState;
    bool recording;
    const char* text;
    const char* asked;  // the code looked up, or null
    const char* title;  // the box, or null
    std::string boxText;
    Lines calls;             // the client's session calls
    Lines narrationCalls;    // the narration player's
    int stateAfter;
  };
  const Lines join = {"Init", "Connect(,10.1.0.7,no password)"};
  // A client in state 2 has to leave its session before it joins the new one, hence the two extra
  // calls in front.
  const Lines move = {"Disconnect", "Deinit", "Init", "Connect(,10.1.0.7,no password)"};
  // The code is the third part, with empty parts skipped: "x:y:rooma1" and "x::::y::rooma1" both
  // give rooma1. A fourth part means no lookup and no box. "%p" is reported without a lookup and
  // must appear in the box literally, not as a format.
  const std::vector<Case> cases = {
      {0, 0, false, "x::y::nope04", "nope04", "Invalid Access Code", notFound + "nope04", {}, {}, 0},
      {0, 2, true, "x::y::old001", "old001", "Incompatible Server Version", incompatible, {}, {}, 0},
      {0, 2, true, "x:y:rooma1", "rooma1", nullptr, "", join, {"StopPlaying"}, 2},
      {2, 1, false, "x::y::rooma1", "rooma1", nullptr, "", move, {"StopRecording"}, 2},
      {1, 3, false, "x::::y::rooma1", "rooma1", nullptr, "", {}, {}, 1},  // paused, initialised: nothing
      {0, 0, false, "x::y::rooma1::more", nullptr, nullptr, "", {}, {}, 0},
      {0, 0, false, "%s%n::%x::%p", nullptr, "Invalid Access Code", notFound + "%p", {}, {}, 0},
  };
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  AudioRecorder* recorder = m_core->GetAudioRecorder();
  TestSupport::TempDir dir;
  // The cases share one driver, so each sets the client, narration and recorder states it starts
  // from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    client->SetState(c.clientState);
    NarrationPlayerProbe::SetState(narration, c.narrationState);
    if (c.recording) recorder->Record((dir.Path() / "voice").string(), 1);
    ASSERT_EQ(recorder->IsRecording(), c.recording);
    // The call lists grow from case to case; the sizes taken here mark where this case's own calls
    // begin.
    const std::size_t calls = client->GetSessionCalls().size();
    const std::size_t narrationCalls = narration->GetCalls().size();
    m_backend.ClearRequests();
    TestSupport::MessageBoxRecorder boxes;
    const Json::Value answer = Deliver(c.text);
    // The client gets the same answer for every text, even one without a usable code; the outcome
    // shows only in the lookups, boxes and calls checked below.
    EXPECT_EQ(answer["answers"].asString(), "0101") << answer.toStyledString();
    EXPECT_EQ(Lookups(), c.asked ? Lines{std::string(k_find) + c.asked + "/"} : Lines{});
    if (c.title != nullptr) {
      EXPECT_EQ(boxes.Titles(), Lines{c.title});
      EXPECT_EQ(boxes.Texts(), Lines{c.boxText});
    } else {
      EXPECT_EQ(boxes.Titles(), Lines{});
    }
    const Lines& all = client->GetSessionCalls();
    // The min keeps the start of the range within the list should it have become shorter than
    // before.
    EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(calls, all.size())), all.end()), c.calls);
    const Lines& told = narration->GetCalls();
    EXPECT_EQ(Lines(told.begin() + static_cast<std::ptrdiff_t>(std::min(narrationCalls, told.size())), told.end()),
              c.narrationCalls);
    EXPECT_EQ(client->GetState(), c.stateAfter);
    const bool joined = !c.calls.empty();
    // With old001 the recorder runs on, since no join follows; with "x:y:rooma1" it must have
    // stopped.
    EXPECT_EQ(recorder->IsRecording(), c.recording && !joined) << "the recorder is stopped only for a join";
    // A recording left running would break the next case's check of its starting state.
    if (recorder->IsRecording()) recorder->StopRecording();
    // Looked up once: the code and its flag are cleared.
    EXPECT_FALSE(DDEHandler::IsRoomPending());
    EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "");
  }
}

TEST_F(DDELinkTest, DatasetLinksWaitForTheHostAndOtherUsersCannotDeliver) {
  DDEHandler* handler = m_core->GetDDEHandler();
  ASSERT_NE(handler, nullptr);
  Links links;
  handler->SetDataRoostLinkCallback(&links);
  EXPECT_EQ(Deliver("x::y::dataroost::id42")["answers"].asString(), "0101");
  EXPECT_EQ(Deliver("x::y::dataroost::id43")["answers"].asString(), "0101");
  // Both texts were answered although the host has not seen them: the answer does not mean
  // delivery.
  EXPECT_TRUE(links.texts.empty()) << "delivered while checking is off";
  handler->SetDataRoostCheckEnabled(true);
  m_driver->Update();
  m_driver->Update();
  // Only the first of the two waiting links arrives; id43, which came while id42 was pending, is
  // not delivered later either.
  EXPECT_EQ(links.texts, Lines{"x::y::dataroost::id42"});
  EXPECT_EQ(Deliver("x::y::dataroost::id44")["answers"].asString(), "0101");
  // With checking on, the frames run by Deliver are enough, and id44 needs no further updates.
  EXPECT_EQ(links.texts, (Lines{"x::y::dataroost::id42", "x::y::dataroost::id44"}));

  // Switching to another user id needs root, so this part is skipped in an ordinary run.
  if (::geteuid() == 0) {
    const Json::Value refused = Deliver("x::y::dataroost::stolen", {"/usr/bin/setpriv", "--reuid=65534",
                                                                     "--regid=65534", "--clear-groups"});
    EXPECT_EQ(refused["answers"].asString(), "") << refused.toStyledString();
    // Still the two links from before: the refused text did not reach the callback.
    EXPECT_EQ(links.texts.size(), 2u);
  }
  // The handler was given the address of a local object, so it is told to drop it before that
  // object ends.
  handler->SetDataRoostLinkCallback(nullptr);

  // The run's end removes the socket.
  const std::string socket = m_socket;
  // Reset here rather than in TearDown, so that the socket's absence can be checked within the
  // test.
  m_driver.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace DriverTest
