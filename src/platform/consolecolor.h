#pragma once
// The console's text colours, set with a Windows character-attribute word
// (FOREGROUND_* bits 0-3, BACKGROUND_* bits 4-7, COMMON_LVB_* bits 8-15)
// and shown on a terminal as ANSI/ECMA-48 SGR sequences.
#include <cstdint>
#include <string>

namespace Platform {

// The sequence that gives a terminal the attributes, replacing all earlier
// ones as the console does: red, green and blue bits select the colour,
// intensity the bright variant; of the high byte only reverse video (0x4000)
// and underscore (0x8000) have a terminal counterpart.
std::string SgrSequenceForAttributes(std::uint16_t attributes);

// Writes the sequence to standard output when it is a terminal and returns
// nonzero; returns 0 and writes nothing otherwise (a redirected output, as
// the console call fails for one).
int SetStdoutTextAttributes(std::uint16_t attributes);

}  // namespace Platform
