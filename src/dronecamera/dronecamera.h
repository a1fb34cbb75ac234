#pragma once
// The drone camera as far as the shell asks of it today.
#include "misc/coretrace.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
namespace VF {
class SceneNode;
}

class DroneCamera {
 public:
  explicit DroneCamera(Core* core) : m_core(core) {
    ShellTrace::Add("DroneCamera");
  }
  ~DroneCamera() {
    ShellTrace::Add("~DroneCamera");
  }
  DroneCamera(const DroneCamera&) = delete;
  DroneCamera& operator=(const DroneCamera&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("DroneCamera::Update"); }
  // Until the drone exists it is enabled only by a test.
  bool GetIsDroneEnabled() const { return m_enabled; }
  void SetIsDroneEnabled(bool enabled) { m_enabled = enabled; }
  // The exhibit-mode screensaver's switch; the same state, recorded.
  void SetDroneEnabled(bool enabled) {
    ShellTrace::AddFormat("DroneCamera::SetDroneEnabled(%d)", enabled ? 1 : 0);
    m_enabled = enabled;
  }
  void SetCaptureSize(const VF::ScreenBufferSizes& sizes) {
    ShellTrace::AddFormat("DroneCamera::SetCaptureSize(%d,%d,%d,%d)", sizes.m_framebufferWidth,
                          sizes.m_framebufferHeight, sizes.m_windowWidth, sizes.m_windowHeight);
  }
  Core* GetCore() const { return m_core; }
  // The camera model in the room (none until the drone exists; a test may
  // lend one), and what the drone asks of the host's own avatar.
  VF::SceneNode* GetNode() const { return m_node; }
  void SetNode(VF::SceneNode* node) { m_node = node; }
  bool GetShouldDrawAvatarMesh() const { return m_drawAvatarMesh; }
  void SetShouldDrawAvatarMesh(bool draw) { m_drawAvatarMesh = draw; }
  float GetAvatarMouthOpen() const { return m_avatarMouthOpen; }
  void SetAvatarMouthOpen(float open) { m_avatarMouthOpen = open; }

 private:
  Core* m_core;
  bool m_enabled = false;
  VF::SceneNode* m_node = nullptr;
  bool m_drawAvatarMesh = false;
  float m_avatarMouthOpen = 0.0f;
};
