#include "interactiveobject/interactivecuboiddualtransformation.h"

#include <atomic>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

namespace {

// Where the second rotation's check reports from, as tools and logs know it.
constexpr const char* k_checkSource = "interactiveobject\\interactivecuboiddualtransformation";
constexpr int k_checkLine = 21;

}  // namespace

void InteractiveCuboidDualTransformation::SetTransform(const glm::mat4& transform) {
  InteractiveCuboid::SetTransform(transform);
  if (m_onTransformChanged) m_onTransformChanged();
}

void InteractiveCuboidDualTransformation::SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation) {
  m_secondRotation = rotation;
  m_secondPosition = position;
  // One site for every box: "Ignore" silences them all at once.
  static std::atomic<bool> ignored{false};
  CheckSecondRotation(ignored, k_checkSource, k_checkLine, m_secondRotation);
}

glm::mat4 InteractiveCuboidDualTransformation::GetSecondMatrix() const {
  return glm::scale(glm::translate(glm::mat4(1.0f), m_secondPosition) * m_secondRotation, glm::vec3(m_secondScale));
}
