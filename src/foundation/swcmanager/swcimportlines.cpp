/*
 * Cuts a text into lines, lines into pieces, and turns pieces into numbers. An import takes a line
 * from the reader, splits it where needed and converts each piece; a refusal comes back as a short
 * reason, which the caller logs together with the line number and the printable text. The reader
 * keeps only a view, so the text must outlive it.
 */
#include "foundation/swcmanager/swcimportlines.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace SWCImportLines {

bool LineReader::Next(std::string& line) {
  if (m_position >= m_text.size()) return false;
  const std::size_t end = m_text.find('\n', m_position);
  if (end == std::string_view::npos) {
    line.assign(m_text.substr(m_position));
    m_position = m_text.size();
  } else {
    line.assign(m_text.substr(m_position, end - m_position));
    m_position = end + 1;
  }
  ++m_number;
  return true;
}

// Gives at least one piece: "a,,b" makes "a", "" and "b", and an empty line makes one empty piece.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(line.substr(start));
      return pieces;
    }
    pieces.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

const char* ToInt32(const std::string& text, std::int32_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return "not a number";
  if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return "out of the 32-bit integer range";
  out = static_cast<std::int32_t>(value);
  return nullptr;
}

const char* ToFloat(const std::string& text, float& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(begin, &end);
  if (end == begin) return "not a number";
  if (errno == ERANGE) return "out of the single-precision range";
  out = value;
  return nullptr;
}

std::int64_t LeadingInt64(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return 0;
  return static_cast<std::int64_t>(value);
}

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and turn
    // into "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace SWCImportLines
