/*
 * Turns a kernel text file into byte counts in two steps: the file is read whole into a string,
 * then FindProcSize scans that text for a key and hands the rest of the line to ParseSize. The
 * scan works on views into the caller's text and copies nothing.
 */
#include "platform/procfile.h"

#include <fstream>
#include <iterator>
#include <limits>

namespace Platform {

std::string ReadProcFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> ParseSize(std::string_view value) {
  value = TrimBlanks(value);
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(value[digits] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently: number * 10 +
    // digit fits exactly when number is at most (k_max - digit) / 10.
    if (number > (k_max - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view unit = TrimBlanks(value.substr(digits));
  if (unit.empty()) return number;
  if (unit != "kB") return std::nullopt;
  if (number > k_max / 1024) return std::nullopt;
  // For example " 16 kB" gives number 16 and unit "kB", hence 16384.
  return number * 1024;
}

}  // namespace

std::optional<std::uint64_t> FindProcSize(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // The colon must follow the key directly, so "Vm" does not match "VmRSS: 5 kB". The size test
    // keeps line[key.size()] in range. The first match decides, even when its value does not
    // parse.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      return ParseSize(line.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

}  // namespace Platform
