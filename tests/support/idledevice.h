#pragma once
// A head set that answers every question as an idle one does: available,
// one eye that draws nowhere, the head at the tracking origin, no hand
// controllers, the seated tracking space (attaching it resets no camera).
// Test devices derive from it and answer for themselves only what their
// test is about.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "vfframework/vfvr/vrdevice.h"

namespace TestSupport {

class IdleDevice : public VF::VR::IDevice {
 public:
  bool Init(int, int) override { return true; }
  bool IsAvailable() override { return true; }
  void CreateRenderTargets() override {}
  void BindEye(int, VF::VR::EyeInfo&) override {}
  void ResolveEye(int) override {}
  std::uint32_t GetEyeDepthTexture(int) override { return 0; }
  void SetViewportSize(const VF::ScreenBufferSizes&) override {}
  int GetEyeCount() override { return 1; }
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float) override {}
  void Present(const VF::ScreenBufferSizes&) override {}
  void ProcessInput(VF::VR::IInputReceiver&) override {}
  std::vector<VF::VR::IControllerPtr>& GetControllers() override { return m_controllers; }
  int GetTrackingSpace() override { return Seated; }
  int GetControllerType() override { return k_noControllers; }

 private:
  std::vector<VF::VR::IControllerPtr> m_controllers;
};

}  // namespace TestSupport
