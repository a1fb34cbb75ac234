#include "foundation/voxels/readers/readerrefusal.h"

#include <cstdarg>
#include <cstdio>

#include "misc/logging.h"
#include "misc/stringformat.h"

namespace ReaderRefusal {
namespace {

thread_local std::string t_reason;

}  // namespace

void Clear() { t_reason.clear(); }

void Note(const std::string& reason) {
  if (!t_reason.empty()) return;
  t_reason = reason;
  // One line: the reason ends up inside the host's one line of failure.
  while (!t_reason.empty() && (t_reason.back() == '\n' || t_reason.back() == '\r' || t_reason.back() == ' ')) {
    t_reason.pop_back();
  }
  for (char& c : t_reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
}

std::string Reason() { return t_reason; }

std::string WithReason(const std::string& message) {
  if (t_reason.empty() || message.find(t_reason) != std::string::npos) return message;
  std::string text = message;
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text + ": " + t_reason;
}

void Log(const char* source, int line, int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatStringV(format, arguments);
  va_end(arguments);
  Print(level, "%s", text.c_str());
  PrintFunc("File:%s\nline:%d\n", source, line);
  if (level >= 2) Note(text);
}

}  // namespace ReaderRefusal
