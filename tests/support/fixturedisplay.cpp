#include "support/fixturedisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace TestSupport {

bool UseFixtureDisplay(std::string* reason) {
  const char* fixture = std::getenv("VOXMIRA_XVFB_DIR");
  if (fixture == nullptr) return true;
  std::ifstream file(std::filesystem::path(fixture) / "display");
  std::string display;
  if (!(file >> display) || display.size() < 2 || display[0] != ':') {
    *reason = std::string("the X server fixture left no display in ") + fixture + "/display";
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

namespace {

// A loaded machine starts a server in well under a second; this is the
// bound past which it is taken as broken.
constexpr int k_startLimitMs = 60'000;

}  // namespace

bool StartOwnXServerIfAsked(std::string* reason) {
  const char* asked = std::getenv("VOXMIRA_OWN_X_SERVER");
  if (asked == nullptr || std::strcmp(asked, "1") != 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *reason = std::string("no pipe for the test's own X server: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *reason = std::string("the test's own X server could not be started: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server goes with the test program, even one that crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    fcntl(fds[1], F_SETFD, 0);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    // Xvfb picks the first free display and writes its number to the pipe
    // once it takes connections. -noreset: a server resets whenever its
    // last client leaves, refusing the clients that connect meanwhile.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(k_startLimitMs);
  while (number.empty() || number.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
    pollfd ready{fds[0], POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (number.size() < 2 || number.back() != '\n' ||
      number.find_first_not_of("0123456789\n") != std::string::npos) {
    *reason = "the test's own X server (Xvfb -displayfd) ended or gave no display number within " +
              std::to_string(k_startLimitMs / 1000) + " s; is Xvfb installed?";
    return false;
  }
  number.pop_back();
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

}  // namespace TestSupport
