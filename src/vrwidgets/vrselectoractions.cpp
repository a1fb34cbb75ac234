// The actions of the VR selector's desktop panel: VR on and off, the
// device buttons (held back while a high-quality key-frame capture runs or
// in states that exclude them), the tour of the controls, split eye, full
// screen and the microphone.
#include <cstddef>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "tutorial/tutorial.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/wristwatch.h"

void VRSelector::OnEvent(VF::BasicEvents::GUIAction& event) {
  HandleAction(event);
  // Every action, also one the panel does not know, ends with the buttons
  // brought in line.
  RefreshButtons();
}

bool VRSelector::VrButtonsBlocked() const {
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality");
}

void VRSelector::HandOverControllerModel() {
  Wristwatch* watch = m_core != nullptr ? m_core->GetWristwatch() : nullptr;
  if (watch != nullptr && m_device) watch->SetControllerModel(m_device->GetControllerType());
}

void VRSelector::HandleAction(const VF::BasicEvents::GUIAction& event) {
  const std::string& action = event.action;
  if (action == "vr_enable") {
    if (!VrButtonsBlocked()) TrySetState(m_state == 0 ? 1 : 0);
  } else if (action == "vr_oculus") {
    if (VrButtonsBlocked() || m_state == 0 || m_state == 2) return;
    TrySetState(2);
    HandOverControllerModel();
  } else if (action == "vr_vive") {
    if (VrButtonsBlocked() || m_state == 0 || m_state == 3) return;
    TrySetState(3);
    HandOverControllerModel();
  } else if (action == "vr_anaglyph") {
    if (VrButtonsBlocked() || m_state == 0 || m_state == 4) return;
    TrySetState(4);
  } else if (action == "vr_tutorial") {
    if (m_state != 3) {
      SetMessage("No tutorial available", k_errorColour);
      return;
    }
    SetMessage("", k_informationColour);
    if (m_menus != nullptr) {
      // Bounded by the states there are: a pop that leaves the stack as it
      // was must not hold the frame.
      for (std::size_t left = m_menus->GetStateTypes().size(); left > 0 && !m_menus->IsBaseState(); --left)
        m_menus->PopState();
    }
    // The tour starts over the room with no menu in front of it.
    Tutorial::GetInstance().Start();
  } else if (action == "catalogue") {
    // Pictures in a head set are the camera tool's job.
    if (m_state == 2 || m_state == 3) {
      SetMessage("Use VR camera tool", k_errorColour);
    } else {
      TakePicture();
    }
  } else if (action == "split_eye") {
    if (m_device) m_device->SetMirrorBothEyes(event.checked);
    // The setter saves "config.xml" and tells the listener, once each.
    ConfigManager::SetBoolVariable("splitEyeDisplay", event.checked);
  } else if (action == "fullscreen") {
    SetFullscreen(event.checked);
  } else if (action == "mute_button") {
    if (m_core != nullptr && m_core->GetMultiplayerClient() != nullptr)
      m_core->GetMultiplayerClient()->SetIsMuted(event.checked);
    ShowMuteState(event.checked);
  }
}
