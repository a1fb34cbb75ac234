#pragma once
// The reader of text in the CIF 1.1 syntax. Its lexical half gives tokens
// with line numbers, the fast skip over whole lines to the next keyword, the
// errors that carry a line number and the number conversions the category
// callbacks bind to columns; on top of it, clients register the categories
// they want and pull each one's rows through `ReadRow` from its callback.
// No document tree is built: categories nobody asked for are tokenized past
// or, once a file declares the PDBx/mmCIF layout, jumped over line by line,
// and that layout's declared loops are cut at the first row's columns.
//
// Each registered category is delivered at most once per data block: a
// second group of its items (or a second loop) in the same block is passed
// over, so that a client never sees one category's rows split in two.
//
// The input is text in memory ending with a zero byte, never copied: bare
// and quoted values are ranges inside it; data names and text fields are
// copied into the text buffer (text fields only while capturing). Nothing is
// ever read past the zero byte.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// One item of a category a callback reads. The text form gets the value's
// first character, not terminated after the value: the conversion stops at
// the first character that cannot belong to it. The range form gets the
// value's begin and end.
struct CIFColumnBinding {
  // Negative: the item is absent and the binding is passed over.
  std::int32_t column = -1;
  std::function<void(const char*)> text;
  std::function<void(const char*, const char*)> range;
};

class VOXMIRA_API CIFParser {
 public:
  using CategoryCallback = std::function<void()>;

  // `text` must stay alive and end with a zero byte.
  explicit CIFParser(const char* text = "");
  virtual ~CIFParser() = default;

  // "audit_conform" and "audit_syntax", whose contents switch the fast
  // paths on and off; called before a client's own registrations.
  void RegisterAuditCategories();
  // Names are matched without regard to case; every dependency must be
  // registered already (std::logic_error otherwise), and the category is
  // delivered only after them, at the end of its data block when it stands
  // before them. A name registered twice keeps its first entry.
  // @throw std::runtime_error "missing category callback".
  void RegisterCategory(const std::string& name, CategoryCallback callback,
                        const std::vector<std::string>& dependencies = {});
  // The whole text, zero-terminated; every failure throws, syntax errors
  // with " near line N".
  void Parse(const char* text);
  // The file mapped read-only and parsed in place.
  void ParseFile(const std::string& path);
  // The item's index among the current category's columns; -1 when absent
  // and not required.
  // @throw std::runtime_error "Missing column '<name>'" when required.
  std::int32_t GetColumnIndex(const std::string& name, bool required);
  // One row (or the single items) to the bindings, which are sorted by
  // column on the first call of a category; false when no row is left.
  bool ReadRow(std::vector<CIFColumnBinding>& bindings);
  bool IsPDBxStyling() const { return m_pdbxStyling; }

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
  virtual void OnDataBlock(const std::string& name);
  virtual void OnSaveFrame(const std::string& name);
  virtual void OnGlobal();
  virtual void OnParseStart() {}
  virtual void OnParseEnd() {}

  CIFToken m_token;
  std::string m_textBuffer;
  const char* m_inputStart = nullptr;
  const char* m_cursor = nullptr;
  int m_line = 1;
  bool m_capture = false;
  std::string m_dataBlockName;

 private:
  struct CIFCategoryEntry {
    std::string name;
    CategoryCallback callback;
    std::vector<std::string> dependencies;
  };
  struct DeferredPosition {
    const char* position;
    int line;
  };

  void ResetState();
  void ParseBody(bool oneCategory);
  void ParseLoop();
  void ParseSingleItems();
  // The category of a data name (lower-cased and as written) and its item.
  void SplitDataName(const std::string& name, bool inLoopHeader, std::string& category, std::string& written,
                     std::string& item, bool& unregistered) const;
  void StartCategory(const std::string& category, bool unregistered, const char* position, int line);
  void DeliverCategory();
  void ReplayDeferred();
  void ComputeFixedColumnPositions();
  bool ReadFixedRow(std::vector<CIFColumnBinding>& bindings, std::size_t next);
  void OnAuditConform();
  void OnAuditSyntax();
  void AddFixedWidthCategory(const std::string& name);

  std::unordered_map<std::string, CIFCategoryEntry> m_categories;
  std::vector<std::string> m_categoryOrder;
  bool m_parsing = false;
  bool m_pdbxStyling = false;
  std::string m_path;
  std::string m_category;
  std::string m_categoryAsWritten;
  std::vector<std::string> m_columns;
  std::vector<std::string> m_columnsAsWritten;
  std::vector<std::string> m_singleValues;
  bool m_inLoop = false;
  bool m_firstRowPending = false;
  bool m_inReplay = false;
  bool m_layoutWarned = false;
  std::vector<std::int32_t> m_columnPositions;
  std::unordered_set<std::string> m_fixedWidthCategories;
  std::unordered_set<std::string> m_doneCategories;
  std::unordered_map<std::string, DeferredPosition> m_deferredCategories;
  bool m_dotted = false;

  void ReadTextField();
  // The keyword or bare value starting at the cursor with D, G, L or S.
  void ReadWord();
  void SetToken(CIFTokenKind kind, const char* begin, const char* end);
  // Past the line end at the cursor (a CR LF pair as one), counting it.
  void PassLineEnd();
};
