/*
 * Reads CIF text and hands registered categories to callbacks, which pull their rows through
 * ReadRow. NextToken lexes the input, ParseBody acts on the token, and ParseLoop and
 * ParseSingleItems gather column names before DeliverCategory runs the callback. They share one
 * cursor, line count and token, so a callback that reads loop rows moves the parse itself. A
 * category whose dependencies have not been delivered is noted by position and parsed again no
 * later than the end of its data block. Once an audit category turns the PDBx styling on, skipping
 * goes by lines and rows may be cut at fixed offsets.
 */
#include "foundation/pdbmanager/cifparser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "misc/logging.h"
#include "platform/readonlyfilemap.h"

namespace {

// Two lookup tables built at compile time. NUL belongs to neither class, so loops that skip blanks
// and loops that skip words both stop at the end of the input without a length check.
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

// The cast keeps bytes from 128 up, which are negative where char is signed, inside the 256
// entries.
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

// Changes only ASCII letters, whatever the locale, and keeps the length, so an offset found in the
// lowered text also fits the original; SplitDataName cuts both at the same place.
std::string Lowered(const char* begin, const char* end) {
  std::string text(begin, end);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Lowered(const std::string& text) { return Lowered(text.data(), text.data() + text.size()); }

bool IsKeyword(CIFTokenKind kind) {
  return kind == CIFTokenKind::DataBlock || kind == CIFTokenKind::Global || kind == CIFTokenKind::Loop ||
         kind == CIFTokenKind::SaveFrame || kind == CIFTokenKind::Stop;
}

// Whether a line starting at `line` opens something other than a loop row:
// a data name or a keyword.
bool StartsNonRow(const char* line) {
  if (*line == '_') return true;
  for (const char* word : {"data_", "loop_", "save_", "global_", "stop_"}) {
    if (std::strncmp(line, word, std::strlen(word)) == 0) return true;
  }
  return false;
}

// Whether a value token lies in the input (a text field's lies in the
// buffer): only such values have neighbours to measure columns by.
bool TokenInInput(const char* begin, const char* inputStart, const char* cursor) {
  // The pointers may belong to different arrays, where a direct `<=` has no specified result; the
  // integers can be compared.
  const auto at = reinterpret_cast<std::uintptr_t>(begin);
  return at >= reinterpret_cast<std::uintptr_t>(inputStart) && at <= reinterpret_cast<std::uintptr_t>(cursor);
}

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

// Keeps only the pointer, so the text must be NUL-terminated and stay in place while tokens or
// deferred positions refer to it.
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

// Lexes one token from m_cursor into m_token. With capture off, a value gets an empty range at the
// cursor, so only its kind may be used. Data names and captured text fields point into
// m_textBuffer and last until the next of them is read; other tokens point into the input.
void CIFParser::NextToken() {
  // EndOfInput stays until the token's kind is changed from outside, which ReplayDeferred does
  // before it reads from an earlier position.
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
      // A quote closes the value only when a blank follows, so 'O5'' yields O5'.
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
    // The leading underscore is dropped. The copy is overwritten by the next data name or captured
    // text field, so callers take what they need before calling NextToken again.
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

// data_ and save_ carry a name after the prefix, so data_1ABC becomes a DataBlock token reading
// 1ABC. The other three count only as whole words: loop_x is an ordinary value.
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

// Gathers the lines up to the next one that begins with a semicolon. A line end of whatever kind
// becomes a single '\n', and the one before the closing semicolon is left out: the lines ;ab, cd
// and ; give "ab\ncd".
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

// Moves ahead line by line without lexing the values in between, then leaves m_token as NextToken
// would have for the word it stopped at. It looks only at line starts and only for lower-case
// keywords, and the rest of the current line is passed over. With stopAtDataNames false, data
// names are passed too.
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
      // Text fields must be passed as a whole, or a line inside one that starts with loop_ or an
      // underscore would be taken for structure. The field ends here at a line that holds nothing
      // but the semicolon.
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

// Gathers the digits as one integer and the decimal places as a power of ten: 12.50 gives 1250 and
// -2, hence 12.5. It stops at the first character that cannot continue the number, so 1.234(5)
// gives 1.234, and text without a digit, such as . or ?, gives NaN.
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
        // The cap keeps a long run of exponent digits from overflowing; multiplied by ten it is
        // still far inside 64 bits.
        exponent = std::min<std::int64_t>(exponent * 10 + digit, k_exponentLimit);
      } else {
        anyDigit = true;
        // Eighteen digits stay below 10^18 and so fit the signed 64-bit mantissa. Leading zeros do
        // not use up this budget, but after the dot they still lower the power: 0.001 gives 1 and
        // -3.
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
  // The table starts at 1e-9, so power + 9 is the index: power 0 reads entry 9, which is 1e0.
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
  // One above the largest int32, so that -2147483648 survives the clamp; a positive 2147483648 is
  // lowered to 2147483647 at the end. Clamping after each digit keeps value * 10 within 64 bits.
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
  // The cast to float is undefined for values beyond its range, so 1e39 becomes infinity here and
  // -1e39 minus infinity.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
  }
  return static_cast<float>(value);
}

void CIFParser::OnDataBlock(const std::string&) {}

void CIFParser::OnSaveFrame(const std::string&) { throw MakeError("unexpected save_ keyword"); }

void CIFParser::OnGlobal() { throw MakeError("unexpected global_ keyword"); }

void CIFParser::RegisterAuditCategories() {
  RegisterCategory("audit_conform", [this] { OnAuditConform(); });
  RegisterCategory("audit_syntax", [this] { OnAuditSyntax(); });
}

// Dependencies must be registered before the categories that name them. That puts each dependency
// ahead of its users in m_categoryOrder, which ReplayDeferred relies on, and rules out cycles.
// Names are compared in lower case, and the first registration of a name wins.
void CIFParser::RegisterCategory(const std::string& name, CategoryCallback callback,
                                 const std::vector<std::string>& dependencies) {
  const std::string lowered = Lowered(name);
  std::vector<std::string> loweredDependencies;
  for (const std::string& dependency : dependencies) {
    loweredDependencies.push_back(Lowered(dependency));
    if (m_categories.count(loweredDependencies.back()) == 0) {
      throw std::logic_error("Reference to unregistered dependency '" + dependency + "' in category '" + name + "'");
    }
  }
  if (!callback) throw std::runtime_error("missing category callback");
  if (m_categories.count(lowered) != 0) return;
  m_categoryOrder.push_back(lowered);
  m_categories.emplace(lowered, CIFCategoryEntry{name, std::move(callback), std::move(loweredDependencies)});
}

// Clears what one parse leaves behind but keeps the registered categories. Reset takes its text
// from m_inputStart, so Parse has to set that member first.
void CIFParser::ResetState() {
  m_pdbxStyling = false;
  m_category.clear();
  m_categoryAsWritten.clear();
  m_columns.clear();
  m_columnsAsWritten.clear();
  m_singleValues.clear();
  m_inLoop = false;
  m_firstRowPending = false;
  m_inReplay = false;
  m_layoutWarned = false;
  m_columnPositions.clear();
  m_fixedWidthCategories.clear();
  m_doneCategories.clear();
  m_deferredCategories.clear();
  m_dotted = false;
  m_dataBlockName.clear();
  Reset(m_inputStart);
  m_capture = false;
}

void CIFParser::Parse(const char* text) {
  if (m_parsing) throw MakeError("Already parsing");
  m_inputStart = text;
  ResetState();
  // Runs after ResetState, so what it sets up survives, and before m_parsing is set, so an
  // exception from it leaves the parser ready for another call.
  OnParseStart();
  m_parsing = true;
  try {
    if (std::strncmp(text, "#\\#CIF_", 7) == 0) {
      while (!IsLineEnd(*m_cursor)) ++m_cursor;
      if (*m_cursor == '\r') ++m_cursor;
    }
    ParseBody(false);
  } catch (...) {
    m_parsing = false;
    m_inReplay = false;
    throw;
  }
  m_parsing = false;
  OnParseEnd();
}

void CIFParser::ParseFile(const std::string& path) {
  // Checked ahead of Parse's own check, since a nested call would otherwise overwrite and then
  // clear the path of the running parse.
  if (m_parsing) throw MakeError("Already parsing");
  const Platform::ReadOnlyFileMap map(path);
  m_path = path;
  try {
    Parse(map.GetText());
  } catch (...) {
    m_path.clear();
    throw;
  }
  m_path.clear();
}

// Dispatches on the current token until the input ends; a handler that returns leaves the next
// unhandled token in m_token. With oneCategory, the form ReplayDeferred uses, it returns after a
// single loop or run of data names and starts no further replay.
void CIFParser::ParseBody(bool oneCategory) {
  NextToken();
  while (m_token.kind != CIFTokenKind::EndOfInput) {
    switch (m_token.kind) {
      case CIFTokenKind::DataBlock: {
        // The waiting categories belong to the block that ends here, so they are replayed before
        // m_doneCategories is cleared. Cleared first, it could no longer stop a category from
        // being delivered a second time.
        ReplayDeferred();
        m_doneCategories.clear();
        const std::string name(m_token.begin, m_token.end);
        SetDataBlockName(name);
        OnDataBlock(name);
        if (m_pdbxStyling) {
          SkipToNextKeyword(true);
        } else {
          NextToken();
        }
        break;
      }
      case CIFTokenKind::Global:
        ReplayDeferred();
        OnGlobal();
        NextToken();
        break;
      case CIFTokenKind::SaveFrame:
        ReplayDeferred();
        OnSaveFrame(std::string(m_token.begin, m_token.end));
        NextToken();
        break;
      case CIFTokenKind::Loop:
        ParseLoop();
        if (oneCategory) return;
        break;
      case CIFTokenKind::DataName:
        ParseSingleItems();
        if (oneCategory) return;
        break;
      case CIFTokenKind::Stop: throw MakeError("unexpected stop_ keyword");
      case CIFTokenKind::Value: throw MakeError("unexpected data value");
      case CIFTokenKind::LeftBracket: throw MakeError("left square bracket is illegal outside of quotes in CIF 1.1");
      case CIFTokenKind::RightBracket: throw MakeError("right square bracket is illegal outside of quotes in CIF 1.1");
      case CIFTokenKind::StartOfInput: throw MakeError("unexpected restart of input");
      case CIFTokenKind::EndOfInput: break;
    }
  }
  if (!oneCategory) ReplayDeferred();
}

// A dot settles the split: atom_site.id is category atom_site, item id. Without one the longest
// registered prefix that ends before an underscore wins, so atom_site_label_x with only atom_site
// registered gives item label_x. If no prefix is registered the cut is at the first underscore,
// giving atom and site_label_x.
void CIFParser::SplitDataName(const std::string& name, bool inLoopHeader, std::string& category, std::string& written,
                              std::string& item, bool& unregistered) const {
  unregistered = false;
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    written = name.substr(0, dot);
    category = Lowered(written);
    item = name.substr(dot + 1);
    return;
  }
  const std::string lowered = Lowered(name);
  for (std::size_t cut = lowered.rfind('_'); cut != std::string::npos && cut > 0; cut = lowered.rfind('_', cut - 1)) {
    const std::string candidate = lowered.substr(0, cut);
    if (m_categories.count(candidate) == 0) continue;
    if (inLoopHeader && m_doneCategories.count(candidate) != 0) unregistered = true;
    category = candidate;
    written = name.substr(0, cut);
    item = name.substr(cut + 1);
    return;
  }
  const std::size_t first = name.find('_');
  written = first == std::string::npos ? name : name.substr(0, first);
  category = Lowered(written);
  item = first == std::string::npos ? std::string() : name.substr(first + 1);
}

