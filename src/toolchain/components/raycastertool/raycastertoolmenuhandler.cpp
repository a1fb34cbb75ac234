/*
 * Fills the tool's panel from the ray caster and turns the panel's actions into settings.
 * BuildMenu loads the panel and runs the Refresh methods, which look elements up by name and
 * return quietly when the panel, the caster or an element they need is missing. OnMenuEvent writes
 * a shared setting to the caster and marks the other hand's flag, which that hand's Update picks
 * up and clears. The lock mode and the box side go to this tool's RayCasterToolLogic instead and
 * raise no flag.
 */
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguislider.h"

using VF::GUI::Element;

namespace {

constexpr int k_boxScaleFontStyle = 4;
constexpr const char* k_autoCastVariable = "rayCastOnLaunch";

std::string UnitOf(const VoxelProject& project) {
  const std::string unit = project.GetProjectUnit();
  return unit.empty() ? "units" : unit;
}

float LargestStackSide(VoxelProject& project) {
  const glm::vec3 stack = project.GetStackSize();
  return std::max({stack.x, stack.y, stack.z});
}

}  // namespace

RayCasterToolMenuHandler::RayCasterToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<RayCasterToolMenuHandler*>(this)) {}

// Anyone still sharing the pointer then finds null instead of a destroyed handler.
RayCasterToolMenuHandler::~RayCasterToolMenuHandler() { *m_self = nullptr; }

VoxelProject* RayCasterToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

RayCaster* RayCasterToolMenuHandler::Caster() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetRayCaster() : nullptr;
}

RayCasterToolLogic* RayCasterToolMenuHandler::Logic() const { return GetComponent<RayCasterToolLogic>(); }

bool RayCasterToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// Slot 0 belongs to the right hand and slot 1 to the left, as in Update: the right hand writes {0,
// 1}, the left {1, 0}. The pair is written whole, so this hand's own flag becomes 0.
void RayCasterToolMenuHandler::DirtyOtherMenu(RayCaster& caster) const {
  const bool right = IsRightHand();
  caster.SetMenuDirtyFlags({static_cast<std::uint8_t>(right ? 0 : 1), static_cast<std::uint8_t>(right ? 1 : 0)});
}

// The side is half the face's edge, as a fraction of the largest stack side. With side 0.015 and a
// largest side of 200 the edge is 2 * 0.015 * 200 = 6, and the text starts with 36.00. The leading
// 4.0 makes the product a double.
std::string RayCasterToolMenuHandler::BoxScaleText(float side, float largestStack, const std::string& unit) {
  return FormatString("%.2f %s2", 4.0 * side * side * largestStack * largestStack, unit.c_str());
}

std::unique_ptr<Element> RayCasterToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Watching comes before the Refresh calls because they take the panel from m_panel. The caller
  // owns the returned tree; a null one is returned without being filled.
  m_panel.Watch(root.get());
  if (!root) return root;
  RefreshThresholds();
  RefreshTexts();
  RefreshHistogram();
  RefreshLockRadio();
  RefreshMapRadio();
  RefreshCheckBoxes();
  RefreshBoxScale();
  RefreshAutoCast();
  return root;
}

void RayCasterToolMenuHandler::RefreshThresholds() {
  RayCaster* caster = Caster();
  Element* panel = m_panel.Get();
  if (caster == nullptr || panel == nullptr) return;
  // dynamic_cast of a null element gives null, so one test covers both a missing slider and an
  // element of another type.
  auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(VF::GUI::FindChild(panel, "RayThresholdsSlider"));
  if (slider == nullptr) return;
  const std::pair<float, float> thresholds = caster->GetDistanceThresholds();
  slider->SetLowerValue(thresholds.first);
  slider->SetUpperValue(thresholds.second);
}

