// The link's requests without a window: texts recorded as a room code or a
// dataset link (the split checked against Python's re.split), links held
// while checking is off, and the socket itself in the program's own private
// folder, reached by a Python client as another program of the user.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csharp/csharpcallback.h"
#include "dde/ddehandler.h"
#include "support/everyonescript.h"
#include "support/childprocess.h"
#include "support/pumpedchild.h"
#include "support/jsontext.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Transaction = Platform::LocalLink::Transaction;

// Keeps every delivered link in order, so a test can tell one delivery from two.
class RecordingCallback : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& argument) override { links.push_back(argument); }
  std::vector<std::string> links;
};

// Takes what a test left pending, so that each starts with none.
void DrainPending() {
  // Pending texts are static state that outlives any one handler, so a temporary handler takes
  // them. Checking must be on before CheckForDataRoostLaunch, since a link is kept while it is
  // off.
  DDEHandler drain(nullptr);
  RecordingCallback sink;
  drain.SetDataRoostLinkCallback(&sink);
  drain.SetDataRoostCheckEnabled(true);
  drain.CheckForDataRoostLaunch();
  DDEHandler::Free();
}

// Hands the text straight to the transaction function, with no socket and no pumping; the result
// is whether it was accepted.
bool Execute(const std::string& text) {
  return DDEHandler::OnDdeTransaction(Transaction::Execute, DDEHandler::k_topicName, text);
}

TEST(DDEHandlerTexts, AreSplitAtRunsOfColonsAsPythonSplitsThem) {
  // The cases sit at the borders of the rules: "x::y::" has an empty third part and so is a room
  // with an empty code, "x::y::dataroost" has three parts and is a room named dataroost, and
  // "x::y::a::b" has four but is neither a room nor a link.
  const std::vector<std::string> texts = {
      "x::y::ABC123", "x:y:ABC123", "x::y::dataroost::id42", "a:::b::::c", "::x::code", "x::y::", "x::y",
      "x::y::a::b", "x::y::dataroost", "noseparator", "", "x::y::dataroost:id:more", ":::", "x::y::%s%n",
      std::string("x::y::\x01\x7f", 8)};
  std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_DDE_SPLIT_ORACLE;
  // Hex keeps control bytes, colons and percent signs intact through the shell, and the quotes
  // keep the empty text as an argument of its own, so answers stay in step with texts.
  for (const std::string& text : texts) command += " '" + TestSupport::LowerHex(text) + "'";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  const Json::Value oracle = TestSupport::ParseJson(output);
  ASSERT_EQ(oracle.size(), texts.size()) << output;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A link left from the text before would make a later one be dropped, and a room would still
    // count as pending.
    DrainPending();
    const std::string& text = texts[i];
    std::vector<std::string> parts;
    for (const Json::Value& part : oracle[static_cast<int>(i)]) parts.push_back(part.asString());
    // Accepted does not mean used: even "noseparator" and the empty text are answered with true,
    // and only the pending state shows what became of them.
    EXPECT_TRUE(Execute(text)) << text;
    const bool room = parts.size() == 3;
    const bool link = parts.size() >= 4 && parts[2] == "dataroost";
    // Asked apart from the code, because a room with an empty code looks the same as no room in
    // GetPendingAccessCode.
    EXPECT_EQ(DDEHandler::IsRoomPending(), room) << text;
    EXPECT_EQ(DDEHandler::GetPendingAccessCode(), room ? parts[2] : std::string()) << text;
    EXPECT_EQ(DDEHandler::IsLinkPending(), link) << text;
    EXPECT_EQ(DDEHandler::GetPendingLink(), link ? text : std::string()) << text;
  }
  DrainPending();
}

TEST(DDEHandlerTexts, ALaterRoomReplacesTheCodeAndOtherNamesAreRefused) {
  DrainPending();
  EXPECT_TRUE(Execute("x::y::first1"));
  EXPECT_TRUE(Execute("x::y::second"));
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "second");
  EXPECT_TRUE(DDEHandler::OnDdeTransaction(Transaction::Connect, "Voxmira", "Voxmira_DDE"));
  EXPECT_FALSE(DDEHandler::OnDdeTransaction(Transaction::Connect, "Voxmira", "Other"));
  EXPECT_FALSE(DDEHandler::OnDdeTransaction(Transaction::Connect, "Other", "Voxmira_DDE"));
  // A refused name must also leave the state alone, so the code checked next is still "second".
  EXPECT_FALSE(DDEHandler::OnDdeTransaction(Transaction::Execute, "Other", "x::y::third3"));
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "second");
  DrainPending();
}

