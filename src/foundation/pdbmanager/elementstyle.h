#pragma once
// How atoms of one element are drawn: the colour and the share of the
// standard sphere radius, keyed by the two-character element code (a
// one-letter symbol followed by a space).
#include <array>
#include <cstdint>

struct ElementStyle {
  std::array<char, 2> elementCode{' ', ' '};
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  float radiusFactor = 0.0f;
};
