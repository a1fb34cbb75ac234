/*
 * Fills the counting tool's three-tab panel and turns its menu events into changes of the
 * configuration, the counting points, the proofreader and the region of interest. BuildMenu loads
 * the panel, OnMenuEvent then answers its controls and Update refreshes it. The panels of the two
 * hands meet through the configuration and the project's managers: a change on one hand raises the
 * other's dirty flag in the counting-point manager, and that hand's Update rebuilds its tab and
 * clears the flag. On a change of tab ResetTabs must run before BuildTabContent, which shows the
 * current tab but does not hide the others.
 */
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiseekbar.h"

namespace {

using VF::GUI::Element;

// The value of CountingPointManager::GetState() taken here as a running proofreading session. It
// decides which session buttons are active and holds the sampling step fixed.
constexpr int k_proofreading = 1;
const char* const k_tabLabels[3] = {"ManualLabel", "AutomatedLabel", "ProofreadLabel"};
const char* const k_tabTitles[3] = {"Manual", "Automated", "Proofread"};
const glm::vec4 k_defaultOptionColour(-1.0f);

// What every change of the configuration ends with: the file written and
// whoever follows the variables told.
void SaveConfigChange() {
  ConfigManager::SaveConfig();
  // The callback may be unset, hence the test. It runs after the file is written, so a listener
  // that reads the file finds the new values.
  if (ConfigManager::m_variableChangedCallback) ConfigManager::m_variableChangedCallback();
}

void SetConfigVariableAndSave(const char* name, bool value) {
  ConfigManager::SetBoolVariable(name, value);
  SaveConfigChange();
}

// Layout code 4: the text centred on the label's height.
void SetAlignedText(Element* element, const std::string& text) {
  if (VF::GUI::Label* label = MenuElements::AsLabel(element)) {
    label->m_alignment = VF::GUI::Label::k_vcenter;
    label->SetText(text, true);
  }
}

// A dynamic_cast of null gives null, so the result of Find can go straight in: a missing element
// and one of another type both come out as null, and callers need one test.
VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }
VF::GUI::SeekBar* AsSeekBar(Element* element) { return dynamic_cast<VF::GUI::SeekBar*>(element); }

void SetActiveButton(Element* element, bool active) {
  if (element == nullptr) return;
  element->SetActive(active);
  MenuElements::SetColourVariable(element, active ? "Accent" : "InactiveLightGray");
}

}  // namespace

// Looks the name up at each call instead of keeping element pointers in the handler, so no method
// depends on an element found before the panel was rebuilt.
Element* CountingToolMenuHandler::Find(const std::string& name) const {
  return VF::GUI::FindChild(m_panel.Get(), name);
}

// Null when the handler has no tool, the tool no core, or the core no project. Points() and
// Proofreader() build on this, so their callers test a single pointer.
VoxelProject* CountingToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

CountingPointManager* CountingToolMenuHandler::Points() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetCountingPointManager() : nullptr;
}

CountProofreader* CountingToolMenuHandler::Proofreader() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetCountProofreader() : nullptr;
}

bool CountingToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// The pair's first flag belongs to the right hand's panel and its second to the left's, as Update
// reads them. Called on the right hand this writes {false, true}, on the left {true, false}. Both
// flags are replaced, not merged with what was set before.
void CountingToolMenuHandler::MarkOtherPanel() {
  if (CountingPointManager* points = Points()) points->SetAreMenusDirty({!IsRightHand(), IsRightHand()});
}

