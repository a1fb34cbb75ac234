/*
 * Wraps the C library's locale-taking parsers and std::to_chars, so results don't depend on the
 * process locale. The parsers share one lazily created locale object and one errno pattern: save,
 * clear, parse, inspect, restore. The formatters funnel through AppendClassicFixed, and
 * NarrowToFloat relies on RoundsToFiniteFloat to decide when a cast is defined.
 */
#include "vfframework/classicnumbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace VF {

namespace {

locale_t ClassicLocale() {
  // Created on the first call and kept for the life of the process; initialisation of a local
  // static is thread-safe.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

double ClassicAtof(const char* text, std::size_t* consumed, bool* overflowed) {
  char* end = nullptr;
  const int savedErrno = errno;
  // A successful parse leaves errno alone, so a stale ERANGE would look like a range error.
  errno = 0;
  const double value = strtod_l(text, &end, ClassicLocale());
  // Underflow may set ERANGE too, hence the second test: "1e999" overflows, "1e-400" doesn't, and
  // the text "inf" is infinite without ERANGE.
  const bool overflow = errno == ERANGE && std::isinf(value);
  errno = savedErrno;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text);
  if (overflowed != nullptr) *overflowed = overflow;
  return value;
}

float ClassicStrtof(const char* text, std::size_t* consumed, bool* outOfRange) {
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const float value = strtof_l(text, &end, ClassicLocale());
  const bool rangeError = errno == ERANGE;
  errno = savedErrno;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text);
  if (outOfRange != nullptr) *outOfRange = rangeError;
  return value;
}

int ClassicAtoi(const char* text, std::size_t* consumed, bool* inRange) {
  char* end = nullptr;
  const int savedErrno = errno;
  errno = 0;
  const long long value = strtoll_l(text, &end, 10, ClassicLocale());
  const bool overflow = errno == ERANGE;
  errno = savedErrno;
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text);
  // "3000000000" fits long long but not int: the result is INT_MAX and inRange false.
  const bool fits = !overflow && value >= INT_MIN && value <= INT_MAX;
  if (inRange != nullptr) *inRange = fits;
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

bool ClassicWholeNumber(const char* text, long long& value) {
  if (text == nullptr) return false;
  // The strict scan also refuses what strtoll would accept, such as " 5" and "+5".
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits == '\0') return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  const int savedErrno = errno;
  errno = 0;
  const long long parsed = strtoll_l(text, nullptr, 10, ClassicLocale());
  const bool overflow = errno == ERANGE;
  errno = savedErrno;
  if (overflow) return false;
  value = parsed;
  return true;
}

bool RoundsToFiniteFloat(double value) {
  // Halfway between FLT_MAX and 2^128: from here on, rounding to nearest
  // gives infinity.
  static const double k_limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // NaN compares false here, so NarrowToFloat tests for it separately.
  return std::fabs(value) < k_limit;
}

float NarrowToFloat(double value) {
  if (std::isnan(value) || RoundsToFiniteFloat(value)) return static_cast<float>(value);
  return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

std::string ClassicFixed6(double value) {
  std::string text;
  AppendClassicFixed(text, value, 6);
  return text;
}

void AppendClassicFixed(std::string& out, double value, int decimals) {
  // The integral digits of the largest double and the decimals fit.
  char buffer[400];
  // At most a sign, 309 integral digits, a point and 17 decimals: 328 characters.
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
  out.append(buffer, result.ptr);
}

}  // namespace VF
