#include "interactiveobject/interactivepointdualtransformation.h"

#include <atomic>
#include <utility>


namespace {

// Where the second rotation's check reports from, as tools and logs know it.
constexpr const char* k_checkSource = "interactiveobject\\interactivepointdualtransformation";
constexpr int k_checkLine = 21;

}  // namespace

InteractivePointDualTransformation::InteractivePointDualTransformation(int index) : m_index(index) {}

void InteractivePointDualTransformation::SetTransform(const glm::mat4& transform) {
  if (!m_onTransformChanged) return;
  InteractivePoint::SetTransform(transform);
  m_onTransformChanged();
}

void InteractivePointDualTransformation::SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation) {
  m_secondRotation = rotation;
  m_secondPosition = position;
  // One site for every label: "Ignore" silences them all at once.
  static std::atomic<bool> ignored{false};
  CheckSecondRotation(ignored, k_checkSource, k_checkLine, m_secondRotation);
}