void RayCasterToolMenuHandler::RefreshTexts() {
  VoxelProject* project = CurrentProject();
  RayCaster* caster = Caster();
  Element* panel = m_panel.Get();
  // Caster() gives a caster only when there is a project, so this test also covers the use of
  // *project below.
  if (caster == nullptr || panel == nullptr) return;
  const std::pair<float, float> thresholds = caster->GetDistanceThresholds();
  const glm::vec3 extents = caster->GetBoxExtents();
  // The thresholds act as fractions of the box's y extent. With 0.25 and 0.75 and extents (4, 20,
  // 4), the thickness is 0.5 * 20 = 10 and the volume 4 * 4 * 10 = 160. The arithmetic is done in
  // double.
  const double thickness = (static_cast<double>(thresholds.second) - thresholds.first) * extents.y;
  const double volume = static_cast<double>(extents.x) * extents.z * thickness;
  const std::string unit = UnitOf(*project);
  MenuElements::SetLabelText(VF::GUI::FindChild(panel, "ThicknessText"),
                             FormatString("Thickness: %.2f %s", thickness, unit.c_str()));
  MenuElements::SetLabelText(VF::GUI::FindChild(panel, "VolumeText"),
                             FormatString("Volume: %.2f cubic %s", volume, unit.c_str()));
}

void RayCasterToolMenuHandler::RefreshHistogram() {
  RayCaster* caster = Caster();
  Element* panel = m_panel.Get();
  if (caster == nullptr || panel == nullptr) return;
  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(VF::GUI::FindChild(panel, "IntensityVsDisHistogram"));
  if (histogram == nullptr) return;
  histogram->SetBins(caster->GetHistogram());
  const std::pair<float, float> thresholds = caster->GetDistanceThresholds();
  // The histogram gets the pair in ascending order whichever way round the caster holds it.
  histogram->SetXThresholds(std::min(thresholds.first, thresholds.second),
                            std::max(thresholds.first, thresholds.second));
}

void RayCasterToolMenuHandler::RefreshLockRadio() {
  Element* panel = m_panel.Get();
  RayCasterToolLogic* logic = Logic();
  if (panel == nullptr) return;
  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel, "ray_lock_radio_button"));
  if (radio == nullptr) return;
  // The option index is the lock mode, so the labels have to stay in the order of LockMode.
  // Without the logic component Unlocked is shown.
  radio->SetOptions({2, 2}, logic != nullptr ? logic->GetLockMode() : 0, {"Unlocked", "Axial", "Sagittal", "Coronal"},
                    GUILoader::GetInstance().GetColorVariable("AccentSolid"));
}

void RayCasterToolMenuHandler::RefreshMapRadio() {
  RayCaster* caster = Caster();
  Element* panel = m_panel.Get();
  if (caster == nullptr || panel == nullptr) return;
  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel, "ray_map_radio_button"));
  if (radio == nullptr) return;
  const int mode = caster->GetRayColorMapMode();
  // A mode outside 0 to 3, say 7, is shown as the last option, Off, so the index stays within the
  // four labels.
  radio->SetOptions({1, k_mapModes}, mode >= 0 && mode < k_mapModes ? mode : k_mapModes - 1,
                    {"Map 1", "Map 2", "Map 3", "Off"}, glm::vec4(-1.0f));
}

void RayCasterToolMenuHandler::RefreshCheckBoxes() {
  RayCaster* caster = Caster();
  Element* panel = m_panel.Get();
  if (caster == nullptr || panel == nullptr) return;
  MenuElements::SetChecked(VF::GUI::FindChild(panel, "show_ray_checkbox"), caster->GetShowRays());
  MenuElements::SetChecked(VF::GUI::FindChild(panel, "skip_preview_checkbox"), caster->GetSkipPreview());
}

// Takes the side as an argument, so that OnMenuEvent can show the slider's value and
// RefreshBoxScale the one the tool holds.
void RayCasterToolMenuHandler::ShowBoxScale(float side) {
  VoxelProject* project = CurrentProject();
  Element* panel = m_panel.Get();
  if (project == nullptr || panel == nullptr) return;
  MenuElements::SetLabelTextAndStyle(VF::GUI::FindChild(panel, "boxScaleValue"),
                                     BoxScaleText(side, LargestStackSide(*project), UnitOf(*project)),
                                     k_boxScaleFontStyle);
}

void RayCasterToolMenuHandler::RefreshBoxScale() {
  RayCasterToolLogic* logic = Logic();
  Element* panel = m_panel.Get();
  if (CurrentProject() == nullptr || logic == nullptr || panel == nullptr) return;
  ShowBoxScale(logic->GetBoxWidth());
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel, "boxScaleSlider")))
    slider->SetValue(logic->GetBoxWidth());
}

void RayCasterToolMenuHandler::RefreshAutoCast() {
  if (Element* panel = m_panel.Get())
    MenuElements::SetChecked(VF::GUI::FindChild(panel, "auto_ray_cast_checkbox"),
                             ConfigManager::GetBoolVariable(k_autoCastVariable));
}

