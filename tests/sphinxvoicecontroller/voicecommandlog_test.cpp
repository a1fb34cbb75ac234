// The voice command log against a loopback log service (tests/online/
// scripts/loopback_backend.py, which records what arrives), its file read
// and written by Python's json over an independent keystream
// (tests/usagereporter/scripts/usage_file.py): the styled, scrambled file
// at destruction, the upload at the next start and what its answer does,
// files that are not a log, the address setting, the bound on the entries,
// and saves on workers while the frame thread hears commands (label tsan).
#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/webservice.h"
#include "sphinxvoicecontroller/voicecommandlog.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "support/watchdog.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;
using VoiceCmd::VoiceCommandLog;
using VoiceCmd::VoiceCommandManager;

// Used on both sides: SetUp puts it into the key setting for the manager, and the helpers below
// pass it to the Python script, so the two implementations are checked against each other.
constexpr const char* k_key = "Tq5Lm8Zx2Wc4R";
constexpr const char* k_path = "/serverApp/logVoiceCommands";

struct World {
  TestSupport::TempDir home;
  std::unique_ptr<LoginBackend> server;
  World() {
    // Comes first, ahead of the server and the web service, because setenv must not run beside
    // another thread that reads the environment.
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    server = std::make_unique<LoginBackend>(false);
    WebUtils::Service::GetInstance().Init(2, WebUtils::ConnectionSettings(5, 20));
  }
};

World& TheWorld() {
  // Built at the first call and shared by the tests that follow, so requests and answer rules
  // outlive a test; SetUp clears the requests and UseServer replaces the rules.
  static World world;
  return world;
}

// The arguments reach a shell as they are. Callers therefore quote their paths and keys
// themselves, and WriteLogFile can append a redirection. The exit code is handed over when a
// status pointer is given; otherwise a caller judges by the output.
std::string Oracle(const std::string& arguments, int* status = nullptr) {
  const std::string script = std::string(TestSupport::InSourceTree("tests/usagereporter/scripts")) + "/usage_file.py";
  std::string output;
  const int code = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " + arguments, &output);
  if (status != nullptr) *status = code;
  return output;
}

std::string FilePath() { return VoiceCommandLog::FilePath().string(); }

// {"document", "plain", "problems"} of the log file under the key.
Json::Value ReadLogFile(const std::string& key = k_key) {
  return TestSupport::ParseJsonText(Oracle("read " + TestSupport::ShellQuote(FilePath()) + " " + TestSupport::ShellQuote(key)));
}

// `plain` scrambled into the log file by Python.
void WriteLogFile(const std::string& plain, const std::string& key = k_key) {
  TestSupport::TempDir dir;
  // The text goes in through a file on standard input, so zero bytes, quotes and thousands of
  // brackets need no place on the command line.
  TestSupport::WriteFileBytes(dir / "plain", plain);
  // The home starts out empty, so the log's directory may not exist before the first manager has
  // saved.
  fs::create_directories(fs::path(FilePath()).parent_path());
  Oracle("write " + TestSupport::ShellQuote(FilePath()) + " " + TestSupport::ShellQuote(key) + " < " +
         TestSupport::ShellQuote((dir / "plain").string()));
}

// Until the saves and the upload have ended; bounded.
void Settle() {
  TestSupport::Watchdog watchdog(std::chrono::seconds(60), "the voice command log's saves and upload");
  // The body runs at least once before the service is asked, which gives work just started a
  // chance to show up. Tasks are waited for in every round because a save and an upload can both
  // be pending.
  do {
    TaskManager::GetInstance()->WaitForAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (!WebUtils::Service::GetInstance().Finished());
  // An answer that arrived during the last pause may have started another task after the loop's
  // wait, so the tasks are waited for once more.
  TaskManager::GetInstance()->WaitForAll();
}

Json::Value Strings(const std::vector<std::string>& entries) {
  Json::Value list(Json::arrayValue);
  for (const std::string& e : entries) list.append(e);
  return list;
}

Json::Value Log(const std::vector<std::string>& invalid, const std::vector<std::string>& valid) {
  Json::Value document(Json::objectValue);
  // An empty list is left out instead of being added as an empty array, because the comparison
  // with the file tells an absent member from an empty one and the saved log has no member for a
  // list without entries.
  if (!invalid.empty()) document["InvalidVoiceCommands"] = Strings(invalid);
  if (!valid.empty()) document["ValidVoiceCommands"] = Strings(valid);
  return document;
}

// The log document of an earlier run, as Python's json writes it.
const char* const k_earlier =
    "{\"InvalidVoiceCommands\": [\"open the window please\"], \"ValidVoiceCommands\": [\"show counting points.\", "
    "\"hide \\u00e9 traces\"]}";

class VoiceCommandLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the server the upload checks would mean nothing, so the test stops here.
    ASSERT_TRUE(TheWorld().server->Started());
    m_settings.SetString(VoiceCommandLog::k_keySetting, k_key);
    m_settings.SetString(VoiceCommandLog::k_addressSetting, "");
    std::error_code ignored;
    // The error code overload does not throw, and a file that is not there is the normal case.
    fs::remove(FilePath(), ignored);
    TheWorld().server->ClearRequests();
  }
  // Sets the answer before the address, so by the time the manager has somewhere to send its log
  // the server knows how to reply. It must be called before the manager is constructed, as
  // construction starts the upload.
  void UseServer(int status, double delay = 0.0) {
    BackendRule rule{k_path, status, "text/plain", "ok"};
    rule.delay = delay;
    TheWorld().server->SetRules({rule});
    m_settings.SetString(VoiceCommandLog::k_addressSetting, TheWorld().server->Origin());
  }
  // The expectation is not fatal: a damaged file prints its problems and its text, and the
  // caller's comparison still runs.
  static Json::Value Document() {
    const Json::Value read = ReadLogFile();
    EXPECT_TRUE(read["problems"].empty()) << read["problems"].toStyledString() << read["plain"].asString();
    return read["document"];
  }

  TestSupport::SettingsScope m_settings;
};

