/*
 * Converts mask settings between their text form and records. The parser walks the text line by
 * line, splits each line after the first at its commas and reads four of the five fields as
 * numbers. The number reader supplies the reason for a failure, and the parser adds the line and
 * field around it. Parsing is all or nothing: the first bad number empties the result.
 */
#include "projectfileio/masksettingscsv.h"

#include <limits>
#include <utility>

namespace ProjectIO {

namespace {

// Used only for error messages and indexed by field position, so the order must match the indices
// used in ParseMaskSettings.
const char* const k_fieldNames[] = {"id", "name", "red", "green", "blue"};
constexpr std::size_t k_fieldCount = 5;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value strtoul gives where unsigned long has 32 bits, the width the
// settings files were always read with: a leading '-' negates modulo 2^32,
// and a magnitude beyond 32 bits is out of range whatever the sign.
bool ReadUnsigned32(const std::string& field, std::uint32_t& value, const char*& reason) {
  std::size_t at = 0;
  while (at < field.size() && IsSpace(field[at])) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  const std::size_t firstDigit = at;
  std::uint64_t magnitude = 0;
  bool outOfRange = false;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(field[at] - '0');
    if (magnitude > std::numeric_limits<std::uint32_t>::max()) {
      outOfRange = true;
      // Clamping keeps the next multiplication far inside 64 bits however many digits follow; the
      // flag remembers the overflow.
      magnitude = std::numeric_limits<std::uint32_t>::max();
    }
  }
  if (at == firstDigit) {
    reason = "holds no number";
    return false;
  }
  if (outOfRange) {
    reason = "is beyond 32 bits";
    return false;
  }
  value = static_cast<std::uint32_t>(magnitude);
  // "-1" becomes 4294967295, which the parser then narrows to id 65535 or colour 255.
  if (negative) value = 0u - value;
  return true;
}

// Gives one field more than there are commas: "a,,b" yields "a", "" and "b", and an empty line
// yields a single empty field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

}  // namespace

bool ParseMaskSettings(const std::string& text, std::vector<MaskSetting>& settings, std::string& problem) {
  settings.clear();
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  // start equals the size after a final line break; the empty line this yields has one field and
  // is skipped.
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    ++lineNumber;
    if (lineNumber > 1) {
      const std::vector<std::string> fields = SplitFields(text.substr(start, stop - start));
      if (fields.size() == k_fieldCount) {
        std::uint32_t numbers[k_fieldCount] = {};
        for (std::size_t f = 0; f < k_fieldCount; ++f) {
          if (f == 1) continue;
          const char* reason = "";
          if (!ReadUnsigned32(fields[f], numbers[f], reason)) {
            problem = "line " + std::to_string(lineNumber) + ": the " + k_fieldNames[f] + " field \"" + fields[f] +
                      "\" " + reason;
            settings.clear();
            return false;
          }
        }
        MaskSetting setting;
        setting.id = static_cast<std::uint16_t>(numbers[0]);
        setting.name = fields[1];
        setting.red = static_cast<std::uint8_t>(numbers[2]);
        setting.green = static_cast<std::uint8_t>(numbers[3]);
        setting.blue = static_cast<std::uint8_t>(numbers[4]);
        settings.push_back(std::move(setting));
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

std::string FormatMaskSetting(std::uint16_t id, const std::string& name, int packedColour) {
  // Unsigned, so that shifting a negative colour brings in zeros. 0x030201 is written as 1,2,3.
  const auto colour = static_cast<std::uint32_t>(packedColour);
  return std::to_string(id) + "," + name + "," + std::to_string(colour & 0xFFu) + "," +
         std::to_string((colour >> 8) & 0xFFu) + "," + std::to_string((colour >> 16) & 0xFFu) + "\n";
}

}  // namespace ProjectIO
