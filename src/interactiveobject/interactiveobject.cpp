/*
 * Holds the pose and the callbacks shared by the touchable shapes. The pose is kept as a position
 * and a 4 × 4 rotation, which GetTransform joins and SetTransform splits. Both pose setters store
 * first and then run CheckRotation, so a bad matrix is reported but still kept. The reports pass
 * through ReportFailedCheck, which a per-site flag can silence.
 */
#include "interactiveobject/interactiveobject.h"

#include <atomic>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "vfframework/vfassert.h"

namespace {

// Where the rotation check reports from: tools and logs know it by this
// name and line, whatever the source file is called today.
constexpr const char* k_checkSource = "interactiveobject";
constexpr int k_checkLine = 69;

}  // namespace

InteractiveObject::InteractiveObject(const glm::vec3& size, float scale) : m_size(size), m_scale(scale) {}

glm::mat4 InteractiveObject::GetTransform() const {
  return glm::translate(glm::mat4(1.0f), m_position) * m_rotation;
}

void InteractiveObject::SetTransform(const glm::mat4& transform) {
  // The fourth column is replaced, so the check below passes whatever transform[3][3] held.
  m_rotation = glm::mat4(transform[0], transform[1], transform[2], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  m_position = glm::vec3(transform[3]);
  CheckRotation();
}

// Only element [3][3] is checked, so a translation left in the rotation goes unnoticed and adds
// up: position (2, 0, 0) with a fourth column of (1, 0, 0, 1) makes GetTransform place the object
// at (3, 0, 0).
void InteractiveObject::SetPositionRotation(const glm::vec3& position, const glm::mat4& rotation) {
  m_position = position;
  m_rotation = rotation;
  CheckRotation();
}

void InteractiveObject::CheckRotation() const {
  // One site for every caller: "Ignore" silences them all at once.
  static std::atomic<bool> ignored{false};
  if (m_rotation[3][3] != 1.0f)
    ReportFailedCheck(ignored, k_checkSource, k_checkLine, "m_rotation[3][3] == 1.0f",
                      "RotationMatrix[3].w is not equal to 1.0");
}

// The flag comes from the caller, so each calling site is silenced on its own.
void InteractiveObject::CheckSecondRotation(std::atomic<bool>& ignored, const char* source, int line,
                                            const glm::mat4& rotation) {
  if (rotation[3][3] != 1.0f)
    ReportFailedCheck(ignored, source, line, "m_secondRotation[3][3] == 1.f", "rotationMatrix[3][3] is not 1.f");
}

void InteractiveObject::ReportFailedCheck(std::atomic<bool>& ignored, const char* source, int line,
                                          const char* expression, const char* message) {
  if (ignored.load(std::memory_order_relaxed)) return;
  // The message goes in as an argument of "%s", so a percent sign in it is not read as a format.
  const int answer = VF::ReportFailedAssert(source, line, expression, "%s", message);
  // Answer 1 silences the site for the rest of the run and 0 breaks; other answers carry on and
  // report again next time. Relaxed order is enough because the flag guards no other data.
  if (answer == 1) {
    ignored.store(true, std::memory_order_relaxed);
  } else if (answer == 0) {
    VF::AssertBreak();
  }
}

// Replaces the earlier callback; an empty function clears it.
void InteractiveObject::SetPressCallback(Callback callback) { m_pressCallback = std::move(callback); }

void InteractiveObject::SetHoverEnterCallback(HoverCallback callback) {
  m_hoverEnterCallback = std::move(callback);
}

void InteractiveObject::SetHoverExitCallback(HoverCallback callback) { m_hoverExitCallback = std::move(callback); }

void InteractiveObject::SetReleaseCallback(Callback callback) { m_releaseCallback = std::move(callback); }

void InteractiveObject::SetThirdCallback(Callback callback) { m_thirdCallback = std::move(callback); }
