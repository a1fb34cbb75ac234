#include "foundation/swcmanager/hocpatterns.h"

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWord(char c) { return IsLetter(c) || IsDigit(c); }
bool IsNumberByte(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool At(const std::string& line, std::size_t i, const char* literal) {
  return line.compare(i, std::strlen(literal), literal) == 0;
}

// One or more digits from `i`; `i` moves past them.
bool Digits(const std::string& line, std::size_t& i) {
  const std::size_t begin = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  return i > begin;
}

bool Literal(const std::string& line, std::size_t& i, const char* literal) {
  if (!At(line, i, literal)) return false;
  i += std::strlen(literal);
  return true;
}

bool Space(const std::string& line, std::size_t& i) {
  if (i >= line.size() || !IsSpace(line[i])) return false;
  ++i;
  return true;
}

}  // namespace

namespace HOCPatterns {

// Within a run of word bytes [a, e) a match from s takes the identifier
// s..p-2, any byte at p-1 and "append" at p. The greedy identifier takes
// the largest such p, and every start at or before p-2 reaches it, so the
// leftmost match of the run starts at its first letter before p-1. A match
// never spans two runs.
bool Membership(const std::string& line, std::string& name) {
  const std::size_t n = line.size();
  for (std::size_t a = 0; a < n;) {
    if (!IsWord(line[a])) {
      ++a;
      continue;
    }
    std::size_t e = a;
    while (e < n && IsWord(line[e])) ++e;
    for (std::size_t p = e + 1; p >= a + 2; --p) {
      const char any = line[p - 1];
      if (p - 1 < n && any != '\n' && any != '\r' && At(line, p, "append")) {
        for (std::size_t s = a; s + 2 <= p; ++s) {
          if (!IsLetter(line[s])) continue;
          name = line.substr(s, p - 1 - s);
          return true;
        }
        break;
      }
    }
    a = e;
  }
  return false;
}

bool Connect(const std::string& line, std::string& parent) {
  for (std::size_t start = line.find("connect"); start != std::string::npos; start = line.find("connect", start + 1)) {
    std::size_t i = start + 7;
    if (!Space(line, i) || !Literal(line, i, "sections[") || !Digits(line, i) || !Literal(line, i, "](") ||
        !Digits(line, i) || !Literal(line, i, "),") || !Space(line, i) || !Literal(line, i, "sections["))
      continue;
    const std::size_t begin = i;
    if (!Digits(line, i)) continue;
    const std::size_t end = i;
    if (!Literal(line, i, "](") || !Digits(line, i) || !Literal(line, i, ")")) continue;
    parent = line.substr(begin, end - begin);
    return true;
  }
  return false;
}

bool Header(const std::string& line, std::string& number) {
  for (std::size_t start = line.find("sections["); start != std::string::npos;
       start = line.find("sections[", start + 1)) {
    std::size_t i = start + 9;
    const std::size_t begin = i;
    if (!Digits(line, i)) continue;
    const std::size_t end = i;
    if (!Literal(line, i, "]") || !Space(line, i)) continue;
    number = line.substr(begin, end - begin);
    return true;
  }
  return false;
}

// The class holds neither "," nor white space, so each capture is a whole
// run of number bytes and a match can only start where a run starts.
bool Point(const std::string& line, std::array<std::string, 4>& values) {
  const std::size_t n = line.size();
  for (std::size_t a = 0; a < n; ++a) {
    if (!IsNumberByte(line[a]) || (a > 0 && IsNumberByte(line[a - 1]))) continue;
    std::size_t i = a;
    bool matched = true;
    for (std::size_t k = 0; k < 4 && matched; ++k) {
      if (k > 0) matched = Literal(line, i, ",") && Space(line, i);
      const std::size_t begin = i;
      while (matched && i < n && IsNumberByte(line[i])) ++i;
      matched = matched && i > begin;
      if (matched) values[k] = line.substr(begin, i - begin);
    }
    if (matched) return true;
  }
  return false;
}

}  // namespace HOCPatterns