// Decides whether the category that begins here is captured now, deferred or passed over. Capture
// is on at return only when DeliverCategory is to follow.
void CIFParser::StartCategory(const std::string& category, bool unregistered, const char* position, int line) {
  SetCapture(false);
  const auto entry = m_categories.find(category);
  // A category delivered once in this block is not delivered again.
  if (unregistered || entry == m_categories.end() || m_doneCategories.count(category) != 0) return;
  // A replay no longer waits for a missing dependency: the category is delivered without it, and a
  // check here would only defer it again.
  if (!m_inReplay) {
    for (const std::string& dependency : entry->second.dependencies) {
      if (m_doneCategories.count(dependency) == 0) {
        // emplace keeps the first position when the category turns up again before the replay.
        m_deferredCategories.emplace(category, DeferredPosition{position, line});
        return;
      }
    }
  }
  SetCapture(true);
}

// Runs the callback with m_token just past the column names of a loop, or with the single values
// gathered. Rows the callback leaves unread stay in the input for ParseLoop to pass. The name goes
// into m_doneCategories first, so the category counts as delivered whatever the callback reads.
void CIFParser::DeliverCategory() {
  m_doneCategories.insert(m_category);
  m_firstRowPending = true;
  m_categories.at(m_category).callback();
  m_firstRowPending = false;
  m_columnPositions.clear();
  m_columns.clear();
  m_columnsAsWritten.clear();
  m_singleValues.clear();
  SetCapture(false);
}

