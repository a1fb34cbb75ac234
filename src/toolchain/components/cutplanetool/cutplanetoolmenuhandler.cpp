/*
 * Fills the cut plane tool's settings and cuts pages and turns their events into saved settings
 * and project changes. BuildMenu loads the panel and fills it once; from then on Update refills
 * the active page when rebuildPending or this hand's flag on the main project's CutPlaneManager is
 * set. The flags are shared by both hands' menus, so a change made on one hand reaches the other
 * at its next Update. OnMenuEvent acts according to activeTab, saves through ConfigManager and
 * passes some changes on to the multiplayer client. Cuts are taken from the main project, while
 * slab width, unit and orthogonal patches follow the current one.
 */
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "misc/decimaltext.h"
#include "misc/stringformat.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using VF::GUI::Element;

constexpr int k_slots = 10;
// Compared with the narration player's state in SharedStateDrives; the multiplayer client is
// tested against its own Connected value instead.
constexpr int k_sessionRunning = 2;
// All four arrays are indexed by the tab number, so their entries must keep one order, and
// k_settingsTab and k_cutsTab must agree with it.
const char* const k_tabButtons[2] = {"settingsTab", "cutsTab"};
const char* const k_tabContents[2] = {"settingsTabContent", "cutsTabContent"};
const char* const k_tabLabels[2] = {"SettingsLabel", "CutsLabel"};
const char* const k_tabTitles[2] = {"Settings", "Cuts"};

// The value must be set before this is called: the configuration is saved first and the callback,
// if there is one, runs after it.
void SaveChange() {
  ConfigManager::SaveConfig();
  if (ConfigManager::m_variableChangedCallback) ConfigManager::m_variableChangedCallback();
}
void SaveBool(const std::string& name, bool value) {
  ConfigManager::SetBoolVariable(name.c_str(), value);
  SaveChange();
}
void SaveFloat(const std::string& name, float value) {
  ConfigManager::SetFloatVariable(name.c_str(), value);
  SaveChange();
}

// Gives null for a null element as well as for one of another type, so callers can hand over the
// result of Find unchecked.
VF::GUI::Slider* AsSlider(Element* element) { return dynamic_cast<VF::GUI::Slider*>(element); }
void SetSliderValue(Element* element, float value) {
  if (VF::GUI::Slider* slider = AsSlider(element)) slider->SetValue(value);
}
void SetArgument(Element* element, const std::string& argument) {
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element)) button->m_argument = argument;
}

// Whether the session or a narration drives the shared state now.
bool SharedStateDrives(const Core* core) {
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  return (client != nullptr && client->GetState() == MultiplayerClient::Connected) ||
         (narration != nullptr && narration->GetState() == k_sessionRunning);
}

}  // namespace

CutPlaneToolMenuHandler::CutPlaneToolMenuHandler(Tool* owner) : ToolMenuHandler(owner) {}

CutPlaneToolMenuHandler::~CutPlaneToolMenuHandler() = default;

// Elements are looked up by name at each use, so no pointer into the panel is kept that could
// outlive it.
Element* CutPlaneToolMenuHandler::Find(const std::string& name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

VoxelProject* CutPlaneToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// The project whose cuts are listed, which can differ from CurrentProject while an attached
// project is current. Null without a tool or core, or when the core's project does not convert to
// a voxel project.
VoxelProject* CutPlaneToolMenuHandler::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
}

bool CutPlaneToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// Builds the name of a per-hand setting: "slabWidth" becomes "slabWidthR" on the right hand and
// "slabWidthL" on the left. Settings such as "snapToAxis" and "cutMesh" are used without it and so
// are common to both hands.
std::string CutPlaneToolMenuHandler::Variable(const char* stem) const {
  return std::string(stem) + (IsRightHand() ? "R" : "L");
}

