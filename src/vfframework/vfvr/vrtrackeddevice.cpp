#include "vfframework/vfvr/vrtrackeddevice.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"

namespace VF::VR {

namespace {

// The share of the way to the new pose that one update moves. The setting
// is a divisor: 0 would make every pose infinite and anything below 1 would
// overshoot, so those (and values that are not numbers) mean no smoothing.
float SmoothingStep() {
  const float smoothing = ConfigManager::GetFloatVariable("controllerSmoothing");
  if (!(smoothing > 1.0f) || !std::isfinite(smoothing)) return 1.0f;
  return 1.0f / smoothing;
}

// The fixed tilt of the pointer: -30 degrees about X.
const glm::mat4 k_pointerTilt(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.8660254f, -0.5f, 0.0f),
                              glm::vec4(0.0f, 0.5f, 0.8660254f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));

}  // namespace

void ITrackedDevice::Update(float /*seconds*/) {}

void ITrackedDevice::SetPosition(const glm::vec3& position) {
  const float a = SmoothingStep();
  if (a == 1.0f) {
    m_position = position;
    return;
  }
  // A device seen for the first time starts where it is, not at the origin.
  if (m_position == glm::vec3(0.0f)) m_position = position;
  m_position = m_position + (position - m_position) * a;
}

void ITrackedDevice::SetOrientation(const glm::mat4& orientation) {
  const float a = SmoothingStep();
  if (a == 1.0f) {
    m_orientation = orientation;
    return;
  }
  if (m_orientation == glm::mat4(1.0f)) m_orientation = orientation;
  const glm::quat from = glm::normalize(glm::quat_cast(m_orientation));
  const glm::quat to = glm::quat_cast(orientation);
  m_orientation = glm::mat4_cast(glm::slerp(from, to, a));
}

glm::mat4 ITrackedDevice::GetPointerMatrix() const { return m_orientation * k_pointerTilt; }

glm::vec3 ITrackedDevice::GetPointerPosition() const {
  return glm::mat3(m_orientation * k_pointerTilt) * k_pointerOffset + m_position;
}

}  // namespace VF::VR