void CIFParser::ParseLoop() {
  const char* loopPosition = m_token.begin;
  const int loopLine = m_line;
  NextToken();
  if (m_token.kind != CIFTokenKind::DataName) {
    throw MakeError(std::string("expected data name after loop_, not ") + GetCIFTokenKindName(m_token.kind));
  }
  const std::string first(m_token.begin, m_token.end);
  std::string item;
  bool unregistered = false;
  SplitDataName(first, true, m_category, m_categoryAsWritten, item, unregistered);
  m_dotted = first.find('.') != std::string::npos;
  m_inLoop = true;
  StartCategory(m_category, unregistered, loopPosition, loopLine);
  if (m_capture) {
    m_columns.push_back(Lowered(item));
    m_columnsAsWritten.push_back(item);
  }
  // The prefix is compared as written, case included, so each further column must repeat the
  // spelling of the first: "atom_site." for a dotted name, "atom_site_" otherwise.
  const std::string prefix = m_categoryAsWritten + (m_dotted ? "." : "_");
  NextToken();
  while (m_token.kind == CIFTokenKind::DataName) {
    const std::size_t length = static_cast<std::size_t>(m_token.end - m_token.begin);
    if (length < prefix.size() || std::memcmp(m_token.begin, prefix.data(), prefix.size()) != 0) {
      throw MakeError("loop_ may only be for one category");
    }
    if (m_capture) {
      m_columnsAsWritten.emplace_back(m_token.begin + prefix.size(), m_token.end);
      m_columns.push_back(Lowered(m_columnsAsWritten.back()));
    }
    NextToken();
  }
  if (m_capture) DeliverCategory();
  m_category.clear();
  m_categoryAsWritten.clear();
  m_columns.clear();
  m_columnsAsWritten.clear();
  m_inLoop = false;
  if (m_inReplay) return;
  if (m_pdbxStyling && !IsKeyword(m_token.kind)) {
    // Only registered names enter m_doneCategories, so equal sizes mean that everything registered
    // has been delivered and data names need no stop either.
    if (m_doneCategories.size() == m_categories.size()) {
      SkipToNextKeyword(false);
    } else if (m_token.kind != CIFTokenKind::DataName) {
      SkipToNextKeyword(true);
    }
  } else if (!m_pdbxStyling) {
    while (m_token.kind == CIFTokenKind::Value) NextToken();
  }
}

