#pragma once
// What the tests of the command server's life and of its client share: a
// short home folder of the test's own (the socket's path must fit a Unix
// socket address, and the per-test folder CTest gives lies in a build tree
// of any depth), programs started beside the test and read line by line (a
// Python listener, a child engine), and the Python peer run once.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"

namespace IpcLifecycle {

// VOXMIRA_HOME_ROOT pointed at a fresh folder under /tmp while it lives.
class ShortHomeRoot {
 public:
  ShortHomeRoot() {
    char pattern[] = "/tmp/vxipc-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
    if (const char* before = std::getenv("VOXMIRA_HOME_ROOT")) m_before = before;
    setenv("VOXMIRA_HOME_ROOT", m_path.c_str(), 1);
  }
  ~ShortHomeRoot() {
    if (m_before) {
      setenv("VOXMIRA_HOME_ROOT", m_before->c_str(), 1);
    } else {
      unsetenv("VOXMIRA_HOME_ROOT");
    }
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  ShortHomeRoot(const ShortHomeRoot&) = delete;
  ShortHomeRoot& operator=(const ShortHomeRoot&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Where an engine of this user listens by default, spelt out here rather
  // than asked of the code under test.
  std::filesystem::path SocketFolder() const { return m_path / "run" / "voxmira"; }
  std::filesystem::path SocketPath() const { return SocketFolder() / "Voxmira"; }
  std::string Url() const { return "ipc://" + SocketPath().string(); }

 private:
  std::filesystem::path m_path;
  std::optional<std::string> m_before;
};

// A program running beside the test, in the test's environment, its
// standard output read line by line; killed and reaped when the object goes
// if it has not ended by then.
using SpawnedProgram = TestSupport::ChildProgram;

// A command message as a client lays it out: the id little-endian, the
// text, its terminating NUL.
inline std::string Message(std::uint32_t id, const std::string& text) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((id >> (8 * i)) & 0xFF);
  return bytes + text + std::string(1, '\0');
}

// A reply message as the server sends it: the line and its NUL.
inline std::string Line(const std::string& text) { return text + std::string(1, '\0'); }

// What one run of scripts/lifecycle_peer.py saw.
struct PeerRun {
  int exitCode = -1;
  int dial = -1;  // nng's result, -1 when the peer never said
  int send = -1;
  std::vector<std::string> replies;  // the messages before the marker, as received
  bool marker = false;
  bool closed = false;  // raw only: the server closed the connection
  std::string output;  // everything it printed, for failure messages
};

// The peer of RunPeer started without waiting for it, its lines read as
// they come: "dial 0", "send 0", then what it receives.
inline std::vector<std::string> PeerWords(const std::string& url, const std::string& message, double wait) {
  return {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/lifecycle_peer.py", url,
          TestSupport::LowerHex(message), std::to_string(wait)};
}

// A copy of the test scripts that another user may read: the source tree
// may lie in a folder only its owner can enter (a fresh clone under a
// private temp folder). Made once per process; empty when it cannot be.
struct ReadableCopy {
  std::string path;
  ~ReadableCopy() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
inline std::string ScriptsReadableByAnyone() {
  static const ReadableCopy folder{[] {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/vxipc-scripts-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::string();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(VOXMIRA_TEST_SCRIPTS_DIR, error)) {
      if (entry.path().extension() != ".py") continue;
      const fs::path copy = fs::path(pattern) / entry.path().filename();
      fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing, error);
      fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                      error);
    }
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, error);
    return std::string(pattern);
  }()};
  return folder.path;
}

// `prefix` runs the peer under another command (setpriv); `wait` bounds how
// long it waits for the answer; `raw` makes it speak the wire protocol over
// one connection of its own, which nng would redial once the server closed it.
inline PeerRun RunPeer(const std::string& url, const std::string& message, double wait = 5.0,
                       const std::string& prefix = std::string(), bool raw = false) {
  // A peer of another user runs a copy it can read.
  const std::string scripts = prefix.empty() ? std::string(VOXMIRA_TEST_SCRIPTS_DIR) : ScriptsReadableByAnyone();
  const std::string command = prefix + (prefix.empty() ? "" : " ") + VOXMIRA_PYTHON + " " +
                              TestSupport::ShellQuote(scripts + "/lifecycle_peer.py") +
                              " " + TestSupport::ShellQuote(url) + " " + TestSupport::ShellQuote(TestSupport::LowerHex(message)) + " " +
                              std::to_string(wait) + (raw ? " raw" : "") + " 2>&1";
  PeerRun run;
  run.exitCode = TestSupport::RunCommand(command, &run.output);
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("dial ", 0) == 0) run.dial = std::atoi(line.c_str() + 5);
    if (line.rfind("send ", 0) == 0) run.send = std::atoi(line.c_str() + 5);
    if (line.rfind("reply ", 0) == 0) run.replies.push_back(TestSupport::HexToBytes(line.substr(6)));
    if (line == "marker") run.marker = true;
    if (line == "closed") run.closed = true;
  }
  return run;
}

}  // namespace IpcLifecycle