std::unique_ptr<Element> CountingToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Find searches from m_panel, so the watch has to be in place before the first lookup below. The
  // handler only observes the panel: ownership leaves with the returned root.
  m_panel.Watch(root.get());
  if (!root) return root;

  const auto* scene = dynamic_cast<const CountingToolScene*>(GetComponent<DefaultToolScene>());
  std::vector<std::string> names = GetColorNames();
  std::vector<glm::vec4> colours = GetColorValues();
  // Both lists are brought to exactly the palette's length, whatever the configuration supplies: a
  // short list is padded with empty names and white, a long one cut. The option's index can then
  // serve directly as the colour index.
  names.resize(CountingPointManager::k_pointColors);
  colours.resize(CountingPointManager::k_pointColors, glm::vec4(1.0f));
  int colour = scene != nullptr ? scene->GetColorIndex() : 0;
  // While the grip holds the eraser the panel shows the colour it returns to.
  if (colour >= CountingPointManager::k_pointColors) colour = scene->savedColorIndex % 8;
  // Catches what the line above lets through: a saved 7 is still 7 after % 8, and a negative value
  // keeps its sign, so -3 stays -3. Both end as colour 0. Without a scene the colour is 0 already,
  // so the scene is not dereferenced above.
  if (colour < 0 || colour >= CountingPointManager::k_pointColors) colour = 0;
  if (VF::GUI::RadioButton* radio = AsRadio(Find("count_color_radio_button")))
    radio->SetOptionsWithColours({4, 2}, colour, names, colours);

  VoxelProject* project = CurrentProject();
  // Must be at least 1, because std::clamp below needs an upper bound not under its lower one.
  // With two channels a stored channel 3 is shown as index 1; the configuration itself is not
  // changed here.
  const int channels = OfferedChannelCount(project);
  ShowChannelOptions(AsRadio(Find("auto_channel_radio_button")), channels,
                     std::clamp(ConfigManager::GetIntVariable("autoCountChn"), 0, channels - 1));
  if (VF::GUI::RadioButton* radio = AsRadio(Find("auto_res_radio_button"))) {
    // Option 0 is the low resolution, so the flag maps to the index in reverse: true selects 0,
    // false selects 1. SelectResolution relies on the same order.
    radio->SetOptions({1, 2}, ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0 : 1,
                      std::vector<std::string>(k_resolutionLabels, k_resolutionLabels + 2), k_defaultOptionColour);
  }
  // Only the range is set here. The value follows from BuildKernel, which runs when the automated
  // tab is the one being built.
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("auto_count_kernel_slider")))
    slider->SetRange(k_smallestKernel, k_largestKernel);
  MenuElements::SetChecked(Find("auto_count_vr_option"), ConfigManager::GetBoolVariable("autoCountVROff"));
  MenuElements::SetChecked(Find("show_last_result_option"), ConfigManager::GetBoolVariable("showLastCountResult"));
  MenuElements::SetChecked(Find("region_overlap_option"), ConfigManager::GetBoolVariable("showProofRegionOvelap"));

  // Puts the three tabs into the unselected state first. It also writes the plain titles, so the
  // bold title of the current tab and its content must come afterwards or they would be undone.
  ResetTabs();
  MenuElements::SetLabelText(Find(k_tabLabels[currentTab]), std::string("<b>") + k_tabTitles[currentTab] + "</b>");
  BuildTabContent();
  if (const CountingPointManager* points = Points()) {
    MenuElements::SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
    MenuElements::SetChecked(Find("show_outsideROI_checkbox"), points->GetShowOutsideROI());
    MenuElements::SetChecked(Find("show_outsideCutplanes_checkbox"), points->GetShowOutsideCutplanes());
  }
  return root;
}

// Leaves no tab selected and no content visible. Callers follow it with the bold title of the
// chosen tab and BuildTabContent.
void CountingToolMenuHandler::ResetTabs() {
  for (int tab = 0; tab < 3; ++tab) {
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "FaintBackground");
    MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), false);
    MenuElements::SetLabelText(Find(k_tabLabels[tab]), k_tabTitles[tab]);
  }
}