// Treats consecutive name and value pairs as one row per category, and delivers a captured
// category as soon as a name of another one appears or the run ends.
void CIFParser::ParseSingleItems() {
  m_singleValues.reserve(60);
  m_category.clear();
  m_categoryAsWritten.clear();
  m_inLoop = false;
  SetCapture(false);
  m_dotted = std::memchr(m_token.begin, '.', static_cast<std::size_t>(m_token.end - m_token.begin)) != nullptr;
  while (m_token.kind == CIFTokenKind::DataName) {
    const std::string name(m_token.begin, m_token.end);
    // The data name's underscore in the input, where a deferred category
    // starts again.
    const char* position = m_cursor - name.size() - 1;
    std::string category;
    std::string written;
    std::string item;
    bool unregistered = false;
    const bool undotted = name.find('.') == std::string::npos;
    // An undotted name that shares the running category's prefix stays in it without another
    // lookup: after category cell, cell_length_a gives item length_a.
    if (undotted && !m_category.empty() && name.size() > m_category.size() &&
        name[m_category.size()] == '_' && Lowered(name.substr(0, m_category.size())) == m_category) {
      category = m_category;
      item = name.substr(m_category.size() + 1);
    } else {
      SplitDataName(name, false, category, written, item, unregistered);
    }
    if (category != m_category) {
      if (m_capture) {
        DeliverCategory();
        if (m_inReplay) {
          m_category.clear();
          return;
        }
      }
      m_category = category;
      m_categoryAsWritten = written;
      StartCategory(m_category, unregistered, position, m_line);
    }
    if (m_capture) {
      m_columns.push_back(Lowered(item));
      m_columnsAsWritten.push_back(item);
    }
    NextToken();
    if (m_token.kind != CIFTokenKind::Value) {
      throw MakeError(std::string("expected data value after data name, not ") + GetCIFTokenKindName(m_token.kind));
    }
    // Copied, because the next token may overwrite m_textBuffer. The values line up by index with
    // m_columns, which is how ReadRow finds them.
    if (m_capture) m_singleValues.emplace_back(m_token.begin, m_token.end);
    NextToken();
  }
  if (m_capture) DeliverCategory();
  m_category.clear();
  m_categoryAsWritten.clear();
  if (m_inReplay) return;
  if (m_doneCategories.size() == m_categories.size() && !IsKeyword(m_token.kind) &&
      m_token.kind != CIFTokenKind::EndOfInput) {
    SkipToNextKeyword(false);
  }
}

