// The version checker against a loopback server app (scripts/
// loopback_backend.py, which records each request with its arrival time),
// and its question through the message-box layer with a scripted handler.
#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/serverapp.h"
#include "online/versionchecker.h"
#include "online/webservice.h"
#include "platform/messagebox.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;
using State = VersionChecker::UpdateState;

// The question's later run gets the earlier run's home in this variable.
constexpr const char* k_childHome = "VOXMIRA_QUESTION_CHILD_HOME";

// State shared by the tests of one process. The home variable is set before the server and the web
// service start, so both begin with the scratch home in place. Members are destroyed in reverse
// order, so the server goes before the temporary directory.
struct World {
  TestSupport::TempDir home;
  fs::path root;
  std::unique_ptr<LoginBackend> server;
  World() {
    const char* given = std::getenv(k_childHome);
    // In the child process the parent's directory takes the place of its own, so a choice the
    // parent remembered is found there. The child's own temporary directory is still created but
    // does not become the root.
    root = given != nullptr ? fs::path(given) : home.Path();
    setenv("VOXMIRA_HOME_ROOT", root.c_str(), 1);
    server = std::make_unique<LoginBackend>(false);
    WebUtils::Service::GetInstance().Init(2, WebUtils::ConnectionSettings(5, 20));
  }
};

// Built at the first call and kept until the process ends, so the web service is initialised once
// however many tests run.
World& TheWorld() {
  static World world;
  return world;
}

// Waits for the whole service rather than for one checker, so it also works once the checker is
// destroyed. It sleeps 10 ms before the first look, and the watchdog bounds the wait at 60
// seconds.
void Settle() {
  TestSupport::Watchdog watchdog(std::chrono::seconds(60), "the version checker's requests");
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (!WebUtils::Service::GetInstance().Finished());
}

// The tests take the mere existence of this path as the remembered choice; its content is not
// read.
fs::path RememberedChoice() {
  return TheWorld().root / ".config/Voxmira/DontShowMeThisDialogAgain" / VersionChecker::k_questionValueName;
}

class VersionCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // did not start.
    ASSERT_TRUE(TheWorld().server->Started());
    // Origin() carries no trailing slash here; one is added, and the recorded paths then start
    // with a single slash.
    m_settings.SetString(ServerApp::k_addressSetting, TheWorld().server->Origin() + "/");
    // The server outlives each test, and the tests count its requests exactly, so earlier ones
    // must go.
    TheWorld().server->ClearRequests();
    // The later run of the question keeps what the earlier one chose.
    if (std::getenv(k_childHome) == nullptr) {
      std::error_code ignored;
      // The parent directory goes with everything in it, so a ticked box from one test cannot
      // silence the question in the next. The error_code overload reports a failure instead of
      // throwing.
      fs::remove_all(RememberedChoice().parent_path(), ignored);
    }
  }
  TestSupport::SettingsScope m_settings;
};

// One row of the table: the build the checker is given, the two bodies the server returns, and
// what must be seen once all requests are done.
struct ReplyCase {
  const char* label;
  const char* build;
  std::string versionReply;
  std::string installerReply;
  State state;
  // Whether the installer name is asked for.
  bool asksName;
  // Stays empty unless the state is AVAILABLE, also when a name was asked for and its reply was
  // unusable.
  std::string name;
  // The log line of a refused reply; empty: none expected.
  std::string refusal;
};

