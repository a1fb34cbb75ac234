#include "consolelog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace VoxmiraTool {
namespace {

// A line reaches the sink as up to three calls (prefix, text, newline),
// error reports add a source-location trailer of their own lines, and
// block tasks log from several threads at once: each thread collects its
// own text and hands on whole lines.
struct PendingText {
  std::string text;
  // Inside a Print of level 0, from its "I: " prefix to its newline.
  bool dropping = false;
};
thread_local PendingText t_pending;

// What waits for the command's end, and every write to standard error.
struct HeldMessages {
  std::mutex mutex;
  std::vector<std::string> errorLines;  // without their newline
  std::vector<std::string> boxes;       // "Title: text"
  std::vector<std::string> failures;    // the reasons, without "voxmira: "
};
HeldMessages& Held() {
  static HeldMessages* held = new HeldMessages();  // outlives every thread that logs at exit
  return *held;
}

constexpr const char* k_sourceTrailer = "File:%s\nline:%d\n";

bool Is(const char* format, const char* constant) { return std::strcmp(format, constant) == 0; }

std::string Format(const char* format, va_list arguments) {
  char buffer[1024];
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof(buffer)) return std::string(buffer, static_cast<std::size_t>(length));
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  va_copy(copy, arguments);
  std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  large.pop_back();
  return large;
}

// The log file's text of this thread, up to its next newline. Trivially
// destructible: the engine logs from static destructors at exit, after the
// thread's objects with destructors are gone.
struct PendingFileText {
  char text[2048];
  std::size_t length;
};
thread_local PendingFileText t_pendingFileText;
// The log file, when one is kept; written whole lines at a time under the
// mutex, and never closed (threads log until the process ends).
struct LogFile {
  std::mutex mutex;
  std::FILE* file = nullptr;  // guarded by mutex
};
LogFile& TheLogFile() {
  static LogFile* log = new LogFile();  // outlives every thread that logs at exit
  return *log;
}
constexpr std::uintmax_t k_logFileRotationBytes = std::uintmax_t{8} << 20;

void ToLogFile(const char* format, va_list arguments) {
  LogFile& log = TheLogFile();
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.file == nullptr) return;
  }
  const std::string piece = Format(format, arguments);
  PendingFileText& pending = t_pendingFileText;
  const std::size_t end = piece.rfind('\n');
  if (end == std::string::npos && pending.length + piece.size() <= sizeof(pending.text)) {
    std::memcpy(pending.text + pending.length, piece.data(), piece.size());
    pending.length += piece.size();
    return;
  }
  // Up to the last newline, or all of it when a line outgrows the buffer.
  const std::size_t written = end == std::string::npos ? piece.size() : end + 1;
  std::size_t rest = piece.size() - written;
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    std::fwrite(pending.text, 1, pending.length, log.file);
    std::fwrite(piece.data(), 1, written, log.file);
    if (rest > sizeof(pending.text)) {
      std::fwrite(piece.data() + written, 1, rest, log.file);
      rest = 0;
    }
    std::fflush(log.file);
  }
  std::memcpy(pending.text, piece.data() + written, rest);
  pending.length = rest;
}

