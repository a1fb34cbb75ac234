#pragma once
// A head set whose head position and worn state the test sets before each
// frame (everything else answers as an idle device), and a scope that runs
// a Core's exhibit-mode screensaver the way a visitor leaves it running: a
// still head set in a head-set mode for the stillness time.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "core/core.h"
#include "screensaver/screensaver.h"
#include "support/idledevice.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace TestSupport {

class ScriptedHeadset : public IdleDevice {
 public:
  glm::vec3 head{0.0f};
  bool worn = false;

  glm::vec3 GetHeadPosition() override { return head; }
  bool IsHeadsetMounted() override { return worn; }
};

// The screensaver of `core` on for the scope's life (its toolchain must be
// set); afterwards exhibit mode is off again and the selector's mode and
// device and the views exhibit mode hid are as they were.
class RunningScreenSaver {
 public:
  explicit RunningScreenSaver(Core& core)
      : m_core(core),
        m_state(core.GetVRSelector()->GetCurrentState()),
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
