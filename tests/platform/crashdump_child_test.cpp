// Real crashes: a child process faults on its frame thread (a null write,
// abort, an uncaught exception, a stack overflow) and must end with status
// 255, leaving one report and one log under one name per crash in the
// Documents location; the log is read back by an independent Python reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crashdump_child_log.h"
#include "profileroverlay.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// A zone 5 h 45 min east of UTC without daylight saving, given as a POSIX
// rule so that no zone database is needed: a name made in UTC, or with a
// whole-hour offset, shows in the minutes.
constexpr const char* k_zone = "XYZ-5:45";

struct ChildRun : TestSupport::ChildRun {
  time_t started = 0;
  time_t ended = 0;
};

// Runs the child in a fresh home; `documents`, when given, is the Documents
// folder by its XDG variable. A child still running after a minute has hung
// (a report that waits for someone): it is killed and reported as such.
// `extra` entries join the environment.
ChildRun RunChild(const fs::path& home, const std::string& mode, const fs::path& documents = {},
                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> environment = {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      std::string("TZ=") + k_zone,
      "PATH=/usr/bin:/bin",
  };
  if (!documents.empty()) environment.push_back("XDG_DOCUMENTS_DIR=" + documents.string());
  environment.insert(environment.end(), extra.begin(), extra.end());
  ChildRun run;
  run.started = time(nullptr);
  static_cast<TestSupport::ChildRun&>(run) =
      TestSupport::RunChildProcess(VOXMIRA_CRASH_CHILD, {mode}, environment, home / ("out-" + mode),
                                   home / ("err-" + mode), std::chrono::seconds(60));
  run.ended = time(nullptr);
  EXPECT_TRUE(run.spawned) << VOXMIRA_CRASH_CHILD;
  return run;
}

// The local time of a name's fields in the test's zone, by the C library.
time_t LocalToEpoch(const std::smatch& match) {
  struct tm fields {};
  fields.tm_year = std::stoi(match[1]) - 1900;
  fields.tm_mon = std::stoi(match[2]) - 1;
  fields.tm_mday = std::stoi(match[3]);
  fields.tm_hour = std::stoi(match[4]);
  fields.tm_min = std::stoi(match[5]);
  fields.tm_sec = std::stoi(match[6]);
  fields.tm_isdst = -1;
  return mktime(&fields);
}

// What the engine library logs while it loads (its static registrations),
// taken before anything else in this program logs. The child loads the same
// library, so its in-memory log, and with it the crash's, starts the same.
const std::string g_loadLog = ProfilerOverlay::Instance().GetLogText();

std::string ExpectedLog() {
  std::string log = g_loadLog;
  for (const std::string& line : CrashChildLog::Lines()) log += "I: " + line + "\n";
  return log + "I: " + CrashChildLog::k_lastLine + "\n";
}

// `key`: the key the crashed process was given, when not the built-in one.
std::string ReadBackLog(const fs::path& file, const std::string& key = {}) {
  std::string plain;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/crash_log.py") + " " +
          TestSupport::ShellQuote(file.string()) + (key.empty() ? "" : " " + TestSupport::ShellQuote(key)),
      &plain);
  EXPECT_EQ(status, 0) << file;
  return plain;
}

// Base name -> extensions of the files in the folder.
std::map<std::string, std::set<std::string>> FilesByName(const fs::path& folder) {
  std::map<std::string, std::set<std::string>> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names[entry.path().stem().string()].insert(entry.path().extension().string());
  }
  return names;
}

