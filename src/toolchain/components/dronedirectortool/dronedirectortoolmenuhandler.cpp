/*
 * Builds and runs the drone director's panel from the state of the Core's camera and teleprompter
 * and from the settings. BuildMenu loads the panel and fills its controls, OnMenuEvent turns a
 * widget's action into a change of camera, teleprompter or setting, and Update brings the widgets
 * in line with state changed elsewhere. The script list is not rebuilt inside an event: the
 * handler marks it dirty and Update refills it. Controls are looked up by name at each use, so no
 * pointer to a single control is kept between calls.
 */
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "menustates/menuelements.h"
#include "misc/stringformat.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vrwidgets/teleprompter.h"

using VF::GUI::Element;

namespace {

// The label styles of the text engine's table: the values beside the
// sliders, and the script buttons' names.
constexpr int k_valueStyle = 4;
constexpr int k_buttonStyle = 1;

// dynamic_cast of a null pointer gives null, so a missing widget and one of another type are both
// passed over here.
void ShowSlider(Element* element, float value) {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(element)) slider->SetValue(value);
}

// Takes a fraction: 0.25 becomes 25 and prints as "25%", the doubled sign giving one.
std::string Percent(float value) { return FormatString("%.0f%%", value * 100.0f); }
std::string Hundredths(float value) { return FormatString("%.2f", value); }

}  // namespace

// Runs from largest to smallest, so a higher stored index means smaller text; the font actions
// count on this direction.
const char* const DroneDirectorToolMenuHandler::k_fontNames[k_fontCount] = {"Large", "Medium", "Regular",
                                                                              "Small", "Smaller", "Smallest"};

// Takes over the script the teleprompter already has, so the first list marks it. Without a
// teleprompter the name stays empty until RebuildScriptList finds a script to pick.
DroneDirectorToolMenuHandler::DroneDirectorToolMenuHandler(Tool* owner) : ToolMenuHandler(owner) {
  if (const Teleprompter* teleprompter = Prompter()) selectedScript = teleprompter->GetCurrentScriptName();
}

DroneDirectorToolMenuHandler::~DroneDirectorToolMenuHandler() = default;

// Null without a tool or its Core as well as when the Core gives none, so callers test the one
// result.
DroneCamera* DroneDirectorToolMenuHandler::Drone() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetDroneCamera() : nullptr;
}

Teleprompter* DroneDirectorToolMenuHandler::Prompter() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetTeleprompter() : nullptr;
}

