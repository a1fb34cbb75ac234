#pragma once
// Where the bright fibre of a 512 x 512 patch lies and how thick it is,
// from one 8-bit channel of the patch alone: the centre is the mean pixel
// position weighted by the fourth power of the value, and the thickness
// comes from the rings of whole-pixel distance around that centre. Each
// ring's level is the median of its non-zero values (zeros never count, so
// a ring that is mostly background has level 0); E = sqrt(2H) with H the
// ring distances' third moment over their first, both weighted by the
// fourth power of the level.
//
// Pure and allocation-free: the ring counts live in storage of the calling
// thread, made on its first call.
#include <array>
#include <cstddef>
#include <cstdint>

#include "misc/vfexport.h"

namespace SWCPatch {

constexpr int k_size = 512;
constexpr int k_rings = 512;

struct Result {
  // The centre, truncated to whole pixels; (256, 256) for a black patch.
  int cx = k_size / 2;
  int cy = k_size / 2;
  // Whether any pixel has a value (false: the centre and E are the
  // patch's defaults).
  bool lit = false;
  // Level of rings 0 to 511 (ring 0 always 0).
  std::array<std::uint8_t, k_rings> levels{};
  // The radius estimate in pixels: 5 for a black patch; not finite when no
  // ring has a level (a few isolated bright pixels, a saturated patch).
  float estimate = 5.0f;
};

// `pixels` holds 512 rows of `stride` (>= 512) bytes, row y's column x at
// pixels[y * stride + x].
VOXMIRA_API Result Analyse(const std::uint8_t* pixels, std::size_t stride);

}  // namespace SWCPatch
