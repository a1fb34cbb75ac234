#pragma once
// Where a controller's ray meets the tablet's screen. u and v run from -1
// to 1 across the screen's width and height (u a little beyond at the
// sides); distance 0 means the ray missed.
#include <cstdint>

struct TabletHit {
  static constexpr std::int32_t k_kindScreen = 15;

  float distance = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  std::int32_t kind = 0;
  // 0 the right hand, 1 the left hand.
  std::int32_t hand = 0;
};