// Parses the deferred categories again from their stored positions, in registration order so that
// one of them can serve another, and then restores cursor, line, token and buffer for the caller.
void CIFParser::ReplayDeferred() {
  if (m_deferredCategories.empty()) return;
  const char* cursor = m_cursor;
  const int line = m_line;
  CIFToken token = m_token;
  const std::string textBuffer = m_textBuffer;
  // A token whose text sits in the buffer is restored into the buffer.
  const char* bufferBegin = m_textBuffer.data();
  const bool inBuffer = token.begin >= bufferBegin && token.begin <= bufferBegin + m_textBuffer.size();
  const std::size_t tokenOffset = inBuffer ? static_cast<std::size_t>(token.begin - bufferBegin) : 0;
  const std::size_t tokenLength = static_cast<std::size_t>(token.end - token.begin);
  const std::unordered_map<std::string, DeferredPosition> deferred = std::move(m_deferredCategories);
  m_deferredCategories.clear();
  for (const std::string& name : m_categoryOrder) {
    // A deferred category can also have been delivered at a later appearance, once its dependency
    // was done.
    if (m_doneCategories.count(name) != 0) continue;
    const auto entry = deferred.find(name);
    if (entry == deferred.end()) continue;
    m_cursor = entry->second.position;
    m_line = entry->second.line;
    // NextToken does nothing while the kind is EndOfInput, as it is for the replay at the end of
    // the text, so the kind has to be changed first.
    m_token.kind = CIFTokenKind::StartOfInput;
    m_inReplay = true;
    ParseBody(true);
    m_inReplay = false;
  }
  m_cursor = cursor;
  m_line = line;
  m_textBuffer = textBuffer;
  m_token = token;
  if (inBuffer) {
    // The assignment above may have moved the buffer's storage, so the pointers are rebuilt from
    // the offset.
    m_token.begin = m_textBuffer.data() + tokenOffset;
    m_token.end = m_token.begin + tokenLength;
  }
  m_category.clear();
  m_columns.clear();
  m_columnsAsWritten.clear();
  m_singleValues.clear();
  SetCapture(false);
}

