/*
 * Builds the skeleton tool's two-tab panel from its layout file, fills it from saved settings and
 * the tool logic, and turns the panel's events back into settings, logic modes and helper-graph
 * changes. BuildMenu puts the loaded root under watch, and elements are looked up through that
 * watch, so code that runs after the panel is gone finds no controls to touch. An event goes first
 * to the handler of the open tab and, if unclaimed there, to the tab switching in OnMenuEvent. The
 * project, its managers and the logic are fetched when needed rather than kept, and may be null.
 */
#include "toolchain/components/swctool/swctoolmenuhandler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <utility>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "menustates/labelfit.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Mode = SWCToolLogic::Mode;

// Indexed by tab number, like k_tabButtons and k_tabContents in the class, so the four arrays must
// keep the same order.
const char* const k_tabLabels[2] = {"ManualLabel", "AssistedLabel"};
const char* const k_tabTitles[2] = {"Manual", "Assisted"};
// What the assisted tab turns off while the helper graph is calculated.
const char* const k_assistedControls[] = {"edit_node_type_checkbox", "sholl_analysis_checkbox", "knn_slider",
                                          "calculate_nodes",         "clear_nodes",             "linker_type_checkbox"};
// Must not exceed the length of k_channelOptions: BuildMenu copies that many labels from it when a
// project offers four or more channels.
constexpr int k_channelOptionCount = 5;
// Layout side code 5: the options' labels under their boxes.
constexpr std::int32_t k_labelsBelow = 5;
constexpr float k_typeListStep = 0.3f;
constexpr const char* k_ellipsis = "\xE2\x80\xA6";

// Gives null both for a missing element and for one of another kind, so callers need one check
// after Find.
VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }
VF::GUI::Slider* AsSlider(Element* element) { return dynamic_cast<VF::GUI::Slider*>(element); }

// Both linking modes show as the one checked linker box, so the panel must not compare with
// Linking alone.
bool IsLinkingMode(Mode mode) { return mode == SWCToolLogic::Linking || mode == SWCToolLogic::LinkTrace; }

// The helper radius as the panel shows it: its whole part, 0 for a value
// that has none.
int WholeRadius(float radius) {
  if (!std::isfinite(radius)) return 0;
  // The upper bound is the largest float below 2^31. INT_MAX itself would round up to 2^31 as a
  // float, and converting that to int is undefined. Within the bounds the fraction is dropped
  // toward zero: 7.9 gives 7.
  return static_cast<int>(std::clamp(std::trunc(radius), static_cast<float>(INT_MIN), 2147483520.0f));
}

}  // namespace

// Walks the text from one ";" to the next. For "1:a;3" it gives number 1 with name "a", then
// number 3 with an empty name, since a missing colon makes the whole entry the number. Duplicate
// numbers are kept, so a position in the result is a row of the list, not a type number.
std::vector<SWCToolMenuHandler::NodeType> SWCToolMenuHandler::ReadNodeTypes(const std::string& types) {
  std::vector<NodeType> list;
  std::size_t start = 0;
  while (start <= types.size()) {
    std::size_t end = types.find(';', start);
    if (end == std::string::npos) end = types.size();
    const std::string entry = types.substr(start, end - start);
    // Moved on before the checks below, so an entry that is skipped with continue cannot hold the
    // loop in place.
    start = end + 1;
    // The empty rest after a closing ";" ends the list without a warning, and so does an empty
    // text. An empty entry between two separators is not caught here and goes on to the number
    // check.
    if (entry.empty() && end == types.size()) break;
    const std::size_t colon = entry.find(':');
    NodeType type;
    if (!ParseWholeDecimal(std::string_view(entry).substr(0, colon), type.number)) {
      Print(1, "Skeleton tool: the node type \"%s\" of \"swcTypes\" has no type number; it is left out of the list",
            entry.c_str());
      continue;
    }
    type.name = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
    list.push_back(std::move(type));
  }
  return list;
}

// Returns null when the panel is gone or lacks the name. The set remembers names already reported,
// so a lookup that Update repeats every frame does not fill the log.
Element* SWCToolMenuHandler::Find(const std::string& name) {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return nullptr;
  Element* element = VF::GUI::FindChild(panel, name);
  if (element == nullptr && m_missing.insert(name).second)
    Print(2, "%s: the skeleton tool's panel has no element \"%s\"; that control is left out", k_panelFile,
          name.c_str());
  return element;
}

VoxelProject* SWCToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

BaseProject* SWCToolMenuHandler::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetProject() : nullptr;
}

