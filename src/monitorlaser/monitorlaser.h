#pragma once
// The desktop mouse camera and laser as far as the shell asks of it today.
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;

class MonitorLaser {
 public:
  explicit MonitorLaser(Core* core) : m_core(core) {
    ShellTrace::Add("MonitorLaser");
  }
  ~MonitorLaser() {
    ShellTrace::Add("~MonitorLaser");
  }
  MonitorLaser(const MonitorLaser&) = delete;
  MonitorLaser& operator=(const MonitorLaser&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("MonitorLaser::Update"); }
  // The desktop cursor in view units (x across +-width/height, y from 1 at
  // the top to -1 at the bottom). Until the laser exists the cursor is only
  // kept: it starts at the eye and points along the view, through the
  // cursor's place on a plane one unit ahead.
  void OnMouseMove(float x, float y, const VF::ScreenBufferSizes& /*sizes*/) {
    ShellTrace::AddFormat("MonitorLaser::OnMouseMove(%g,%g)", x, y);
    m_cursor = {x, y};
  }
  glm::vec2 GetCursor() const { return m_cursor; }
  glm::vec3 GetCursorPosition() const { return glm::vec3(0.0f); }
  glm::vec3 GetCursorDirection() const { return glm::vec3(m_cursor.x, 1.0f, m_cursor.y); }
  // The camera of a view just drawn: even views as the left eye, odd ones
  // as the right.
  void SetEyeCamera(int eye, const glm::vec3& /*position*/, const glm::mat4& /*projection*/,
                    const glm::mat4& /*view*/) {
    ShellTrace::AddFormat("MonitorLaser::SetEyeCamera(%d)", eye);
  }
  void SetIsPressed(bool pressed) {
    ShellTrace::AddFormat("MonitorLaser::SetIsPressed(%d)", pressed ? 1 : 0);
    m_pressed = pressed;
  }
  bool GetIsPressed() const { return m_pressed; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  glm::vec2 m_cursor{0.0f, 0.0f};
  bool m_pressed = false;
};
