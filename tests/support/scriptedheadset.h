#pragma once
// A head set whose head position and worn state the test sets before each
// frame (everything else answers as an idle device), and a scope that runs
// a Core's exhibit-mode screensaver the way a visitor leaves it running: a
// still head set in a head-set mode for the stillness time.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "core/core.h"
#include "screensaver/screensaver.h"
#include "vfframework/vfvr/vrdevice.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace TestSupport {

class ScriptedHeadset : public VF::VR::IDevice {
 public:
  glm::vec3 head{0.0f};
  bool worn = false;

  bool Init(int, int) override { return true; }
  bool IsAvailable() override { return true; }
  void CreateRenderTargets() override {}
  void BindEye(int, VF::VR::EyeInfo&) override {}
  void ResolveEye(int) override {}
  std::uint32_t GetEyeDepthTexture(int) override { return 0; }
  void SetViewportSize(const VF::ScreenBufferSizes&) override {}
  int GetEyeCount() override { return 1; }
  glm::vec3 GetHeadPosition() override { return head; }
  void Update(float) override {}
  void Present(const VF::ScreenBufferSizes&) override {}
  void ProcessInput(VF::VR::IInputReceiver&) override {}
  std::vector<VF::VR::IControllerPtr>& GetControllers() override { return m_controllers; }
  // The application's starting origin: attaching the device resets no camera.
  int GetTrackingSpace() override { return Seated; }
  int GetControllerType() override { return k_noControllers; }
  bool IsHeadsetMounted() override { return worn; }

 private:
  std::vector<VF::VR::IControllerPtr> m_controllers;
};

// The screensaver of `core` on for the scope's life (its toolchain must be
// set); afterwards exhibit mode is off again and the selector's mode and
// device and the views exhibit mode hid are as they were.
class RunningScreenSaver {
 public:
  explicit RunningScreenSaver(Core& core)
      : m_core(core),
        m_state(core.GetVRSelector()->GetState()),
        m_device(core.GetVRSelector()->GetVR()),
        m_headset(std::make_shared<ScriptedHeadset>()) {
    for (int view = 2; view <= 5; ++view)
      m_views[static_cast<std::size_t>(view - 2)] = core.GetVirtualDisplay()->IsViewVisible(view);
    core.GetVRSelector()->SetVR(m_headset);
    core.GetVRSelector()->SetState(2);
    core.GetScreenSaver()->SetIsExhibitMode(true);
    core.GetScreenSaver()->Update(ScreenSaver::k_stillnessSeconds);
  }
  ~RunningScreenSaver() {
    m_core.GetScreenSaver()->SetIsExhibitMode(false);
    m_core.GetVRSelector()->SetState(m_state);
    m_core.GetVRSelector()->SetVR(m_device);
    for (int view = 2; view <= 5; ++view)
      m_core.GetVirtualDisplay()->SetViewVisible(view, m_views[static_cast<std::size_t>(view - 2)]);
  }
  RunningScreenSaver(const RunningScreenSaver&) = delete;
  RunningScreenSaver& operator=(const RunningScreenSaver&) = delete;

 private:
  Core& m_core;
  std::int32_t m_state;
  std::shared_ptr<VF::VR::IDevice> m_device;
  std::shared_ptr<ScriptedHeadset> m_headset;
  std::array<bool, 4> m_views{};
};

}  // namespace TestSupport