SWCToolLogic* SWCToolMenuHandler::Logic() const { return GetComponent<SWCToolLogic>(); }

bool SWCToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// Builds the per-hand setting name: "swcCut" becomes "swcCutR" or "swcCutL". Reading and writing
// both go through here, so the two cannot drift apart.
std::string SWCToolMenuHandler::Hand(const char* stem) const { return std::string(stem) + (IsRightHand() ? "R" : "L"); }

// Shortens a name that is too wide for its row and ends it with an ellipsis. The ellipsis is
// measured first and its width taken off the room for the text: if it is 20 wide, 500 of the 520
// points are left for the name. Before the text engine is initialised nothing can be measured, and
// the name is returned whole.
std::string SWCToolMenuHandler::FitTypeName(const std::string& name, int style) {
  TextEngine& engine = TextEngine::GetInstance();
  if (!engine.IsInitialised()) return name;
  const glm::ivec2 saved = engine.GetDPI();
  // At 72 dots per inch a point is a pixel: the row's width is in points.
  engine.SetDPI(72, 72);
  const int ellipsis = engine.MeasureText(k_ellipsis, glm::ivec4(255), style).x;
  std::string fitted = CutTextToWidth(name, style, k_typeNameWidth, k_typeNameWidth - ellipsis, k_ellipsis);
  // The text engine is shared, so its resolution must be put back; otherwise text measured later
  // elsewhere would come out at 72 dots per inch.
  engine.SetDPI(saved.x, saved.y);
  return fitted;
}

std::unique_ptr<Element> SWCToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Cleared for each build, so a newly loaded panel reports its missing elements again.
  m_missing.clear();
  // Must come before the first Find, which looks in the watched panel. The caller owns the
  // returned root; the handler just watches it.
  m_panel.Watch(root.get());
  if (!root) return root;

  const SWCToolLogic* logic = Logic();
  const Mode mode = logic != nullptr ? logic->GetMode() : SWCToolLogic::Place;
  VoxelProject* project = CurrentProject();
  // The boxes are set from the settings and the logic's mode, because a freshly loaded panel knows
  // nothing of either. Without logic the mode counts as Place, which leaves the mode boxes
  // unchecked.
  MenuElements::SetChecked(Find("trace_cut_checkbox"), ConfigManager::GetBoolVariable(Hand("swcCut").c_str()));
  MenuElements::SetChecked(Find("edit_node_type_checkbox"), mode == SWCToolLogic::EditType);
  MenuElements::SetChecked(Find("linker_type_checkbox"), IsLinkingMode(mode));
  if (const CountingPointManager* points = project != nullptr ? project->GetCountingPointManager() : nullptr)
    MenuElements::SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
  MenuElements::SetChecked(Find("sholl_analysis_checkbox"), mode == SWCToolLogic::Sholl);
  MenuElements::SetChecked(Find("swctool_lockRadius"), ConfigManager::GetBoolVariable(Hand("lockRadius").c_str()));

  if (VF::GUI::RadioButton* radio = AsRadio(Find("swc_channel_radio_button"))) {
    // One option for "None" plus one per offered channel, capped at the labels there are: two
    // channels give 3 options, six give 5. Without a project "None" is the sole option.
    const int offered = project != nullptr ? std::min(1 + OfferedChannelCount(project), k_channelOptionCount) : 1;
    // A saved channel may come from a project with more channels. With 3 options a saved 4 selects
    // option 2; the setting itself is not rewritten here.
    const int chosen = std::clamp(ConfigManager::GetIntVariable(Hand("assistedTracingCh.").c_str()), 0, offered - 1);
    radio->SetOptions({1, offered}, chosen, std::vector<std::string>(k_channelOptions, k_channelOptions + offered),
                      glm::vec4(-1.0f));
    radio->SetActive(true);
    // Each option takes 20 percent of the width, so three options fill 60 and the full five fill
    // 100.
    radio->SetLayoutValue(LayoutSide::Width, LayoutUnit::Rel, static_cast<float>(offered) * 20.0f);
    radio->SetLabelSide(k_labelsBelow);
  }
  const float patch = ConfigManager::GetFloatVariable(Hand("patchSize").c_str());
  if (VF::GUI::Slider* slider = AsSlider(Find("patch_size_slider"))) slider->SetValue(patch);
  MenuElements::SetLabelText(Find("patch_size_value"), FormatString("%.2f", static_cast<double>(patch)));
  FillNodeTypes();

  // ResetTabs writes the plain titles, so the bold title of the current tab has to follow it.
  // m_tab outlives the panel, so a rebuilt panel opens on the tab last used.
  ResetTabs();
  MenuElements::SetLabelText(Find(k_tabLabels[m_tab]), std::string("<b>") + k_tabTitles[m_tab] + "</b>");
  ShowCurrentTab();
  return root;
}

