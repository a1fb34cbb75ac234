#pragma once
// Stand-in: "Image items and the image arc, the drone camera and its avatar mirror" will replace it.
// The drone camera as far as the shell and the capture manager ask of it
// today: it is switched on and off, keeps the capture size it is given and,
// while on, answers a capture sink of that size.
#include <memory>

#include <glm/vec2.hpp>

#include "capture/dronecapturereceiver.h"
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
  // The drone draws at the window's framebuffer size.
  void SetCaptureSize(const VF::ScreenBufferSizes& sizes) {
    ShellTrace::AddFormat("DroneCamera::SetCaptureSize(%d,%d,%d,%d)", sizes.m_framebufferWidth,
                          sizes.m_framebufferHeight, sizes.m_windowWidth, sizes.m_windowHeight);
    m_captureSize = glm::ivec2(sizes.m_framebufferWidth, sizes.m_framebufferHeight);
    if (m_receiver) m_receiver->SetSize(m_captureSize);
  }
  glm::ivec2 GetCaptureSize() const { return m_captureSize; }
  // The drone's sink while it is on (built at the first ask, of the capture
  // size); empty while it is off.
  std::shared_ptr<DroneCaptureReceiver> GetCaptureReceiver() {
    if (!m_enabled) {
      m_receiver.reset();
      return nullptr;
    }
    if (!m_receiver) m_receiver = std::make_shared<DroneCaptureReceiver>(m_captureSize);
    return m_receiver;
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
  glm::ivec2 m_captureSize{0, 0};
  std::shared_ptr<DroneCaptureReceiver> m_receiver;
};
