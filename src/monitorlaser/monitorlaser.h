#pragma once
// The desktop mouse laser: turns the mouse cursor over the desktop window
// into a ray in the room, starting at the eye whose image lies under the
// cursor, from the camera of each eye as it was last drawn, and draws that
// ray as a glowing beam in the head-set's view while the left button is
// held. Frame thread only.
#include <cstdint>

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

  // Once per frame: queues the beam on the geometry renderer while the
  // laser is active in a head-set mode, with no menu open and the drone
  // camera off.
  void Draw();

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

  void SetLeftEyePosition(const glm::vec3& position) { m_leftEyePosition = position; }
  void SetRightEyePosition(const glm::vec3& position) { m_rightEyePosition = position; }
  void SetLeftEyeProjection(const glm::mat4& projection) { m_leftEyeProjection = projection; }
  void SetRightEyeProjection(const glm::mat4& projection) { m_rightEyeProjection = projection; }
  void SetLeftEyeView(const glm::mat4& view) { m_leftEyeView = view; }
  void SetRightEyeView(const glm::mat4& view) { m_rightEyeView = view; }
  // The left mouse button: held (true) or released.
  void SetActive(bool active) { m_active = active; }
  bool GetActive() const { return m_active; }
  Core* GetCore() const { return m_core; }

  static constexpr float k_beamWidth = 0.002f;

 private:
  glm::vec3 m_rayOrigin{0.0f};
  glm::vec3 m_rayDirection{0.0f};
  std::int32_t m_beamColour[3] = {0, 225, 255};
  glm::vec3 m_leftEyePosition{0.0f};
  glm::vec3 m_rightEyePosition{0.0f};
  glm::mat4 m_leftEyeProjection{1.0f};
  glm::mat4 m_rightEyeProjection{1.0f};
  glm::mat4 m_leftEyeView{1.0f};
  glm::mat4 m_rightEyeView{1.0f};
  float m_beamWidth = k_beamWidth;
  bool m_active = false;
  Core* m_core;
  glm::vec2 m_cursor{0.0f};
};