// Lays out one row per node type and selects the row of the logic's current type. The scroll
// length and the radio group's height come from the same number, so the list scrolls exactly over
// its rows: 8 types at 70 points give 560.
void SWCToolMenuHandler::FillNodeTypes() {
  const std::vector<NodeType> types = ReadNodeTypes(ConfigManager::GetStringVariable("swcTypes"));
  const float length = static_cast<float>(types.size()) * k_typeRow;
  if (auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("swc_types_scrollwindow"))) {
    list->SetScrollLength(length);
    list->SetSnapStep(k_typeListStep);
  }
  VF::GUI::RadioButton* radio = AsRadio(Find("swc_color_radio_button"));
  // With no types the radio group is left as the panel file defines it.
  if (radio == nullptr || types.empty()) return;
  radio->SetLayoutValue(LayoutSide::Height, LayoutUnit::Pt, length);
  const SWCToolLogic* logic = Logic();
  const std::int32_t current = logic != nullptr ? logic->GetNodeType() : 0;
  int selected = 0;
  std::vector<std::string> names;
  std::vector<glm::vec4> colours;
  const int style = TextEngine::GetInstance().GetFontStyle("Medium");
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Compares type numbers but keeps the row. If no entry has the current number, the first row
    // stays selected; if several do, the last one wins.
    if (types[i].number == current) selected = static_cast<int>(i);
    names.push_back(FitTypeName(types[i].name, style));
    // Scales colour components by 1/255, from 0 to 255 down to 0 to 1.
    colours.push_back(GetVec4Color(types[i].number) * 0.003921569f);
  }
  radio->SetOptionsWithColours({static_cast<int>(types.size()), 1}, selected, names, colours);
}

// Puts both tabs into the closed state, whichever was open. Callers must then mark and show one of
// them, or the panel stays empty.
void SWCToolMenuHandler::ResetTabs() {
  for (int tab = 0; tab < 2; ++tab) {
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "Transparent");
    MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), false);
    MenuElements::SetLabelText(Find(k_tabLabels[tab]), k_tabTitles[tab]);
  }
}

void SWCToolMenuHandler::ShowCurrentTab() {
  if (m_panel.Get() == nullptr) return;
  MenuElements::SetColourVariable(Find(k_tabButtons[m_tab]), "Background");
  MenuElements::SetVisibleAndActive(Find(k_tabContents[m_tab]), true);
  if (m_tab == k_assistedTab) {
    const BaseProject* main = MainProject();
    if (SWCManager* manager = main != nullptr ? main->GetSWCManager() : nullptr) {
      // Label and slider take the same whole number, while the manager keeps the fraction: a
      // radius of 2.7 shows as 2 in both.
      const int radius = WholeRadius(manager->GetHelperGraphRadius());
      MenuElements::SetLabelText(Find("knn_value"), FormatString("%d", radius));
      if (VF::GUI::Slider* slider = AsSlider(Find("knn_slider"))) slider->SetValue(static_cast<float>(radius));
    }
  }
  const SWCToolLogic* logic = Logic();
  // A tab opened during a calculation must come up with its controls inactive. Without logic no
  // calculation can be running, so they are active.
  SetAssistedControlsEnabled(logic == nullptr || !logic->IsCalculating());
}

// The tab must be 0 or 1, as it indexes the two-element arrays unchecked. m_tab changes before
// ShowCurrentTab, which reads it to choose the content to show.
void SWCToolMenuHandler::SwitchTab(std::int32_t tab) {
  ResetTabs();
  MenuElements::SetLabelText(Find(k_tabLabels[tab]), std::string("<b>") + k_tabTitles[tab] + "</b>");
  m_tab = tab;
  ShowCurrentTab();
}

void SWCToolMenuHandler::SetAssistedControlsEnabled(bool enabled) {
  // Recorded before the panel check, so the state is kept even while no panel is open.
  m_assistedEnabled = enabled;
  if (m_panel.Get() == nullptr) return;
  for (const char* name : k_assistedControls)
    if (Element* element = Find(name)) element->SetActive(enabled);
}