class CrashDumpChild : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", k_zone, 1);
    tzset();
  }
  void TearDown() override {
    if (m_savedZone.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", m_savedZone.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string m_savedZone = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
};

TEST_F(CrashDumpChild, EachFaultEndsTheProcessWithAReportAndTheLog) {
  struct Case {
    const char* mode;
    const char* fault;     // the report's fault lines
    const char* function;  // must be named in the backtrace
  };
  const Case cases[] = {
      {"null", "signal: 11 SIGSEGV\ncode: 1\naddress: 0x0000000000000000\n", "CrashChildWriteThroughNull"},
      {"abort", "signal: 6 SIGABRT\n", "CrashChildAbort"},
      {"throw",
       "signal: none (std::terminate)\naddress: none\n"
       "exception: uncaught std::runtime_error: thrown by the crash child\n",
       "CrashChildThrow"},
      {"overflow", "signal: 11 SIGSEGV\ncode: 2\n", "CrashChildRecurse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The Documents folder as a desktop names it, in user-dirs.dirs.
    TestSupport::TempDir home;
    fs::create_directories(home / "config");
    TestSupport::WriteFileBytes(home / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n");
    const fs::path documents = home / "My Documents";
    const ChildRun run = RunChild(home.Path(), c.mode);
    ASSERT_FALSE(run.hung) << "the crash handler did not end the process\n" << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 255) << run.err;

    const fs::path folder = documents / "Voxmira" / "CrashDumps";
    const auto names = FilesByName(folder);
    ASSERT_EQ(names.size(), 1u) << "one name per crash in " << folder;
    const std::string name = names.begin()->first;
    EXPECT_EQ(names.begin()->second, (std::set<std::string>{".dmp", ".txt"}));

    // Date and time with seconds, the build, the revision with its "/"
    // replaced, and the child's process id.
    const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2})-\((\d{2})-(\d{2})-(\d{2})\)-1234-v5_fix-(\d+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, pattern)) << name;
    EXPECT_EQ(std::stol(match[7]), static_cast<long>(run.pid));
    const time_t named = LocalToEpoch(match);
    EXPECT_GE(named, run.started) << name;
    EXPECT_LE(named, run.ended) << name;

    const std::string report = TestSupport::ReadFileBytes(folder / (name + ".dmp"));
    EXPECT_NE(report.find(c.fault), std::string::npos) << report;
    EXPECT_NE(report.find("thread: "), std::string::npos) << report;
    EXPECT_NE(report.find(" frame\n"), std::string::npos) << "the faulting thread's name\n" << report;
    EXPECT_NE(report.find("process: " + std::to_string(run.pid) + "\n"), std::string::npos) << report;
    const std::size_t backtrace = report.find("backtrace (each address one byte into its call):\n");
    ASSERT_NE(backtrace, std::string::npos) << report;
    EXPECT_NE(report.find("(_Z" + std::to_string(std::strlen(c.function)) + c.function + "v+0x", backtrace),
              std::string::npos)
        << report;

    EXPECT_EQ(ReadBackLog(folder / (name + ".txt")), ExpectedLog());

    EXPECT_NE(run.err.find("saved debugging information for this crash into a file:\n\n" + (folder / name).string()),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "post-mortem: second\n") << "only the last post-mortem action runs";
  }
}

// A fault inside the handler (here its post-mortem action) must not start a
// second report nor leave the process to the default action of the signal.
TEST_F(CrashDumpChild, FaultInsideTheHandlerStillEndsWithOneReport) {
  TestSupport::TempDir home;
  const fs::path documents = home / "docs";
  const ChildRun run = RunChild(home.Path(), "nested", documents);
  ASSERT_FALSE(run.hung) << run.err;
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.err;
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_EQ(run.out, "post-mortem: faulting\n");
  const auto names = FilesByName(documents / "Voxmira" / "CrashDumps");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.begin()->second, (std::set<std::string>{".dmp", ".txt"}));
}

// A host given another key in VOXMIRA_LOG_DUMP_KEY scrambles its crash log
// with it: a reader needs that key, and the built-in one reads nothing.
TEST_F(CrashDumpChild, TheLogBesideTheReportUsesTheKeyOfTheEnvironment) {
  const std::string key = "crash-KEY_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
  ASSERT_EQ(key.size(), 64u);
  TestSupport::TempDir home;
  const fs::path documents = home / "docs";
  const ChildRun run = RunChild(home.Path(), "null", documents, {"VOXMIRA_LOG_DUMP_KEY=" + key});
  ASSERT_FALSE(run.hung) << run.err;
  ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
  EXPECT_EQ(run.err.find("VOXMIRA_LOG_DUMP_KEY"), std::string::npos) << run.err;
  const fs::path folder = documents / "Voxmira" / "CrashDumps";
  const auto names = FilesByName(folder);
  ASSERT_EQ(names.size(), 1u);
  const fs::path log = folder / (names.begin()->first + ".txt");
  EXPECT_EQ(ReadBackLog(log, key), ExpectedLog());
  EXPECT_NE(ReadBackLog(log), ExpectedLog());
}

TEST_F(CrashDumpChild, TwoCrashesInOneMinuteLeaveFourFiles) {
  TestSupport::TempDir home;
  const fs::path documents = home / "docs";
  const ChildRun first = RunChild(home.Path(), "null", documents);
  const ChildRun second = RunChild(home.Path(), "abort", documents);
  ASSERT_FALSE(first.hung || second.hung);
  const auto names = FilesByName(documents / "Voxmira" / "CrashDumps");
  ASSERT_EQ(names.size(), 2u);
  for (const auto& [name, extensions] : names) {
    EXPECT_EQ(extensions, (std::set<std::string>{".dmp", ".txt"})) << name;
  }
}

}  // namespace
