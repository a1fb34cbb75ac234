/*
 * Builds the ROI panel from its layout files, switches its tabs, and keeps the controls in line
 * with the project, ROI manager, octree and renderer. BuildMenu hands the element tree to its
 * caller and only watches it; Find then searches that watched tree by name. OnMenuEvent switches
 * tabs or passes the event to the handler of the current tab, and a handled event marks the other
 * hand's panel for a refresh. Update consumes the dirty flags and the pending request by calling
 * RefreshMenu, which re-reads the state and rebuilds the region list. The project and what hangs
 * from it are looked up again for each use, so a closed project shows up as null.
 */
#include "toolchain/components/roitool/roitoolmenuhandler.h"

#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using VF::GUI::Element;

// These four arrays run parallel and are indexed by k_generalTab to k_proofTab, so their order
// must match those constants. A name in k_tabButtons serves twice: Find looks the button up by it,
// and OnMenuEvent compares it with the incoming action.
const char* const k_tabButtons[RoiToolMenuHandler::k_tabs] = {"generalTab", "masksTab", "meshesTab", "2DSegTab"};
const char* const k_tabContents[RoiToolMenuHandler::k_tabs] = {"generalTabContent", "masksTabContent",
                                                                "meshesTabContent", "2DSegTabContent"};
const char* const k_tabLabels[RoiToolMenuHandler::k_tabs] = {"GeneralLabel", "MasksLabel", "MeshesLabel",
                                                              "2DSegLabel"};
const char* const k_tabTitles[RoiToolMenuHandler::k_tabs] = {"General", "Masks", "Meshes", "Proof"};

// Takes the result of Find directly, so a layout that lacks the element is tolerated.
void SetActive(Element* element, bool active) {
  if (element != nullptr) element->SetActive(active);
}

// A button that works (active, accent) or waits (inactive, grey).
void SetAvailable(Element* element, bool available) {
  SetActive(element, available);
  MenuElements::SetColourVariable(element, available ? "Accent" : "InactiveLightGray");
}

void SetCentredLabel(Element* element, const std::string& text) {
  VF::GUI::Label* label = MenuElements::AsLabel(element);
  if (label == nullptr) return;
  label->m_alignment = VF::GUI::Label::k_vcenter;
  label->SetText(text, true);
}

// The cast yields null both for a missing element and for one that is not a pointer element;
// either is left alone.
void SetArgument(Element* element, const std::string& argument) {
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element)) button->m_argument = argument;
}

}  // namespace

// m_self is a shared slot holding a raw pointer to this handler. Prompt callbacks keep a weak
// pointer to the slot, so they neither prolong the handler's life nor reach it once it has gone.
RoiToolMenuHandler::RoiToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<RoiToolMenuHandler*>(this)) {}

// Emptying the slot covers a callback that has already locked it: the slot then outlives the
// handler, and the callback's second check finds null.
RoiToolMenuHandler::~RoiToolMenuHandler() { *m_self = nullptr; }

