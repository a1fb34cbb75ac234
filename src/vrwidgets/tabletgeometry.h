#pragma once
// The tablet's screen rectangle in its model frame and the ray test against
// it. Lengths are metres of the model frame, multiplied by the object's
// uniform scale.
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vrwidgets/tablethit.h"

namespace TabletGeometry {

inline constexpr glm::vec3 k_boxSize{0.46f, 0.03f, 0.32f};
// The screen's inset from the box corner along the width and the height.
inline constexpr glm::vec3 k_screenBorder{0.0225f, 0.0f, 0.01f};
// Rays that meet the screen's plane at a grazing angle, or from behind, miss.
inline constexpr float k_minFacing = 0.00001f;

// The ray (origin, direction; the direction need not be unit) against the
// screen of an object at `position` turned by `rotation` (its upper 3 x 3)
// and scaled by `scale`. Anything not finite, or a scale of 0, is a miss.
VOXMIRA_API TabletHit Intersect(const glm::vec3& origin, const glm::vec3& direction, const glm::mat4& rotation,
                                const glm::vec3& position, float scale, std::int32_t hand);

}  // namespace TabletGeometry
