#include "platform/filedialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "misc/logging.h"

extern char** environ;

namespace Platform {
namespace {

// A path buffer of this size holds the path and its terminating byte; zenity
// ends its answer with a newline instead, so a whole answer fits too.
constexpr std::size_t k_pathBufferBytes = 2048;

struct HandlerState {
  std::mutex mutex;
  FileDialogHandler handler;
};

HandlerState& State() {
  static HandlerState state;
  return state;
}

// A dialog (a host's, in process) may change the working directory, which
// the engine's relative paths depend on.
class WorkingDirectoryKeeper {
 public:
  WorkingDirectoryKeeper() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE || buffer.size() > (1u << 20)) return;
      buffer.resize(buffer.size() * 2);
    }
    m_saved = buffer.data();
  }
  ~WorkingDirectoryKeeper() {
    if (m_saved && chdir(m_saved->c_str()) != 0) {
      Print(1, "file dialog: cannot return to the working directory \"%s\": %s", m_saved->c_str(),
            std::strerror(errno));
    }
  }
  WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
  WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

 private:
  std::optional<std::string> m_saved;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

std::vector<std::string> ZenityArguments(const FileDialogRequest& request) {
  std::vector<std::string> words = {"zenity", "--file-selection", "--title=" + request.title};
  if (request.save) words.emplace_back("--save");
  for (const std::string& filter : ZenityFileFilters(request.filter)) words.push_back("--file-filter=" + filter);
  return words;
}

// Reads at most `limit` bytes; stops early at the end of the stream.
std::string ReadBounded(int fd, std::size_t limit) {
  std::string text(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t count = read(fd, text.data() + filled, limit - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  text.resize(filled);
  return text;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

FileDialogAnswer RunZenity(const FileDialogRequest& request) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    Print(1, "no file dialog available: cannot make a pipe for zenity: %s", std::strerror(errno));
    return {};
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  std::vector<std::string> words = ZenityArguments(request);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Close();
  if (spawnError != 0) {
    Print(1, "no file dialog available: cannot start zenity: %s", std::strerror(spawnError));
    return {};
  }

  const std::string output = ReadBounded(readEnd.Get(), k_pathBufferBytes);
  // Closing before the wait: a dialog that writes on past the bound gets a
  // broken pipe instead of blocking both processes.
  readEnd.Close();
  const int status = WaitForChild(pid);

  const std::size_t newline = output.find('\n');
  const bool overflowed = newline == std::string::npos && output.size() == k_pathBufferBytes;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return {};  // cancelled
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (overflowed) {
      Print(1, "file dialog: the chosen path is longer than %zu bytes", k_pathBufferBytes - 1);
    } else if (WIFSIGNALED(status)) {
      Print(1, "no file dialog available: zenity ended by signal %d", WTERMSIG(status));
    } else {
      Print(1, "no file dialog available: zenity exited with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return {};
  }
  if (overflowed) {
    // A cut path could name some other file that exists.
    Print(1, "file dialog: the chosen path is longer than %zu bytes", k_pathBufferBytes - 1);
    return {};
  }
  FileDialogAnswer answer;
  answer.ok = true;
  answer.path = output.substr(0, newline);
  return answer;
}

// Judged after the working directory is back, against which a relative
// answer will be used.
FileDialogAnswer Checked(FileDialogAnswer answer) {
  if (!answer.ok) return {};
  if (answer.path.empty()) {
    Print(1, "file dialog: no file was chosen");
    return {};
  }
  if (answer.path.size() >= k_pathBufferBytes) {
    Print(1, "file dialog: the chosen path is longer than %zu bytes", k_pathBufferBytes - 1);
    return {};
  }
  if (answer.path.find('\0') != std::string::npos) {
    Print(1, "file dialog: the chosen path holds a zero byte");
    return {};
  }
  struct stat info {};
  if (stat(answer.path.c_str(), &info) != 0) {
    Print(1, "file dialog: \"%s\": %s", answer.path.c_str(), std::strerror(errno));
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    Print(1, "file dialog: \"%s\" is not a regular file", answer.path.c_str());
    return {};
  }
  return answer;
}

}  // namespace

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
  HandlerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::exchange(state.handler, std::move(handler));
}

std::vector<std::string> ZenityFileFilters(const std::string& filter) {
  // The Windows form: every "|" ends a field, fields pair up as description
  // and pattern, and an empty description (two "|" in a row) ends the list.
  const std::string text = filter.substr(0, k_pathBufferBytes - 1);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('|', start);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> filters;
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    const std::string& description = fields[i];
    std::string patterns = fields[i + 1];
    if (description.empty()) break;
    if (patterns.empty()) break;
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    filters.push_back(description + " | " + patterns);
  }
  return filters;
}

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
  FileDialogHandler handler;
  {
    HandlerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    handler = state.handler;
  }
  FileDialogAnswer answer;
  {
    WorkingDirectoryKeeper keeper;
    answer = handler ? handler(request) : RunZenity(request);
  }
  return Checked(std::move(answer));
}

}  // namespace Platform
