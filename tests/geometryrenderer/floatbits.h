#pragma once
// A float's bit pattern as eight hex digits, so that the oracles read back
// exactly the value the engine holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace GeometryTests {

inline std::string Bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", bits);
  return text;
}

}  // namespace GeometryTests