// Compares in lower case. An optional column that is missing gives -1, which ReadRow skips. Call
// it before reading rows: at the end of the table m_columns is empty and this throws.
std::int32_t CIFParser::GetColumnIndex(const std::string& name, bool required) {
  if (m_columns.empty()) throw std::runtime_error("must be parsing a table before getting a column position");
  const std::string lowered = Lowered(name);
  for (std::size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i] == lowered) return static_cast<std::int32_t>(i);
  }
  if (required) throw MakeError("Missing column '" + name + "'");
  return -1;
}

// Measures the first row of a fixed-width loop. Each entry is a column's offset from the row's
// start, and the last one is the row's length: the row ATOM 1 N gives 0, 5, 7 and 8. A row spread
// over several lines leaves m_columnPositions empty, and the loop is read by tokens.
void CIFParser::ComputeFixedColumnPositions() {
  if (m_token.kind != CIFTokenKind::Value || !TokenInInput(m_token.begin, m_inputStart, m_cursor)) return;
  const char* firstValue = m_token.begin;
  const char* rowStart = firstValue;
  // The token of a quoted value begins after its quote; stepping back one character includes the
  // quote in the field.
  if (rowStart > m_inputStart && !IsBlank(rowStart[-1])) --rowStart;
  // Only rows that start their line, and only values in the input (a text
  // field's value lives in the buffer and spans lines anyway).
  if (rowStart < m_inputStart || (rowStart > m_inputStart && rowStart[-1] != '\n' && rowStart[-1] != '\r')) return;
  const char* cursor = m_cursor;
  const int line = m_line;
  const CIFToken token = m_token;
  std::vector<std::int32_t> positions{0};
  bool oneLine = true;
  for (std::size_t column = 1; column < m_columns.size(); ++column) {
    NextToken();
    if (m_line != line || m_token.kind != CIFTokenKind::Value) {
      oneLine = false;
      break;
    }
    const char* begin = m_token.begin;
    if (begin > rowStart && !IsBlank(begin[-1])) --begin;
    positions.push_back(static_cast<std::int32_t>(begin - rowStart));
  }
  if (oneLine) {
    const char* end = m_cursor;
    while (!IsLineEnd(*end)) ++end;
    if (end[0] == '\r' && end[1] == '\n') ++end;
    positions.push_back(static_cast<std::int32_t>(end - rowStart));
    m_columnPositions = std::move(positions);
    // The cursor may stay past the measured row, since ReadFixedRow starts from the token and sets
    // the cursor itself.
    m_token = token;
    m_token.begin = rowStart;
  } else {
    m_cursor = cursor;
    m_line = line;
    m_token = token;
  }
  (void)firstValue;
}

