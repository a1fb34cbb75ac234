#pragma once
// One view for the renderers: frustum, clip planes, eye and orientation, and
// the projection and view matrices made from them. OpenGL/GLM conventions:
// right-handed eye space looking down -Z with +Y up, column-major matrices,
// clip depth -1 to 1.
//
// Setters only store. Nothing is derived until the owner calls Update (or
// UpdateView), normally once per eye per frame, so an owner can change
// several values and pay for one rebuild.
//
// A state that cannot give a sound matrix (a frustum with a zero width,
// height or depth range; an up vector that is zero or parallel to the view
// direction; a zero view direction) is logged as an error and the matrices or
// the direction keep their last sound values, so nothing downstream ever
// sees NaN or infinity.
#include <glm/glm.hpp>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API Camera {
 public:
  // Looks along +Y from the origin with identity matrices and a zero up
  // vector: the owner sets the frustum, the clip planes and the up vector
  // before the first Update.
  Camera();

  const glm::mat4& GetProjection() const { return m_projection; }
  const glm::mat4& GetView() const { return m_view; }
  const glm::mat4& GetInverseView() const { return m_inverseView; }
  // The two factors of the view: view = rotation x translation.
  const glm::mat4& GetViewRotation() const { return m_viewRotation; }
  const glm::mat4& GetViewTranslation() const { return m_viewTranslation; }

  const glm::vec3& GetEye() const { return m_eye; }
  const glm::vec3& GetUp() const { return m_up; }
  const glm::vec3& GetTarget() const { return m_target; }
  // Unit vector.
  glm::vec3 GetDirection() const { return -m_back; }
  float GetAspect() const { return m_aspect; }
  float GetNearPlane() const { return m_near; }
  float GetFarPlane() const { return m_far; }
  float GetPixelsPerRadian() const { return m_pixelsPerRadian; }
  bool GetCaptureFlag() const { return m_captureFlag; }

  // Symmetric frustum from the vertical field of view in degrees.
  void SetFieldOfView(float degrees, float aspect);
  // Tangents of the four half-angles, each measured outwards from the view
  // axis (the head-set back ends give each eye's own, usually asymmetric).
  void SetFrustum(float left, float right, float top, float bottom);
  void SetClipPlanes(float nearPlane, float farPlane);
  // Used as is until the next Update rebuilds the projection.
  void SetProjection(const glm::mat4& projection);
  // A camera given by its matrices (slices through a chosen view): used as
  // they are until the next Update rebuilds them from eye and target.
  void SetViewAndProjection(const glm::mat4& view, const glm::mat4& projection) {
    m_view = view;
    m_inverseView = glm::inverse(view);
    m_projection = projection;
  }

  void SetUp(const glm::vec3& up);
  // With the target lock on, the camera turns to keep the target centred.
  void SetEye(const glm::vec3& eye);
  void LookAt(const glm::vec3& target);
  // The target becomes eye + direction, with the direction as given.
  void SetDirection(const glm::vec3& direction);
  void SetTargetLock(bool locked) { m_targetLock = locked; }
  bool GetTargetLock() const { return m_targetLock; }
  void SetPixelsPerRadian(float pixelsPerRadian) { m_pixelsPerRadian = pixelsPerRadian; }
  // Set while 360-degree captures are rendered.
  void SetCaptureFlag(bool capturing) { m_captureFlag = capturing; }
  // The eye drawn next: 0 for a single view or the left eye, 1 for the
  // right. The panoramas place both eyes themselves; it is kept for what
  // draws per eye.
  void SetEyeIndex(int index) { m_eyeIndex = index; }
  int GetEyeIndex() const { return m_eyeIndex; }

  // Rebuilds the projection, then the view matrices.
  void Update();
  // Rebuilds only the view matrices.
  void UpdateView();

 private:
  void UpdateProjection();
  // Points the camera along `towards`; a zero or non-finite vector leaves
  // the direction as it was. Returns whether the direction was taken.
  bool Aim(const glm::vec3& towards, const char* caller);

  float m_aspect = 0.0f;
  float m_left = 0.0f;
  float m_right = 0.0f;
  float m_top = 0.0f;
  float m_bottom = 0.0f;
  float m_near = 0.0f;
  float m_far = 0.0f;
  glm::vec3 m_up{0.0f, 0.0f, 0.0f};
  // Opposite to the view direction: eye-space +Z in world space.
  glm::vec3 m_back{0.0f, -1.0f, 0.0f};
  glm::vec3 m_eye{0.0f, 0.0f, 0.0f};
  glm::vec3 m_target{0.0f, 1.0f, 0.0f};
  glm::mat4 m_projection{1.0f};
  glm::mat4 m_inverseView{1.0f};
  glm::mat4 m_view{1.0f};
  glm::mat4 m_viewTranslation{1.0f};
  glm::mat4 m_viewRotation{1.0f};
  bool m_targetLock = false;
  float m_pixelsPerRadian = 0.0f;
  bool m_captureFlag = false;
  int m_eyeIndex = 0;
};

}  // namespace VF
