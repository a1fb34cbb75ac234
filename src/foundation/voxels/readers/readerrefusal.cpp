/*
 * Holds one reason string per thread, which Log fills as a side effect of printing and WithReason
 * appends to a caller's message. Since Note ignores later reasons, a reason stays until Clear runs
 * on the same thread.
 */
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

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void Note(const std::string& reason) {
  if (!t_reason.empty()) return;
  // One line: the reason ends up inside the host's one line of failure.
  t_reason = OneLine(reason);
}

std::string Reason() { return t_reason; }

std::string WithReason(const std::string& message) {
  if (t_reason.empty() || message.find(t_reason) != std::string::npos) return message;
  // Trailing full stops and blanks go first, so "Import failed." with the reason "no file" becomes
  // "Import failed: no file".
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
  // Lines below level 2 are printed only; a reader wanting such a line kept calls Note itself.
  if (level >= 2) Note(text);
}

}  // namespace ReaderRefusal
