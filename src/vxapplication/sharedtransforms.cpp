/*
 * Compares matrices element by element, tests whether one can be used as a placement, and derives
 * a heading from two of them. The functions are pure and share no state. DroneFollowRotation gets
 * its two unit directions from HorizontalDirection and gives no angle if either is absent.
 */
#include "vxapplication/sharedtransforms.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace SharedTransforms {

namespace {

constexpr float k_pi = 3.1415927f;

// The horizontal part of a direction, normalised; absent when it has none.
std::optional<glm::vec2> HorizontalDirection(const glm::vec4& direction) {
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // The negated test also rejects a NaN length, which "length <= 0" would let through.
  if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
  return glm::vec2(direction.x / length, direction.y / length);
}

}  // namespace

bool Differs(const glm::mat4& a, const glm::mat4& b) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      const float x = a[column][row];
      const float y = b[column][row];
      if (x < y || x > y) return true;
    }
  }
  return false;
}

bool IsUsablePlacement(const glm::mat4& matrix) {
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row)
      if (!std::isfinite(matrix[column][row])) return false;
  // The 3x3 part leaves the translation out.
  const float determinant = glm::determinant(glm::mat3(matrix));
  // The bound is the smallest normal float, about 1.2e-38, so small scales pass: 0.001 on each
  // axis gives 1e-9.
  return std::isfinite(determinant) && std::fabs(determinant) >= std::numeric_limits<float>::min();
}

std::optional<float> DroneFollowRotation(const glm::mat4& drone, const glm::mat4& world) {
  // With w = 0 the translation has no effect on the direction.
  const std::optional<glm::vec2> a = HorizontalDirection(drone * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
  const std::optional<glm::vec2> b = HorizontalDirection(world * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
  if (!a || !b) return std::nullopt;
  // Rounding can take the cross product of two unit vectors just past 1,
  // where asin has no value.
  const float cross = std::clamp(a->y * b->x - a->x * b->y, -1.0f, 1.0f);
  float angle = std::asin(cross);
  // asin covers only a quarter turn either way; a negative dot product means a wider one. For a =
  // (-0.8, 0.6) and b = (1, 0), asin gives 0.64 and the result is 2.50. Results run from -pi/2 to
  // 3pi/2.
  if (a->x * b->x + a->y * b->y < 0.0f) angle = k_pi - angle;
  return angle;
}

}  // namespace SharedTransforms