TEST_F(VoiceCommandLogTest, AtDestructionTheRunsTranscriptsAreWrittenStyledAndScrambledUnderTheKeySetting) {
  {
    VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    manager.ProcessCommand(nullptr, "show counting points.");
    // Tells the two lists apart: an unmatched utterance is listed trimmed, while the matched one
    // on the next line keeps its blanks.
    manager.ProcessCommand(nullptr, "   open the door  ");
    manager.ProcessCommand(nullptr, " hide traces ");
    EXPECT_FALSE(fs::exists(FilePath())) << "nothing is written before the end";
  }
  EXPECT_EQ(fs::path(FilePath()),
            TheWorld().home.Path() / ".local/state/Voxmira/whisperTranscriptions/VoiceCommands.log");
  const Json::Value read = ReadLogFile();
  ASSERT_TRUE(read["problems"].empty()) << read["problems"].toStyledString() << read["plain"].asString();
  EXPECT_EQ(read["document"], Log({"open the door"}, {"show counting points.", " hide traces "}));
  // Compares the exact text, since a parsed comparison would not see the layout: three blanks of
  // indentation, a blank on either side of the colon, the members in name order and a newline at
  // the end.
  EXPECT_EQ(read["plain"].asString(),
            "{\n   \"InvalidVoiceCommands\" : [ \"open the door\" ],\n   \"ValidVoiceCommands\" : [ \"show counting "
            "points.\", \" hide traces \" ]\n}\n");
  // Under another key it is not the log.
  EXPECT_FALSE(ReadLogFile("Zz9Yy8Xx7Ww6V")["problems"].empty());
}

TEST_F(VoiceCommandLogTest, TheDefaultKeyIsThirteenLettersAndDigits) {
  const std::string defaults = TestSupport::ReadFileBytes(TestSupport::InSourceTree("resources/DefaultVarConfig.xml"));
  const std::string marker = "<string name=\"voiceCommandLogKey\" value=\"";
  const std::size_t at = defaults.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Takes what lies between the end of the marker and the next quotation mark; the length is the
  // position of that mark less the start of the value.
  const std::string key = defaults.substr(at + marker.size(), defaults.find('"', at + marker.size()) - at - marker.size());
  EXPECT_EQ(key.size(), 13u) << key;
  // The cast matters because isalnum is undefined for a negative char, which a byte above 127 is
  // where char is signed.
  for (const char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
  // And the address is empty by default: nothing leaves the machine.
  EXPECT_NE(defaults.find("<string name=\"voiceCommandLogAddress\" value=\"\" />"), std::string::npos);
}

TEST_F(VoiceCommandLogTest, WithNoLogAndNoUtteranceNothingIsWritten) {
  // The server would accept a log, so an empty request list shows that nothing was sent and not
  // that there was nowhere to send it.
  UseServer(200);
  { VoiceCommandManager manager(nullptr); }
  Settle();
  EXPECT_FALSE(fs::exists(FilePath()));
  EXPECT_TRUE(TheWorld().server->Requests().empty());
}

TEST_F(VoiceCommandLogTest, AnAcceptedUploadDeletesTheFileAndTheNextSaveHoldsOnlyTheNewRun) {
  WriteLogFile(k_earlier);
  // Read before the manager exists, because an accepted upload deletes the file. The body is
  // expected to equal this text byte for byte, so the upload carries the text as it was in the
  // file and not a newly styled form.
  const std::string plain = ReadLogFile()["plain"].asString();
  UseServer(200);
  {
    VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    // Waiting inside the scope lets the answer arrive while the manager is alive; the test after
    // next covers the other order.
    Settle();
    const std::vector<Json::Value> requests = TheWorld().server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), k_path);
    EXPECT_EQ(LoginBackend::Body(requests[0]), plain) << "the unscrambled text";
    EXPECT_FALSE(fs::exists(FilePath()));
    // Spoken after the file is gone, so the save at destruction has to create it again without the
    // entries already sent.
    manager.ProcessCommand(nullptr, "hide traces");
  }
  EXPECT_EQ(Document(), Log({}, {"hide traces"}));
}