Element* RoiToolMenuHandler::Find(const std::string& name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

VoxelProject* RoiToolMenuHandler::Project() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

ROIManager* RoiToolMenuHandler::Rois() const {
  VoxelProject* project = Project();
  return project != nullptr ? project->GetROIManager() : nullptr;
}

// The lock gives the caller shared ownership, so the renderer stays alive while the caller holds
// the result. Keep it in a local for as long as it is used.
std::shared_ptr<DenseVoxelRenderer> RoiToolMenuHandler::Renderer() const {
  VoxelProject* project = Project();
  return project != nullptr ? project->GetDVR().lock() : nullptr;
}

RoiToolLogic* RoiToolMenuHandler::Logic() const { return GetComponent<RoiToolLogic>(); }

bool RoiToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

void RoiToolMenuHandler::HudText(const std::string& text, int milliseconds) const {
  if (HUD* hud = tool != nullptr && tool->core != nullptr ? tool->core->GetHUD() : nullptr)
    hud->DisplayText(text, milliseconds, 1);
}

// Id 7 reads "#7", 0 reads "OV#0" and -3 reads "OV#3".
std::string RoiToolMenuHandler::RoiItemName(std::int32_t id) {
  // Negated in 64 bits: the smallest int has no positive counterpart.
  if (id >= 1) return "#" + std::to_string(id);
  return "OV#" + std::to_string(-static_cast<std::int64_t>(id));
}

std::unique_ptr<Element> RoiToolMenuHandler::BuildMenu() {
  // The item templates come with the first panel, where the menus' files
  // are: tools are also made where there are none. A template that does not
  // load lists nothing; the loader says why.
  if (!m_templatesTried) {
    m_roiItemTemplate = GUILoader::GetInstance().LoadDOC(k_roiItemFile);
    m_maskItemTemplate = GUILoader::GetInstance().LoadDOC(k_maskItemFile);
    // Set whether or not the files loaded, so each handler tries them once and later panels reuse
    // the templates.
    m_templatesTried = true;
  }
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(false, false);
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Has to precede the setup below, because Find searches m_panel. Ownership stays with root and
  // passes to the caller.
  m_panel.Watch(root.get());
  if (!root) return root;
  if (auto* brush = dynamic_cast<VF::GUI::RadioButton*>(Find("radio_buttons_brush_options")))
    brush->SetOptions(glm::ivec2(1, 2), 0, {"Sphere", "Cube"}, glm::vec4(-1.0f));
  for (const char* name : {"mc_smoothness_slider", "mc_depth_slider"})
    if (auto* slider = dynamic_cast<VF::GUI::Slider*>(Find(name))) slider->SetValue(0.0f);
  ShowSupervoxelIcon(false);
  // From here on the General tab is opened as ChooseTab would do it, but refreshed at once instead
  // of at the next update. m_currentTab must be set before RefreshMenu, which branches on it.
  ResetTabs();
  MenuElements::SetColourVariable(Find(k_tabButtons[k_generalTab]), "Background");
  MenuElements::SetVisibleAndActive(Find(k_tabContents[k_generalTab]), true);
  MenuElements::SetLabelText(Find(k_tabLabels[k_generalTab]), std::string("<b>") + k_tabTitles[k_generalTab] + "</b>");
  m_currentTab = k_generalTab;
  RefreshMenu();
  return root;
}

// Puts all tabs in the unselected state but leaves m_currentTab as it was, so a caller has to show
// one tab afterwards, as BuildMenu and ChooseTab do.
void RoiToolMenuHandler::ResetTabs() {
  for (int tab = 0; tab < k_tabs; ++tab) {
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "FaintBackground");
    MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), false);
    MenuElements::SetLabelText(Find(k_tabLabels[tab]), k_tabTitles[tab]);
  }
}

// The index is used on the name arrays without a range check, so it must lie within 0 to k_tabs -
// 1; OnMenuEvent passes its loop index.
void RoiToolMenuHandler::ChooseTab(int tab) {
  ResetTabs();
  MenuElements::SetColourVariable(Find(k_tabButtons[tab]), "Background");
  MenuElements::SetVisibleAndActive(Find(k_tabContents[tab]), true);
  MenuElements::SetLabelText(Find(k_tabLabels[tab]), std::string("<b>") + k_tabTitles[tab] + "</b>");
  m_currentTab = tab;
  // The stored state is read into the new tab's controls at the next Update.
  m_refreshPending = true;
  const bool torch = tool != nullptr && tool->core != nullptr && tool->core->GetTorchMode();
  if (tab == k_masksTab && !torch) MenuElements::SetVisibleAndActive(Find("rename_mask_btn"), false);
  if (tab == k_proofTab) UpdateLoggingButtons(SessionState());
}

// The right hand writes {false, true}, the left {true, false}. The pair is replaced as a whole, so
// an event that wants both panels refreshed sets {true, true} itself and must not report itself as
// handled.
void RoiToolMenuHandler::MarkOtherHandMenuDirty() {
  if (ROIManager* rois = Rois()) rois->SetAreMenusDirty({!IsRightHand(), IsRightHand()});
}

void RoiToolMenuHandler::OnProjectChanged() {
  if (RoiToolLogic* logic = Logic()) logic->ResetState();
}

void RoiToolMenuHandler::ResetToolSettings() {
  if (RoiToolLogic* logic = Logic()) logic->ResetState();
}

void RoiToolMenuHandler::RefuseArgument(const VF::BasicEvents::GUIAction& action) {
  Print(3, "ROI panel: \"%s\" ignored, its argument is not a whole number", action.action.c_str());
}

void RoiToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  // Tab buttons are tested first, so they work from whichever tab is showing. Other actions go to
  // the current tab's handler alone.
  for (int tab = 0; tab < k_tabs; ++tab) {
    if (action.action != k_tabButtons[tab]) continue;
    ChooseTab(tab);
    return;
  }
  bool handled = false;
  if (m_currentTab == k_generalTab) handled = OnGeneralEvent(action);
  else if (m_currentTab == k_masksTab) handled = OnMasksEvent(action);
  else if (m_currentTab == k_meshesTab) handled = OnMeshesEvent(action);
  else if (m_currentTab == k_proofTab) OnProofEvent(action);
  // Proof events leave handled false, so they do not mark the other panel here.
  if (handled) MarkOtherHandMenuDirty();
}

void RoiToolMenuHandler::Update(float) {
  for (int tab = 0; tab < k_tabs; ++tab)
    MenuElements::SetColourVariable(Find(k_tabButtons[tab]), tab == m_currentTab ? "Background" : "Transparent");
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) {
    // The flag makes the full refresh run once per stretch without a project, not at each update.
    // With nothing open, that refresh empties the region list.
    if (!m_noProjectShown) {
      m_meshCountShown = false;
      RefreshMenu();
      m_noProjectShown = true;
    }
    Element* colours = Find("view_mask_colors_checkbox");
    MenuElements::SetChecked(colours, false);
    if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(colours)) box->SetEnabled(false);
    return;
  }
  m_noProjectShown = false;
  // A local copy of both flags. Each hand clears its own and writes the pair back, so the other
  // hand's request survives: the right hand turns {true, true} into {false, true}.
  std::pair<bool, bool> dirty = rois->GetAreMenusDirty();
  Element* countdown = Find("launch_countdown_button");
  SetActive(countdown, rois->GetLocked());
  MenuElements::SetColourVariable(countdown, rois->GetLocked() ? "Accent" : "InactiveLightGray");
  if (dirty.first && IsRightHand()) {
    RefreshMenu();
    dirty.first = false;
    rois->SetAreMenusDirty(dirty);
  } else if (dirty.second && !IsRightHand()) {
    RefreshMenu();
    dirty.second = false;
    rois->SetAreMenusDirty(dirty);
  }
  if (m_refreshPending) {
    RefreshMenu();
    m_refreshPending = false;
  }
  // These readouts are polled at each update while their tab is showing, so they follow changes
  // that set no dirty flag.
  if (m_currentTab == k_masksTab) UpdateMaskReadout();
  if (m_currentTab == k_meshesTab) UpdateMeshCount();
  if (m_currentTab == k_proofTab) UpdateSessionReadout();
}

