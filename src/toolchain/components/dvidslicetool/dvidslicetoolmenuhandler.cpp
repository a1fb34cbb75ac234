/*
 * Shows the slice size and cut plane distance of the controller's hand and writes slider moves
 * back to the settings. BuildMenu fills sliders and labels from the stored values; OnMenuEvent
 * stores a new value and refreshes its label. The tool's logic reads the same per-hand settings
 * when it makes a slice, and the grabber's size limit is applied there, not here.
 */
#include "toolchain/components/dvidslicetool/dvidslicetoolmenuhandler.h"

#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "menustates/menuelements.h"
#include "misc/stringformat.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

using VF::GUI::Element;

namespace {

constexpr int k_valueStyle = 4;

std::string Spaced(int value) { return FormatString(" %d ", value); }

// A slider's value as the whole number the settings keep; values that are
// no number or beyond int are held to the ends.
int Whole(float value) {
  // Infinities end up as 0 here too, before the bounds are looked at.
  if (!std::isfinite(value)) return 0;
  // The largest float below 2^31: floats are 128 apart there, and 2147483647 would round up to
  // 2147483648, which int cannot hold.
  if (value >= 2147483520.0f) return 2147483520;
  if (value <= -2147483520.0f) return -2147483520;
  return static_cast<int>(value);
}

}  // namespace

DVIDSliceToolMenuHandler::~DVIDSliceToolMenuHandler() = default;

bool DVIDSliceToolMenuHandler::IsLeftHand() const {
  return tool != nullptr && tool->controller && !tool->controller->IsRightHand();
}

std::unique_ptr<Element> DVIDSliceToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  // Without a controller the hand is unknown, so the panel is returned with its values unfilled.
  if (!root || tool == nullptr || !tool->controller) return root;
  const int size = ConfigManager::GetIntVariable(IsLeftHand() ? "sliceSizeL" : "sliceSizeR");
  const int distance = ConfigManager::GetIntVariable(IsLeftHand() ? "sliceDistL" : "sliceDistR");
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(root.get(), "slice_size_slider")))
    slider->SetValue(static_cast<float>(size));
  MenuElements::SetLabelText(VF::GUI::FindChild(root.get(), "slice_size_value"), Spaced(size));
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(root.get(), "slice_cutplane_dist")))
    slider->SetValue(static_cast<float>(distance));
  MenuElements::SetLabelText(VF::GUI::FindChild(root.get(), "slice_dist_value"), Spaced(distance));
  return root;
}

void DVIDSliceToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const char* variable = nullptr;
  const char* label = nullptr;
  if (action.action == "slice_size") {
    variable = IsLeftHand() ? "sliceSizeL" : "sliceSizeR";
    label = "slice_size_value";
  } else if (action.action == "slice_dist") {
    variable = IsLeftHand() ? "sliceDistL" : "sliceDistR";
    label = "slice_dist_value";
  } else {
    // Leaving here means that both names are set for the code below.
    return;
  }
  // The setting and the label share the cut value: a slider at 63.9 stores and shows 63.
  const int value = Whole(action.value);
  ConfigManager::SetIntVariable(variable, value);
  MenuElements::SetLabelTextAndStyle(VF::GUI::FindChild(m_panel.Get(), label), Spaced(value), k_valueStyle);
}
