#pragma once
// Arithmetic shared by the value widgets (sliders, double and multi
// sliders): quotients that never carry a NaN or an infinity into a uniform
// or a layout value, clamping that tolerates reversed bounds, and the
// scrubbing factor. Header only; no state.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VF::GUI::ValueMath {

// std::clamp needs lo <= hi; a track narrower than its handle has them the
// other way round.
inline float ClampOrdered(float value, float lo, float hi) { return std::min(std::max(value, lo), hi); }

inline float SafeQuotient(float numerator, float denominator) {
  if (!(denominator != 0.0f) || !std::isfinite(denominator)) return 0.0f;
  const float q = numerator / denominator;
  return std::isfinite(q) ? q : 0.0f;
}

// The scrubbing slow-down for a pointer `offset` above or below the track's
// centre line, with hh the track's half height: b is the distance in track
// heights less half a height (0 level with the track; a track without height
// counts as level), c the speed factor, 1 level with the track and down to
// 0.1 from b = 14.4 on.
struct ScrubFactor {
  float b;
  float c;
};
inline ScrubFactor Scrub(float offset, float hh) {
  const float b = std::max(std::fabs(SafeQuotient(offset * 0.5f, hh)) - 0.5f, 0.0f);
  return {b, 1.0f - std::min(b * 0.0625f, 0.9f)};
}

}  // namespace VF::GUI::ValueMath