// An update counts as available only after two replies: a version above the build, then a usable
// installer name. If the second fails, the state stays PENDING, not NO_VERSION.
TEST_F(VersionCheckerTest, TheRepliesGiveTheState) {
  const std::string named = R"({"fileName":"VoxmiraSetup-101.exe"})";
  // Text and number are treated differently. The text "100b7" counts as 100, which is not above
  // build 100, so the state is UP_TO_DATE. The bare number 99999999999 does not fit an int and
  // gives NO_VERSION, while as text it is accepted and still not newer than a local build. 1e999
  // is too large for a double, so the whole reply is refused, not just its version.
  const ReplyCase cases[] = {
      {"newer", "100", R"({"version":"101"})", named, State::AVAILABLE, true, "VoxmiraSetup-101.exe", ""},
      {"newer as a number", "100", R"({"version":101})", named, State::AVAILABLE, true, "VoxmiraSetup-101.exe", ""},
      {"the same", "100", R"({"version":"100"})", named, State::UP_TO_DATE, false, "", ""},
      {"older", "100", R"({"version":"99"})", named, State::UP_TO_DATE, false, "", ""},
      {"leading digits", "100", R"({"version":"100b7"})", named, State::UP_TO_DATE, false, "", ""},
      {"no version", "100", R"({"latest":"101"})", named, State::NO_VERSION, false, "", ""},
      {"no file name", "100", R"({"version":"101"})", R"({"name":"x"})", State::PENDING, true, "", ""},
      {"local build", "local", R"({"version":"99999999999"})", named, State::UP_TO_DATE, false, "", ""},
      {"version an object", "100", R"({"version":{"major":2}})", named, State::NO_VERSION, false, "",
       "The server app's \"version\" is neither a text nor a whole number"},
      {"version null", "100", R"({"version":null})", named, State::NO_VERSION, false, "",
       "The server app's \"version\" is neither a text nor a whole number"},
      {"version past the int range", "100", R"({"version":99999999999})", named, State::NO_VERSION, false, "",
       "The server app's \"version\" is neither a text nor a whole number"},
      {"version a fraction", "100", R"({"version":101.5})", named, State::NO_VERSION, false, "",
       "The server app's \"version\" is neither a text nor a whole number"},
      {"version past every number", "100", R"({"version":1e999})", named, State::NO_VERSION, false, "",
       "The server app's reply to \"latestVersion\" is not a JSON object"},
      {"reply an array", "100", R"(["101"])", named, State::NO_VERSION, false, "",
       "The server app's reply to \"latestVersion\" is not a JSON object"},
      {"file name a path", "100", R"({"version":"101"})", R"({"fileName":"../../bin/sh"})", State::PENDING, true, "",
       "The server app's installer name is not a plain file name"},
      {"file name an object", "100", R"({"version":"101"})", R"({"fileName":{"a":1}})", State::PENDING, true, "",
       "The server app's installer name is not a plain file name"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The checks below index requests 0 and 1, so each row has to start from an empty list.
    TheWorld().server->ClearRequests();
    TheWorld().server->SetRules({{"/serverApp/latestVersion/", 200, "application/json", c.versionReply},
                                 {"/serverApp/getInstallerName/", 200, "application/json", c.installerReply}});
    // Capturing starts before the checker exists, because its constructor already sends the first
    // request.
    TestSupport::LogCapture log;
    VersionChecker checker(c.build);
    Settle();
    EXPECT_EQ(checker.IsUpdateAvailable(), c.state);
    EXPECT_EQ(checker.GetUpdateInstallerName(), c.name);
    if (!c.refusal.empty()) EXPECT_EQ(log.Count(c.refusal), 1u) << log.Text();
    const std::vector<Json::Value> requests = TheWorld().server->Requests();
    // Stops the test before requests[0] would read an empty vector.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "GET");
    // A local build sends INT_MAX as its version, the number GetBuildNumber() gives for it.
    EXPECT_EQ(requests[0]["path"].asString(),
              std::string("/serverApp/latestVersion/?version=") + (checker.IsLocalBuild() ? "2147483647" : "100"));
    if (c.asksName) {
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1]["method"].asString(), "GET");
      EXPECT_EQ(requests[1]["path"].asString(), "/serverApp/getInstallerName/");
      // The second request must arrive at least 0.1 seconds after the first. Settle() relies on
      // the service not reporting itself finished during that gap.
      EXPECT_GE(requests[1]["time"].asDouble() - requests[0]["time"].asDouble(), 0.1);
    } else {
      EXPECT_EQ(requests.size(), 1u);
    }
  }
}

TEST_F(VersionCheckerTest, ALocalBuildReportsTheLargestNumber) {
  // The address is emptied before the checkers are built, since construction is what would send a
  // request.
  m_settings.SetString(ServerApp::k_addressSetting, "");
  VersionChecker local("local");
  EXPECT_TRUE(local.IsLocalBuild());
  EXPECT_EQ(local.GetBuildNumber(), INT_MAX);
  VersionChecker numbered("1234");
  EXPECT_FALSE(numbered.IsLocalBuild());
  EXPECT_EQ(numbered.GetBuildNumber(), 1234);
  // Nothing is asked without an address: the state stays.
  Settle();
  EXPECT_EQ(numbered.IsUpdateAvailable(), State::PENDING);
  EXPECT_TRUE(TheWorld().server->Requests().empty());
}

