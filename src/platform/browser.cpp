#include "platform/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace Platform {
namespace {

constexpr std::string_view k_scheme = "https://";
constexpr const char* k_opener = "xdg-open";

// xdg-open's documented exit codes.
std::string ExitReason(int code) {
  std::string reason = std::string(k_opener) + " exited with status " + std::to_string(code);
  switch (code) {
    case 1: return reason + " (error in its command line)";
    case 2: return reason + " (the address was not found)";
    case 3: return reason + " (no browser or helper program was found)";
    case 4: return reason + " (the browser could not be started)";
    default: return reason;
  }
}

// The child starts with every signal unblocked and SIGPIPE at its default:
// the calling thread may block signals or the host ignore SIGPIPE, and the
// browser xdg-open starts should not inherit either.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawnattr_init(&m_attributes);
    posix_spawn_file_actions_init(&m_actions);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&m_attributes, &defaults);
    posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The host's standard input is not the browser's.
    posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  const posix_spawnattr_t* Attributes() const { return &m_attributes; }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

 private:
  posix_spawnattr_t m_attributes;
  posix_spawn_file_actions_t m_actions;
};

}  // namespace

bool IsOpenableAddress(const std::string& address) {
  if (address.size() <= k_scheme.size() || address.size() > k_maxBrowserAddressBytes) return false;
  if (address.compare(0, k_scheme.size(), k_scheme) != 0) return false;
  for (const char c : address) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

BrowserOutcome OpenInBrowser(const std::string& address) {
  BrowserOutcome outcome;
  if (!IsOpenableAddress(address)) {
    outcome.reason = "not a plain https address";
    return outcome;
  }
  std::string program = k_opener;
  std::string argument = address;
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};

  const SpawnSettings settings;
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, k_opener, settings.Actions(), settings.Attributes(), argv.data(), environ);
  if (spawnError != 0) {
    outcome.reason = std::string("cannot start ") + k_opener + ": " + std::strerror(spawnError);
    return outcome;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    outcome.reason = std::string("cannot learn how ") + k_opener + " ended: " + std::strerror(errno);
    return outcome;
  }
  if (WIFSIGNALED(status)) {
    outcome.reason = std::string(k_opener) + " ended by signal " + std::to_string(WTERMSIG(status));
    return outcome;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.reason = ExitReason(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return outcome;
  }
  outcome.opened = true;
  return outcome;
}

}  // namespace Platform