std::unique_ptr<Element> CutPlaneToolMenuHandler::BuildMenu() {
  // The item template comes with the first panel, where the menus' files
  // are: tools are also made where there are none (a catalogue read on its
  // own). A template that does not load lists no cuts; the loader says why.
  if (!itemTemplate && !m_templateTried) {
    itemTemplate = GUILoader::GetInstance().LoadDOC(k_itemFile);
    m_templateTried = true;
  }
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // The caller owns the returned panel and m_panel merely watches it, which is why Update and
  // FillMenu test it before doing anything.
  m_panel.Watch(root.get());
  if (!root) return root;
  // The order matters: ResetTabs hides both pages, ShowTab reveals one and sets activeTab, and
  // FillMenu picks the page to fill by activeTab.
  ResetTabs();
  ShowTab(k_settingsTab);
  FillMenu();
  return root;
}

void CutPlaneToolMenuHandler::ResetTabs() {
  for (int tab = 0; tab < 2; ++tab) {
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "FaintBackground");
    MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), false);
    MenuElements::SetLabelText(Find(k_tabLabels[tab]), k_tabTitles[tab]);
  }
}

// Does not hide the other page; call ResetTabs first or both stay visible.
void CutPlaneToolMenuHandler::ShowTab(int tab) {
  MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "Background");
  MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), true);
  MenuElements::SetLabelText(Find(k_tabLabels[tab]), std::string("<b>") + k_tabTitles[tab] + "</b>");
  activeTab = tab;
}

// Changes only what the checkbox shows; the "showPatch" variable is not written here.
void CutPlaneToolMenuHandler::SetShowPatchChecked(bool checked) {
  MenuElements::SetChecked(Find("show_patch_checkbox"), checked);
}

void CutPlaneToolMenuHandler::SetSlabClippingChecked(bool checked) {
  MenuElements::SetChecked(Find("slab_clipping_checkbox"), checked);
}

// The refill flags are the main project's, whose cuts the page lists: kept
// on an attached project's manager, which no page reads, they would leave
// the main ones set and both pages refilling every frame.
void CutPlaneToolMenuHandler::RequestRefresh(bool refresh) {
  // The argument decides only this menu's own rebuildPending. Both hands' flags below are raised
  // whatever its value.
  rebuildPending = refresh;
  VoxelProject* main = CurrentProject() != nullptr ? MainProject() : nullptr;
  if (CutPlaneManager* cuts = main != nullptr ? main->GetCutPlaneManager() : nullptr) cuts->SetRefreshFlags({true, true});
}

// The pair is (right, left), as Update reads it. The right hand writes {false, true}, which also
// drops its own flag, so a caller must refill its own page by other means: Refresh sets
// rebuildPending and DeleteCut calls FillMenu.
void CutPlaneToolMenuHandler::NotifyOtherHand() {
  VoxelProject* main = CurrentProject() != nullptr ? MainProject() : nullptr;
  if (CutPlaneManager* cuts = main != nullptr ? main->GetCutPlaneManager() : nullptr)
    cuts->SetRefreshFlags({!IsRightHand(), IsRightHand()});
}

void CutPlaneToolMenuHandler::Refresh() {
  rebuildPending = true;
  NotifyOtherHand();
}

// The range runs from the smallest voxel edge to a fifth of the project's diagonal. With voxels of
// 0.5 x 0.5 x 2 and dimensions of 30 x 40 x 0 the diagonal is 50, giving 0.5 to 10. Without a
// project the outputs stay untouched; on a non-finite bound they are written but false is
// returned, so use them only after true.
bool CutPlaneToolMenuHandler::SlabRange(float& minimum, float& maximum) const {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return false;
  ProjectIO::Project file = project->GetProjectFile();
  const glm::vec3 voxel = file.GetVoxelSize();
  minimum = std::min({voxel.x, voxel.y, voxel.z});
  maximum = 0.2f * glm::length(file.GetProjectDimensions());
  return std::isfinite(minimum) && std::isfinite(maximum);
}

