#include "interactiveobject/interactivecuboid.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

InteractiveCuboid::InteractiveCuboid() : InteractiveObject(glm::vec3(0.0f), 1.0f) {}

glm::mat4 InteractiveCuboid::GetTransform() const {
  return glm::scale(InteractiveObject::GetTransform(), glm::vec3(m_scale));
}

void InteractiveCuboid::SetTransform(const glm::mat4& transform) {
  const float scale = (glm::length(glm::vec3(transform[0])) + glm::length(glm::vec3(transform[1])) +
                       glm::length(glm::vec3(transform[2]))) /
                      3.0f;
  // Dividing by a zero scale would leave a rotation of NaNs that no pose
  // setter could mend; the zero axes already say all there is.
  const float divisor = scale != 0.0f ? scale : 1.0f;
  m_scale = scale;
  m_rotation = glm::mat4(transform[0] / divisor, transform[1] / divisor, transform[2] / divisor,
                         glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  m_position = glm::vec3(transform[3]);
  CheckRotation();
}

bool InteractiveCuboid::IsInside(const glm::vec3& point, float tolerance) const {
  if (!IsVisible()) return false;
  const glm::vec3 halfSize = m_size * 0.5f;
  const glm::mat4 boxToWorld = glm::translate(GetTransform(), halfSize);
  // The point from the box centre, in box units.
  const glm::vec3 local = glm::vec3(glm::inverse(boxToWorld) * glm::vec4(point, 1.0f));
  const glm::vec3 q = glm::abs(local) - halfSize;
  const float distance =
      glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  // A degenerate box (scale 0) gives NaN here, which touches nothing.
  return distance - k_margin <= tolerance;
}
