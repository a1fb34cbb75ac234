/*
 * Builds the tool's panel and turns its events into changes of the configuration, the tool's logic
 * and its scene. BuildMenu fills the controls from the current state and leaves the panel watched,
 * so later refreshes reach it only while it exists. The switches in k_boxes are configuration
 * variables shared by both hands: Store writes one and raises the other hand's flag in the main
 * project's tracking manager, and that hand's Update then re-reads its boxes and lowers the flag.
 * Recolouring, frame skip and colour go to this hand's own logic and scene instead.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "menustates/menuelements.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;

// The panel's check boxes and the variables they show.
struct Box {
  const char* element;
  const char* variable;
};
// RefreshCheckBoxes walks this table, so a new row is ticked both on building and on refreshing.
// The variable must be the one OnMenuEvent stores for that box, or the box would show another
// switch's state.
constexpr Box k_boxes[] = {{"show_series_numbers_checkbox", "showOnionSeriesNumbers"},
                           {"advance_frame_checkbox", "advanceFrameOnRelease"},
                           {"erase_mode_checkbox", "eraseEntireOnionSeries"},
                           {"onion_trails_checkbox", "showOnionTrails"}};

OnionTrackingManager* MainTracks(const Tool* tool) {
  VoxelProject* project =
      tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
  return project != nullptr ? project->GetOnionTrackingManager() : nullptr;
}

// The slider's value as a skip: truncated, and a value that is no number
// or out of range held where the scene holds it.
int SkipOf(float value) {
  // 2.9 gives 2, while 0.5, a NaN and either infinity give 1.
  if (!std::isfinite(value) || value < 1.0f) return 1;
  // The int maximum rounds up to 2147483648 as a float, so >= catches each value whose cast to int
  // would be undefined.
  if (value >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

}  // namespace

OnionTrackerToolLogic* OnionTrackerToolMenuHandler::Logic() const { return GetComponent<OnionTrackerToolLogic>(); }

// Asks for the component by its base type and narrows it; the result is null when the cast fails,
// so callers test it.
OnionTrackerToolScene* OnionTrackerToolMenuHandler::Scene() const {
  return dynamic_cast<OnionTrackerToolScene*>(GetComponent<DefaultToolScene>());
}

void OnionTrackerToolMenuHandler::ShowFrameSkip(int skip) {
  MenuElements::SetLabelTextAndStyle(VF::GUI::FindChild(m_panel.Get(), "frame_skip_value"), FormatString(" %d ", skip),
                                     TextEngine::GetInstance().GetFontStyle("Large"));
}

std::unique_ptr<Element> OnionTrackerToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Watched before the null test, so a failed load also drops the previous panel. ShowFrameSkip
  // and RefreshCheckBoxes below reach the new panel through m_panel and need this done first.
  m_panel.Watch(root.get());
  if (!root) return root;
  const OnionTrackerToolLogic* logic = Logic();
  const OnionTrackerToolScene* scene = Scene();
  MenuElements::SetChecked(VF::GUI::FindChild(root.get(), "color_series_checkbox"),
                           logic != nullptr && logic->GetColorSeriesMode());
  const int skip = scene != nullptr ? scene->GetFrameSkip() : 1;
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(root.get(), "frame_skip_slider")))
    slider->SetValue(static_cast<float>(skip));
  ShowFrameSkip(skip);
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColorValues();
  // Both lists are brought to exactly k_colours entries, whatever the palette returns: missing
  // names become empty, missing colours white, and extra ones are cut off.
  names.resize(k_colours);
  colours.resize(k_colours, glm::vec4(1.0f));
  const int selected = scene != nullptr ? scene->GetColorIndex() : 0;
  if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(root.get(), k_colourGroup))) {
    // The index is 7 when the panel is built during erasing. Option 0 then stands in as a valid
    // index for the call and is deselected right after.
    const bool colour = selected >= 0 && selected < k_colours;
    radio->SetOptionsWithColours({4, 2}, colour ? selected : 0, names, colours);
    // The eraser is no colour of the panel.
    if (!colour) radio->ClearSelection();
  }
  RefreshCheckBoxes();
  return root;
}

void OnionTrackerToolMenuHandler::RefreshCheckBoxes() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  for (const Box& box : k_boxes)
    MenuElements::SetChecked(VF::GUI::FindChild(panel, box.element), ConfigManager::GetBoolVariable(box.variable));
}

// The pair of flags holds the right hand first, as Update reads it: a change from the right hand
// writes {false, true}, which marks the left panel only.
void OnionTrackerToolMenuHandler::Store(const char* variable, bool value) {
  // Stored, saved and told to the configuration's listener.
  ConfigManager::SetBoolVariable(variable, value);
  // The other hand's panel re-reads its boxes.
  if (OnionTrackingManager* tracks = MainTracks(tool)) tracks->SetAreMenusDirty({!tool->rightHand, tool->rightHand});
}

void OnionTrackerToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  if (name == "onion_series_numbers") {
    Store("showOnionSeriesNumbers", action.checked);
  } else if (name == "onion_trails") {
    Store("showOnionTrails", action.checked);
  } else if (name == "advance_frame") {
    Store("advanceFrameOnRelease", action.checked);
  } else if (name == "erase_mode") {
    Store("eraseEntireOnionSeries", action.checked);
  } else if (name == "onion_color_series") {
    if (OnionTrackerToolLogic* logic = Logic()) logic->SetColorSeriesMode(action.checked);
  } else if (name == "onion_frame_skip") {
    // The scene and the label get the same converted value, so a slider at 3.7 shows 3 and steps
    // by 3.
    const int skip = SkipOf(action.value);
    if (OnionTrackerToolScene* scene = Scene()) scene->SetFrameSkip(skip);
    ShowFrameSkip(skip);
  } else if (name == "select_onion_color") {
    int index = 0;
    // The options send 0 to 6; the eraser comes from the Grip only.
    if (!ParseWholeDecimal(action.argument, index) || index < 0 || index >= k_colours) {
      Print(1, "Onion tracker panel: event \"%s\" with argument \"%s\" names no series colour; the colour stays",
            name.c_str(), action.argument.c_str());
      return;
    }
    if (OnionTrackerToolScene* scene = Scene()) scene->SetColorIndex(index);
  }
}

void OnionTrackerToolMenuHandler::Update(float) {
  OnionTrackingManager* tracks = MainTracks(tool);
  if (tracks == nullptr) return;
  // This is a local copy, so lowering the flag takes effect only with the write at the end.
  // Writing the whole pair back keeps the other hand's flag as it was read.
  std::pair<bool, bool> dirty = tracks->GetAreMenusDirty();
  bool& mine = tool->rightHand ? dirty.first : dirty.second;
  if (!mine) return;
  RefreshCheckBoxes();
  mine = false;
  tracks->SetAreMenusDirty(dirty);
}
