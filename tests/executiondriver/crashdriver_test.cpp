// Crash reports through the driver's own start-up: a host child process
// (crashdriver_child) starts the engine with crash reports on, in each run
// mode, and faults on the frame thread with a null write, an abort or an
// uncaught exception. The child must end by itself with status 255 after
// the fault, leaving one report (signal, address, thread, a backtrace that
// names the faulting function) and the log, which an independent Python
// reader turns back into text that holds the faulting thread's last line.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "crashdriver_child.h"
#include "driversupport.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

extern char** environ;

namespace DriverTest {
namespace {

namespace fs = std::filesystem;

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct ChildRun : TestSupport::ChildRun {
  double ended = 0.0;  // monotonic seconds
};

// The child in this process's environment (its display) with a home folder
// of its own, so that its Documents folder holds only its own reports.
ChildRun RunChild(const fs::path& home, const std::string& mode, const std::string& fault) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_", 0) == 0) continue;
    environment.push_back(text);
  }
  environment.push_back("HOME=" + home.string());
  // Mesa's disk shader cache runs a thread at nice 19; the process has
  // ended only when that thread has run its own exit, which on a machine
  // whose cores are all busy took seconds after the handler's _exit. The
  // time measured is the handler's, so the child starts no such thread.
  environment.push_back("MESA_SHADER_CACHE_DISABLE=true");
  ChildRun run;
  static_cast<TestSupport::ChildRun&>(run) = TestSupport::RunChildProcess(
      VOXMIRA_CRASH_DRIVER_CHILD, {mode, fault}, environment, home / "out", home / "err", std::chrono::minutes(2));
  run.ended = MonotonicSeconds();
  EXPECT_TRUE(run.spawned) << VOXMIRA_CRASH_DRIVER_CHILD;
  return run;
}

// Base name -> (extension -> path) of every file below `folder`.
std::map<std::string, std::map<std::string, fs::path>> ReportFiles(const fs::path& folder) {
  std::map<std::string, std::map<std::string, fs::path>> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".dmp" || extension == ".txt")) {
      names[entry.path().stem().string()][extension] = entry.path();
    }
  }
  return names;
}

struct Fault {
  const char* name;
  const char* signal;    // the report's first fault line
  const char* function;  // must be named in the backtrace
};

class CrashThroughTheDriver : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string reason;
    if (!PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
  }
};

TEST_P(CrashThroughTheDriver, EachFaultOnTheFrameThreadEndsWithAReportAndTheLog) {
  const std::string mode = GetParam();
  const Fault faults[] = {
      {"null", "signal: 11 SIGSEGV\n", "CrashDriverChildWriteThroughNull"},
      {"abort", "signal: 6 SIGABRT\n", "CrashDriverChildAbort"},
      {"throw", "exception: uncaught std::runtime_error: thrown on the frame thread\n", "CrashDriverChildThrow"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(mode + ", " + fault.name);
    const fs::path home = fs::path(std::getenv("HOME")) / (mode + "-" + fault.name);
    fs::create_directories(home);
    const ChildRun run = RunChild(home, mode, fault.name);
    ASSERT_FALSE(run.hung) << "the crash handler did not end the process\n" << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.err;
    ASSERT_EQ(WEXITSTATUS(run.status), 255) << run.err;

    double faultedAt = 0.0;
    // The engine writes its own lines to standard output (the menu stack's
    // pushes) before the child's.
    const std::size_t line = run.out.find("fault at ");
    ASSERT_NE(line, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + line, "fault at %lf", &faultedAt), 1) << run.out;
    // How long the handler took is shown, not checked: on a loaded machine
    // it is whatever the scheduler gives; that it ends at all is the bound
    // of RunChild.
    RecordProperty("seconds_from_" + std::string(fault.name) + "_to_the_end", std::to_string(run.ended - faultedAt));

    const auto names = ReportFiles(home);
    ASSERT_EQ(names.size(), 1u) << "one name per crash below " << home;
    const auto& files = names.begin()->second;
    ASSERT_EQ(files.size(), 2u) << names.begin()->first;
    const std::string report = TestSupport::ReadFileBytes(files.at(".dmp"));
    EXPECT_NE(report.find(fault.signal), std::string::npos) << report;
    EXPECT_NE(report.find("address: "), std::string::npos) << report;
    EXPECT_NE(report.find("thread: "), std::string::npos) << report;
    const std::size_t backtrace = report.find("backtrace (each address one byte into its call):\n");
    ASSERT_NE(backtrace, std::string::npos) << report;
    EXPECT_NE(report.find(fault.function, backtrace), std::string::npos) << report;

    std::string log;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(VOXMIRA_CRASH_LOG_READER) + " " +
                                          TestSupport::ShellQuote(files.at(".txt").string()),
                                      &log),
              0);
    // The faulting thread logs nothing after its last line, but the
    // engine's workers may go on logging until the handler has copied the
    // log, and a line reaches the log in three pieces (prefix, text,
    // newline) that another thread's line may come between ("I: I: Warn: No
    // avatar URL" on a loaded machine): the log holds the last line's text.
    EXPECT_NE(log.rfind(CrashDriverChild::k_lastLine), std::string::npos)
        << "the log has no last line; it ends:\n" << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    EXPECT_NE(log.find("I: Working directory: "), std::string::npos) << "the start-up's log is in it";
  }
}

INSTANTIATE_TEST_SUITE_P(EachMode, CrashThroughTheDriver, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace DriverTest
