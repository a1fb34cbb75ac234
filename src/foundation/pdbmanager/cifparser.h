#pragma once
// The reader of text in the CIF 1.1 syntax; so far its lexical half: tokens
// with line numbers, the fast skip over whole lines to the next keyword, the
// errors that carry a line number and the number conversions the category
// callbacks bind to columns.
//
// The input is text in memory ending with a zero byte, never copied: bare
// and quoted values are ranges inside it; data names and text fields are
// copied into the text buffer (text fields only while capturing). Nothing is
// ever read past the zero byte.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "misc/vfexport.h"

enum class CIFTokenKind : int {
  StartOfInput = 0,
  DataBlock = 1,
  Global = 2,
  Loop = 3,
  SaveFrame = 4,
  Stop = 5,
  DataName = 6,
  Value = 7,
  LeftBracket = 8,
  RightBracket = 9,
  EndOfInput = 10,
};

// What error messages print for a kind.
VOXMIRA_API const char* GetCIFTokenKindName(CIFTokenKind kind);

struct CIFToken {
  CIFTokenKind kind = CIFTokenKind::StartOfInput;
  // The name without its underscore for a data name, the name after "data_"
  // or "save_" for a block or frame, the text for a value.
  const char* begin = nullptr;
  const char* end = nullptr;
};

class VOXMIRA_API CIFParser {
 public:
  // `text` must stay alive and end with a zero byte.
  explicit CIFParser(const char* text = "");
  virtual ~CIFParser() = default;

  // Starts over at the beginning of `text` (line 1, token StartOfInput).
  void Reset(const char* text);

  // The next token into the current token; nothing once at EndOfInput.
  // @throw std::runtime_error "unterminated string", "string outside of data
  // block" or "incomplete multiline data value", each with its line.
  void NextToken();
  // Over whole lines to the next lower-case keyword (or data name, when
  // asked) that starts a line, which becomes the current token.
  // @throw std::runtime_error "incomplete multiline data value".
  void SkipToNextKeyword(bool stopAtDataNames);
  // `message`, " near line " and the line (0: the current line).
  std::runtime_error MakeError(const std::string& message, int line = 0) const;
  std::size_t GetBytesConsumed() const { return static_cast<std::size_t>(m_cursor - m_inputStart); }

  const CIFToken& GetToken() const { return m_token; }
  int GetLine() const { return m_line; }
  // While set, value tokens carry their text; otherwise their range is empty
  // and text fields are passed over without being assembled.
  void SetCapture(bool capture) { m_capture = capture; }
  // Text fields are refused while this is empty.
  void SetDataBlockName(std::string name) { m_dataBlockName = std::move(name); }
  const std::string& GetDataBlockName() const { return m_dataBlockName; }

  // Digits with an optional "." and exponent; "12(3)" reads 12; no mantissa
  // digit ("?", ".", "+1") gives a quiet NaN. Beyond 18 significant digits
  // the mantissa keeps its magnitude only, and the exponent saturates.
  static double ParseCIFFloat(const char* text);
  // An optional "-" and decimal digits, saturating at the 32-bit range; no
  // digits give 0.
  static std::int64_t ParseCIFInteger(const char* text);

  // The conversions clients bind to columns.
  static bool ParseYesFlag(const char* text) { return text[0] == 'Y' || text[0] == 'y'; }
  static std::string CopyValue(const char* begin, const char* end) { return std::string(begin, end); }
  // Split at space, TAB, LF, VT, FF and CR.
  static std::vector<std::string> SplitWords(const char* begin, const char* end);
  // The standard decimal conversion, stopping at the first character that
  // cannot belong to a number; 0 when there is none.
  static float ParseFloat(const char* text);

 protected:
  CIFToken m_token;
  std::string m_textBuffer;
  const char* m_inputStart = nullptr;
  const char* m_cursor = nullptr;
  int m_line = 1;
  bool m_capture = false;
  std::string m_dataBlockName;

 private:
  void ReadTextField();
  // The keyword or bare value starting at the cursor with D, G, L or S.
  void ReadWord();
  void SetToken(CIFTokenKind kind, const char* begin, const char* end);
  // Past the line end at the cursor (a CR LF pair as one), counting it.
  void PassLineEnd();
};
