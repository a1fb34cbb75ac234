#pragma once
// Whole decimal numbers as the panels send them (a radio option's index, a
// list slot): the text must be the number and nothing else, so that a
// damaged or foreign argument is refused rather than read as 0.
#include <charconv>
#include <string_view>
#include <system_error>

inline bool ParseWholeDecimal(std::string_view text, int& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [last, error] = std::from_chars(begin, end, value, 10);
  return !text.empty() && error == std::errc() && last == end;
}
