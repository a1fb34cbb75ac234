#pragma once
// The line and field reading that the skeleton imports share: lines end at
// "\n" (a "\r" before it stays in the line), and the number conversions are
// the standard library's decimal ones (a leading number is enough; no
// number at all or one out of range is refused), answered as a reason
// instead of an exception so that an import can name the file, line and
// field before anything changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SWCImportLines {

class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_text(text) {}
  // False when no line is left; a final line without "\n" still counts.
  bool Next(std::string& line);
  // 1 for the first line read.
  std::size_t Number() const { return m_number; }

 private:
  std::string_view m_text;
  std::size_t m_position = 0;
  std::size_t m_number = 0;
};

// The pieces between single separators (two adjacent ones make an empty
// piece).
std::vector<std::string> Split(const std::string& line, char separator);

// Null on success, else why the text does not convert.
const char* ToInt32(const std::string& text, std::int32_t& out);
const char* ToFloat(const std::string& text, float& out);
// The leading decimal integer, 0 when the text begins with none; clamped at
// the 64-bit limits.
std::int64_t LeadingInt64(const std::string& text);

// `text` with control characters shown as "?", for one log line.
std::string Printable(const std::string& text);

}  // namespace SWCImportLines
