#pragma once
// Stand-in: the bindings' address helpers will replace it.
#include <cstdint>
#include <string>

// Up to four parts of "a.b.c.d", each read as a decimal integer (what
// follows its digits ignored, a part without digits 0); the first part goes
// to bits 24-31. A part above 255 spills into the byte above it: callers
// that need a real address check the parts first.
inline std::uint32_t ParseDottedAddress(const std::string& text) {
  std::uint32_t result = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    std::uint32_t value = 0;
    std::size_t i = at;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
    }
    result += value << (8 * (3 - part));
    const std::size_t dot = text.find('.', at);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return result;
}