// Cuts the row at the measured offsets instead of lexing it. The layout is checked before a
// binding is called, so on false nothing has been delivered and ReadRow can read the same row by
// tokens.
bool CIFParser::ReadFixedRow(std::vector<CIFColumnBinding>& bindings, std::size_t next) {
  const char* rowStart = m_token.begin;
  if (rowStart > m_inputStart && !IsBlank(rowStart[-1])) --rowStart;
  if (rowStart > m_inputStart && rowStart[-1] != '\n' && rowStart[-1] != '\r') {
    throw MakeError("PDBx/mmCIF styling lost");
  }
  // The row must be as long as the first: each field is cut inside its own
  // line, never past the line's end nor past the input's.
  const std::size_t length = static_cast<std::size_t>(m_columnPositions.back());
  const char* lineEnd = rowStart;
  while (!IsLineEnd(*lineEnd)) ++lineEnd;
  if (lineEnd[0] == '\r' && lineEnd[1] == '\n') ++lineEnd;
  // Archive rows are aligned: every value starts at its column's position,
  // just after a blank. A row re-spaced to the same length is caught here.
  bool aligned = static_cast<std::size_t>(lineEnd - rowStart) == length;
  for (std::size_t column = 1; aligned && column + 1 < m_columnPositions.size(); ++column) {
    const char* fieldBegin = rowStart + m_columnPositions[column];
    aligned = IsBlank(fieldBegin[-1]) && !IsBlank(*fieldBegin);
  }
  if (!aligned) {
    if (!m_layoutWarned) {
      m_layoutWarned = true;
      Print(2, "\"%s\": the rows of the fixed-width category \"%s\" change their layout at line %d; the rest of "
               "the category is read value by value.",
            m_path.empty() ? "<text>" : m_path.c_str(), m_category.c_str(), m_line);
    }
    m_columnPositions.clear();
    m_cursor = rowStart;
    NextToken();
    return false;
  }
  for (std::size_t b = next; b < bindings.size(); ++b) {
    const CIFColumnBinding& binding = bindings[b];
    const std::size_t column = static_cast<std::size_t>(binding.column);
    if (column + 1 >= m_columnPositions.size()) continue;
    const char* fieldBegin = rowStart + m_columnPositions[column];
    const char* fieldEnd = rowStart + m_columnPositions[column + 1];
    const char* valueBegin = fieldBegin;
    const char* valueEnd = fieldEnd;
    if (*fieldBegin == '\'' || *fieldBegin == '"') {
      valueBegin = fieldBegin + 1;
      valueEnd = valueBegin;
      // The search runs from the right, so a quote inside the value is kept: 'O5'' gives O5'. With
      // no second quote the value is empty.
      for (const char* p = fieldEnd - 1; p > fieldBegin; --p) {
        if (*p == *fieldBegin) {
          valueEnd = p;
          break;
        }
      }
    } else {
      while (valueEnd > valueBegin && IsBlank(valueEnd[-1])) --valueEnd;
    }
    // range gets both ends and is preferred. text gets only the start, with no NUL after the
    // field, so what is bound to it has to stop by itself, as ParseFloat does at the blank.
    if (binding.range) {
      binding.range(valueBegin, valueEnd);
    } else if (binding.text) {
      binding.text(valueBegin);
    }
  }
  // Past the row's line end; a row ending the input ends the loop there.
  const char* nextRow = *lineEnd == '\0' ? lineEnd : lineEnd + 1;
  if (*lineEnd != '\0') ++m_line;
  m_cursor = nextRow;
  if (*nextRow == '\0' || *nextRow == '#' || StartsNonRow(nextRow)) {
    NextToken();
  } else {
    // The next row is not lexed: an empty Value token just marks its start for the next call.
    m_token.kind = CIFTokenKind::Value;
    m_token.begin = m_token.end = nextRow;
  }
  return true;
}

