#include "foundation/pdbmanager/cifparser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct CharacterClasses {
  std::array<bool, 256> blank{};
  std::array<bool, 256> nonBlank{};
  constexpr CharacterClasses() {
    for (int c = 0; c < 256; ++c) nonBlank[static_cast<std::size_t>(c)] = true;
    for (const int c : {9, 10, 13, 32}) {
      blank[static_cast<std::size_t>(c)] = true;
      nonBlank[static_cast<std::size_t>(c)] = false;
    }
    nonBlank[0] = false;
  }
};

constexpr CharacterClasses k_classes;

inline bool IsBlank(char c) { return k_classes.blank[static_cast<unsigned char>(c)]; }
inline bool IsNonBlank(char c) { return k_classes.nonBlank[static_cast<unsigned char>(c)]; }
inline bool IsLineEnd(char c) { return c == '\0' || c == '\n' || c == '\r'; }

const char* SkipNonBlank(const char* p) {
  while (IsNonBlank(*p)) ++p;
  return p;
}

// Case-insensitive: whether [begin, end) starts with the lower-case `word`.
bool StartsWithWord(const char* begin, const char* end, const char* word) {
  const std::size_t length = std::strlen(word);
  if (static_cast<std::size_t>(end - begin) < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = begin[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

constexpr double k_powersOfTen[] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9};
// Beyond this no double differs from zero or infinity.
constexpr std::int64_t k_exponentLimit = 100000;

}  // namespace

const char* GetCIFTokenKindName(CIFTokenKind kind) {
  switch (kind) {
    case CIFTokenKind::StartOfInput: return "Start of intput";
    case CIFTokenKind::DataBlock: return "data_ block";
    case CIFTokenKind::Global: return "global_ keyword";
    case CIFTokenKind::Loop: return "loop_ keyword";
    case CIFTokenKind::SaveFrame: return "save_ frame";
    case CIFTokenKind::Stop: return "stop_ keyword";
    case CIFTokenKind::DataName: return "data name";
    case CIFTokenKind::Value: return "data value";
    case CIFTokenKind::LeftBracket: return "unquoted left square bracket";
    case CIFTokenKind::RightBracket: return "unquoted right square brecket";
    case CIFTokenKind::EndOfInput: return "End of input";
  }
  return "unknown token";
}

CIFParser::CIFParser(const char* text) { Reset(text); }

void CIFParser::Reset(const char* text) {
  m_inputStart = text;
  m_cursor = text;
  m_line = 1;
  m_token = CIFToken();
  m_token.begin = m_token.end = text;
  m_textBuffer.clear();
}

std::runtime_error CIFParser::MakeError(const std::string& message, int line) const {
  return std::runtime_error(message + " near line " + std::to_string(line == 0 ? m_line : line));
}

void CIFParser::SetToken(CIFTokenKind kind, const char* begin, const char* end) {
  m_token.kind = kind;
  m_token.begin = begin;
  m_token.end = end;
}

void CIFParser::PassLineEnd() {
  if (*m_cursor == '\r') {
    ++m_cursor;
    if (*m_cursor == '\n') ++m_cursor;
    ++m_line;
  } else if (*m_cursor == '\n') {
    ++m_cursor;
    ++m_line;
  }
}

void CIFParser::NextToken() {
  if (m_token.kind == CIFTokenKind::EndOfInput) return;
  for (;;) {
    while (IsBlank(*m_cursor)) {
      if (*m_cursor == '\n' || *m_cursor == '\r') {
        PassLineEnd();
      } else {
        ++m_cursor;
      }
    }
    if (*m_cursor != '#') break;
    while (!IsLineEnd(*m_cursor)) ++m_cursor;
    // A CR ending a comment is passed uncounted; an LF after it then counts.
    if (*m_cursor == '\r') ++m_cursor;
  }
  const char c = *m_cursor;
  if (c == '\0') {
    SetToken(CIFTokenKind::EndOfInput, m_cursor, m_cursor);
    return;
  }
  if (c == '\'' || c == '"') {
    const char* begin = m_cursor + 1;
    const char* p = begin;
    for (;;) {
      if (IsLineEnd(*p)) throw MakeError("unterminated string");
      if (*p == c && IsBlank(p[1])) break;
      ++p;
    }
    m_cursor = p + 1;
    if (m_capture) {
      SetToken(CIFTokenKind::Value, begin, p);
    } else {
      SetToken(CIFTokenKind::Value, m_cursor, m_cursor);
    }
    return;
  }
  if (c == ';' && (m_cursor == m_inputStart || m_cursor[-1] == '\n' || m_cursor[-1] == '\r')) {
    ReadTextField();
    return;
  }
  if (c == '_') {
    const char* begin = m_cursor + 1;
    m_cursor = SkipNonBlank(begin);
    m_textBuffer.assign(begin, m_cursor);
    SetToken(CIFTokenKind::DataName, m_textBuffer.data(), m_textBuffer.data() + m_textBuffer.size());
    return;
  }
  if (c == '[' || c == ']') {
    SetToken(c == '[' ? CIFTokenKind::LeftBracket : CIFTokenKind::RightBracket, m_cursor, m_cursor + 1);
    ++m_cursor;
    return;
  }
  switch (c) {
    case 'D': case 'd': case 'G': case 'g': case 'L': case 'l': case 'S': case 's':
      ReadWord();
      return;
    default:
      break;
  }
  const char* begin = m_cursor;
  m_cursor = SkipNonBlank(begin);
  if (m_capture) {
    SetToken(CIFTokenKind::Value, begin, m_cursor);
  } else {
    SetToken(CIFTokenKind::Value, m_cursor, m_cursor);
  }
}

void CIFParser::ReadWord() {
  const char* begin = m_cursor;
  const char* end = SkipNonBlank(begin);
  m_cursor = end;
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (StartsWithWord(begin, end, "data_")) {
    SetToken(CIFTokenKind::DataBlock, begin + 5, end);
  } else if (length == 7 && StartsWithWord(begin, end, "global_")) {
    SetToken(CIFTokenKind::Global, begin, end);
  } else if (length == 5 && StartsWithWord(begin, end, "loop_")) {
    SetToken(CIFTokenKind::Loop, begin, end);
  } else if (StartsWithWord(begin, end, "save_")) {
    SetToken(CIFTokenKind::SaveFrame, begin + 5, end);
  } else if (length == 5 && StartsWithWord(begin, end, "stop_")) {
    SetToken(CIFTokenKind::Stop, begin, end);
  } else if (m_capture) {
    SetToken(CIFTokenKind::Value, begin, end);
  } else {
    SetToken(CIFTokenKind::Value, end, end);
  }
}

void CIFParser::ReadTextField() {
  const int startLine = m_line;
  if (m_dataBlockName.empty()) throw MakeError("string outside of data block", startLine);
  if (m_capture) m_textBuffer.clear();
  const char* p = m_cursor + 1;
  for (;;) {
    const char* lineBegin = p;
    while (!IsLineEnd(*p)) ++p;
    if (m_capture) m_textBuffer.append(lineBegin, p);
    if (*p == '\0') {
      m_cursor = p;
      throw MakeError("incomplete multiline data value", startLine);
    }
    m_cursor = p;
    PassLineEnd();
    p = m_cursor;
    if (*p == ';') break;
    if (m_capture) m_textBuffer.push_back('\n');
  }
  m_cursor = p + 1;
  if (m_capture) {
    SetToken(CIFTokenKind::Value, m_textBuffer.data(), m_textBuffer.data() + m_textBuffer.size());
  } else {
    SetToken(CIFTokenKind::Value, m_cursor, m_cursor);
  }
}

void CIFParser::SkipToNextKeyword(bool stopAtDataNames) {
  for (;;) {
    const char c = *m_cursor;
    if (c == '\0') {
      SetToken(CIFTokenKind::EndOfInput, m_cursor, m_cursor);
      return;
    }
    if (c != '\n' && c != '\r') {
      ++m_cursor;
      continue;
    }
    PassLineEnd();
    const char* line = m_cursor;
    switch (*line) {
      case '\0':
        SetToken(CIFTokenKind::EndOfInput, line, line);
        return;
      case ';': {
        const int startLine = m_line;
        const char* p = line + 1;
        for (;;) {
          while (!IsLineEnd(*p)) ++p;
          if (*p == '\0') {
            m_cursor = p;
            throw MakeError("incomplete multiline data value", startLine);
          }
          m_cursor = p;
          PassLineEnd();
          p = m_cursor;
          if (*p == ';' && IsLineEnd(p[1])) break;
        }
        m_cursor = p + 1;
        continue;
      }
      case '_':
        if (stopAtDataNames) {
          m_cursor = SkipNonBlank(line + 1);
          m_textBuffer.assign(line + 1, m_cursor);
          SetToken(CIFTokenKind::DataName, m_textBuffer.data(), m_textBuffer.data() + m_textBuffer.size());
          return;
        }
        continue;
      case 'd':
        if (std::strncmp(line, "data_", 5) == 0) {
          m_cursor = SkipNonBlank(line + 5);
          SetToken(CIFTokenKind::DataBlock, line + 5, m_cursor);
          return;
        }
        continue;
      case 'g':
        if (std::strncmp(line, "global_", 7) == 0) {
          m_cursor = line + 7;
          SetToken(CIFTokenKind::Global, line, m_cursor);
          return;
        }
        continue;
      case 'l':
        if (std::strncmp(line, "loop_", 5) == 0 && IsBlank(line[5])) {
          m_cursor = line + 5;
          SetToken(CIFTokenKind::Loop, line, m_cursor);
          return;
        }
        continue;
      case 's':
        if (std::strncmp(line, "save_", 5) == 0) {
          m_cursor = SkipNonBlank(line + 5);
          SetToken(CIFTokenKind::SaveFrame, line + 5, m_cursor);
          return;
        }
        if (std::strncmp(line, "stop_", 5) == 0 && IsBlank(line[5])) {
          m_cursor = line + 5;
          SetToken(CIFTokenKind::Stop, line, m_cursor);
          return;
        }
        continue;
      default:
        continue;
    }
  }
}

double CIFParser::ParseCIFFloat(const char* text) {
  std::int64_t mantissa = 0;
  int significant = 0;
  std::int64_t power = 0;
  std::int64_t exponent = 0;
  bool negative = false;
  bool exponentNegative = false;
  bool inExponent = false;
  bool afterDot = false;
  bool anyDigit = false;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      if (inExponent) {
        exponent = std::min<std::int64_t>(exponent * 10 + digit, k_exponentLimit);
      } else {
        anyDigit = true;
        if (significant < 18) {
          mantissa = mantissa * 10 + digit;
          if (mantissa != 0) ++significant;
          if (afterDot) --power;
        } else if (!afterDot) {
          // Too many digits for the mantissa: they still scale it.
          power = std::min<std::int64_t>(power + 1, k_exponentLimit);
        }
      }
    } else if (c == '.') {
      if (!inExponent) afterDot = true;
    } else if (c == '-') {
      if (inExponent) {
        exponentNegative = true;
      } else {
        negative = true;
      }
    } else if (c == 'e' || c == 'E') {
      inExponent = true;
    } else if (c == '+' && inExponent) {
      continue;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::numeric_limits<double>::quiet_NaN();
  power += exponentNegative ? -exponent : exponent;
  const double scale = power >= -9 && power <= 9 ? k_powersOfTen[power + 9]
                                                   : std::pow(10.0, static_cast<double>(power));
  const double value = static_cast<double>(mantissa) * scale;
  return negative ? -value : value;
}

std::int64_t CIFParser::ParseCIFInteger(const char* text) {
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::int64_t value = 0;
  constexpr std::int64_t k_limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min<std::int64_t>(value * 10 + (*p - '0'), k_limit);
  if (negative) return -value;
  return std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
}

std::vector<std::string> CIFParser::SplitWords(const char* begin, const char* end) {
  std::vector<std::string> words;
  const char* p = begin;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (p < end) {
    while (p < end && isSpace(*p)) ++p;
    const char* wordBegin = p;
    while (p < end && !isSpace(*p)) ++p;
    if (p > wordBegin) words.emplace_back(wordBegin, p);
  }
  return words;
}

float CIFParser::ParseFloat(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
  const char* end = p;
  while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '-' || *end == '+' || *end == 'e' || *end == 'E') {
    ++end;
  }
  // Read as a double, so that a value beyond the float range saturates.
  double value = 0.0;
  const auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which, the exponent's sign says.
    const char* marker = p;
    while (marker < end && *marker != 'e' && *marker != 'E') ++marker;
    const bool tiny = marker + 1 < end && marker[1] == '-';
    const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    return *p == '-' ? -magnitude : magnitude;
  }
  if (result.ec != std::errc()) return 0.0f;
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
  }
  return static_cast<float>(value);
}
