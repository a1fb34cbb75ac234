/*
 * Builds regular-expression text from plain text and searches file names with it. The search takes
 * the library's own leftmost match when that splits no run of digits, and otherwise tries the name
 * start by start.
 */
#include "foundation/voxels/series/directorydescriptionpatterns.h"

#include <cstring>

namespace DescriptionPatterns {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Placeholder(std::int32_t position) { return "<" + std::to_string(position) + ">"; }

void AppendEscaped(std::string& pattern, char c) {
  // strchr also finds the terminating NUL of its list, so without the first test a NUL character
  // would get a backslash.
  if (c != '\0' && std::strchr("$()*+.?[\\]^{|}", c) != nullptr) pattern += '\\';
  pattern += c;
}

std::string Escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) AppendEscaped(escaped, c);
  return escaped;
}

bool ReplaceFirst(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) return false;
  text.replace(at, what.size(), with);
  return true;
}

namespace {

bool CutsANumber(const std::string& name, std::string::const_iterator at) {
  return at != name.cbegin() && at != name.cend() && IsDigit(*(at - 1)) && IsDigit(*at);
}

}  // namespace

bool SearchWholeNumbers(const std::string& name, const std::regex& pattern, std::smatch& match) {
  // Usually the leftmost match is the answer, or there is none at all.
  if (!std::regex_search(name, match, pattern)) return false;
  if (!CutsANumber(name, match[0].first) && !CutsANumber(name, match[0].second)) return true;

  // For "1_z" in "11_z1_z" the leftmost match begins at index 1, inside "11". The loop skips that
  // start and succeeds at index 4.
  for (std::size_t start = 0; start <= name.size(); ++start) {
    const auto from = name.cbegin() + static_cast<std::ptrdiff_t>(start);
    if (CutsANumber(name, from)) continue;
    auto flags = std::regex_constants::match_continuous;
    // Lets "^" and "\b" see the character before the start instead of taking it for the beginning
    // of the name.
    if (start > 0) flags |= std::regex_constants::match_prev_avail;
    if (std::regex_search(from, name.cend(), match, pattern, flags) && !CutsANumber(name, match[0].second)) {
      return true;
    }
  }
  return false;
}

}  // namespace DescriptionPatterns
