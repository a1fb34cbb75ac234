#pragma once
// The mask settings file: a header line "id,name,r,g,b", then one line per
// mask id "<id>,<name>,<red>,<green>,<blue>" in decimal. Nothing is quoted,
// so a name can hold neither ',' nor a line break.
#include <cstdint>
#include <string>
#include <vector>

namespace ProjectIO {

struct MaskSetting {
  std::uint16_t id = 0;
  std::string name;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

inline const char* const k_maskSettingsHeader = "id,name,r,g,b\n";

// Every '\r' and every '\n' ends a line (so CR LF leaves an empty line
// between); the first line is dropped whatever it holds; a line of other
// than five ','-separated fields is skipped. Numbers read as the C library's
// strtoul on 32 bits does (leading blanks and a sign accepted, reading stops
// at the first non-digit) and keep their low 16 bits (the id) or low 8 bits
// (a colour). A field without a digit or beyond 32 bits fails the whole
// text: false, and `problem` names the line (counted from 1), the field and
// the reason.
bool ParseMaskSettings(const std::string& text, std::vector<MaskSetting>& settings, std::string& problem);

// One settings line, ended by "\n"; red, green and blue are the low three
// bytes of the packed colour.
std::string FormatMaskSetting(std::uint16_t id, const std::string& name, int packedColour);

}  // namespace ProjectIO
