#include "vxapplication/viewcameras.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

#include "multiplayer/seating.h"

namespace ViewCameras {

namespace {

constexpr float k_pi = 3.14159265f;
// One degree: the toe-in of each eye of a red/cyan pair.
constexpr float k_toeIn = 0.0174532793f;
// Two degrees of parallax per unit of distance to the project.
constexpr float k_separationPerDistance = 0.0349101052f;
// How much of the way a seated avatar leans from its own head pose towards
// lying along the table's axis.
constexpr float k_seatedLean = 0.9f;
constexpr float k_faceShownDistance = 0.3f;
constexpr float k_hiddenWithin = 0.5f;

glm::mat4 WithoutTranslation(glm::mat4 m) {
  m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  return m;
}

glm::vec3 Translation(const glm::mat4& m) { return glm::vec3(m[3]); }

glm::mat4 TurnAboutY(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f)); }

// Interpolates rotations through quaternions so that a blend of two poses
// stays a rotation; glm's slerp takes the shorter arc.
glm::mat4 BlendRotations(const glm::mat4& from, const glm::mat4& to, float factor) {
  return glm::mat4_cast(glm::slerp(glm::quat_cast(from), glm::quat_cast(to), factor));
}

}  // namespace

glm::vec3 ThumbnailEye(const glm::vec3& stackSize) {
  const float smallest = std::min({stackSize.x, stackSize.y, stackSize.z});
  if (smallest == stackSize.x) return {-1.0f, 0.0f, 1.4f};
  if (smallest == stackSize.y) return {0.0f, -1.0f, 1.4f};
  // Straight down would make the up vector parallel to the view; the small
  // offset keeps the look-at defined.
  return {0.0f, -0.001f, 2.4f};
}

float StereoToeInAngle(int eye) { return eye == 0 ? -k_toeIn : k_toeIn; }

float StereoShift(int eye, float separation) { return eye == 0 ? -separation * 0.5f : separation * 0.5f; }

float StereoSeparation(float deviceSeparation, const glm::vec3& viewer, const glm::vec3* projectPosition) {
  if (projectPosition == nullptr) return deviceSeparation;
  return glm::length(viewer - *projectPosition) * k_separationPerDistance;
}

CameraPose StereoEyePlacement(const glm::mat4& pose, float separation, int eye, ShiftAxis axis) {
  const glm::mat4 rotation = WithoutTranslation(pose);
  const glm::mat4 toedIn = rotation * TurnAboutY(StereoToeInAngle(eye));
  const glm::vec3 side = glm::vec3(axis == ShiftAxis::k_toedIn ? toedIn[0] : rotation[0]);
  CameraPose result;
  result.eye = Translation(pose) + StereoShift(eye, separation) * side;
  result.up = glm::vec3(toedIn[1]);
  result.direction = -glm::vec3(toedIn[2]);
  return result;
}

float NarrationSmoothingFactor(int frameRate, float smoothing) {
  if (frameRate <= 0) return 1.0f;
  // A setting that is not a number must not turn the camera's pose into NaN.
  const float cs = std::isnan(smoothing) ? 1.0f : std::clamp(smoothing, 1.0f, 5.0f);
  const float fr = static_cast<float>(frameRate);
  return ((cs - 1.0f) * (1.0f - fr) * 0.25f + fr) / fr;
}

SmoothedPose SmoothNarrationPose(const SmoothedPose& stored, const glm::mat4& head, float factor) {
  SmoothedPose next;
  const glm::vec3 position = Translation(head);
  if (stored.position == glm::vec3(0.0f)) {
    next.rotation = WithoutTranslation(head);
    next.position = position;
    return next;
  }
  next.rotation = BlendRotations(stored.rotation, WithoutTranslation(head), factor);
  next.position = stored.position + (position - stored.position) * factor;
  return next;
}

NarrationCameraResult NarrationCamera(const NarrationView& view) {
  glm::mat4 m = view.head.rotation;
  glm::vec3 p = view.head.position;
  glm::vec3 vp = view.viewerPosition;
  glm::vec3 look = view.viewerLook;
  glm::vec3 up(0.0f, 0.0f, 1.0f);
  if (view.anaglyph) {
    const float angle = StereoToeInAngle(view.eye);
    const float shift = StereoShift(view.eye, view.separation);
    m = m * TurnAboutY(angle);
    p += shift * glm::vec3(m[0]);
    // The third-person viewer steps sideways across its horizontal look and
    // turns about the up vector of that look.
    vp += glm::vec3(look.y * shift, -look.x * shift, 0.0f);
    up = glm::vec3(-look.x * look.z, -look.y * look.z, look.x * look.x + look.y * look.y);
    look = glm::vec3(glm::rotate(glm::mat4(1.0f), angle, up) * glm::vec4(look, 0.0f));
  }
  NarrationCameraResult result;
  if (view.thirdPerson) {
    result.camera.eye = vp;
    result.camera.up = up;
    result.camera.direction = look;
    result.fakeHeadPosition = vp;
  } else {
    result.camera.eye = p;
    result.camera.up = glm::vec3(m * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    result.camera.direction = glm::vec3(m * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    result.fakeHeadPosition = p;
  }
  return result;
}

glm::mat4 MirrorAvatarMatrix(const glm::mat4& head, int slot, int localUserId, const RoomManager* room) {
  const glm::mat4 lying = glm::rotate(glm::mat4(1.0f), k_pi * 0.5f, glm::vec3(1.0f, 0.0f, 0.0f));
  glm::mat4 avatar = BlendRotations(WithoutTranslation(head), lying, k_seatedLean);
  SeatHeadTransform(avatar, slot, localUserId, room);
  return avatar;
}

AvatarVisibility RemoteAvatarVisibility(const glm::mat4& head, const glm::vec3& viewer, bool mirrorMode) {
  const glm::vec3 u = Translation(head);
  const glm::vec3 facing = glm::vec3(head * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
  const float distance = glm::length(u - viewer);
  AvatarVisibility result;
  result.faceShown = (glm::dot(viewer - u, facing) > 0.0f && distance > k_faceShownDistance) || mirrorMode;
  // Outside mirror mode a user standing in the viewer's own place would fill
  // the view from inside the avatar.
  result.drawn = mirrorMode || !(distance < k_hiddenWithin);
  return result;
}

}  // namespace ViewCameras
