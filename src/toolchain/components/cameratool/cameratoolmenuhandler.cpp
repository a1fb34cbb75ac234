/*
 * Ties a panel's check boxes to boolean configuration variables in both directions. BuildMenu and
 * Refresh copy the variables into the boxes, and OnMenuEvent writes a clicked box back. The two
 * hands' panels stay in step through a pair of dirty marks held by the capture manager: an event
 * marks the other hand, whose Update then refreshes its boxes and clears its own mark.
 */
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"

#include <utility>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/menuelements.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

// One row joins the action a box sends, the box's element name and the variable behind it.
struct Setting {
  const char* event;
  const char* checkbox;
  const char* variable;
};
constexpr Setting k_settings[] = {
    {"skip_save_confirmation", "skip_save_confirmation_checkbox", "cameraToolSkipConfirmation"},
    {"high_res_camera_capture", "high_res_camera_capture_checkbox", "highResCameraCapture"},
    {"anaglyph_capture", "anaglyph_capture_checkbox", "cameraToolAnaglyph"},
};

}  // namespace

CaptureManager* CameraToolMenuHandler::Captures() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCaptureManager() : nullptr;
}

bool CameraToolMenuHandler::Hand() const { return tool != nullptr && tool->rightHand; }

std::unique_ptr<VF::GUI::Element> CameraToolMenuHandler::BuildMenu() {
  std::unique_ptr<VF::GUI::Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Watched before Refresh runs, because Refresh reaches the boxes through m_panel.
  m_panel.Watch(root.get());
  if (root) Refresh();
  return root;
}

void CameraToolMenuHandler::Refresh() {
  VF::GUI::Element* panel = m_panel.Get();
  if (panel != nullptr)
    for (const Setting& s : k_settings)
      MenuElements::SetChecked(VF::GUI::FindChild(panel, s.checkbox), ConfigManager::GetBoolVariable(s.variable));
  if (CaptureManager* captures = Captures()) {
    // first is the right hand's mark, second the left's. The pair is read, changed and set back
    // whole, so the other hand's mark survives.
    std::pair<bool, bool> dirty = captures->GetAreMenusDirty();
    (Hand() ? dirty.first : dirty.second) = false;
    captures->SetAreMenusDirty(dirty);
  }
}

void CameraToolMenuHandler::Update(float) {
  const CaptureManager* captures = Captures();
  if (captures == nullptr) return;
  const std::pair<bool, bool> dirty = captures->GetAreMenusDirty();
  if (Hand() ? dirty.first : dirty.second) Refresh();
}

void CameraToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  for (const Setting& s : k_settings) {
    if (action.action != s.event) continue;
    // Stores, saves and tells the change callback.
    ConfigManager::SetBoolVariable(s.variable, action.checked);
    break;
  }
  // The other hand's panel shows whatever changed at its next update.
  if (CaptureManager* captures = Captures()) {
    std::pair<bool, bool> dirty = captures->GetAreMenusDirty();
    (Hand() ? dirty.second : dirty.first) = true;
    captures->SetAreMenusDirty(dirty);
  }
}
