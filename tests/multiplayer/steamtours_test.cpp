// The room server ends the first of the user's processes named
// SteamTours.exe: with two copies of sleep under that name, the lower id is
// ended and logged, the other left. Every Core makes a room server, which
// ends such a process as it starts, so this program runs alone (RUN_SERIAL):
// a test of another program starting beside it ended both copies.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "misc/logging.h"
#include "multiplayer/multiplayerserver.h"

namespace {

std::mutex g_linesMutex;
std::string g_lines;
void CollectLine(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines += text;
}

// A copy of sleep under the name the room server ends.
pid_t StartNamed(const std::string& program) {
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

bool EndedBySigterm(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

bool Alive(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == 0;
}

TEST(SteamTours, TheFirstOwnProcessOfThatNameIsEnded) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("steamtours-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string program = (folder / "SteamTours.exe").string();
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  LoggingFunc.store(CollectLine);

  // None running: nothing happens.
  MultiplayerServer::TerminateSteamToursProcess();

  pid_t first = StartNamed(program);
  pid_t second = StartNamed(program);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  if (second < first) std::swap(first, second);
  // Both have to run the copy before the walk looks at them.
  for (int i = 0; i < 200; ++i) {
    std::error_code error;
    const auto a = std::filesystem::read_symlink("/proc/" + std::to_string(first) + "/exe", error);
    const auto b = std::filesystem::read_symlink("/proc/" + std::to_string(second) + "/exe", error);
    if (a.filename() == "SteamTours.exe" && b.filename() == "SteamTours.exe") break;
    usleep(10000);
  }
  MultiplayerServer::TerminateSteamToursProcess();
  EXPECT_TRUE(EndedBySigterm(first));
  EXPECT_TRUE(Alive(second));
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    EXPECT_NE(g_lines.find("process " + std::to_string(first)), std::string::npos) << g_lines;
    EXPECT_EQ(g_lines.find("process " + std::to_string(second)), std::string::npos) << g_lines;
  }
  kill(second, SIGKILL);
  waitpid(second, nullptr, 0);
  LoggingFunc.store(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