std::string CutPlaneToolMenuHandler::UnitText() const {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return std::string();
  std::string unit = project->GetProjectFile().GetVoxelUnit();
  // The Greek small mu is shown as the micro sign, the glyph the unit means.
  if (unit == "\xCE\xBC" "m") unit = "\xC2\xB5" "m";
  return unit;
}

void CutPlaneToolMenuHandler::SetSlabWidth(float width) {
  float minimum = 0.0f;
  float maximum = 0.0f;
  if (!SlabRange(minimum, maximum)) return;
  // min(max(x, vmin), max): a voxel wider than the widest slab keeps the
  // widest slab.
  const float clamped = std::min(std::max(width, minimum), maximum);
  // A NaN width gets through both max and min, because comparisons with NaN are false, and is
  // stopped here before it can be shown or saved. An infinite width has already become one of the
  // bounds.
  if (!std::isfinite(clamped)) return;
  SetSliderValue(Find("slab_width_slider"), clamped);
  MenuElements::SetLabelText(Find("slab_width_value"),
                             FormatString("%.2f %s", static_cast<double>(clamped), UnitText().c_str()));
  SaveFloat(Variable("slabWidth"), clamped);
}

void CutPlaneToolMenuHandler::Update(float) {
  if (m_panel.Get() == nullptr) return;
  // Runs every frame, so the inactive tab ends up "Transparent" in place of the "FaintBackground"
  // that ResetTabs gave it.
  for (int tab = 0; tab < 2; ++tab)
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), tab == activeTab ? "Background" : "Transparent");
  VoxelProject* main = MainProject();
  if (main == nullptr) {
    // Without a main project the page is filled once, which also empties the cut list, and not
    // again every frame. The mark is cleared below as soon as a project is there, so losing that
    // one triggers a new fill.
    if (!filledWithoutProject) {
      FillMenu();
      filledWithoutProject = true;
    }
    return;
  }
  const HeadSlabManager* slab = main->GetSlabManager();
  // The project has one head slab for both hands, so the box is set every frame: when the left
  // hand takes the slab over, the right hand's box clears at its next Update.
  MenuElements::SetChecked(Find("head_slab_checkbox"),
                           slab != nullptr && slab->GetEnabled() && slab->GetRightHand() == IsRightHand());
  filledWithoutProject = false;
  if (CutPlaneManager* cuts = main->GetCutPlaneManager()) {
    // Works on a copy in which only this hand's flag is cleared, so a refill still due on the
    // other hand survives the write back.
    std::pair<bool, bool> flags = cuts->GetRefreshFlags();
    if (flags.first && IsRightHand()) {
      FillMenu();
      flags.first = false;
    } else if (flags.second && !IsRightHand()) {
      FillMenu();
      flags.second = false;
    }
    cuts->SetRefreshFlags(flags);
  }
  if (rebuildPending) {
    FillMenu();
    rebuildPending = false;
  }
  // tool and its core need no test here: MainProject returns null without them, and that case has
  // already returned.
  const StateSync::WorldState* world = tool->core->GetWorldState();
  if (SharedStateDrives(tool->core) && world != nullptr && world->GetReceivedUpdate())
    MenuElements::SetChecked(Find("check_cutMesh"), world->GetCutMeshes());
}

void CutPlaneToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  // The tabs come before the core test, so switching pages works without a core. The page's
  // contents are left to a later Update through rebuildPending.
  if (name == "settingsTab" || name == "cutsTab") {
    ResetTabs();
    ShowTab(name == "settingsTab" ? k_settingsTab : k_cutsTab);
    rebuildPending = true;
    return;
  }
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  VoxelProject* current = CurrentProject();
  VoxelProject* main = MainProject();

  // Events are matched only against the visible page's names; a "select_cut" arriving while the
  // settings are shown is ignored.
  if (activeTab == k_settingsTab) {
    if (name == "slab_clipping") {
      SaveBool(Variable("useSlabClipping"), action.checked);
      if (CutPlane* cut = GetComponent<CutPlane>()) cut->UpdateSlabSection(action.checked);
    } else if (name == "head_slab") {
      if (HeadSlabManager* slab = main != nullptr ? main->GetSlabManager() : nullptr) {
        slab->SetEnabled(action.checked);
        slab->SetRightHand(IsRightHand());
      }
    } else if (name == "slab_width") {
      if (current != nullptr && std::isfinite(action.value)) {
        // The value is saved as it comes, without clamping; FillSettings brings it into the
        // project's range at the next fill.
        SaveFloat(Variable("slabWidth"), action.value);
        MenuElements::SetLabelText(Find("slab_width_value"),
                                   FormatString("%.2f %s", static_cast<double>(action.value), UnitText().c_str()));
      }
    } else if (name == "data_patch") {
      SaveBool(Variable("showPatch"), action.checked);
    } else if (name == "orthogonal_patches") {
      if (current == nullptr) return;
      current->GetOctree()->EnableOrthogonalPatches(action.checked);
      // The switch belongs to the project and not to a hand, so both hands' checkboxes have to be
      // read again.
      Refresh();
    } else if (name == "cut_patch_size") {
      if (!std::isfinite(action.value)) return;
      SaveFloat(Variable("slicePatchSize"), action.value);
      MenuElements::SetLabelText(Find("patch_size_value"), FormatString("%.3f", static_cast<double>(action.value)));
    } else if (name == "snap_to_axis") {
      SaveBool("snapToAxis", action.checked);
      // The CutPlane component does not get the new value here: FillSettings copies it into
      // snapToAxis, so the refill is needed for the setting to take effect.
      Refresh();
    } else if (name == "cutplane_angle_offset") {
      if (!std::isfinite(action.value)) return;
      // Halves round away from zero: 12.5 becomes 13 and -12.5 becomes -13. The same whole number
      // is saved, sent to the peers and shown.
      const float offset = std::round(action.value);
      SaveFloat("cutplaneAngleOffset", offset);
      if (MultiplayerClient* client = core->GetMultiplayerClient()) client->UpdateCutplaneAngleOffset(offset);
      MenuElements::SetLabelText(Find("cutplane_angle_offset_value"), FormatString("%d", static_cast<int>(offset)));
      if (current != nullptr && main != nullptr) {
        if (CutPlaneManager* cuts = main->GetCutPlaneManager()) {
          // Raises only the other hand's flag and keeps this hand's as it was, unlike
          // NotifyOtherHand. This page's label is already up to date.
          std::pair<bool, bool> flags = cuts->GetRefreshFlags();
          (IsRightHand() ? flags.second : flags.first) = true;
          cuts->SetRefreshFlags(flags);
        }
      }
    } else if (name == "volaction_cutMesh") {
      // Saved during a session or narration too; FillSettings shows this value again once the
      // shared state no longer drives.
      SaveBool("cutMesh", action.checked);
      if (MultiplayerClient* client = core->GetMultiplayerClient()) client->UpdateCutMeshes(action.checked);
    } else if (name == "cutSWC") {
      SaveBool("cutSWC", action.checked);
    }
    return;
  }

  if (name == "select_cut") {
    int slot = 0;
    // The argument is the slot number that FillCuts wrote into the row. Text that does not parse
    // and slots outside 0 to 9 are dropped before they reach the octree.
    if (!ParseWholeDecimal(action.argument, slot) || slot < 0 || slot >= k_slots) return;
    if (main != nullptr) main->GetOctree()->SelectCutplaneIndex(slot);
    Refresh();
  } else if (name == "show_all") {
    SaveBool("showAllPlanes", action.checked);
    if (CutPlane* cut = GetComponent<CutPlane>()) cut->showAllPlanes = action.checked;
    Refresh();
  } else if (name == "delete_cut_item") {
    int slot = 0;
    if (!ParseWholeDecimal(action.argument, slot) || slot < 0 || slot >= k_slots) return;
    DeleteCut(slot);
  }
}