// Reads the current tab's controls afresh from the configuration and the managers and makes its
// content visible. Update calls it without ResetTabs, as the tab stays the same there and only the
// values may have changed on the other hand.
void CountingToolMenuHandler::BuildTabContent() {
  if (m_panel.Get() == nullptr) return;
  switch (currentTab) {
    case k_manualTab:
      MenuElements::SetColourVariable(Find("manualTab"), "Background");
      MenuElements::SetVisibleAndActive(Find("manualTabContent"), true);
      if (const CountingPointManager* points = Points()) {
        MenuElements::SetChecked(Find("show_outsideROI_checkbox"), points->GetShowOutsideROI());
        MenuElements::SetChecked(Find("show_outsideCutplanes_checkbox"), points->GetShowOutsideCutplanes());
        MenuElements::SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
      }
      break;
    case k_automatedTab: {
      VF::GUI::RadioButton* channel = AsRadio(Find("auto_channel_radio_button"));
      const int chosen = ConfigManager::GetIntVariable("autoCountChn");
      // The stored channel may lie outside the options this radio button offers, for instance
      // after a project with more channels. The present selection is then left as it is.
      if (channel != nullptr && chosen >= 0 && chosen < channel->GetOptionCount()) channel->Select(chosen);
      if (VF::GUI::RadioButton* resolution = AsRadio(Find("auto_res_radio_button")))
        resolution->Select(ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0 : 1);
      MenuElements::SetChecked(Find("auto_count_vr_option"), ConfigManager::GetBoolVariable("autoCountVROff"));
      MenuElements::SetChecked(Find("show_last_result_option"), ConfigManager::GetBoolVariable("showLastCountResult"));
      MenuElements::SetColourVariable(Find("automatedTab"), "Background");
      MenuElements::SetVisibleAndActive(Find("automatedTabContent"), true);
      BuildKernel();
      break;
    }
    // Reached for the proofreading tab, and for any index that is neither of the two above.
    default:
      MenuElements::SetChecked(Find("region_overlap_option"), ConfigManager::GetBoolVariable("showProofRegionOvelap"));
      MenuElements::SetChecked(Find("all_proof_points_option"), ConfigManager::GetBoolVariable("showAllProofPoints"));
      MenuElements::SetColourVariable(Find("proofreadTab"), "Background");
      MenuElements::SetVisibleAndActive(Find("proofreadTabContent"), true);
      BuildProofreadStride();
      MenuElements::SetChecked(Find("show_proof_results_option"), false);
      UpdateProofreadButtons();
      break;
  }
}

namespace {

// The length of a voxel's (x, y) in project units: the unit of the kernel
// slider. A voxel size without length would make every kernel 0, so it
// counts as 1, as without a project.
float VoxelDiagonal(VoxelProject* project, bool& warned) {
  // Only x and y count: a voxel of (3, 4, 10) has a diagonal of 5. The caller owns the warned
  // flag, so the message is printed once for as long as that flag lives, not at each move of the
  // slider.
  if (project == nullptr) return 1.0f;
  const glm::vec3 size = project->GetProjectFile().GetVoxelSize();
  const float diagonal = glm::length(glm::vec2(size.x, size.y));
  if (std::isfinite(diagonal) && diagonal > 0.0f) return diagonal;
  if (!warned) {
    Print(1, "Counting tool: the project's voxel size (%g, %g, %g) has no extent in x and y; the counting kernel is "
             "measured in project units instead",
          static_cast<double>(size.x), static_cast<double>(size.y), static_cast<double>(size.z));
    warned = true;
  }
  return 1.0f;
}

// The kernel's whole part as the label shows it. The configuration keeps
// project units, and a whole number of voxel diagonals chosen on one panel
// can come back from them a hair under it: the other panel would show 12
// for the 13 chosen.
int WholeKernel(float kernel) { return static_cast<int>(std::floor(kernel + 1e-4f)); }

}  // namespace

// Converts the stored kernel from project units to voxel diagonals for the slider: 10 stored with
// a diagonal of 2 is shown as 5, if the limits allow it. The clamped value goes back to the
// configuration, so merely building the tab can change the stored kernel, and it saves the file
// and notifies listeners each time.
void CountingToolMenuHandler::BuildKernel() {
  const float diagonal = VoxelDiagonal(CurrentProject(), m_warnedVoxelSize);
  float kernel = ConfigManager::GetFloatVariable("autoCountKernel") / diagonal;
  // std::clamp would pass NaN through, since its comparisons are all false, and the label's
  // conversion to int is undefined for NaN. Hence the separate test.
  kernel = std::isnan(kernel) ? k_largestKernel : std::clamp(kernel, k_smallestKernel, k_largestKernel);
  ConfigManager::SetFloatVariable("autoCountKernel", kernel * diagonal);
  SaveConfigChange();
  SetAlignedText(Find("kernel_value"), FormatString("%d", WholeKernel(kernel)));
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("auto_count_kernel_slider"))) slider->SetValue(kernel);
}

