#include "vrwidgets/vrselector.h"

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"
#include "vfframework/vfvr/vivevr/vivevr.h"

bool VRSelector::TrySetState(std::int32_t state) { return TrySetState(state, nullptr, 0); }

bool VRSelector::TrySetState(std::int32_t state, char* errorText, std::size_t errorTextSize) {
  std::shared_ptr<VF::VR::IDevice> device;
  const char* refusal = nullptr;
  if (state == 2) {
    auto oculus = std::make_shared<VF::VR::OculusVR>();
    if (oculus->Init(m_width, m_height) && oculus->IsAvailable()) {
      device = oculus;
    } else {
      refusal = "No oculus detected";
    }
  } else if (state == 3) {
    auto vive = std::make_shared<VF::VR::ViveVR>();
    const bool started = errorText != nullptr ? vive->InitReportingError(errorText, errorTextSize) : vive->Init(0, 0);
    if (started && vive->IsAvailable()) {
      device = vive;
    } else {
      refusal = "No HMD detected";
    }
  }
  if (refusal != nullptr) {
    m_message = refusal;
    Print(1, "%s", refusal);
    m_state = 1;
    return false;
  }
  m_message.clear();
  if (device) {
    device->SetMirrorBothEyes(ConfigManager::GetBoolVariable("splitEyeDisplay"));
    device->CreateRenderTargets();
    m_device = device;
  }
  m_state = state;
  return true;
}
