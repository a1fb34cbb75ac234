#include "consolelog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace VoxmiraTool {
namespace {

// A line reaches the sink as up to three calls (prefix, text, newline),
// assertion reports add a trailer of their own lines, and block tasks log
// from several threads at once: each thread collects its own text and
// writes whole lines.
struct PendingText {
  std::string text;
  // Inside a Print of level 0, from its "I: " prefix to its newline.
  bool dropping = false;
};
thread_local PendingText t_pending;
std::mutex g_writeMutex;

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

void WriteCompleteLines() {
  const std::size_t end = t_pending.text.rfind('\n');
  if (end == std::string::npos) return;
  std::lock_guard<std::mutex> lock(g_writeMutex);
  // On a terminal the progress bar owns the current line: clear it first;
  // the bar is drawn again at its next update.
  if (isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
  std::fwrite(t_pending.text.data(), 1, end + 1, stderr);
  std::fflush(stderr);
  t_pending.text.erase(0, end + 1);
}

void ToStandardError(const char* format, va_list arguments) {
  if (t_pending.text.empty() && Is(format, "I: ")) {
    t_pending.dropping = true;
    return;
  }
  if (t_pending.dropping) {
    if (Is(format, "\n")) t_pending.dropping = false;
    return;
  }
  t_pending.text += Format(format, arguments);
  WriteCompleteLines();
}

}  // namespace

void InstallConsoleLog() {
  LoggingFunc = &ToStandardError;
  // Standard output carries what a command makes (a JSON document, the
  // progress); what a box asks or reports is a diagnostic.
  VF::SetBoxEchoStream(stderr);
}

}  // namespace VoxmiraTool
