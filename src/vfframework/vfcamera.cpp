/*
 * Builds projection and view matrices from frustum extents, clip planes, an eye, an up vector and
 * a viewing axis. Most setters only store inputs; the matrices follow when Update runs. Directions
 * pass through Aim, which refuses unusable ones. UpdateProjection and UpdateView compute into
 * locals and store them only after their checks, so bad input leaves the last good matrices in
 * place.
 */
#include "vfframework/vfcamera.h"

#include <cmath>

#include "misc/logging.h"

namespace VF {

namespace {

// pi / 360: degrees of a full field of view to radians of its half-angle.
constexpr float k_halfAngleRadiansPerDegree = 0.008726646f;

// Below this sine of the angle between the up vector and the view axis the
// right axis is lost in rounding.
constexpr float k_minUpSine = 1e-6f;

bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

glm::mat4 Translation(const glm::vec3& offset) {
  glm::mat4 result(1.0f);
  // glm stores columns, so index 3 is the translation column.
  result[3] = glm::vec4(offset, 1.0f);
  return result;
}

}  // namespace

Camera::Camera() = default;

void Camera::SetFieldOfView(float degrees, float aspect) {
  // Extents are measured at distance 1 from the eye: 90 degrees gives 1 for top and bottom, and an
  // aspect of 1.5 gives 1.5 for left and right.
  const float t = std::tan(degrees * k_halfAngleRadiansPerDegree);
  m_top = t;
  m_bottom = t;
  m_left = t * aspect;
  m_right = t * aspect;
  m_aspect = aspect;
}

void Camera::SetFrustum(float left, float right, float top, float bottom) {
  m_left = left;
  m_right = right;
  m_top = top;
  m_bottom = bottom;
  // A zero height is refused by Update; the ratio keeps its last value.
  if (top + bottom != 0.0f) m_aspect = (left + right) / (top + bottom);
}

void Camera::SetClipPlanes(float nearPlane, float farPlane) {
  m_near = nearPlane;
  m_far = farPlane;
}

// Holds until the next Update, which replaces it whenever the frustum is usable.
void Camera::SetProjection(const glm::mat4& projection) { m_projection = projection; }

void Camera::SetUp(const glm::vec3& up) { m_up = up; }

void Camera::SetEye(const glm::vec3& eye) {
  m_eye = eye;
  // With the lock on, moving the eye turns the camera to keep facing the target. If the eye lands
  // on the target, the old direction stays.
  if (m_targetLock) Aim(m_target - m_eye, "SetEye");
}

void Camera::LookAt(const glm::vec3& target) {
  m_target = target;
  Aim(m_target - m_eye, "LookAt");
}

void Camera::SetDirection(const glm::vec3& direction) {
  // Without a direction the target would collapse onto the eye; keep both.
  if (Aim(direction, "SetDirection")) m_target = m_eye + direction;
}

bool Camera::Aim(const glm::vec3& towards, const char* caller) {
  const float lengthSquared = glm::dot(towards, towards);
  // Written as a negation so that NaN is refused too. Squares that underflow to zero or overflow
  // to infinity also end here.
  if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) {
    Print(2, "Camera::%s: no direction from (%g, %g, %g); the view direction is kept.", caller,
          static_cast<double>(towards.x), static_cast<double>(towards.y), static_cast<double>(towards.z));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // Stored pointing away from the view, since the camera looks down its negative z axis.
  m_back = -towards / std::sqrt(lengthSquared);
  return true;
}

void Camera::Update() {
  // The two steps are independent: a refused frustum doesn't stop the view from being updated.
  UpdateProjection();
  UpdateView();
}

void Camera::UpdateProjection() {
  const float l = m_left;
  const float r = m_right;
  const float t = m_top;
  const float b = m_bottom;
  const float n = m_near;
  const float f = m_far;
  // Each of these would put a zero in a divisor below. The extents are distances to either side of
  // the axis, so width is a sum.
  if (l + r == 0.0f || t + b == 0.0f || n == f) {
    Print(2, "Camera::Update: empty frustum (left %g, right %g, top %g, bottom %g, near %g, far %g); the projection is kept.",
          static_cast<double>(l), static_cast<double>(r), static_cast<double>(t), static_cast<double>(b),
          static_cast<double>(n), static_cast<double>(f));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  glm::mat4 p(0.0f);
  p[0][0] = 2.0f / (l + r);
  p[1][1] = 2.0f / (t + b);
  // Zero for a symmetric frustum; left 1 and right 3 give 0.5, which shifts the centre.
  p[2][0] = (r - l) / (l + r);
  p[2][1] = (t - b) / (t + b);
  // Maps depth to -1..1. Near 1 and far 3 give -2 here and -3 in p[3][2]: z = -1 becomes (2 - 3) /
  // 1 = -1, and z = -3 becomes (6 - 3) / 3 = 1.
  p[2][2] = (n + f) / (n - f);
  p[2][3] = -1.0f;
  p[3][2] = -2.0f * f * n / (f - n);
  p[3][3] = 0.0f;
  if (!IsFinite(p)) {
    Print(2, "Camera::Update: the frustum gives a non-finite projection; the projection is kept.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_projection = p;
}

void Camera::UpdateView() {
  const glm::vec3 side = glm::cross(m_up, m_back);
  const float sideLength = glm::length(side);
  // m_back has unit length, so the cross product's length is that of the up vector times the sine;
  // scaling the limit makes the test independent of the up vector's length. A zero or NaN up
  // vector fails as well.
  if (!(sideLength > k_minUpSine * glm::length(m_up))) {
    Print(2, "Camera::UpdateView: up vector (%g, %g, %g) is zero or along the view direction; the view is kept.",
          static_cast<double>(m_up.x), static_cast<double>(m_up.y), static_cast<double>(m_up.z));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const glm::vec3 right = side / sideLength;
  // Already unit length, being the cross product of two perpendicular unit vectors.
  const glm::vec3 trueUp = glm::cross(m_back, right);

  // Camera to world.
  glm::mat4 rotation(1.0f);
  rotation[0] = glm::vec4(right, 0.0f);
  rotation[1] = glm::vec4(trueUp, 0.0f);
  rotation[2] = glm::vec4(m_back, 0.0f);

  // The transpose of a pure rotation is its inverse, giving world to camera.
  const glm::mat4 viewRotation = glm::transpose(rotation);
  const glm::mat4 viewTranslation = Translation(-m_eye);
  // The right-hand factor applies first: move the eye to the origin, then rotate.
  const glm::mat4 view = viewRotation * viewTranslation;
  const glm::mat4 inverseView = Translation(m_eye) * rotation;
  if (!IsFinite(view) || !IsFinite(inverseView)) {
    Print(2, "Camera::UpdateView: eye (%g, %g, %g) gives a non-finite view; the view is kept.",
          static_cast<double>(m_eye.x), static_cast<double>(m_eye.y), static_cast<double>(m_eye.z));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // Stored together, so the view, its two factors and its inverse describe the same camera.
  m_viewRotation = viewRotation;
  m_viewTranslation = viewTranslation;
  m_view = view;
  m_inverseView = inverseView;
}

}  // namespace VF