// Callers hold the mutex. On a terminal the progress bar owns the current
// line: clear it first; the bar is drawn again at its next update.
void WriteToStandardError(const std::string& text) {
  if (text.empty()) return;
  if (isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void HandOnCompleteLines() {
  std::string written;
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  std::size_t start = 0;
  for (std::size_t end = t_pending.text.find('\n'); end != std::string::npos;
       start = end + 1, end = t_pending.text.find('\n', start)) {
    const std::string line = t_pending.text.substr(start, end - start);
    if (line.rfind("E: ", 0) == 0)
      held.errorLines.push_back(line);
    else
      written += line + "\n";
  }
  t_pending.text.erase(0, start);
  WriteToStandardError(written);
}

void ToStandardError(const char* format, va_list arguments) {
  {
    va_list copy;
    va_copy(copy, arguments);
    ToLogFile(format, copy);
    va_end(copy);
  }
  if (t_pending.text.empty() && Is(format, "I: ")) {
    t_pending.dropping = true;
    return;
  }
  if (t_pending.dropping) {
    if (Is(format, "\n")) t_pending.dropping = false;
    return;
  }
  if (t_pending.text.empty() && Is(format, k_sourceTrailer)) return;
  t_pending.text += Format(format, arguments);
  HandOnCompleteLines();
}

// The engine echoes every box as one write of "<title>\n<text>\n" and
// flushes it. A question is answered at once (no window to ask in) and
// what it asked and an assertion's report go out as they come; a
// notification or error box is held like an error line.
ssize_t BoxEchoWrite(void*, const char* data, std::size_t size) {
  std::string text(data, size);
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  const std::size_t titleEnd = text.find('\n');
  const std::string title = text.substr(0, titleEnd);
  if (titleEnd != std::string::npos && (title == "Notification" || title == "Error")) {
    std::string body = text.substr(titleEnd + 1);
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
    for (char& c : body)
      if (c == '\n') c = ' ';
    held.boxes.push_back(title + ": " + body);
  } else {
    WriteToStandardError(text);
  }
  return static_cast<ssize_t>(size);
}

std::FILE* OpenBoxEchoStream() {
  cookie_io_functions_t functions{};
  functions.write = &BoxEchoWrite;
  std::FILE* stream = fopencookie(nullptr, "w", functions);
  // Large enough that a box (at most a 2 KiB text, its title and an
  // assertion's expression) reaches the writer in one call at its flush.
  static char buffer[64 * 1024];
  if (stream != nullptr) std::setvbuf(stream, buffer, _IOFBF, sizeof(buffer));
  return stream;
}

// Whether `line` ("E: ...") says no more than `reason`: the line, or what
// follows one of its ": " separators, stands in the reason and makes up
// most of the line.
bool Repeats(const std::string& line, const std::string& reason) {
  std::string text = line.substr(3);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return true;
  for (std::size_t from = 0; from != std::string::npos;) {
    const std::string rest = text.substr(from);
    if (rest.size() * 2 < text.size()) break;
    if (reason.find(rest) != std::string::npos) return true;
    const std::size_t separator = text.find(": ", from);
    from = separator == std::string::npos ? std::string::npos : separator + 2;
  }
  return false;
}

void FinishAtExit() { FinishConsole(); }

}  // namespace

void InstallConsoleLog() {
  LoggingFunc = &ToStandardError;
  // Standard output carries what a command makes (a JSON document, the
  // progress); what a box asks or reports is a diagnostic.
  std::FILE* boxes = OpenBoxEchoStream();
  VF::SetBoxEchoStream(boxes != nullptr ? boxes : stderr);
  std::atexit(&FinishAtExit);
}

bool KeepLogFile(const std::string& path, std::string& reason) {
  std::error_code error;
  const std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    reason = "the folder " + file.parent_path().string() + " cannot be made: " + error.message();
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (!error && size > k_logFileRotationBytes) std::filesystem::rename(file, path + ".old", error);
  std::FILE* opened = std::fopen(path.c_str(), "ae");
  if (opened == nullptr) {
    reason = "the log file " + path + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  LogFile& log = TheLogFile();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.file != nullptr) std::fclose(log.file);
  log.file = opened;
  return true;
}

void ReportFailure(const std::string& reason) {
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.failures.push_back(reason.empty() ? "the command failed; no reason was given" : reason);
}

std::string LastHeldError(const std::string& part) {
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (auto line = held.errorLines.rbegin(); line != held.errorLines.rend(); ++line)
    if (line->find(part) != std::string::npos) return line->substr(3);
  return std::string();
}

std::string LastHeldNotice(const std::string& part) {
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (auto box = held.boxes.rbegin(); box != held.boxes.rend(); ++box)
    if (box->find(part) != std::string::npos) return box->substr(box->find(": ") + 2);
  return std::string();
}

void FinishConsole() {
  // What the command made comes before what is said about it.
  std::fflush(stdout);
  HeldMessages& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  std::string written;
  for (const std::string& line : held.errorLines) {
    bool repeated = false;
    for (const std::string& reason : held.failures) repeated = repeated || Repeats(line, reason);
    if (!repeated) written += line + "\n";
  }
  if (held.failures.empty())
    for (const std::string& box : held.boxes) written += box + "\n";
  for (const std::string& reason : held.failures) written += "voxmira: " + reason + "\n";
  held.errorLines.clear();
  held.boxes.clear();
  held.failures.clear();
  WriteToStandardError(written);
}

}  // namespace VoxmiraTool