void SWCToolMenuHandler::RefreshModeCheckboxes() {
  if (m_panel.Get() == nullptr) return;
  const SWCToolLogic* logic = Logic();
  if (logic == nullptr) return;
  const Mode mode = logic->GetMode();
  // Without a main project the edit box keeps its present state, while the other two still follow
  // the mode.
  if (MainProject() != nullptr) MenuElements::SetChecked(Find("edit_node_type_checkbox"), mode == SWCToolLogic::EditType);
  MenuElements::SetChecked(Find("sholl_analysis_checkbox"), mode == SWCToolLogic::Sholl);
  MenuElements::SetChecked(Find("linker_type_checkbox"), IsLinkingMode(mode));
}

void SWCToolMenuHandler::Update(float) {
  if (m_panel.Get() == nullptr) return;
  for (int tab = 0; tab < 2; ++tab)
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), tab == m_tab ? "Background" : "Transparent");
  VoxelProject* project = CurrentProject();
  CountingPointManager* points = project != nullptr ? project->GetCountingPointManager() : nullptr;
  if (points == nullptr) return;
  // This is a copy of the flags, first for the right hand and second for the left, so the change
  // below has to be written back. Clearing just this hand's flag leaves the other hand's panel its
  // own notice to redraw.
  std::pair<bool, bool> dirty = points->GetAreMenusDirty();
  bool& mine = IsRightHand() ? dirty.first : dirty.second;
  if (!mine) return;
  MenuElements::SetChecked(Find("show_counting_points_checkbox"), points->GetShowCount());
  mine = false;
  points->SetAreMenusDirty(dirty);
}

void SWCToolMenuHandler::ResetToolSettings() {
  // Each setter saves before the next one runs.
  for (const char* name : {"assistedTracingCh.L", "assistedTracingCh.R"}) ConfigManager::SetIntVariable(name, 0);
}

// Returns true for every name it knows, even when the value is refused, so that OnMenuEvent looks
// no further; false means the event is not one of this tab's.
bool SWCToolMenuHandler::OnManualEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  SWCToolLogic* logic = Logic();
  if (name == "swctool_snapping") {
    VoxelProject* project = CurrentProject();
    // Counted again at the event, since the project may have changed after the panel was built.
    // With two channels offered, 0 to 2 are accepted.
    const int offered = project != nullptr ? std::min(1 + OfferedChannelCount(project), k_channelOptionCount) : 1;
    int channel = 0;
    if (!ParseWholeDecimal(action.argument, channel) || channel < 0 || channel >= offered) {
      Print(1, "Skeleton tool: \"%s\" with \"%s\" names no offered channel; the channel stays", name.c_str(),
            action.argument.c_str());
      return true;
    }
    ConfigManager::SetIntVariable(Hand("assistedTracingCh.").c_str(), channel);
  } else if (name == "swctool_cut") {
    ConfigManager::SetBoolVariable(Hand("swcCut").c_str(), action.checked);
  } else if (name == "swc_patch_size") {
    // Kept as sent: assisted tracing bounds the patch it reads.
    ConfigManager::SetFloatVariable(Hand("patchSize").c_str(), action.value);
    MenuElements::SetLabelText(Find("patch_size_value"), FormatString("%.2f", static_cast<double>(action.value)));
  } else if (name == "swctool_lockRadius") {
    ConfigManager::SetBoolVariable(Hand("lockRadius").c_str(), action.checked);
  } else if (name == "select_swc_color") {
    int index = 0;
    if (!ParseWholeDecimal(action.argument, index)) {
      Print(1, "Skeleton tool: \"%s\" with \"%s\" names no node type; the type stays", name.c_str(),
            action.argument.c_str());
      return true;
    }
    // The argument is a row, so it is resolved against the same setting FillNodeTypes reads. A row
    // outside the list changes nothing.
    const std::vector<NodeType> types = ReadNodeTypes(ConfigManager::GetStringVariable("swcTypes"));
    if (logic != nullptr && index >= 0 && static_cast<std::size_t>(index) < types.size())
      logic->SetNodeType(types[static_cast<std::size_t>(index)].number);
  } else if (name == "edit_node_type" || name == "sholl_analysis") {
    if (logic == nullptr || CurrentProject() == nullptr) return true;
    const Mode on = name == "edit_node_type" ? SWCToolLogic::EditType : SWCToolLogic::Sholl;
    // Editing types and the Sholl analysis are values of one mode, so checking one replaces the
    // other, and unchecking either returns to Place.
    logic->SetMode(action.checked ? on : SWCToolLogic::Place);
  } else {
    return false;
  }
  return true;
}

