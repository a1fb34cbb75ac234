#pragma once
// Places the user's tracked room in the world: a turn about the world's
// vertical (Z) axis followed by a translation, so a room point p lies at
// M·p + T. Moving or turning the user changes T and the angle, never the
// tracked poses. Core owns the one instance.
//
// Translation and turn can be animated over a short fixed time; both share
// one clock, so two started together end together. The clock is kept in
// seconds as a double and only runs while an animation does: a frame of any
// length advances it, and an idle transform counts nothing.
//
// Used only on the frame thread.
#include <glm/glm.hpp>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API VRWorldTransform {
 public:
  // How long an animation takes, seconds.
  static constexpr double k_animationSeconds = 0.1;

  VRWorldTransform();

  glm::vec3 GetTranslation() const { return m_translation; }
  void SetTranslation(const glm::vec3& translation) { m_translation = translation; }
  // The turn about +Z, radians (right-handed: positive turns +X towards +Y).
  float GetRotation() const { return m_angle; }
  void SetRotation(float angle);

  // The viewer's tracked pose in room space, set by the application each
  // frame.
  glm::mat4 GetMatrix() const { return m_pose; }
  void SetMatrix(const glm::mat4& pose) { m_pose = pose; }

  glm::vec3 GetEyePosition() const { return m_eye; }
  void SetEyePosition(const glm::vec3& eye) { m_eye = eye; }
  void SetHeadPosition(const glm::vec3& head) { m_head = head; }

  glm::vec3 GetEyePositionWorld() const { return TransformPoint(m_eye); }
  glm::vec3 GetHeadPositionWorld() const { return TransformPoint(m_head); }
  // The viewer's orientation in world axes: M × pose, without translation.
  glm::mat4 GetCombinedMatrix() const { return m_rotation * m_pose; }

  // Room to world.
  glm::vec3 TransformPoint(const glm::vec3& p) const;
  // World to room.
  glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
  // Orientation only.
  glm::mat4 ToWorld(const glm::mat4& m) const { return m_rotation * m; }
  glm::mat4 ToLocal(const glm::mat4& m) const { return m_inverseRotation * m; }
  // An object given in room axes at room point p, placed and turned into
  // the world.
  glm::mat4 ToWorldAt(const glm::mat4& m, const glm::vec3& p) const;

  void AnimateTranslation(const glm::vec3& target);
  void AnimateRotation(float targetAngle);
  // The values reached so far stay.
  void StopAnimation();
  bool IsAnimating() const { return m_translating || m_turning; }

  // Advances the animations; once per frame. A step that is not a positive
  // finite number of seconds advances nothing.
  void Update(double seconds);

 private:
  glm::mat4 m_rotation{1.0f};
  glm::mat4 m_inverseRotation{1.0f};
  float m_angle = 0.0f;
  glm::vec3 m_translation{0.0f};
  glm::mat4 m_pose{1.0f};
  glm::vec3 m_eye{0.0f};
  glm::vec3 m_head{0.0f};
  bool m_translating = false;
  glm::vec3 m_targetTranslation{0.0f};
  glm::vec3 m_startTranslation{0.0f};
  bool m_turning = false;
  float m_targetAngle = 0.0f;
  float m_startAngle = 0.0f;
  // Seconds since the last animation start, shared by both animations.
  double m_timer = 0.0;
};

}  // namespace VF
