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

// atoi's reading of a text: leading blanks, a sign, then the leading decimal
// digits (0 when there are none); but a value past the int range is held
// at its end instead of being undefined.
inline int LeadingDecimal(std::string_view text) {
  constexpr long long k_past = 2147483648LL;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > k_past) value = k_past;
  }
  if (negative) return static_cast<int>(-value);
  return value >= k_past ? static_cast<int>(k_past - 1) : static_cast<int>(value);
}
