#pragma once
// The desktop mouse laser: turns the mouse cursor over the desktop window
// into a ray in the room, starting at the eye whose image lies under the
// cursor, from the camera of each eye as it was last drawn. Frame thread
// only.
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;

class VOXMIRA_API MonitorLaser {
 public:
  // A point in the normalised device coordinates of one eye's image.
  struct EyePoint {
    glm::vec2 point{0.0f};
    bool rightEye = false;
  };

  explicit MonitorLaser(Core* core);
  ~MonitorLaser();
  MonitorLaser(const MonitorLaser&) = delete;
  MonitorLaser& operator=(const MonitorLaser&) = delete;

  void Update(float dt);

  // The cursor in the application's window units (x across +-width/height,
  // y from 1 at the top to -1 at the bottom) with the window's sizes. A
  // cursor that is not finite, a window or framebuffer without pixels, or
  // a camera that gives no finite ray leaves the last cursor and ray.
  void OnMouseMove(float x, float y, const VF::ScreenBufferSizes& sizes);
  // The cursor last accepted by OnMouseMove.
  glm::vec2 GetCursor() const { return m_cursor; }

  // `point` in the normalised device coordinates of the whole framebuffer,
  // mapped into the image of the eye the selector's mode shows there.
  EyePoint ToEyeCoordinates(glm::vec2 point) const;

  // The ray of the last accepted cursor; both 0 before the first.
  glm::vec3 GetRayOrigin() const { return m_rayOrigin; }
  glm::vec3 GetRayDirection() const { return m_rayDirection; }
  // The names the mouse handlers ask by.
  glm::vec3 GetCursorPosition() const { return m_rayOrigin; }
  glm::vec3 GetCursorDirection() const { return m_rayDirection; }

  void SetLeftEyePosition(const glm::vec3& position) { m_leftEyePosition = position; }
  void SetRightEyePosition(const glm::vec3& position) { m_rightEyePosition = position; }
  void SetLeftEyeProjection(const glm::mat4& projection) { m_leftEyeProjection = projection; }
  void SetRightEyeProjection(const glm::mat4& projection) { m_rightEyeProjection = projection; }
  void SetLeftEyeView(const glm::mat4& view) { m_leftEyeView = view; }
  void SetRightEyeView(const glm::mat4& view) { m_rightEyeView = view; }
  // The camera of a view just drawn: even views as the left eye, odd ones
  // as the right.
  void SetEyeCamera(int eye, const glm::vec3& position, const glm::mat4& projection, const glm::mat4& view);

  void SetIsPressed(bool pressed);
  bool GetIsPressed() const { return m_pressed; }
  Core* GetCore() const { return m_core; }

 private:
  glm::vec3 m_rayOrigin{0.0f};
  glm::vec3 m_rayDirection{0.0f};
  glm::vec3 m_leftEyePosition{0.0f};
  glm::vec3 m_rightEyePosition{0.0f};
  glm::mat4 m_leftEyeProjection{1.0f};
  glm::mat4 m_rightEyeProjection{1.0f};
  glm::mat4 m_leftEyeView{1.0f};
  glm::mat4 m_rightEyeView{1.0f};
  Core* m_core;
  glm::vec2 m_cursor{0.0f};
  bool m_pressed = false;
};
