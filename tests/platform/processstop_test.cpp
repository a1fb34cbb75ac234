// Stopping a program by its exact file name: copies of /bin/sleep under the
// name and two near names; the parent's waitpid says which died by SIGKILL.
#include "platform/processstop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

pid_t Start(const fs::path& program) {
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.filename().c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits until the child runs the copied program (its exe link names it).
bool RunsProgram(pid_t child, const fs::path& program) {
  for (int i = 0; i < 200; ++i) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == program) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The signal that ended the child, 0 while it still runs.
int EndingSignal(pid_t child, bool wait) {
  int status = 0;
  const pid_t done = waitpid(child, &status, wait ? 0 : WNOHANG);
  if (done == 0) return 0;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(StopProcessesByImageName, KillsOnlyTheExactName) {
  TestSupport::TempDir dir;
  const std::vector<std::string> names{"vrmonitor", "vrmonitor2", "xvrmonitor"};
  std::vector<pid_t> children;
  for (const std::string& name : names) {
    const fs::path program = dir.Path() / name;
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    children.push_back(Start(program));
    ASSERT_GT(children.back(), 0);
    ASSERT_TRUE(RunsProgram(children.back(), program)) << name;
  }
  // Another program of this user may be called so too; ours is one of them.
  EXPECT_GE(Platform::StopProcessesByImageName("vrmonitor"), 1);
  EXPECT_EQ(EndingSignal(children[0], true), SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(EndingSignal(children[1], false), 0) << "vrmonitor2 was stopped";
  EXPECT_EQ(EndingSignal(children[2], false), 0) << "xvrmonitor was stopped";
  for (std::size_t i = 1; i < children.size(); ++i) {
    kill(children[i], SIGKILL);
    EndingSignal(children[i], true);
  }
}

TEST(StopProcessesByImageName, NoSuchProgramOrNoNameStopsNothing) {
  EXPECT_EQ(Platform::StopProcessesByImageName("no-such-program-" + std::to_string(getpid())), 0);
  EXPECT_EQ(Platform::StopProcessesByImageName(""), 0);
}

}  // namespace