// The bodies of the first and last case are well-formed JSON, so there the status or the size must
// cause the refusal. The 500 reply even names version 101, which would otherwise count as newer
// than build 100.
TEST_F(VersionCheckerTest, FailedAndOversizedRepliesReadAsNoVersion) {
  struct Case {
    const char* label;
    int status;
    const char* type;
    std::string body;
    const char* line;
  };
  const Case cases[] = {
      {"server error", 500, "application/json", R"({"version":"101"})", "Server returned error: [500]"},
      {"not JSON", 200, "text/html", "<html>101</html>", "The server app's reply to \"latestVersion\" is not a JSON object"},
      {"ten mebibytes", 200, "application/json", "{\"version\":\"" + std::string(10u << 20, '9') + "\"}",
       "past the limit of 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The body of ten mebibytes, 10485760 nines plus the JSON around them, is handed over through
    // a file. That call takes no status, so the row's status is not used.
    if (c.body.size() > 1000000) {
      TheWorld().server->SetRuleWithBodyFile("/serverApp/latestVersion/", c.type, c.body);
    } else {
      TheWorld().server->SetRules({{"/serverApp/latestVersion/", c.status, c.type, c.body}});
    }
    TestSupport::LogCapture log;
    VersionChecker checker("100");
    Settle();
    EXPECT_EQ(checker.IsUpdateAvailable(), State::NO_VERSION);
    // The log is cut to 2000 characters in the failure message, which keeps a huge reply out of
    // the test output.
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text().substr(0, 2000);
  }
}

TEST_F(VersionCheckerTest, ALaterCheckKeepsTheEarlierAnswerUntilANewOneArrives) {
  TheWorld().server->SetRules({{"/serverApp/latestVersion/", 200, "application/json", R"({"version":"101"})"},
                               {"/serverApp/getInstallerName/", 200, "application/json", R"({"fileName":"a.exe"})"}});
  VersionChecker checker("100");
  Settle();
  ASSERT_EQ(checker.IsUpdateAvailable(), State::AVAILABLE);
  TheWorld().server->SetRules({{"/serverApp/latestVersion/", 200, "application/json", R"({"version":"101"})"},
                               {"/serverApp/getInstallerName/", 200, "application/json", R"({})"}});
  // The second check again learns of version 101 but gets no file name. A new checker would stay
  // PENDING here; this one keeps the state and name of its first check.
  checker.CheckForUpdate();
  Settle();
  EXPECT_EQ(checker.IsUpdateAvailable(), State::AVAILABLE);
  EXPECT_EQ(checker.GetUpdateInstallerName(), "a.exe");
}

TEST_F(VersionCheckerTest, AnAnswerAfterTheCheckerIsGoneTouchesNothingFreed) {
  BackendRule slow{"/serverApp/latestVersion/", 200, "application/json", R"({"version":"101"})"};
  // Holds the version reply back for 0.3 seconds, so the checker in the inner block is destroyed
  // while its request is still under way.
  slow.delay = 0.3;
  TheWorld().server->SetRules({slow, {"/serverApp/getInstallerName/", 200, "application/json", R"({"fileName":"a.exe"})"}});
  { VersionChecker checker("100"); }
  Settle();
  // Both requests arrive, so the chain goes on to the installer name without the checker. What the
  // callbacks use must therefore outlive it.
  EXPECT_EQ(TheWorld().server->Requests().size(), 2u);
}

// ---- The question ----------------------------------------------------------

TEST_F(VersionCheckerTest, TheQuestionShowsTheTextCaptionAndButtonsAndReturnsTheAnswer) {
  m_settings.SetString(ServerApp::k_addressSetting, "");
  VersionChecker checker("100");
  TestSupport::MessageBoxRecorder boxes;
  boxes.ScriptCheckAnswer(Platform::k_answerYes, false);
  // The literal 6 and 7 pin the values callers receive, independently of the constants used in the
  // script.
  EXPECT_EQ(checker.AskShouldUpdate(), 6);
  boxes.ScriptCheckAnswer(Platform::k_answerNo, false);
  EXPECT_EQ(checker.AskShouldUpdate(), 7);
  const std::vector<Platform::MessageBoxRequest> shown = boxes.CheckBoxes();
  ASSERT_EQ(shown.size(), 2u);
  const Platform::MessageBoxRequest& box = shown[0];
  EXPECT_EQ(box.title, "Update Available");
  EXPECT_EQ(box.text, "A new version of Voxmira is available. Would you like to install it now?");
  EXPECT_EQ(box.type, 0x4u | 0x40u);
  ASSERT_EQ(box.buttons.size(), 2u);
  EXPECT_EQ(box.buttons[0].id, 6);
  EXPECT_EQ(box.buttons[0].text, "Yes");
  EXPECT_EQ(box.buttons[1].id, 7);
  EXPECT_EQ(box.buttons[1].text, "No");
  EXPECT_EQ(box.checkBoxText, "Do not show this again");
  // Both answers were given with the box unticked, so neither may be remembered.
  EXPECT_FALSE(fs::exists(RememberedChoice()));
}

// Runs in two roles. The parent ticks the box, then starts this same test in a child process,
// which takes the short branch because the variable is set. The result 1 differs from both
// answers, 6 and 7, so a question that was not shown can be told apart.
TEST_F(VersionCheckerTest, OnceTheBoxWasTickedTheQuestionReturnsOneWithoutBeingShownAlsoInANewProcess) {
  m_settings.SetString(ServerApp::k_addressSetting, "");
  const char* child = std::getenv(k_childHome);
  VersionChecker checker("100");
  TestSupport::MessageBoxRecorder boxes;
  if (child != nullptr) {
    // The later run: the choice was made by the parent process.
    EXPECT_EQ(checker.AskShouldUpdate(), 1);
    EXPECT_TRUE(boxes.CheckBoxes().empty());
    return;
  }
  boxes.ScriptCheckAnswer(Platform::k_answerNo, true);
  // The tick affects later calls only: this call still returns the answer given, No.
  EXPECT_EQ(checker.AskShouldUpdate(), 7);
  EXPECT_TRUE(fs::exists(RememberedChoice()));
  EXPECT_EQ(checker.AskShouldUpdate(), 1);
  EXPECT_EQ(VersionChecker("102").AskShouldUpdate(), 1) << "one choice for every version";
  // Three calls, one box: the second and third returned 1 without reaching the handler.
  EXPECT_EQ(boxes.CheckBoxes().size(), 1u);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  // The child inherits the whole environment plus this entry, which selects its role and keeps it
  // from starting a child of its own.
  environment.push_back(std::string(k_childHome) + "=" + TheWorld().root.string());
  TestSupport::TempDir dir;
  // The filter is built from the running test's own names, so renaming the test cannot leave the
  // child running a different one.
  const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const TestSupport::ChildRun run =
      TestSupport::RunChildProcess(fs::read_symlink("/proc/self/exe").string(), {"--gtest_filter=" + name},
                                   environment, dir / "out", dir / "err", std::chrono::seconds(60));
  ASSERT_TRUE(run.spawned);
  EXPECT_FALSE(run.hung);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
  // The exit status alone is not enough, since a gtest run whose filter matches nothing can also
  // end with 0.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST_F(VersionCheckerTest, WithoutAHandlerTheHeadlessAnswerAppliesAndIsLogged) {
  m_settings.SetString(ServerApp::k_addressSetting, "");
  VersionChecker checker("100");
  TestSupport::LogCapture log;
  // Removes a value inherited from the environment, which would otherwise decide the first answer.
  unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
  EXPECT_EQ(checker.AskShouldUpdate(), 7);
  EXPECT_TRUE(log.Has("Message box \"Update Available\" answered \"No\" without a screen: A new version of Voxmira is "
                      "available. Would you like to install it now?"))
      << log.Text();
  // With 0 the answer is 6, Yes, which is the first button; without the variable it was 7, No.
  setenv("VOXMIRA_MESSAGEBOX_ANSWER", "0", 1);
  EXPECT_EQ(checker.AskShouldUpdate(), 6);
  unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
  // Nobody ticked the box.
  EXPECT_FALSE(fs::exists(RememberedChoice()));
}

}  // namespace
