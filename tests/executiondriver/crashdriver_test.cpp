// Crash reports through the driver's own start-up: a host child process
// (crashdriver_child) starts the engine with crash reports on, in each run
// mode, and faults on the frame thread with a null write, an abort or an
// uncaught exception. The child must end with status 255 within 5 s of
// the fault, leaving one report (signal, address, thread, a backtrace that
// names the faulting function) and the log, which an independent Python
// reader turns back into text ending with the last line logged.
#include <fcntl.h>
#include <spawn.h>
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

struct ChildRun {
  int status = 0;
  bool hung = false;
  double ended = 0.0;  // monotonic seconds
  std::string out;
  std::string err;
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
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = VOXMIRA_CRASH_DRIVER_CHILD;
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), const_cast<char*>(fault.c_str()),
                             nullptr};
  const fs::path outPath = home / "out";
  const fs::path errPath = home / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  EXPECT_EQ(spawned, 0) << program;
  if (spawned != 0) return run;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    if (waitpid(pid, &run.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > giveUp) {
      run.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.ended = MonotonicSeconds();
  run.out = TestSupport::ReadFileBytes(outPath);
  run.err = TestSupport::ReadFileBytes(errPath);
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
    ASSERT_EQ(std::sscanf(run.out.c_str(), "fault at %lf", &faultedAt), 1) << run.out;
    EXPECT_LT(run.ended - faultedAt, 5.0) << "seconds from the fault to the end of the process";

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
    const std::string lastLine = std::string("I: ") + CrashDriverChild::k_lastLine + "\n";
    ASSERT_GE(log.size(), lastLine.size());
    EXPECT_EQ(log.substr(log.size() - lastLine.size()), lastLine) << "the log ends:\n"
                                                                  << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    EXPECT_NE(log.find("I: Working directory: "), std::string::npos) << "the start-up's log is in it";
  }
}

INSTANTIATE_TEST_SUITE_P(EachMode, CrashThroughTheDriver, ::testing::Values("manual", "async", "asyncauto"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace DriverTest
