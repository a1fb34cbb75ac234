#include "platform/consolecolor.h"

#include <cstdio>
#include <unistd.h>

namespace Platform {
namespace {

constexpr std::uint16_t k_blue = 0x1;
constexpr std::uint16_t k_green = 0x2;
constexpr std::uint16_t k_red = 0x4;
constexpr std::uint16_t k_intensity = 0x8;
constexpr std::uint16_t k_reverseVideo = 0x4000;
constexpr std::uint16_t k_underscore = 0x8000;

// The console orders its colour bits blue, green, red; the terminal's
// colour numbers order them red, green, blue.
int TerminalColour(std::uint16_t nibble) {
  return ((nibble & k_red) ? 1 : 0) | ((nibble & k_green) ? 2 : 0) | ((nibble & k_blue) ? 4 : 0);
}

}  // namespace

std::string SgrSequenceForAttributes(std::uint16_t attributes) {
  const std::uint16_t foreground = attributes & 0xF;
  const std::uint16_t background = (attributes >> 4) & 0xF;
  std::string sequence = "\x1b[0;";
  sequence += std::to_string(((foreground & k_intensity) ? 90 : 30) + TerminalColour(foreground));
  sequence += ';';
  sequence += std::to_string(((background & k_intensity) ? 100 : 40) + TerminalColour(background));
  if (attributes & k_underscore) sequence += ";4";
  if (attributes & k_reverseVideo) sequence += ";7";
  sequence += 'm';
  return sequence;
}

int SetStdoutTextAttributes(std::uint16_t attributes) {
  if (!isatty(STDOUT_FILENO)) return 0;
  const std::string sequence = SgrSequenceForAttributes(attributes);
  // Through the stdio stream, so that the colour lands between the texts
  // printed before and after it.
  if (std::fputs(sequence.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return 0;
  return 1;
}

}  // namespace Platform
