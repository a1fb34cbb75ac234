// Usage files that are not what the reporter writes: random bytes, JSON of
// the wrong shape, a file past the size bound. Each is refused with its
// line, is not sent, and the next save holds the current session alone.
#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "online/serverapp.h"
#include "online/webservice.h"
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

// Puts an unacceptable file at the reporter's path, runs a reporter over it and checks the log,
// the server's requests and the file saved afterwards. The tests differ in the file they write and
// the line they expect; ExpectRefused does the rest. Documents are scrambled with the same key the
// fixture sets, so their refusal comes from the content and not from a wrong key.
constexpr const char* k_key = "Bd9fIle2";

// The home root is set in the constructor, before a test asks for the usage file's path, so the
// files land in the temporary folder. The server answers reports with 200, so an empty request
// list means that nothing was sent, not that a delivery was turned down.
struct World {
  TestSupport::TempDir home;
  std::unique_ptr<TestSupport::LoginBackend> server;
  World() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    server = std::make_unique<TestSupport::LoginBackend>(false);
    server->SetRules({{"/serverApp/reportUsage/", 200, "text/plain", "ok"}});
    WebUtils::Service::GetInstance().Init(1, WebUtils::ConnectionSettings(5, 20));
  }
};

// Built on the first call, which SetUp makes, and then shared by the tests of this program.
World& TheWorld() {
  static World world;
  return world;
}

// Runs a reporter over the usage file as it is and checks what a refused
// file must give: `line` logged once, nothing sent, one session kept.
void ExpectRefused(const std::string& line) {
  // Some tests call this in a loop, so requests of an earlier round must not count in this one.
  TheWorld().server->ClearRequests();
  TestSupport::LogCapture log;
  {
    // The inner block ends the reporter's life before the file is read. The first Settle lets the
    // work started by the constructor finish; the second waits for the save made on destruction,
    // without which the read could meet an older file.
    UsageReporter reporter("42");
    reporter.LogEvent("kept");
    UsageOracle::Settle();
  }
  UsageOracle::Settle();
  EXPECT_EQ(log.Count(line), 1u) << log.Text();
  EXPECT_TRUE(TheWorld().server->Requests().empty());
  const Json::Value read = UsageOracle::Read(k_key);
  ASSERT_TRUE(read["problems"].empty()) << read["problems"].toStyledString();
  const Json::Value& sessions = read["document"]["sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0u]["build"], 42);
  EXPECT_EQ(sessions[0u]["events"]["kept"], 1);
}

class UsageBadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheWorld().server->Started());
    m_settings.SetString(UsageReporter::k_keySetting, k_key);
    m_settings.SetString(ServerApp::k_addressSetting, TheWorld().server->Origin());
    UsageOracle::MakeFolder();
  }
  TestSupport::SettingsScope m_settings;
};

TEST_F(UsageBadFile, RandomBytesDoNotParse) {
  // The lengths run from 997 to 5982 bytes. They are written as they are, without the script's
  // scrambling, and the trace names the seed that failed.
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const std::string bytes = TestSupport::PseudoRandomBytes(static_cast<std::size_t>(seed * 997), seed);
    TestSupport::WriteFileBytes(UsageReporter::FilePath(), bytes);
    ExpectRefused("Failed to parse log file: ");
  }
}

TEST_F(UsageBadFile, JsonOfTheWrongShapeIsRefused) {
  // A complete session, placed first in the "a session a number" case so that the fault sits in
  // the second entry: the reported position counts from 1. The later cases spoil one member each
  // of such a session. The large build, 99999999999, is a whole number but exceeds the 32-bit
  // limit of 2147483647, and must be refused, not cut down.
  const std::string good = R"({"build":1,"events":{},"logtimes":{},"runtime":1,"timestamp":"t"})";
  struct Case {
    const char* label;
    std::string document;
    const char* reason;
  };
  const Case cases[] = {
      {"an array", "[1,2]", "it is not a JSON object"},
      {"no sessions", R"({"other":[]})", "it has no \"sessions\""},
      {"sessions an object", R"({"sessions":{"a":1}})", "its \"sessions\" is not an array"},
      {"sessions a text", R"({"sessions":"x"})", "its \"sessions\" is not an array"},
      {"a session a number", R"({"sessions":[)" + good + ",5]}", "session 2 is not an object"},
      {"build a text", R"({"sessions":[{"build":"1","events":{},"logtimes":{},"runtime":1,"timestamp":"t"}]})",
       "session 1: \"build\" is not a whole number"},
      {"build too large", R"({"sessions":[{"build":99999999999,"events":{},"logtimes":{},"runtime":1,"timestamp":"t"}]})",
       "session 1: \"build\" is not a whole number"},
      {"events an array", R"({"sessions":[{"build":1,"events":[],"logtimes":{},"runtime":1,"timestamp":"t"}]})",
       "session 1: \"events\" is not an object"},
      {"a count a text", R"({"sessions":[{"build":1,"events":{"e":"3"},"logtimes":{},"runtime":1,"timestamp":"t"}]})",
       "session 1: the event count \"e\" is not a whole number"},
      {"a time an object", R"({"sessions":[{"build":1,"events":{},"logtimes":{"t":{}},"runtime":1,"timestamp":"t"}]})",
       "session 1: the time \"t\" is not a number"},
      {"runtime missing", R"({"sessions":[{"build":1,"events":{},"logtimes":{},"timestamp":"t"}]})",
       "session 1: \"runtime\" is not a number"},
      {"timestamp a number", R"({"sessions":[{"build":1,"events":{},"logtimes":{},"runtime":1,"timestamp":5}]})",
       "session 1: \"timestamp\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, because the previous round ended with a valid save in its place.
    UsageOracle::Write(c.document, k_key);
    ExpectRefused("The usage file \"" + UsageReporter::FilePath() + "\" holds no usage sessions (" + c.reason +
                  "): it is not sent, and the next save replaces it");
  }
}

TEST_F(UsageBadFile, AFileLargerThanSixteenMebibytesIsNotRead) {
  {
    std::ofstream out(UsageReporter::FilePath(), std::ios::binary | std::ios::trunc);
    out << "x";
  }
  // Grows the one-byte file to 16777217 bytes, one past the bound, without writing the content
  // out. Expecting the size line and not a parse failure shows that the size is checked first.
  fs::resize_file(UsageReporter::FilePath(), UsageReporter::k_largestFile + 1);
  ExpectRefused("The usage file \"" + UsageReporter::FilePath() + "\" is larger than 16777216 bytes and is not read");
}

TEST_F(UsageBadFile, DeeplyNestedJsonIsRefusedWithoutCrashing) {
  // The brackets balance, so the text is well-formed JSON and the expected parse failure comes
  // from its depth of 100,000 levels.
  UsageOracle::Write(std::string(100000, '[') + std::string(100000, ']'), k_key);
  ExpectRefused("Failed to parse log file: ");
}

}  // namespace
