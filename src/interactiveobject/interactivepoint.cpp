/*
 * Tests touch by plain distance from the position; a hidden point is never touched, whatever the
 * tolerance.
 */
#include "interactiveobject/interactivepoint.h"

#include <glm/geometric.hpp>

InteractivePoint::InteractivePoint() : InteractiveObject(glm::vec3(k_defaultRadius, 0.0f, 0.0f), 1.0f) {}

bool InteractivePoint::IsInside(const glm::vec3& point, float tolerance) const {
  return IsVisible() && glm::distance(m_position, point) < tolerance + GetRadius();
}
