#include "vfframework/vfshader/shadersource.h"

namespace VF {

namespace {

// ASCII classes only: the locale must not change what a define name is.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsNameChar(c) || IsDigit(c); }

void SkipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
}

}  // namespace

std::vector<ShaderSource::Define> ShaderSource::ParseDefines(std::string_view text) {
  std::vector<Define> entries;
  std::size_t i = 0;
  SkipBlanks(text, i);
  if (i == text.size()) return entries;
  for (;;) {
    if (i == text.size() || !IsNameChar(text[i])) return {};
    Define entry;
    const std::size_t nameStart = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    entry.name.assign(text.substr(nameStart, i - nameStart));
    SkipBlanks(text, i);
    if (i < text.size() && text[i] == '=') {
      ++i;
      SkipBlanks(text, i);
      const std::size_t valueStart = i;
      while (i < text.size() && IsWordChar(text[i])) ++i;
      entry.value.assign(text.substr(valueStart, i - valueStart));
    }
    entries.push_back(std::move(entry));
    if (i == text.size() || text[i] != ';') break;
    ++i;
    SkipBlanks(text, i);
    if (i == text.size()) break;
  }
  return entries;
}

std::string ShaderSource::DefineText(const std::vector<Define>& defines) {
  std::string text;
  for (const Define& entry : defines) {
    text += "#define ";
    text += entry.name;
    if (!entry.value.empty()) {
      text += ' ';
      text += entry.value;
    }
    text += '\n';
  }
  return text;
}

std::size_t ShaderSource::VersionPrefixLength(std::string_view source) {
  const std::size_t n = source.size();
  std::size_t i = 0;
  for (;;) {
    if (i < n && (IsBlank(source[i]) || source[i] == '\n')) {
      ++i;
    } else if (i + 1 < n && source[i] == '\r' && source[i + 1] == '\n') {
      i += 2;
    } else if (i + 1 < n && source[i] == '/' && source[i + 1] == '/') {
      i += 2;
      while (i < n && source[i] != '\n') ++i;
    } else if (i + 1 < n && source[i] == '/' && source[i + 1] == '*') {
      const std::size_t close = source.find("*/", i + 2);
      if (close == std::string_view::npos) return 0;
      i = close + 2;
    } else {
      break;
    }
  }
  if (i == n || source[i] != '#') return 0;
  ++i;
  SkipBlanks(source, i);
  if (source.substr(i, 7) != "version") return 0;
  i += 7;
  if (i == n || !IsBlank(source[i])) return 0;
  SkipBlanks(source, i);
  if (i == n || !IsDigit(source[i])) return 0;
  // Whatever follows the number (a profile word, a comment) belongs to the
  // directive's line.
  const std::size_t lineFeed = source.find('\n', i);
  return lineFeed == std::string_view::npos ? n : lineFeed + 1;
}

std::string ShaderSource::Inject(std::string_view defines, std::string_view source, int* defineCount) {
  const std::vector<Define> entries = ParseDefines(defines);
  const std::size_t prefixLength = VersionPrefixLength(source);
  std::string text(source.substr(0, prefixLength));
  if (!entries.empty()) {
    // A version line that ends the file has no line feed of its own; the
    // defines must not be glued to it.
    if (prefixLength > 0 && text.back() != '\n') text += '\n';
    text += DefineText(entries);
    text += "#line " + std::to_string(entries.size()) + "\n";
  }
  text.append(source.substr(prefixLength));
  if (defineCount != nullptr) *defineCount = static_cast<int>(entries.size());
  return text;
}

}  // namespace VF