TEST_F(VoiceCommandLogTest, ARefusedUploadKeepsTheFileAndTheNextSaveAddsTheNewRun) {
  WriteLogFile(k_earlier);
  // With status 500 the entries stay in the file, and the later save puts the run's own after them
  // in each list.
  UseServer(500);
  {
    VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    Settle();
    ASSERT_EQ(TheWorld().server->Requests().size(), 1u);
    ASSERT_TRUE(fs::exists(FilePath()));
    manager.ProcessCommand(nullptr, "hide traces");
    manager.ProcessCommand(nullptr, "what now");
  }
  // The earlier file spells the accented letter as a JSON escape; after reading and saving it
  // compares equal to its two UTF-8 bytes.
  EXPECT_EQ(Document(),
            Log({"open the window please", "what now"}, {"show counting points.", "hide \xc3\xa9 traces", "hide traces"}));
}

TEST_F(VoiceCommandLogTest, AnAnswerThatComesAfterTheManagerIsGoneKeepsOnlyTheRunsOwnEntries) {
  WriteLogFile(k_earlier);
  // The delay and the missing Settle in the scope below make the destructor run before the answer
  // is there.
  UseServer(200, 0.5);
  {
    VoiceCommandManager manager(nullptr);
    manager.ProcessCommand(nullptr, "late words");
  }
  // The destructor wrote the sent entries and its own; the answer then
  // leaves its own alone.
  Settle();
  ASSERT_EQ(TheWorld().server->Requests().size(), 1u);
  // The destructor's save held four entries; the late acceptance takes away the three that were
  // sent and leaves the one spoken in this run.
  EXPECT_EQ(Document(), Log({"late words"}, {}));
}