void RayCasterToolMenuHandler::Update(float) {
  if (RayCaster* caster = Caster()) {
    std::array<std::uint8_t, 2> flags = caster->GetMenuDirtyFlags();
    // A reference into the local copy: clearing it and writing the pair back leaves the other
    // hand's flag as it was read. Without the write-back the panel would be refreshed again on the
    // next frame.
    std::uint8_t& mine = flags[IsRightHand() ? 0 : 1];
    if (mine != 0) {
      mine = 0;
      caster->SetMenuDirtyFlags(flags);
      RefreshHistogram();
      RefreshThresholds();
      RefreshTexts();
      RefreshCheckBoxes();
    }
  }
  // Runs on every frame, with or without a caster, because this setting lives in the configuration
  // and has no flag to announce a change.
  RefreshAutoCast();
}

void RayCasterToolMenuHandler::AskToDeleteSites() {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  const std::weak_ptr<RayCasterToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      "This will permanently delete the saved sites.", "Delete saved sites?", "Cancel", "Delete", "", [] {},
      [self] {
        const std::shared_ptr<RayCasterToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        // The caster of the project current now, not the one of the question.
        if (RayCaster* caster = (*handler)->Caster()) {
          caster->DeleteSavedSites();
          caster->ClearLabels();
        }
      },
      {});
}

void RayCasterToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  // Handled before the caster test, so the setting can be changed with no current project.
  if (name == "cast_ray_on_launching") {
    // Sets, saves the configuration and tells whoever follows it.
    ConfigManager::SetBoolVariable(k_autoCastVariable, action.checked);
    return;
  }
  RayCaster* caster = Caster();
  if (caster == nullptr) return;
  if (name == "select_ray_lock_mode") {
    int mode = 0;
    // Only the text is checked here; SetLockMode checks the range and keeps the mode on a number
    // outside it.
    if (!ParseWholeDecimal(action.argument, mode)) {
      Print(1, "Ray caster tool: \"%s\" with \"%s\" is not a lock mode number; the mode stays", name.c_str(),
            action.argument.c_str());
      return;
    }
    if (RayCasterToolLogic* logic = Logic()) logic->SetLockMode(mode);
  } else if (name == "ray_distance_thresholds") {
    // Ends that have crossed are put in order first: 0.8 and 0.3 go to the caster as 0.3 and 0.8.
    // A comparison with NaN is false, so such a pair is passed on as it came.
    float low = action.value;
    float high = action.value2;
    if (low > high) std::swap(low, high);
    caster->SetDistanceThresholds(low, high);
    // A NaN end came back as its end of the range: the pair is ordered again.
    const std::pair<float, float> set = caster->GetDistanceThresholds();
    if (set.first > set.second) caster->SetDistanceThresholds(set.second, set.first);
    RefreshHistogram();
    DirtyOtherMenu(*caster);
    RefreshTexts();
  } else if (name == "select_ray_map_mode") {
    int mode = 0;
    // The range is checked here because the mode goes straight to the caster.
    if (!ParseWholeDecimal(action.argument, mode) || mode < 0 || mode >= k_mapModes) {
      Print(1, "Ray caster tool: \"%s\" with \"%s\" is not a ray colouring of 0 to %d; the colouring stays",
            name.c_str(), action.argument.c_str(), k_mapModes - 1);
      return;
    }
    caster->SetRayColorMapMode(mode);
    DirtyOtherMenu(*caster);
  } else if (name == "export") {
    caster->SetExportRequested(true);
  } else if (name == "deleteSavedSites") {
    AskToDeleteSites();
  } else if (name == "show_rays") {
    caster->SetShowRays(action.checked);
    DirtyOtherMenu(*caster);
  } else if (name == "skip_preview") {
    caster->SetSkipPreview(action.checked);
    DirtyOtherMenu(*caster);
  } else if (name == "boxScale") {
    const float side = action.value;
    // Negated as a whole, so that NaN, infinity, zero and negative sides all end here.
    if (!(std::isfinite(side) && side > 0.0f)) {
      Print(1, "Ray caster tool: a box side of %g is not a positive size; the box stays", side);
      return;
    }
    ShowBoxScale(side);
    if (RayCasterToolLogic* logic = Logic()) logic->SetBoxSide(side);
  }
}