void RoiToolMenuHandler::RefreshMenu() {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  OctreeDriver* octree = project != nullptr ? project->GetOctree() : nullptr;
  // The flags below test open first, so neither rois nor project is dereferenced when null.
  const bool open = project != nullptr && rois != nullptr;
  const bool preview = open && renderer != nullptr && renderer->GetMaskOctreePreview();
  const bool locked = open && rois->GetLocked();
  const bool resizing = open && rois->GetEnableResizingForMaskOctree();
  const bool lockedPreview = locked && preview;
  // While the box is being resized it does not count as locked here, which unticks the lock box
  // and hides the resolution controls.
  const bool lockShown = preview && locked && !resizing;
  const bool fixedShown = open && octree != nullptr && octree->GetIsLevelFixed() && preview;

  if (auto* scene = dynamic_cast<RoiToolScene*>(GetComponent<DefaultToolScene>())) scene->RefreshDisplay(true, true);

  if (Element* list = Find("roi_list_container")) {
    // FillRoiList subscribed these items, so they are unsubscribed while they still exist. The
    // list is emptied for every tab but refilled only further down.
    list->ForEachChild([](Element* child) { child->Unsubscribe(); });
    list->DeleteChildren();
  }
  // The Masks tab does not return early: the shared controls and the region list below are
  // refreshed for it too.
  if (m_currentTab == k_masksTab) RefreshMasks();
  if (m_currentTab == k_meshesTab) RefreshMeshes(fixedShown);
  if (m_currentTab == k_proofTab) UpdateLoggingButtons(SessionState());
  // The Meshes and Proof tabs refresh with their own controls.
  if (m_currentTab == k_meshesTab || m_currentTab == k_proofTab) return;

  if (open) {
    MenuElements::SetChecked(Find("lock_roi_checkbox"), lockShown);
    Element* fixed = Find("fixed_res_checkbox");
    MenuElements::SetVisibleAndActive(fixed, lockShown);
    MenuElements::SetChecked(fixed, fixedShown);
    Element* maxResolution = Find("max_resolution_slider");
    MenuElements::SetVisibleAndActive(maxResolution, lockShown);
    // Levels count from 0 in the octree and from 1 on the panel, so fixed level 2 shows as 3.
    const int level = octree != nullptr ? octree->GetFixedLevel() + 1 : 1;
    if (auto* slider = dynamic_cast<VF::GUI::Slider*>(maxResolution)) {
      ProjectIO::Project file = project->GetProjectFile();
      // With a pyramid height of 5 the slider runs from 1 to 6.5; the extra half lies within the
      // band of level 6.
      slider->SetRange(1.0f, static_cast<float>(file.GetPyramidHeight()) + 1.5f);
      slider->SetIncrement(1.0f);
      const float value = slider->GetValue();
      // The slider is moved only when it lies outside the band of its level. At level 3 a handle
      // at 3.4 stays put, while one at 4.0 goes back to 3.
      if (value < static_cast<float>(level) || value >= static_cast<float>(level) + 1.0f)
        slider->SetValue(static_cast<float>(level));
    }
    SetCentredLabel(Find("resolution_value"), std::to_string(level));
    // Saving is for a new box: locked, not being resized, and with no stored region selected (id
    // 0).
    SetAvailable(Find("roi_save_button"), locked && rois->GetSelectedRoiID() == 0 && !resizing);
    // Provisional: the branches below overrule it, except while a mask update is pending with
    // nothing selected and no locked preview. In that case this value stands and the reset button
    // keeps its previous state.
    SetAvailable(Find("roi_delete_button"), preview);
    FillRoiList();
  }
  if (open && (rois->GetSelectedRoiID() != 0 || lockedPreview)) {
    SetAvailable(Find("roi_reset_button"), true);
    SetAvailable(Find("roi_delete_button"), true);
  } else if (!(open && renderer != nullptr && renderer->IsMaskUpdatePending())) {
    SetAvailable(Find("roi_reset_button"), false);
    SetAvailable(Find("roi_delete_button"), false);
  }
}

// Appends one row per stored region and removes none, so the list must be empty beforehand;
// RefreshMenu sees to that.
void RoiToolMenuHandler::FillRoiList() {
  ROIManager* rois = Rois();
  Element* list = Find("roi_list_container");
  if (rois == nullptr || list == nullptr) return;
  const std::vector<ROIManager::RoiMeta> stored = rois->GetRoiList();
  const std::int32_t selected = rois->GetSelectedRoiID();
  VF::EventManager* events = tool != nullptr && tool->core != nullptr ? tool->core->GetEventManager() : nullptr;
  if (m_roiItemTemplate) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::int32_t id = stored[i].id;
      std::unique_ptr<Element> item = m_roiItemTemplate->Clone();
      // Rows are placed by index: the third one (i = 2) starts at 180 points.
      item->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(i) * k_itemSpacing);
      // The template may be the root element itself or contain it.
      Element* root = item->GetName() == "item_root" ? item.get() : item->FindChild("item_root");
      SetArgument(root, std::to_string(id));
      MenuElements::SetLabelText(item->FindChild("item_name"), "<b>" + RoiItemName(id) + "</b>");
      if (root != nullptr) {
        MenuElements::SetColourVariable(root, id == selected ? "Background" : "Transparent");
        // Renamed last, so each row has a name of its own after the lookup by the template's name
        // is done.
        root->SetName("item_root_" + std::to_string(id));
      }
      // Must come before the move, which leaves item null.
      if (events != nullptr) item->Subscribe(events, IsRightHand() ? 8u : 16u);
      list->AddChild(std::move(item));
    }
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    // One row's height per region, so 10 regions give 900 and an empty list gives 0. Snapping uses
    // the same step and stops on whole rows.
    scroll->SetScrollLength(static_cast<float>(stored.size()) * k_itemSpacing);
    scroll->SetSnapStep(k_itemSpacing);
  }
}
