/*
 * Cuts a CSV line into fields and turns single fields into numbers. The fields are views into the
 * caller's text, so that text must outlive them. Both parsers write their output only on success;
 * on failure they leave it alone and point the problem at a string literal that reads on after a
 * field's name.
 */
#include "foundation/annotationfiles/csvlines.h"

#include <climits>
#include <cmath>
#include <string>

#include "vfframework/classicnumbers.h"

namespace AnnotationFiles {

// With wanted 2, "a,b,c,d" stores "a" and "b", counts "c" without storing it and returns 3, which
// tells the caller there are too many fields. An empty line returns 1, with one empty field.
std::size_t SplitFields(std::string_view line, std::size_t wanted, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    if (count < wanted) fields.push_back(line.substr(start, end - start));
    ++count;
    if (comma == std::string_view::npos || count > wanted) return count;
    start = comma + 1;
  }
}

bool ParseCoordinate(std::string_view field, float& value, const char*& problem) {
  // The copy supplies the terminating null that a view into the middle of a line lacks.
  const std::string text(field);
  std::size_t consumed = 0;
  bool outOfRange = false;
  const float parsed = VF::ClassicStrtof(text.c_str(), &consumed, &outOfRange);
  if (consumed == 0) {
    problem = "is not a number";
    return false;
  }
  if (!std::isfinite(parsed)) {
    problem = outOfRange ? "is beyond the range of a float" : "is not a finite number";
    return false;
  }
  value = parsed;
  return true;
}

bool ParseLeadingInt(std::string_view field, int& value, const char*& problem) {
  std::size_t i = 0;
  // The white space std::isspace knows in the classic locale.
  while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  bool negative = false;
  // One sign at most is taken, so "+-5" has no digit next and is refused.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  const std::size_t firstDigit = i;
  long long magnitude = 0;
  bool tooLarge = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    if (!tooLarge) magnitude = magnitude * 10 + (field[i] - '0');
    // INT_MAX + 1 must still pass here because it is the magnitude of INT_MIN: "-2147483648" is
    // accepted, while the same digits without the sign are refused below. Past that the magnitude
    // stops growing, so a long run of digits cannot overflow it.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) tooLarge = true;
  }
  if (i == firstDigit) {
    problem = "is not a number";
    return false;
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  if (tooLarge || signedValue > INT_MAX || signedValue < INT_MIN) {
    problem = "is beyond the range of an int";
    return false;
  }
  value = static_cast<int>(signedValue);
  return true;
}

}  // namespace AnnotationFiles