bool DroneDirectorToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// Searches the panel last given to m_panel.Watch, so BuildMenu has to set the watch before its
// first lookup.
Element* DroneDirectorToolMenuHandler::Find(const char* name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

int DroneDirectorToolMenuHandler::FontIndex() {
  // A stored size outside the six would name no style.
  return std::clamp(ConfigManager::GetIntVariable("teleprompterFontSize"), 0, k_fontCount - 1);
}

// Any mode other than k_focusUser reads as "Data", in step with the swap in OnMenuEvent.
void DroneDirectorToolMenuHandler::ShowFocus(int mode) {
  MenuElements::SetLabelText(Find("label_focus_name"), mode != DroneCamera::k_focusUser ? "Data" : "User");
}

void DroneDirectorToolMenuHandler::ShowFontName() {
  MenuElements::SetLabelText(Find("label_font_name"), k_fontNames[FontIndex()]);
}

std::unique_ptr<Element> DroneDirectorToolMenuHandler::BuildMenu() {
  // Loaded with the first panel: a catalogue read without the resource
  // archive makes handlers that never build one.
  if (!m_scriptButtonTemplate) m_scriptButtonTemplate = GUILoader::GetInstance().LoadDOC(k_buttonFile);
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  if (!root) return root;
  const DroneCamera* drone = Drone();
  Teleprompter* teleprompter = Prompter();
  // Without a camera the label falls back to the user focus.
  ShowFocus(drone != nullptr ? drone->GetFocusMode() : DroneCamera::k_focusUser);
  const float speed = ConfigManager::GetFloatVariable("scrollSpeed");
  MenuElements::SetLabelTextAndStyle(Find("scrollSpeedValue"), Percent(speed), k_valueStyle);
  ShowSlider(Find("scrollSpeedSlider"), speed);
  const float mirror = ConfigManager::GetFloatVariable("mirrorSize");
  MenuElements::SetLabelTextAndStyle(Find("mirrorSizeValue"), Hundredths(mirror), k_valueStyle);
  ShowSlider(Find("mirrorSizeSlider"), mirror);
  MenuElements::SetChecked(Find("check_enable_teleprompter"), teleprompter != nullptr && teleprompter->IsVisible());
  ShowFontName();
  const bool single = ConfigManager::GetBoolVariable("SingleScript");
  MenuElements::SetChecked(Find("toggle_single_script"), single);
  // The stored setting wins over the teleprompter's own mode when the panel is built; the call is
  // made only where the two differ.
  if (teleprompter != nullptr && teleprompter->IsSingleScript() != single) teleprompter->SetSingleScript(single);
  MenuElements::SetChecked(Find("toggle_drone_camera"), drone != nullptr && drone->GetIsDroneEnabled());
  // The list is still unfilled at this point; the next Update sees the flag and fills it.
  scriptsDirty = true;
  return root;
}

void DroneDirectorToolMenuHandler::RebuildScriptList() {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find(k_scriptList));
  if (list == nullptr) return;
  // The subscription is dropped before the old buttons are deleted and taken up again at the end,
  // when the new ones are in place.
  list->Unsubscribe();
  list->DeleteChildren();
  const Teleprompter* teleprompter = Prompter();
  const std::vector<std::string> names =
      teleprompter != nullptr ? teleprompter->GetScriptNames() : std::vector<std::string>{};
  MenuElements::SetVisible(Find("default_text"), names.empty());
  // With nothing selected yet, the last script of the library gets the mark. This changes the
  // panel's selection only.
  if (selectedScript.empty() && !names.empty()) selectedScript = names.back();
  float y = 0.0f;
  if (m_scriptButtonTemplate) {
    for (const std::string& name : names) {
      std::unique_ptr<Element> item = m_scriptButtonTemplate->Clone();
      item->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, y);
      // The clickable element may be the template's root or a child of it; both layouts work.
      Element* button = item->GetName() == "Button" ? item.get() : item->FindChild("Button");
      if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button)) {
        // OnMenuEvent gets these two back when the button is used, and the argument tells it which
        // script was meant.
        pointer->m_action = "selected_script";
        pointer->m_argument = name;
      }
      MenuElements::SetLabelTextAndStyle(item->FindChild("ButtonLabel"), name, k_buttonStyle);
      if (name == selectedScript && button != nullptr) MenuElements::SetColourVariable(button, "Background");
      list->AddChild(std::move(item));
      y += k_buttonSpacing;
    }
  }
  // After the loop y stands one spacing past the last button's top: three scripts give 3 * 85 =
  // 255 and a scroll length of 225.
  list->SetScrollLength(y - 30.0f);
  list->SetSnapStep(k_snapStep);
  if (VF::EventManager* events = tool != nullptr && tool->core != nullptr ? tool->core->GetEventManager() : nullptr)
    list->Subscribe(events, IsRightHand() ? 8u : 16u);
}