void CutPlaneToolMenuHandler::DeleteCut(int slot) {
  if (CurrentProject() == nullptr) return;
  // The page lists the main project's cuts in its colours: the deletion,
  // the colours and what the peers are sent all follow that project, also
  // while an attached project is current.
  VoxelProject* main = MainProject();
  if (main == nullptr) return;
  OctreeDriver* octree = main->GetOctree();
  if (CutPlaneManager* cuts = main->GetCutPlaneManager()) cuts->MoveColorToEnd(slot);
  // Read before the removal, so the comparison below is with the slot that was selected when the
  // user pressed delete.
  const int selected = octree->GetCutplaneIndex();
  octree->RemoveCutplane(slot);
  Core* core = tool->core;
  // The peers and the key frame come after the removal, so that they take up the list without the
  // deleted cut.
  if (MultiplayerClient* client = core->GetMultiplayerClient()) client->UpdateCutplanes(octree->GetCutPlaneList());
  if (CutPlane* cut = GetComponent<CutPlane>()) cut->RefreshWorldStateKeyFrame();
  if (slot == selected) octree->SelectCutplaneIndex(0);
  FillMenu();
  NotifyOtherHand();
}

void CutPlaneToolMenuHandler::FillMenu() {
  if (m_panel.Get() == nullptr) return;
  if (Element* list = Find("cut_list_container")) {
    // FillCuts subscribed these rows to the event manager, so they are unsubscribed before they
    // are destroyed. This happens on either tab, so the settings page keeps no old rows behind it.
    for (const std::unique_ptr<Element>& child : list->m_children) child->Unsubscribe();
    list->DeleteChildren();
  }
  if (activeTab == k_cutsTab) {
    FillCuts();
  } else {
    FillSettings();
  }
}

void CutPlaneToolMenuHandler::FillCuts() {
  MenuElements::SetChecked(Find("show_all_checkbox"), ConfigManager::GetBoolVariable("showAllPlanes"));
  VoxelProject* main = MainProject();
  Element* list = Find("cut_list_container");
  if (CurrentProject() == nullptr || main == nullptr || list == nullptr) return;
  const std::vector<glm::vec4> planes = main->GetOctree()->GetCutPlaneList();
  const int selected = main->GetOctree()->GetCutplaneIndex();
  const CutPlaneManager* cuts = main->GetCutPlaneManager();
  VF::EventManager* events = tool->core->GetEventManager();
  if (itemTemplate) {
    for (std::size_t i = 0; i < planes.size(); ++i) {
      // An all-zero plane marks an empty slot and gets no row. Rows are placed by slot and not by
      // count: cuts in slots 0 and 3 sit at 0 and 3 * k_itemSpacing, with a gap between them.
      if (planes[i] == glm::vec4(0.0f)) continue;
      const int slot = static_cast<int>(i);
      std::unique_ptr<Element> item = itemTemplate->Clone();
      item->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(slot) * k_itemSpacing);
      // The template's outermost element may itself be "item_root" or may contain it; both forms
      // are accepted.
      Element* root = item->GetName() == "item_root" ? item.get() : item->FindChild("item_root");
      SetArgument(root, std::to_string(slot));
      MenuElements::SetLabelText(item->FindChild("item_name"), "<b>#" + std::to_string(slot) + "</b>");
      SetArgument(item->FindChild("delete_item"), std::to_string(slot));
      if (Element* swatch = item->FindChild("item_color"); swatch != nullptr && cuts != nullptr)
        swatch->GetProxy().SetColor(cuts->GetColor(slot) * 0.003921569f);
      if (root != nullptr) {
        if (slot == selected) MenuElements::SetColourVariable(root, "Background");
        // The slot number keeps the names of the cloned rows apart, for example "item_root_3".
        root->SetName("item_root_" + std::to_string(slot));
      }
      // Must come before AddChild, since item is empty once it has been moved into the list.
      if (events != nullptr) item->Subscribe(events, IsRightHand() ? 8u : 16u);
      list->AddChild(std::move(item));
    }
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    // Counts empty slots as well, because rows keep their slot's position; a length based on the
    // rows alone could cut off the last ones.
    scroll->SetScrollLength(static_cast<float>(planes.size()) * k_itemSpacing);
    scroll->SetSnapStep(k_itemSpacing);
  }
}