TEST(DDEHandlerLinks, WaitWhileCheckingIsOffDropLaterOnesAndAreDeliveredOnce) {
  DrainPending();
  DDEHandler handler(nullptr);
  RecordingCallback callback;
  handler.SetDataRoostLinkCallback(&callback);
  ASSERT_TRUE(Execute("x::y::dataroost::id42"));
  handler.CheckForDataRoostLaunch();  // checking off: kept
  EXPECT_TRUE(callback.links.empty());
  EXPECT_TRUE(DDEHandler::IsLinkPending());
  ASSERT_TRUE(Execute("x::y::dataroost::later"));  // dropped: one waits
  handler.SetDataRoostCheckEnabled(true);
  handler.CheckForDataRoostLaunch();
  // The second call has nothing left to deliver; a link that was not cleared would show up twice
  // in the list.
  handler.CheckForDataRoostLaunch();
  EXPECT_EQ(callback.links, std::vector<std::string>{"x::y::dataroost::id42"});
  EXPECT_FALSE(DDEHandler::IsLinkPending());
  EXPECT_EQ(DDEHandler::GetPendingLink(), "");
  // Delivered, the next link is taken again; without a callback it is
  // taken and dropped.
  ASSERT_TRUE(Execute("x::y::dataroost::next"));
  handler.SetDataRoostLinkCallback(nullptr);
  handler.CheckForDataRoostLaunch();
  EXPECT_FALSE(DDEHandler::IsLinkPending());
  // Still the one link from before: the callback taken away was not called again.
  EXPECT_EQ(callback.links.size(), 1u);
  DrainPending();
}

// The link in a home of the test's own: VOXMIRA_HOME_ROOT=R puts the
// run-time folder at R/run.
class DDEHandlerSocket : public ::testing::Test {
 protected:
  void SetUp() override { DrainPending(); }
  // Runs after a failed assertion too, so neither a served socket nor the changed home reaches the
  // next test. Free may come a second time here, after a test's own call.
  void TearDown() override {
    DDEHandler::Free();
    unsetenv("VOXMIRA_HOME_ROOT");
  }
  // Overwrites an earlier value, which lets one test move to a second home. The handler takes up
  // the new home at its next Init.
  void UseHome(const fs::path& root) { ASSERT_EQ(setenv("VOXMIRA_HOME_ROOT", root.c_str(), 1), 0); }

  // Runs the Python client while the handler is pumped, as frames pump it.
  Json::Value Deliver(const std::string& path, const std::string& text, const std::string& service = "Voxmira",
                      const std::string& topic = "Voxmira_DDE") {
    TestSupport::ChildProgram client(
        {std::string(VOXMIRA_PYTHON), VOXMIRA_LOCALLINK_CLIENT, path, service, topic, TestSupport::LowerHex(text)});
    // The null value reads as an empty "answers", so a client that did not start fails the
    // caller's comparison.
    if (!client.Started()) return Json::Value();
    // Server and test share this process, so the handler is given its turns while the client runs;
    // the client's output is read once it has ended.
    EXPECT_TRUE(TestSupport::PumpUntilExit(client, [&] { DDEHandler::Pump(); })) << "the client did not end";
    return TestSupport::ParseJson(client.ReadAvailable());
  }

  // The fixture is built anew for each test, so each gets an empty home.
  TestSupport::TempDir m_home;
};

TEST_F(DDEHandlerSocket, ServesBesideTheCommandSocketAndFreeRemovesIt) {
  UseHome(m_home.Path());
  // Init returns nothing to check; its failures show as message boxes, so an empty list stands for
  // success.
  TestSupport::MessageBoxRecorder boxes;
  DDEHandler::Init();
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  const fs::path expected = m_home.Path() / "run" / "voxmira" / "Voxmira_DDE";
  ASSERT_EQ(DDEHandler::GetSocketPath(), expected.string());
  // The mask leaves just the nine permission bits, which must be 0700: no access for group or
  // others.
  EXPECT_EQ(fs::status(expected.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  DDEHandler::Init();  // a second Init while it lives changes nothing
  EXPECT_TRUE(boxes.Texts().empty());

  Json::Value answer = Deliver(expected.string(), "x::y::ABC123");
  // A delivered text is answered with 0101, while the wrong topic below gets a single 00 and its
  // text never reaches the pending code.
  EXPECT_EQ(answer["answers"].asString(), "0101") << answer.toStyledString();
  EXPECT_TRUE(answer["closed"].asBool()) << answer.toStyledString();
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "ABC123");
  // The client splits the text as well, so the code is held against Python's third part and not
  // just the literal.
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), answer["parts"][2].asString());

  answer = Deliver(expected.string(), "x::y::other1", "Voxmira", "Another");
  EXPECT_EQ(answer["answers"].asString(), "00") << answer.toStyledString();
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "ABC123");

  // Another user cannot even reach the folder.
  TestSupport::ChildProgram stranger({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "/usr/bin/python3", TestSupport::ScriptReadableByEveryone(VOXMIRA_LOCALLINK_CLIENT), expected.string(), "Voxmira",
                                      "Voxmira_DDE", TestSupport::LowerHex("x::y::stolen")});
  // Only root can switch to user 65534, so the outcome is judged for root alone.
  if (::geteuid() == 0) {
    EXPECT_TRUE(TestSupport::PumpUntilExit(stranger, [&] { DDEHandler::Pump(); })) << "the client did not end";
    const Json::Value refused = TestSupport::ParseJson(stranger.ReadAvailable());
    // No answer at all together with an error means the client failed before the handler replied;
    // a refusal by the handler would read 00.
    EXPECT_EQ(refused["answers"].asString(), "") << refused.toStyledString();
    EXPECT_NE(refused["error"].asString(), "") << refused.toStyledString();
    EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "ABC123");
  }

  // The room ABC123 is still pending here, so this also shows that Free drops it along with the
  // socket file and the path.
  DDEHandler::Free();
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_EQ(DDEHandler::GetSocketPath(), "");
  EXPECT_FALSE(DDEHandler::IsRoomPending());
}