// Shows how many regions a sampling step visits. With a largest step of 8 there are 9 regions:
// step 1 gives "9 of 9 regions" and step 4 gives 9 / 4 = 2, rounded down. Without a proofreader or
// regions the label is emptied.
void CountingToolMenuHandler::SetRegionLabel(int stride) {
  const CountProofreader* proofreader = Proofreader();
  if (proofreader == nullptr || !proofreader->HasRegions()) {
    SetAlignedText(Find("region_count_Label"), "");
    return;
  }
  const int largest = proofreader->GetMaxSamplingStep();
  const int regions = largest <= 1 ? 1 : largest + 1;
  // A stride read from a stored session can be below 1.
  const int step = std::max(stride, 1);
  // From the largest step on, one region is still visited. The division alone would give 0 for a
  // step beyond the region count, such as 9 / 10.
  const int visited = step >= largest ? 1 : regions / step;
  SetAlignedText(Find("region_count_Label"), FormatString("%d of %d regions", visited, regions));
}

// The slider runs against the sampling step: its value is largest - stride, so moving it up means
// a smaller step and more coverage. With a largest step of 8 the range is 0 to 7; stride 3 sits at
// 5 and stride 8 at 0. SetStride applies the inverse.
void CountingToolMenuHandler::BuildProofreadStride() {
  const CountProofreader* proofreader = Proofreader();
  const int stride = proofreader != nullptr ? proofreader->GetSamplingStep() : 2;
  const int largest = proofreader != nullptr ? proofreader->GetMaxSamplingStep() : 2;
  const float coverage = proofreader != nullptr ? proofreader->GetPercentForSamplingStep(stride) : 100.0f;
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("proofread_stride_slider"))) {
    // The upper end is kept at 1 or more, so the range does not collapse to nothing when the
    // largest step is 1 or less. The slider then stands at that end.
    slider->SetRange(0.0f, static_cast<float>(std::max(largest - 1, 1)));
    slider->SetValue(largest <= 1 ? 1.0f : static_cast<float>(largest - stride));
  }
  SetAlignedText(Find("proofread_stride_value"), FormatString("%0.2f", static_cast<double>(coverage)));
  SetRegionLabel(stride);
}

// A running session can only be saved: starting and calculating regions are switched off.
// Otherwise calculating is possible, and starting too once the proofreader has regions. Call it
// after any change of the session's state, since it reads that state and is not told of it.
void CountingToolMenuHandler::UpdateProofreadButtons() {
  const CountingPointManager* points = Points();
  const CountProofreader* proofreader = Proofreader();
  if (points == nullptr) return;
  const bool proofreading = points->GetState() == k_proofreading;
  const bool toStart = !proofreading && proofreader != nullptr && proofreader->HasRegions();
  SetActiveButton(Find("start_proofread"), toStart);
  SetActiveButton(Find("calculate_subregions"), !proofreading);
  SetActiveButton(Find("save_session"), proofreading);
}

// Repaints the tab buttons at every call, which also replaces the faint background that ResetTabs
// gave the others, and then rebuilds this hand's tab if its flag is set.
void CountingToolMenuHandler::Update(float) {
  if (m_panel.Get() == nullptr) return;
  for (int tab = 0; tab < 3; ++tab)
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), tab == currentTab ? "Background" : "Transparent");
  CountingPointManager* points = Points();
  if (points == nullptr) return;
  // Each hand consumes its own flag, first for the right and second for the left, and leaves the
  // other standing. Clearing both would keep the other panel from seeing the change.
  std::pair<bool, bool> dirty = points->GetAreMenusDirty();
  const bool right = IsRightHand();
  if (right && dirty.first) {
    BuildTabContent();
    dirty.first = false;
  } else if (!right && dirty.second) {
    BuildTabContent();
    dirty.second = false;
  }
  points->SetAreMenusDirty(dirty);
}