void CutPlaneToolMenuHandler::FillSettings() {
  MenuElements::SetChecked(Find("slab_clipping_checkbox"), ConfigManager::GetBoolVariable(Variable("useSlabClipping").c_str()));
  MenuElements::SetChecked(Find("cutSWC"), ConfigManager::GetBoolVariable("cutSWC"));
  const StateSync::WorldState* world = tool != nullptr && tool->core != nullptr ? tool->core->GetWorldState() : nullptr;
  const bool shared = tool != nullptr && tool->core != nullptr && SharedStateDrives(tool->core) && world != nullptr;
  // While a session or narration drives the shared state the box shows the world state's value,
  // otherwise the user's own saved one.
  MenuElements::SetChecked(Find("check_cutMesh"),
                           shared ? world->GetCutMeshes() : ConfigManager::GetBoolVariable("cutMesh"));

  VoxelProject* current = CurrentProject();
  float minimum = 0.0f;
  float maximum = 0.0f;
  if (current != nullptr && SlabRange(minimum, maximum)) {
    const float width = ConfigManager::GetFloatVariable(Variable("slabWidth").c_str());
    const float clamped = std::min(std::max(width, minimum), maximum);
    // A width saved for another project may not fit this one: 25 in a range of 0.5 to 10 is stored
    // again as 10. Saving only on a difference avoids writing the configuration at every fill, and
    // the finite test keeps a NaN, which differs even from itself, from being saved.
    if (clamped != width && std::isfinite(clamped)) SaveFloat(Variable("slabWidth"), clamped);
    if (auto* slider = dynamic_cast<VF::GUI::SeekBar*>(Find("slab_width_slider"))) {
      slider->SetRange(minimum, maximum);
      slider->SetValue(clamped);
    }
    MenuElements::SetLabelText(Find("slab_width_value"),
                               FormatString("%.2f %s", static_cast<double>(clamped), UnitText().c_str()));
  }
  MenuElements::SetChecked(Find("show_patch_checkbox"), ConfigManager::GetBoolVariable(Variable("showPatch").c_str()));
  MenuElements::SetChecked(Find("orthogonal_patch_checkbox"),
                           current != nullptr && current->GetOctree()->GetIsOrthogonalPatchesEnabled());
  const float patch = ConfigManager::GetFloatVariable(Variable("slicePatchSize").c_str());
  SetSliderValue(Find("patch_size_slider"), patch);
  MenuElements::SetLabelText(Find("patch_size_value"), FormatString("%.3f", static_cast<double>(patch)));
  const float offset = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
  SetSliderValue(Find("cutplane_angle_offset_slider"), offset);
  // Converting a non-finite float to int is undefined behaviour, so such an offset is shown as 0.
  MenuElements::SetLabelText(Find("cutplane_angle_offset_value"),
                             FormatString("%d", std::isfinite(offset) ? static_cast<int>(offset) : 0));
  const bool snap = ConfigManager::GetBoolVariable("snapToAxis");
  MenuElements::SetChecked(Find("snap_to_axis_checkbox"), snap);
  // Hands the saved setting to the tool itself; the "snap_to_axis" event relies on this through
  // Refresh.
  if (CutPlane* cut = GetComponent<CutPlane>()) cut->snapToAxis = snap;
}