TEST_F(VoiceCommandLogTest, FilesThatAreNotALogLogBothWarningsUploadNothingAndAreReplacedByTheNextSave) {
  struct Case {
    const char* name;
    std::string plain;
  };
  std::string random(4096, '\0');
  // A fixed sequence with values from 0 to 250, beginning 13, 151, so a failure repeats with the
  // same bytes.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919u + 13u) % 251u);
  // The third and fourth cases are valid JSON of the wrong shape, so parsing alone does not make a
  // file a log: the top has to be an object and the entries have to be strings.
  const std::vector<Case> cases = {
      {"cut JSON", "{\"ValidVoiceCommands\": [\"show"},
      {"random bytes", random},
      {"a JSON array", "[\"show traces\"]"},
      {"an array of numbers", "{\"ValidVoiceCommands\": [1, 2]}"},
      {"nested too deep", std::string(5000, '[') + std::string(5000, ']')},
  };
  UseServer(200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheWorld().server->ClearRequests();
    WriteLogFile(c.plain);
    TestSupport::LogCapture log;
    {
      VoiceCommandManager manager(nullptr);
      // The reading has ended before the new utterance is added, so the two warnings and the
      // absence of a request belong to the old file.
      Settle();
      manager.ProcessCommand(nullptr, "open sesame");
    }
    EXPECT_EQ(log.Count("W: Failed to parse log file: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("W: Any existing log data has been lost"), 1u) << log.Text();
    EXPECT_TRUE(TheWorld().server->Requests().empty());
    EXPECT_EQ(Document(), Log({"open sesame"}, {}));
  }
}

TEST_F(VoiceCommandLogTest, ALogAboveSixteenMebibytesIsNotReadWithOneWarning) {
  fs::create_directories(fs::path(FilePath()).parent_path());
  {
    std::ofstream out(FilePath(), std::ios::binary);
    const std::string block(1 << 20, 'x');
    // Sixteen blocks of 1048576 bytes make exactly 16777216; the single byte put after them takes
    // the file one past the bound, the smallest size that is refused.
    for (int i = 0; i < 16; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.put('x');
  }
  UseServer(200);
  TestSupport::LogCapture log;
  {
    VoiceCommandManager manager(nullptr);
    Settle();
    manager.ProcessCommand(nullptr, "open sesame");
  }
  // Counts the size warning, which names the bound in bytes. That the new entry is saved below
  // shows a file refused for its size is replaced just like one that cannot be parsed.
  EXPECT_EQ(log.Count("is larger than 16777216 bytes"), 1u) << log.Text();
  EXPECT_TRUE(TheWorld().server->Requests().empty());
  EXPECT_EQ(Document(), Log({"open sesame"}, {}));
}

TEST_F(VoiceCommandLogTest, OnlyHttpsAddressesAndThisMachinesLoopbackGetTheLog) {
  struct Case {
    std::string address;
    const char* line;
    bool sent;
  };
  // Two of the refused addresses contain the loopback address without naming it as the host: once
  // as the start of a longer name, once behind a user part. The last one ends in a slash, to be
  // joined with a path that begins with one.
  const std::vector<Case> cases = {
      {"", "The setting \"voiceCommandLogAddress\" is empty: the voice command log is not uploaded", false},
      {"http://example.invalid", "is not an https address", false},
      {"ftp://127.0.0.1", "is not an https address", false},
      {"http://127.0.0.1.example.invalid", "is not an https address", false},
      {"http://user@127.0.0.1", "is not an https address", false},
      {TheWorld().server->Origin() + "/", "", true},
  };
  TheWorld().server->SetRules({BackendRule{k_path, 500, "text/plain", "no"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TheWorld().server->ClearRequests();
    // Written anew for each case, so there is a log to upload every time and a missing request can
    // be put down to the address.
    WriteLogFile(k_earlier);
    m_settings.SetString(VoiceCommandLog::k_addressSetting, c.address);
    TestSupport::LogCapture log;
    { VoiceCommandManager manager(nullptr); }
    Settle();
    // The case that is sent expects no message of its own, so it has no line to count.
    if (*c.line != '\0') {
      EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
    }
    const std::vector<Json::Value> requests = TheWorld().server->Requests();
    EXPECT_EQ(requests.size(), c.sent ? 1u : 0u);
    if (c.sent && !requests.empty()) {
      EXPECT_EQ(requests[0]["path"].asString(), k_path) << "no doubled slash";
    }
  }
}

TEST_F(VoiceCommandLogTest, EachArrayKeepsItsNewestTenThousandEntries) {
  std::string plain = "{\"ValidVoiceCommands\": [";
  // Builds "old 0", "old 1" and so on up to "old 9999", which fills the list exactly to its bound
  // before the run adds anything.
  for (int i = 0; i < 10000; ++i) plain += (i ? ", \"old " : "\"old ") + std::to_string(i) + "\"";
  plain += "]}";
  WriteLogFile(plain);
  // A refusal keeps the old entries; an accepted upload would remove them and the bound would not
  // be reached.
  UseServer(500);
  {
    VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    Settle();
    for (int i = 0; i < 3; ++i) manager.ProcessCommand(nullptr, "show traces " + std::to_string(i));
  }
  const Json::Value valid = Document()["ValidVoiceCommands"];
  ASSERT_EQ(valid.size(), 10000u);
  // 10000 old entries and 3 new ones make 10003, so "old 0" to "old 2" fall out at the front and
  // the new ones take the places 9997 to 9999.
  EXPECT_EQ(valid[0u].asString(), "old 3");
  EXPECT_EQ(valid[9997u].asString(), "show traces 0");
  EXPECT_EQ(valid[9999u].asString(), "show traces 2");
}

TEST_F(VoiceCommandLogTest, SavesOnWorkersWhileTheFrameThreadHearsCommandsAndTheUploadAnswersKeepEveryEntryOnce) {
  WriteLogFile(k_earlier);
  // The short delay lets answers come in while the loop below is still adding and saving, and the
  // refusal means no entry may leave the file.
  UseServer(500, 0.05);
  std::vector<std::string> expectedValid = {"show counting points.", "hide \xc3\xa9 traces"};
  std::vector<std::string> expectedInvalid = {"open the window please"};
  {
    VoiceCommandManager manager(nullptr);
    manager.RegisterHandlers();
    for (int i = 0; i < 200; ++i) {
      const std::string valid = "show traces " + std::to_string(i);
      const std::string invalid = "mumble " + std::to_string(i);
      manager.ProcessCommand(nullptr, valid);
      manager.ProcessCommand(nullptr, invalid);
      expectedValid.push_back(valid);
      expectedInvalid.push_back(invalid);
      // Saves at 0, 10, 20 and so on, 20 in all; the uploads on the next line come at 0, 50, 100
      // and 150, in addition to the one the constructor starts.
      if (i % 10 == 0) manager.SaveLog(true);
      if (i % 50 == 0) manager.UploadLog();
    }
  }
  Settle();
  // Compares whole lists in order, so a lost entry, one written twice by overlapping saves and one
  // out of place would all fail here.
  EXPECT_EQ(Document(), Log(expectedInvalid, expectedValid));
}

}  // namespace