// The order of the tests matters. Tab changes come first because they need no project; later
// blocks return early for the tab they belong to, so an event placed after them is not reached
// from that tab.
void CountingToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  for (int tab = 0; tab < 3; ++tab) {
    if (name != k_tabButtons[tab]) continue;
    ResetTabs();
    MenuElements::SetLabelText(Find(k_tabLabels[tab]), std::string("<b>") + k_tabTitles[tab] + "</b>");
    // BuildTabContent switches on currentTab, so the new index has to be stored before the call.
    currentTab = tab;
    BuildTabContent();
    return;
  }

  VoxelProject* project = CurrentProject();
  // Everything below acts on the project or its counting points, so without them the event is
  // dropped.
  if (project == nullptr) return;
  CountingPointManager* points = project->GetCountingPointManager();
  if (points == nullptr) return;
  auto* scene = dynamic_cast<CountingToolScene*>(GetComponent<DefaultToolScene>());
  // The automatic points take the current colour; the eraser has none.
  const int pointColour = scene == nullptr || scene->GetColorIndex() == CountingToolScene::k_eraserIndex
                              ? 0
                              : scene->GetColorIndex();

  if (name == "select_count_color") {
    SelectColour(action.argument);
    return;
  }
  if (currentTab == k_manualTab &&
      (name == "show_counting_points" || name == "show_outsideROI" || name == "show_outsideCutplanes")) {
    // Unlike MarkOtherPanel this starts from the present flags and raises only the other hand's,
    // so a rebuild already due on this hand is kept. The setters take the flags along with the new
    // value.
    std::pair<bool, bool> dirty = points->GetAreMenusDirty();
    (IsRightHand() ? dirty.second : dirty.first) = true;
    if (name == "show_counting_points") {
      points->SetShowCount(action.checked, dirty);
    } else if (name == "show_outsideROI") {
      points->SetShowOutsideROI(action.checked, dirty);
    } else {
      points->SetShowOutsideCutplanes(action.checked, dirty);
    }
    return;
  }
  if (name == "wrist_selection_action") {
    // Marks both hands, so this panel too is rebuilt at its next Update.
    points->SetAreMenusDirty({true, true});
    return;
  }
  if (currentTab == k_manualTab && name == "create_roi_with_points") {
    CreateRoiWithPoints(*project);
    return;
  }
  // Names that match nothing in this block do not return here: they go on to show_last_result and
  // then to the tab's second block, which handles deletion.
  if (currentTab == k_automatedTab) {
    if (name == "run_tiled") {
      // The colour is handed over before the count starts, so that the count finds it set.
      points->SetAutoCountColor(pointColour);
      project->TiledConvolution(true);
      return;
    }
    if (name == "set_kernel_size") {
      SetKernel(action.value);
      return;
    }
    if (name == "select_count_chn") {
      SelectChannel(action.argument);
      return;
    }
    if (name == "select_count_res") {
      SelectResolution(action.argument);
      return;
    }
    if (name == "auto_count_VRoff") {
      ConfigManager::SetBoolVariable("autoCountVROff", action.checked);
      SaveConfigChange();
      MarkOtherPanel();
      return;
    }
  }
  if (currentTab == k_proofreadTab && name == "start_proofread") {
    points->SetAutoCountColor(pointColour);
    points->StartProofreading();
    return;
  }
  // Tested outside the tab blocks, so it is answered whichever tab is current. Unticking also
  // stops the drawing of the last result at once; ticking only stores the choice.
  if (name == "show_last_result") {
    SetConfigVariableAndSave("showLastCountResult", action.checked);
    if (!action.checked) points->SetDrawLastTempPoints(false);
    MarkOtherPanel();
    return;
  }
  if (currentTab == k_automatedTab) {
    if (name == "delete_all_points") {
      // The tool and its core are not null here: the project above came from CurrentProject, which
      // tests both.
      MenuStateMachine* menus = tool->core->GetMenuStateMachine();
      Core* core = tool->core;
      if (menus != nullptr) {
        menus->ShowPrompt(
            "This cannot be undone.", "Delete all counting points?", "Delete", "Cancel", "",
            [core] {
              // The project is looked up again when Delete is pressed. The lambda holds the core
              // and not the project or its points, since the current project may have changed or
              // closed while the prompt was open.
              VoxelProject* current = core->GetCurrentProject();
              if (CountingPointManager* all = current != nullptr ? current->GetCountingPointManager() : nullptr)
                all->EraseAllPoints();
            },
            // The prompt shows a button only for a callback: Cancel does nothing.
            [] {}, {});
      }
    }
    // Ends the automated tab's events, including names that matched nothing.
    return;
  }
  if (currentTab != k_proofreadTab) return;
  if (name == "set_proofread_stride") {
    SetStride(action.value);
  } else if (name == "show_region_overlap") {
    SetConfigVariableAndSave("showProofRegionOvelap", action.checked);
    MarkOtherPanel();
  } else if (name == "show_all_proof_points") {
    SetConfigVariableAndSave("showAllProofPoints", action.checked);
    MarkOtherPanel();
  } else if (name == "show_proof_output") {
    points->SetShowLastProofOutput(action.checked);
    MarkOtherPanel();
  } else if (name == "setup_proofread") {
    SetupProofreading();
  } else if (name == "save_session") {
    points->StopProofreading();
    // Comes after the stop, because the buttons are set from the state the manager then reports.
    UpdateProofreadButtons();
  } else if (name == "resume_session") {
    ResumeProofreading();
  }
}