TEST_F(DDEHandlerSocket, ALiveInstanceKeepsServingAndATooLongPathGetsTheNameServiceBox) {
  UseHome(m_home.Path());
  const fs::path path = m_home.Path() / "run" / "voxmira" / "Voxmira_DDE";
  fs::create_directories(path.parent_path());
  // create_directories leaves the modes to the umask, so both folders are set to 0700 by hand
  // before a socket is bound in them.
  fs::permissions(m_home.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
  // The first instance, here a link of the test's own on the same socket.
  Platform::LocalLink first;
  std::vector<std::string> firstTexts;
  std::string reason;
  // Accepts every name and records only the executed texts, so what arrives here can be told from
  // what the handler took.
  ASSERT_TRUE(first.Initialize(
      [&firstTexts](Transaction transaction, const std::string&, const std::string& b) {
        if (transaction == Transaction::Execute) firstTexts.push_back(b);
        return true;
      },
      &reason));
  ASSERT_TRUE(first.NameService(path.string(), &reason)) << reason;
  {
    TestSupport::MessageBoxRecorder boxes;
    DDEHandler::Init();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Titles()[0], "DdeNameService failed");
    EXPECT_EQ(boxes.Texts()[0], "DDE Failed to initalize name service for Voxmira");
  }
  // The refused Init leaves no path behind, so the handler does not pass for one that serves.
  EXPECT_EQ(DDEHandler::GetSocketPath(), "");
  TestSupport::ChildProgram client({std::string(VOXMIRA_PYTHON), VOXMIRA_LOCALLINK_CLIENT, path.string(), "Voxmira",
                                    "Voxmira_DDE", TestSupport::LowerHex("still::the::first")});
  // Only the first link is pumped, so an answer can come from it alone; the text in its list shows
  // the path still leads there after the refused Init.
  EXPECT_TRUE(TestSupport::PumpUntilExit(client, [&] { first.Pump(); })) << "the client did not end";
  EXPECT_EQ(firstTexts, std::vector<std::string>{"still::the::first"});
  // The handler never owned this socket, so Free has to leave the file in place.
  DDEHandler::Free();
  EXPECT_TRUE(fs::exists(path)) << "the refused handler removed the first instance's socket";
  first.Uninitialize();

  // A home so deep that the socket's path cannot be a socket address.
  const fs::path deep = m_home.Path() / std::string(100, 'd');
  fs::create_directories(deep);
  UseHome(deep);
  TestSupport::MessageBoxRecorder boxes;
  DDEHandler::Init();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Titles()[0], "DdeNameService failed");
  EXPECT_EQ(DDEHandler::GetSocketPath(), "");
}

TEST_F(DDEHandlerSocket, AKilledInstancesSocketIsReplaced) {
  UseHome(m_home.Path());
  const fs::path path = m_home.Path() / "run" / "voxmira" / "Voxmira_DDE";
  // A child that binds the socket and is killed leaves the file behind.
  const TestSupport::KilledRun killed = TestSupport::ForkAndKill(
      [&path](int ready) {
        fs::create_directories(path.parent_path());
        // The descriptor stays open until the kill, and the ready byte is written only after bind
        // and listen, so the file is there before the parent hears of the child.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        (void)!::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        (void)!::listen(fd, 4);
        (void)!::write(ready, "r", 1);
        // pause returns after a handled signal, hence the loop; the child must not leave by
        // itself.
        for (;;) ::pause();
      },
      std::chrono::microseconds(0));
  ASSERT_TRUE(killed.started);
  // Without the leftover file the rest would only test a first start in an empty folder.
  ASSERT_TRUE(fs::exists(path));
  fs::permissions(m_home.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
  TestSupport::MessageBoxRecorder boxes;
  // The path is taken here as it was with the live instance, but nobody listens on it, so Init
  // must succeed without a box.
  DDEHandler::Init();
  EXPECT_TRUE(boxes.Texts().empty());
  ASSERT_EQ(DDEHandler::GetSocketPath(), path.string());
  // A client getting through shows a new listening socket; the leftover file alone would refuse
  // the connection.
  const Json::Value answer = Deliver(path.string(), "x::y::fresh1");
  EXPECT_EQ(answer["answers"].asString(), "0101") << answer.toStyledString();
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "fresh1");
}

}  // namespace
