#include "vfframework/vfvr/vrworldtransform.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace VF {

namespace {

const glm::vec3 k_up{0.0f, 0.0f, 1.0f};

}  // namespace

VRWorldTransform::VRWorldTransform() = default;

void VRWorldTransform::SetRotation(float angle) {
  m_angle = angle;
  m_rotation = glm::rotate(glm::mat4(1.0f), angle, k_up);
  m_inverseRotation = glm::rotate(glm::mat4(1.0f), -angle, k_up);
}

glm::vec3 VRWorldTransform::TransformPoint(const glm::vec3& p) const {
  return glm::vec3(m_rotation * glm::vec4(p, 1.0f)) + m_translation;
}

glm::vec3 VRWorldTransform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(m_inverseRotation * glm::vec4(p - m_translation, 1.0f));
}

glm::mat4 VRWorldTransform::ToWorldAt(const glm::mat4& m, const glm::vec3& p) const {
  return glm::translate(glm::mat4(1.0f), TransformPoint(p)) * m_rotation * m;
}

void VRWorldTransform::AnimateTranslation(const glm::vec3& target) {
  // The clock restarts for both animations; a turn already running goes on
  // from where it is rather than jumping back towards its start.
  if (m_turning) m_startAngle = m_angle;
  m_startTranslation = m_translation;
  m_targetTranslation = target;
  m_translating = true;
  m_timer = 0.0;
}

void VRWorldTransform::AnimateRotation(float targetAngle) {
  if (m_translating) m_startTranslation = m_translation;
  m_startAngle = m_angle;
  m_targetAngle = targetAngle;
  m_turning = true;
  m_timer = 0.0;
}

void VRWorldTransform::StopAnimation() {
  m_translating = false;
  m_turning = false;
}

void VRWorldTransform::Update(double seconds) {
  if (!IsAnimating() || !std::isfinite(seconds) || seconds <= 0.0) return;
  m_timer += seconds;
  const bool finished = m_timer >= k_animationSeconds;
  if (finished) m_timer = k_animationSeconds;
  const float k = static_cast<float>(m_timer / k_animationSeconds);

  if (m_translating) {
    // The end is set, not interpolated, so an animation lands exactly on its
    // target.
    m_translation = finished ? m_targetTranslation
                             : m_startTranslation + (m_targetTranslation - m_startTranslation) * k;
    if (finished) m_translating = false;
  }
  if (m_turning) {
    // Interpolating on the unit circle takes the shorter arc.
    const float s = std::sin(m_startAngle) + (std::sin(m_targetAngle) - std::sin(m_startAngle)) * k;
    const float c = std::cos(m_startAngle) + (std::cos(m_targetAngle) - std::cos(m_startAngle)) * k;
    // Opposite angles pass through the circle's centre half-way, where the
    // direction is undefined; atan2(0, 0) keeps the result finite.
    SetRotation(std::atan2(s, c));
    if (finished) m_turning = false;
  }
}

}  // namespace VF