// The argument arrives as text. Text that is no whole number, an index outside the palette or a
// missing scene leaves the current colour unchanged.
void CountingToolMenuHandler::SelectColour(const std::string& text) {
  int index = 0;
  auto* scene = dynamic_cast<CountingToolScene*>(GetComponent<DefaultToolScene>());
  // 7, the eraser, comes from the grip only.
  if (scene == nullptr || !ParseWholeDecimal(text, index) || index < 0 || index >= CountingPointManager::k_pointColors) return;
  scene->SetColorIndex(index);
}

void CountingToolMenuHandler::SelectChannel(const std::string& text) {
  int index = 0;
  if (!ParseWholeDecimal(text, index)) return;
  VoxelProject* project = CurrentProject();
  // Between one and four channels are accepted; without a project there is one. Indices are
  // zero-based while the message counts from 1: index 2 in a two-channel project is reported as
  // channel 3 of 2.
  const int channels = std::clamp(project != nullptr ? project->GetChannelCount() : 1, 1, 4);
  if (index < 0 || index >= channels) {
    Print(1, "Counting tool: channel %d was chosen for automatic counting, but the project has %d; the channel stays %d",
          index + 1, channels, ConfigManager::GetIntVariable("autoCountChn") + 1);
    return;
  }
  if (VF::GUI::RadioButton* radio = AsRadio(Find("auto_channel_radio_button"))) {
    // The radio button may have fewer options than the project has channels. The choice is then
    // stored without being selected on the panel.
    if (index < radio->GetOptionCount()) radio->Select(index);
  }
  ConfigManager::SetIntVariable("autoCountChn", index);
  SaveConfigChange();
  MarkOtherPanel();
}

void CountingToolMenuHandler::SelectResolution(const std::string& text) {
  int index = 0;
  if (!ParseWholeDecimal(text, index)) return;
  // Any number other than 0 counts as the second option, so an unexpected 2 selects index 1 and
  // stores false.
  const bool low = index == 0;
  if (VF::GUI::RadioButton* radio = AsRadio(Find("auto_res_radio_button"))) radio->Select(low ? 0 : 1);
  ConfigManager::SetBoolVariable("autoCountUseLowRes", low);
  SaveConfigChange();
  MarkOtherPanel();
}

// The reverse of BuildKernel: the slider gives voxel diagonals and the configuration keeps project
// units. Within the limits, 13.5 with a diagonal of 2 is stored as 27, while the label shows the
// whole part, 13. The fraction stays in the stored value.
void CountingToolMenuHandler::SetKernel(float value) {
  const float kernel = std::isnan(value) ? k_largestKernel : std::clamp(value, k_smallestKernel, k_largestKernel);
  ConfigManager::SetFloatVariable("autoCountKernel", kernel * VoxelDiagonal(CurrentProject(), m_warnedVoxelSize));
  SaveConfigChange();
  SetAlignedText(Find("kernel_value"), FormatString("%d", WholeKernel(kernel)));
  MarkOtherPanel();
}

void CountingToolMenuHandler::SetStride(float value) {
  CountProofreader* proofreader = Proofreader();
  const CountingPointManager* points = Points();
  if (proofreader == nullptr || points == nullptr) return;
  const int stride = proofreader->GetSamplingStep();
  const int largest = proofreader->GetMaxSamplingStep();
  // Starts from the slider position of the present step. If the new value is refused, because a
  // session runs or it is not finite, the same step is set again and the bar jumps back to its
  // place.
  int slider = largest - stride;
  // While a session runs its sample stays as it was started.
  if (points->GetState() != k_proofreading && std::isfinite(value)) slider = static_cast<int>(value);
  // With a largest step of 8, a slider at 5.7 is cut to 5 and gives step 3; a slider at 20 would
  // give -12 and is raised to 1. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp requires.
  const int chosen = std::clamp(largest - slider, 1, std::max(largest, 1));
  proofreader->SetSamplingStep(chosen);
  SetAlignedText(Find("proofread_stride_value"),
                 FormatString("%0.2f", static_cast<double>(proofreader->GetPercentForSamplingStep(chosen))));
  SetRegionLabel(chosen);
  // Writes back the whole-number position, so the bar snaps to the step in use instead of staying
  // between two.
  if (VF::GUI::SeekBar* bar = AsSeekBar(Find("proofread_stride_slider"))) bar->SetValue(static_cast<float>(slider));
  MarkOtherPanel();
}

