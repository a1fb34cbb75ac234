#pragma once
// printf-style text into a std::string of whatever length the text needs.
#include <cstdarg>
#include <string>

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a caller that takes its own arguments; `arguments` is left
// unread, so the caller may still use it.
std::string FormatStringV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
