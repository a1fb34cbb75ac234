// The usage reporter against a loopback server app (tests/online/scripts/
// loopback_backend.py, which records what arrives), its file read back by
// Python's json over an independent keystream (scripts/usage_file.py).
#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "online/serverapp.h"
#include "online/webservice.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/watchdog.h"
#include "taskmanager/taskmanager.h"
#include "usagereporter/usagereporter.h"
#include "usagefileoracle.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;

// Drives real reporters through construction, events, timed saves, reports and destruction, and
// judges them by the decoded file and the requests the server recorded. Saves and reports run in
// the background, so a test calls Settle before it looks at either, and again after a reporter's
// block, since destruction saves too. Each test starts without a file and without an address; one
// that wants a report sets up the server, and the file to be sent, before it constructs the
// reporter.
constexpr const char* k_key = "Qa7Zt2Lm";

// One home folder, server and web service for the whole program. No rule is set here, because the
// answer differs by test and UseServer installs it.
struct World {
  TestSupport::TempDir home;
  std::unique_ptr<LoginBackend> server;
  World() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    server = std::make_unique<LoginBackend>(false);
    WebUtils::Service::GetInstance().Init(2, WebUtils::ConnectionSettings(5, 20));
  }
};

// Because the tests share this object, SetUp has to clear the requests recorded by the test
// before.
World& TheWorld() {
  static World world;
  return world;
}

class UsageReporterTest : public ::testing::Test {
 protected:
  // The empty address keeps a test from sending unless it calls UseServer. The old file must go as
  // well, or its sessions would be carried into this test's counts.
  void SetUp() override {
    ASSERT_TRUE(TheWorld().server->Started());
    m_settings.SetString(UsageReporter::k_keySetting, k_key);
    m_settings.SetString(ServerApp::k_addressSetting, "");
    std::error_code ignored;
    fs::remove(UsageReporter::FilePath(), ignored);
    TheWorld().server->ClearRequests();
  }
  // Call it before constructing the reporter, which reports an earlier file without being asked. A
  // delay holds the answer back, so that a reporter can be gone when it arrives.
  void UseServer(int status, double delay = 0.0) {
    BackendRule rule{"/serverApp/reportUsage/", status, "text/plain", "ok"};
    rule.delay = delay;
    TheWorld().server->SetRules({rule});
    m_settings.SetString(ServerApp::k_addressSetting, TheWorld().server->Origin());
  }
  // Returns a value, so it can't use the fatal ASSERT macros. After a failed read the result may
  // be null, whose size is 0, and the caller's size check then stops the test.
  static Json::Value Sessions(const std::string& key = k_key) {
    const Json::Value read = UsageOracle::Read(key);
    EXPECT_TRUE(read["problems"].empty()) << read["problems"].toStyledString();
    return read["document"]["sessions"];
  }

  TestSupport::SettingsScope m_settings;
};

// Two sessions of an earlier run, written by Python.
const char* const k_earlier =
    "{\n   \"sessions\" : [\n      {\n         \"build\" : 7,\n         \"events\" : {\n            \"opened\" : 2\n"
    "         },\n         \"logtimes\" : {},\n         \"runtime\" : 12.5,\n         \"timestamp\" : "
    "\"2026-01-01T10:00:00Z\"\n      },\n      {\n         \"build\" : 8,\n         \"events\" : {},\n"
    "         \"logtimes\" : {\n            \"NoToolR_NoToolL\" : 3\n         },\n         \"runtime\" : 4,\n"
    "         \"timestamp\" : \"2026-01-02T10:00:00Z\"\n      }\n   ]\n}\n";