void DroneDirectorToolMenuHandler::Update(float) {
  if (m_panel.Get() == nullptr) return;
  DroneCamera* drone = Drone();
  if (drone != nullptr) {
    // The pair has the right hand's flag first and the left hand's second. It is a local copy, so
    // clearing `mine` counts only once SetAreMenusDirty writes it back, with the other hand's flag
    // as it was read.
    std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
    bool& mine = IsRightHand() ? dirty.first : dirty.second;
    if (mine) {
      ShowFocus(drone->GetFocusMode());
      mine = false;
      scriptsDirty = true;
    }
    drone->SetAreMenusDirty(dirty.first, dirty.second);
  }
  // Several changes since the last call cost one rebuild.
  if (scriptsDirty) {
    RebuildScriptList();
    scriptsDirty = false;
  }
  const Teleprompter* teleprompter = Prompter();
  // Both boxes are read again at each call, because the camera and the teleprompter can also be
  // switched outside this panel.
  MenuElements::SetChecked(Find("check_enable_teleprompter"), teleprompter != nullptr && teleprompter->IsVisible());
  MenuElements::SetChecked(Find("toggle_drone_camera"), drone != nullptr && drone->GetIsDroneEnabled());
}

// Clamps before storing: "bigger" at index 0 asks for -1 and stays at 0. The setting has to be
// written first, since ShowFontName reads it back through FontIndex.
void DroneDirectorToolMenuHandler::SetFontIndex(int index) {
  ConfigManager::SetIntVariable("teleprompterFontSize", std::clamp(index, 0, k_fontCount - 1));
  ShowFontName();
  if (Teleprompter* teleprompter = Prompter()) teleprompter->Refresh();
}

// Settings are stored even when there is no teleprompter to tell; an action with an unknown name
// changes nothing.
void DroneDirectorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  DroneCamera* drone = Drone();
  Teleprompter* teleprompter = Prompter();
  if (name == "swap_focus_mode") {
    if (drone == nullptr) return;
    const int mode = drone->GetFocusMode() == DroneCamera::k_focusUser ? DroneCamera::k_focusData
                                                                        : DroneCamera::k_focusUser;
    drone->SetFocusMode(mode);
    ShowFocus(mode);
    // The other hand's panel shows the new focus at its next update.
    const std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
    // On the right hand the first flag stays as read and the second is raised; on the left the
    // reverse. This panel's label is already up to date, so its own flag needs no raising.
    drone->SetAreMenusDirty(IsRightHand() ? dirty.first : true, IsRightHand() ? true : dirty.second);
  } else if (name == "selected_script") {
    if (teleprompter != nullptr) teleprompter->SetScript(action.argument);
    selectedScript = action.argument;
    // Rebuilding deletes the list's buttons, and the one that sent this action is among them, so
    // the work waits for Update.
    scriptsDirty = true;
  } else if (name == "scrollSpeed") {
    MenuElements::SetLabelTextAndStyle(Find("scrollSpeedValue"), Percent(action.value), k_valueStyle);
    ShowSlider(Find("scrollSpeedSlider"), action.value);
    ConfigManager::SetFloatVariable("scrollSpeed", action.value);
    if (teleprompter != nullptr) teleprompter->SetScrollSpeed(action.value);
  } else if (name == "toggleTeleprompter") {
    MenuElements::SetChecked(Find("check_enable_teleprompter"), action.checked);
    if (teleprompter != nullptr) teleprompter->SetVisible(action.checked);
  } else if (name == "font_bigger") {
    // One index down is one size up, as the names begin with "Large".
    SetFontIndex(FontIndex() - 1);
  } else if (name == "font_smaller") {
    SetFontIndex(FontIndex() + 1);
  } else if (name == "singleScript") {
    if (teleprompter != nullptr && teleprompter->IsSingleScript() != action.checked)
      teleprompter->SetSingleScript(action.checked);
    ConfigManager::SetBoolVariable("SingleScript", action.checked);
  } else if (name == "droneToggle") {
    // Flips the camera's own state instead of taking action.checked; the checkbox follows in
    // Update.
    if (drone != nullptr) drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
  } else if (name == "mirrorsize") {
    MenuElements::SetLabelTextAndStyle(Find("mirrorSizeValue"), Hundredths(action.value), k_valueStyle);
    ShowSlider(Find("mirrorSizeSlider"), action.value);
    ConfigManager::SetFloatVariable("mirrorSize", action.value);
  }
}
