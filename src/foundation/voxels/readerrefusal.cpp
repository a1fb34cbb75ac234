/*
 * Keeps, for each thread, the first reason noted for a failure, so that a caller can append it to
 * its own message. Log prints a message and from level 2 up also notes it; Reason and WithReason
 * read the reason back until Clear empties it for the next operation.
 */
#include "foundation/voxels/readerrefusal.h"

#include <cstdarg>
#include <cstdio>

#include "misc/logging.h"

namespace ReaderRefusal {
namespace {

thread_local std::string t_reason;

}  // namespace

void Clear() { t_reason.clear(); }

void Note(const std::string& reason) {
  // The first reason wins: later ones are dropped until Clear.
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
  // "Cannot open." with the reason "no tags" becomes "Cannot open: no tags".
  std::string text = message;
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text + ": " + t_reason;
}

void Log(const char* source, int line, int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list sizing;
  // vsnprintf uses its list up, so measuring works on a copy and writing gets the original.
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.pop_back();
  Print(level, "%s", text.c_str());
  PrintFunc("File:%s\nline:%d\n", source, line);
  if (level >= 2) Note(text);
}

}  // namespace ReaderRefusal