// Marks the counting points in a region's mask. A region that is shown, locked and has an ID above
// 0 is used as it stands; otherwise region 0 is set up to take them, with the box now shown or, if
// none is shown, the project's whole bounding box.
void CountingToolMenuHandler::CreateRoiWithPoints(VoxelProject& project) {
  ROIManager* roi = project.GetROIManager();
  CountingPointManager* points = project.GetCountingPointManager();
  if (roi == nullptr || points == nullptr) return;
  const bool keep = roi->GetShowRoi() && roi->GetLocked() && roi->GetSelectedRoiID() > 0;
  if (!keep) {
    // The box is read before region 0 is selected below, so it is that of the region selected
    // until now.
    std::pair<glm::vec3, glm::vec3> box{roi->GetMin(), roi->GetMax()};
    if (!roi->GetShowRoi()) {
      const ITransformation* transformation = project.GetTransformation();
      // Leaves before the region manager has been touched, so a project without a transformation
      // keeps its selection.
      if (transformation == nullptr) return;
      box = transformation->GetBoundingBox();
    }
    roi->SelectRoiByID(0);
    roi->SetRoiBB(box.first, box.second, true);
    roi->SaveRoiMeta(0);
  }
  roi->SetLocked(true);
  // These are the region manager's own flags, separate from those of the counting points, and both
  // hands are marked.
  roi->SetAreMenusDirty({true, true});
  points->CreateMaskRasterWithPoints(&project);
  project.CreateHistogram();
}

void CountingToolMenuHandler::SetupProofreading() {
  CountingPointManager* points = Points();
  CountProofreader* proofreader = Proofreader();
  if (points == nullptr || proofreader == nullptr) return;
  points->SetupProofreading();
  // Read after the setup, which may have changed the regions and with them the largest step.
  const int largest = proofreader->GetMaxSamplingStep();
  // Step 1 visits every region, so the texts below can state full coverage directly: with a
  // largest step of 8 they read "100.00" and "9 of 9 regions", the same count SetRegionLabel(1)
  // would work out.
  proofreader->SetSamplingStep(1);
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("proofread_stride_slider"))) {
    slider->SetRange(0.0f, static_cast<float>(std::max(largest - 1, 1)));
    slider->SetValue(largest <= 1 ? 1.0f : static_cast<float>(largest - 1));
  }
  SetAlignedText(Find("proofread_stride_value"), FormatString("%0.2f", 100.0));
  const int regions = largest <= 1 ? 1 : largest + 1;
  SetAlignedText(Find("region_count_Label"), FormatString("%d of %d regions", regions, regions));
  // Last, because the start button depends on whether the proofreader now has regions.
  UpdateProofreadButtons();
}

void CountingToolMenuHandler::ResumeProofreading() {
  CountingPointManager* points = Points();
  CountProofreader* proofreader = Proofreader();
  if (points == nullptr || proofreader == nullptr) return;
  points->ResumeProofreading();
  // Step and largest step are read after the resume, so the slider and the percentage describe the
  // resumed session and not what the proofreader held before.
  const int stride = proofreader->GetSamplingStep();
  const int largest = proofreader->GetMaxSamplingStep();
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("proofread_stride_slider"))) {
    slider->SetRange(0.0f, static_cast<float>(std::max(largest - 1, 1)));
    slider->SetValue(static_cast<float>(largest - stride));
  }
  SetAlignedText(Find("proofread_stride_value"),
                 FormatString("%0.2f", static_cast<double>(proofreader->GetPercentForSamplingStep(stride))));
  UpdateProofreadButtons();
}