// Handles the linking and helper-graph controls, with the same return rule as OnManualEvent.
bool SWCToolMenuHandler::OnAssistedEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  SWCToolLogic* logic = Logic();
  if (name == "linker_type") {
    if (logic != nullptr && CurrentProject() != nullptr)
      logic->SetMode(action.checked ? SWCToolLogic::Linking : SWCToolLogic::Place);
  } else if (name == "show_counting_points") {
    VoxelProject* project = CurrentProject();
    if (CountingPointManager* points = project != nullptr ? project->GetCountingPointManager() : nullptr)
      points->SetShowCount(action.checked, {true, true});
  } else if (name == "calculate_nodes") {
    if (logic == nullptr || MainProject() == nullptr) return true;
    // Read before ResetLinking, so the choice below rests on the mode in force when the button was
    // pressed.
    const bool linking = IsLinkingMode(logic->GetMode());
    logic->ResetLinking();
    // Entering Linking starts the calculation itself; once one runs, a
    // mode change would be dropped, so it is asked for first.
    if (linking) {
      logic->SetMode(SWCToolLogic::Linking);
    } else {
      logic->StartHelperGraphCalculation();
    }
  } else if (name == "set_knn_radius") {
    SetKnnRadius(action.value);
  } else if (name == "clear_nodes") {
    AskToClearNodes();
  } else {
    return false;
  }
  return true;
}

// Passes the slider's value to the helper graph, then shows the radius the manager reports, so
// label and graph agree even after a refusal. Zero, negative, infinite and NaN values are refused,
// and the slider goes back to the kept radius. With no manager the slider returns to 1.
void SWCToolMenuHandler::SetKnnRadius(float radius) {
  const BaseProject* main = MainProject();
  SWCManager* manager = main != nullptr ? main->GetSWCManager() : nullptr;
  if (manager == nullptr) {
    if (VF::GUI::Slider* slider = AsSlider(Find("knn_slider"))) slider->SetValue(1.0f);
    return;
  }
  // A radius that joins nothing is refused: the graph keeps the one it has.
  if (std::isfinite(radius) && radius > 0.0f) {
    manager->SetHelperGraphRadius(radius);
  } else {
    Print(1, "Skeleton tool: a helper-graph radius of %g joins no nodes; the radius stays %g",
          static_cast<double>(radius), static_cast<double>(manager->GetHelperGraphRadius()));
    if (VF::GUI::Slider* slider = AsSlider(Find("knn_slider")))
      slider->SetValue(static_cast<float>(WholeRadius(manager->GetHelperGraphRadius())));
  }
  MenuElements::SetLabelText(Find("knn_value"), FormatString("%d", WholeRadius(manager->GetHelperGraphRadius())));
}

void SWCToolMenuHandler::AskToClearNodes() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  MenuStateMachine* menus = core != nullptr ? core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  // The answer comes on a later frame: the tool may be gone by then.
  const std::weak_ptr<SWCToolMenuHandler*> self = m_self;
  // The core is held as a plain pointer and must outlive the prompt. The project is looked up when
  // the answer comes, so the answer acts on the one open then. Hiding the helper graph does not
  // depend on the handler; resetting the linking does.
  const auto clear = [self, core] {
    const std::shared_ptr<SWCToolMenuHandler*> alive = self.lock();
    SWCToolLogic* logic = alive ? (*alive)->Logic() : nullptr;
    BaseProject* main = core->GetProject();
    SWCManager* manager = main != nullptr ? main->GetSWCManager() : nullptr;
    if (manager == nullptr) return;
    manager->SetVisualizeHelperGraph(false);
    if (logic != nullptr) logic->ResetLinking();
  };
  menus->ShowPrompt("All nodes will be deleted from the Voxmira project.", "Delete all nodes?", "Cancel", "Delete", "",
                    [] {}, clear, nullptr);
}

void SWCToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  // Just the open tab's handler sees the event. A control of the other tab falls through to the
  // names below, matches none and has no effect.
  if (m_tab == k_manualTab ? OnManualEvent(action) : OnAssistedEvent(action)) return;
  if (action.action == "manualTab") {
    SwitchTab(k_manualTab);
  } else if (action.action == "assistedTab") {
    SwitchTab(k_assistedTab);
  } else if (action.action == "wrist_selection_action") {
    // A wrist selection drops linking in progress, whichever tab is open.
    if (SWCToolLogic* logic = Logic()) logic->ResetLinking();
  }
}