// Hands the next row to the bindings and returns false when none is left. A pointer given to a
// binding may lie in m_textBuffer, so it must not be kept after the call.
bool CIFParser::ReadRow(std::vector<CIFColumnBinding>& bindings) {
  if (m_category.empty()) throw MakeError("no values available");
  if (m_columns.empty()) return false;
  if (m_firstRowPending) {
    m_firstRowPending = false;
    // Sorted on the first row only, so the caller has to pass the same vector for the whole table
    // and must not count on its old order. Columns of -1 come to the front, where `next` steps
    // over them.
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const CIFColumnBinding& a, const CIFColumnBinding& b) { return a.column < b.column; });
    m_columnPositions.clear();
    if (m_pdbxStyling && m_inLoop && m_fixedWidthCategories.count(m_category) != 0) ComputeFixedColumnPositions();
  }
  std::size_t next = 0;
  while (next < bindings.size() && bindings[next].column < 0) ++next;
  if (!m_inLoop) {
    for (std::size_t b = next; b < bindings.size(); ++b) {
      const std::size_t column = static_cast<std::size_t>(bindings[b].column);
      if (column >= m_singleValues.size()) continue;
      const std::string& value = m_singleValues[column];
      if (bindings[b].range) {
        bindings[b].range(value.data(), value.data() + value.size());
      } else if (bindings[b].text) {
        bindings[b].text(value.c_str());
      }
    }
    // Single items form one row; with the columns gone the next call returns false.
    m_columns.clear();
    m_columnsAsWritten.clear();
    m_singleValues.clear();
    return true;
  }
  if (m_token.kind != CIFTokenKind::Value) {
    m_columns.clear();
    m_columnsAsWritten.clear();
    return false;
  }
  // A row that begins with a text field has its token in the buffer, where offsets from the line
  // start mean nothing.
  if (!m_columnPositions.empty() && !TokenInInput(m_token.begin, m_inputStart, m_cursor)) m_columnPositions.clear();
  if (!m_columnPositions.empty() && ReadFixedRow(bindings, next)) return true;
  for (std::size_t column = 0; column < m_columns.size(); ++column) {
    if (m_token.kind != CIFTokenKind::Value) {
      throw MakeError(std::string("not enough data values, found ") + GetCIFTokenKindName(m_token.kind));
    }
    while (next < bindings.size() && static_cast<std::size_t>(bindings[next].column) == column) {
      if (bindings[next].range) {
        bindings[next].range(m_token.begin, m_token.end);
      } else if (bindings[next].text) {
        bindings[next].text(m_token.begin);
      }
      ++next;
    }
    NextToken();
  }
  return true;
}

// Lower case, because it is compared with m_category, which SplitDataName lowers. It takes effect
// only while m_pdbxStyling is on.
void CIFParser::AddFixedWidthCategory(const std::string& name) { m_fixedWidthCategories.insert(Lowered(name)); }

// Turns the styling on for the PDBx dictionary above version 4: 5.3 qualifies, 4.0 does not. A
// missing column keeps its start value, so the test fails and the styling stays as it was.
void CIFParser::OnAuditConform() {
  std::string name;
  float version = 0.0f;
  std::vector<CIFColumnBinding> bindings(2);
  try {
    bindings[0].column = GetColumnIndex("dict_name", false);
    bindings[1].column = GetColumnIndex("dict_version", false);
  } catch (const std::exception&) {
    return;
  }
  bindings[0].range = [&name](const char* begin, const char* end) { name = CopyValue(begin, end); };
  bindings[1].text = [&version](const char* text) { version = ParseFloat(text); };
  // The sort in ReadRow may reorder the bindings, so their indices must not be relied on after
  // this call.
  ReadRow(bindings);
  if (name == "mmcif_pdbx.dic" && version > 4.0f) {
    m_pdbxStyling = true;
    AddFixedWidthCategory("atom_site");
    AddFixedWidthCategory("atom_site_anisotrop");
  }
}

// Replaces both the styling flag and the list of fixed-width categories. It therefore overrides an
// earlier audit_conform, while a later one that qualifies adds its categories to this list.
void CIFParser::OnAuditSyntax() {
  bool caseSensitive = false;
  std::vector<std::string> fixedWidth;
  std::vector<CIFColumnBinding> bindings(2);
  try {
    bindings[0].column = GetColumnIndex("case_sensitive_flag", false);
    bindings[1].column = GetColumnIndex("fixed_width", false);
  } catch (const std::exception&) {
    return;
  }
  bindings[0].text = [&caseSensitive](const char* text) { caseSensitive = ParseYesFlag(text); };
  bindings[1].range = [&fixedWidth](const char* begin, const char* end) { fixedWidth = SplitWords(begin, end); };
  ReadRow(bindings);
  m_pdbxStyling = caseSensitive;
  m_fixedWidthCategories.clear();
  for (const std::string& word : fixedWidth) AddFixedWidthCategory(word);
}