TEST_F(UsageReporterTest, TheBuildIdentifierGivesTheSessionsBuild) {
  struct Case {
    const char* build;
    int expected;
  };
  // "local" is a case of its own and gives -1. Otherwise the leading digits count: "77abc" gives
  // 77, and "abc", with none, gives 0.
  const Case cases[] = {{"local", -1}, {"1234", 1234}, {"77abc", 77}, {"abc", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    std::error_code ignored;
    // Without this the second case would find the first one's session in the file and the size
    // would be 2.
    fs::remove(UsageReporter::FilePath(), ignored);
    { UsageReporter reporter(c.build); }
    UsageOracle::Settle();
    const Json::Value sessions = Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0u]["build"], c.expected);
    EXPECT_TRUE(std::regex_match(sessions[0u]["timestamp"].asString(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << sessions[0u]["timestamp"];
  }
  // In the program-data folder, with the user's own permissions.
  EXPECT_EQ(fs::path(UsageReporter::FilePath()), TheWorld().home.Path() / ".local/state/Voxmira/metrics.json");
  EXPECT_EQ(fs::status(UsageReporter::FilePath()).permissions() & fs::perms::others_write, fs::perms::none);
}

TEST_F(UsageReporterTest, TheFileIsTheStyledSessionScrambledWithTheDocumentedKey) {
  const std::string key = UsageOracle::DefaultKey();
  ASSERT_EQ(key.size(), 8u);
  m_settings.SetString(UsageReporter::k_keySetting, key);
  {
    UsageReporter reporter("1234");
    for (int i = 0; i < 3; ++i) reporter.LogEvent("projectOpened");
    reporter.LogEvent("narrationPlayed");
    // Times under one name add up: 0.5 + 0.25 = 0.75. These values and the 1.5 below are exact in
    // binary, so the file's numbers can be compared for equality.
    reporter.UpdateLogTime("transformToolR_NoToolL", 0.5f);
    reporter.UpdateLogTime("transformToolR_NoToolL", 0.25f);
    reporter.Update(1.5f);
    EXPECT_FLOAT_EQ(reporter.GetLogTimes().at("transformToolR_NoToolL"), 0.75f);
  }
  UsageOracle::Settle();
  const Json::Value read = UsageOracle::Read(key);
  ASSERT_TRUE(read["problems"].empty()) << read["problems"].toStyledString() << read["plain"].asString();
  const Json::Value& document = read["document"];
  // JsonCpp lists member names in sorted order, so these comparisons show which members exist and
  // that there are no others.
  ASSERT_EQ(document.getMemberNames(), std::vector<std::string>{"sessions"});
  ASSERT_EQ(document["sessions"].size(), 1u);
  const Json::Value& session = document["sessions"][0u];
  EXPECT_EQ(session.getMemberNames(), (std::vector<std::string>{"build", "events", "logtimes", "runtime", "timestamp"}));
  EXPECT_EQ(session["build"], 1234);
  EXPECT_EQ(session["events"]["projectOpened"], 3);
  EXPECT_EQ(session["events"]["narrationPlayed"], 1);
  EXPECT_EQ(session["logtimes"]["transformToolR_NoToolL"].asDouble(), 0.75);
  EXPECT_EQ(session["runtime"].asDouble(), 1.5);
  // Three spaces per level, as the styled writer's form begins.
  EXPECT_EQ(read["plain"].asString().rfind("{\n   \"sessions\" : [\n      {\n         \"build\" : 1234,", 0), 0u)
      << read["plain"].asString();
}

TEST_F(UsageReporterTest, TheSixteenthTwoSecondStepAfterASaveSavesAndTheFifteenthDoesNot) {
  UsageReporter reporter("5");
  UsageOracle::Settle();
  // Construction alone already saves the session, with a runtime of 0. That save is the starting
  // point for the count below.
  ASSERT_EQ(Sessions()[0u]["runtime"].asDouble(), 0.0);
  // 15 steps of 2 seconds make exactly 30, which is not yet past the interval; the sixteenth makes
  // 32 and triggers the save. The file therefore still shows 0 after this loop.
  for (int step = 1; step <= 15; ++step) reporter.Update(2.0f);
  UsageOracle::Settle();
  EXPECT_EQ(Sessions()[0u]["runtime"].asDouble(), 0.0) << "exactly 30 seconds saved";
  reporter.Update(2.0f);
  UsageOracle::Settle();
  EXPECT_EQ(Sessions()[0u]["runtime"].asDouble(), 32.0);
  // The count starts again after the save.
  for (int step = 1; step <= 15; ++step) reporter.Update(2.0f);
  UsageOracle::Settle();
  EXPECT_EQ(Sessions()[0u]["runtime"].asDouble(), 32.0);
}

TEST_F(UsageReporterTest, AnAcceptedReportDeletesTheFileAndEmptiesTheLog) {
  UsageOracle::Write(k_earlier, k_key);
  UseServer(200);
  {
    UsageReporter reporter("9");
    UsageOracle::Settle();
    // Checked while the reporter is alive, because its destruction writes the file again and the
    // check for its absence would fail.
    const std::vector<Json::Value> requests = TheWorld().server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/reportUsage/");
    // The body is the plain JSON text, not the scrambled bytes held in the file.
    EXPECT_EQ(LoginBackend::Body(requests[0]), k_earlier);
    EXPECT_EQ(LoginBackend::Header(requests[0], "Content-Type").value_or("none"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(fs::exists(UsageReporter::FilePath()));
  }
  UsageOracle::Settle();
  const Json::Value sessions = Sessions();
  // Only the current session is left: the two accepted ones were dropped from memory as well, or
  // this save would bring them back and they would be sent twice.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0u]["build"], 9);
}

TEST_F(UsageReporterTest, ARefusedReportKeepsTheFileAndTheEarlierSessions) {
  UsageOracle::Write(k_earlier, k_key);
  UseServer(500);
  {
    UsageReporter reporter("9");
    UsageOracle::Settle();
    ASSERT_EQ(TheWorld().server->Requests().size(), 1u);
    ASSERT_TRUE(fs::exists(UsageReporter::FilePath()));
    // The two earlier sessions plus the current one. The count is still 3 after destruction, so a
    // later save rewrites the current session and doesn't append it again.
    EXPECT_EQ(Sessions().size(), 3u);
  }
  UsageOracle::Settle();
  const Json::Value sessions = Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0u]["build"], 7);
  EXPECT_EQ(sessions[0u]["runtime"].asDouble(), 12.5);
  EXPECT_EQ(sessions[1u]["logtimes"]["NoToolR_NoToolL"].asDouble(), 3.0);
  EXPECT_EQ(sessions[2u]["build"], 9);
}

TEST_F(UsageReporterTest, AReportAcceptedAfterTheReporterIsGoneKeepsItsLastSession) {
  UsageOracle::Write(k_earlier, k_key);
  // The half-second delay outlasts the block below, so the answer is handled without the reporter.
  UseServer(200, 0.5);
  {
    UsageReporter reporter("11");
    reporter.LogEvent("late");
  }
  // The destructor's save holds the two sent sessions and the last one.
  UsageOracle::Settle();
  ASSERT_EQ(TheWorld().server->Requests().size(), 1u);
  const Json::Value sessions = Sessions();
  // Of the three sessions saved, the two that were sent are removed and 3 - 2 = 1 stays. Deleting
  // the whole file, as happens while the reporter lives, would lose the "late" event.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0u]["build"], 11);
  EXPECT_EQ(sessions[0u]["events"]["late"], 1);
}

TEST_F(UsageReporterTest, AFileThatDoesNotParseLogsBothWarningsAndTheNextSaveHoldsOneSession) {
  // Cut off in the middle but scrambled with the right key, so it is the JSON that fails. The
  // server would accept a report, which gives the empty request list its meaning.
  UsageOracle::Write("{\"sessions\": [ {\"build\": 7,", k_key);
  UseServer(200);
  TestSupport::LogCapture log;
  {
    UsageReporter reporter("3");
    UsageOracle::Settle();
  }
  UsageOracle::Settle();
  EXPECT_EQ(log.Count("Failed to parse log file: "), 1u) << log.Text();
  EXPECT_EQ(log.Count("Any existing log data has been lost"), 1u) << log.Text();
  EXPECT_TRUE(TheWorld().server->Requests().empty()) << "a damaged file is not sent";
  const Json::Value sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0u]["build"], 3);
}

TEST_F(UsageReporterTest, WithoutAnAddressNothingIsSentAndOneLineSaysSoOnce) {
  // The line is expected once per process, and an earlier test with an empty address could already
  // have used it up. The body therefore runs only where this call returns true.
  if (!TestSupport::RunsAloneInAFreshProcess("VOXMIRA_USAGE_ALONE")) return;
  UsageOracle::Write(k_earlier, k_key);
  TestSupport::LogCapture log;
  { UsageReporter first("1"); }
  { UsageReporter second("2"); }
  UsageOracle::Settle();
  EXPECT_EQ(log.Count("The setting \"serverAppAddress\" is empty: usage reports and version checks are not sent"), 1u)
      << log.Text();
  EXPECT_TRUE(TheWorld().server->Requests().empty());
  // Two earlier sessions and one from each reporter: the second has to carry over what the first
  // one saved.
  EXPECT_EQ(Sessions().size(), 4u);
}

}  // namespace
