/*
 * Formats in two passes, one to measure and one to write, each on its own copy because vsnprintf
 * consumes the list.
 */
#include "misc/stringformat.h"

#include <cstdio>

std::string FormatStringV(const char* format, va_list arguments) {
  va_list sizing;
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  // A formatting error (negative) gives the same empty string as empty output.
  if (length <= 0) return {};
  // One extra char for vsnprintf's terminating NUL: "abc" needs four, and pop_back then drops the
  // last.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  va_list writing;
  va_copy(writing, arguments);
  std::vsnprintf(text.data(), text.size(), format, writing);
  va_end(writing);
  text.pop_back();
  return text;
}

std::string FormatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatStringV(format, arguments);
  va_end(arguments);
  return text;
}
