/*
 * Turns controller buttons into edits of the project's region box and of the masks inside it. The
 * Trigger has two readings: with the ROI locked and not resizable it acts on masks by the current
 * edit mode, otherwise it drags, draws or locks the box. A press sets held and drag flags on this
 * component, and the matching release finishes the work and clears them. Lock, resizing, edit mode
 * and current mask are kept by the ROI manager and read afresh on each press and release.
 * Configure has to run before the first Trigger press, as it builds the mask actions that press
 * calls.
 */
#include "toolchain/components/roitool/roitoollogic.h"

#include <cmath>
#include <memory>

#include "core/core.h"
#include "foundation/multivariatedata/datasource.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;
using RadialEventKind::Select;

constexpr const char* k_lockLabel = "Lock ROI";
constexpr const char* k_deactivateLabel = "Deactivate ROI";
constexpr const char* k_newMaskLabel = "New Mask";
constexpr const char* k_paintLabel = "Paint Mode";
constexpr const char* k_mergeLabel = "Merge Mode";
constexpr const char* k_deleteLabel = "Delete Mode";
constexpr const char* k_selectLabel = "Select Mode";
constexpr const char* k_unlockLabel = "Unlock ROI";
constexpr const char* k_deleteWarning = "This mode deletes entire masks; this cannot be undone.";
constexpr const char* k_savingBlocks = "Saving mask blocks; please wait and try again soon.";
constexpr const char* k_noUnusedMask = "No unused masks found.";

// The mask edit modes.
constexpr int k_paintMode = 0;
constexpr int k_selectMode = 1;
constexpr int k_mergeMode = 2;
constexpr int k_deleteMode = 3;
constexpr int k_dilateMode = 4;

// The hexagonal menu's sections this tool fills.
constexpr int k_boxSections[] = {5, 7, 4, 6, 2, 3};

}  // namespace

RoiToolLogic::RoiToolLogic(Tool* owner) : ToolComponent(owner) { s_surfaceGenerationActive = false; }

// The actions capture a raw this, so they are valid only while this object lives.
RoiToolLogic::~RoiToolLogic() {
  m_pickMaskAction = nullptr;
  m_mergeMaskAction = nullptr;
  m_clearPendingMasksAction = nullptr;
  m_deleteMaskAction = nullptr;
}

// Null when the tool, its core or the project is absent; callers test the result before they use
// it.
VoxelProject* RoiToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// The temporary owner from lock() is gone on return, so the raw pointer keeps nothing alive. Use
// it within the current call and fetch it again next time instead of storing it. It is null when
// the renderer no longer exists.
DenseVoxelRenderer* RoiToolLogic::Renderer(VoxelProject& project) const { return project.GetDVR().lock().get(); }

// The right controller gives the left one; the left one, null or an unknown controller gives the
// right one. The last test returns null rather than handing a caller its own controller back as
// the other hand.
RoiToolLogic::ControllerPtr RoiToolLogic::OtherController(const ControllerPtr& controller) const {
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  if (devices == nullptr) return nullptr;
  const ControllerPtr right = devices->GetRightController();
  ControllerPtr other = controller != nullptr && controller == right ? devices->GetLeftController() : right;
  return other != controller ? other : nullptr;
}

// Finds this same component on the tool active in the other hand. Null is an ordinary answer:
// there may be no second controller, no active tool there, or a tool without ROI logic. This
// object is never returned, so a caller cannot mistake its own drag for the other hand's.
RoiToolLogic* RoiToolLogic::OtherHandLogic(const ControllerPtr& controller) const {
  const ControllerPtr other = OtherController(controller);
  if (!other || tool == nullptr) return nullptr;
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  const std::shared_ptr<Tool> active = chain ? chain->GetActiveTool(other) : nullptr;
  RoiToolLogic* logic = active ? active->GetComponent<RoiToolLogic>() : nullptr;
  return logic != this ? logic : nullptr;
}

// True only when tip is a finite project point. On false, tip must not be used: it is untouched if
// the project, controller or scale failed, and not finite if the pose or the mapping did.
bool RoiToolLogic::UsableTipInProject(const ControllerPtr& controller, glm::vec3& tip) {
  VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  float scale = 0.0f;
  if (transformation == nullptr || !controller) return false;
  if (!UsableProjectScale(transformation, "ROI tool", "the box cannot follow the pointer", m_scaleWarned, scale))
    return false;
  // The pose is tested before it is mapped; a bad one becomes NaN, so both kinds of failure meet
  // in the one finite check below.
  const bool poseUsable = IsFiniteMatrix(controller->GetOrientation()) && IsFinitePoint(controller->GetPosition());
  tip = poseUsable ? GetPointerTipInProject(controller) : glm::vec3(NAN);
  if (IsFinitePoint(tip)) return true;
  // Logged once per component, since this can fail on press after press while tracking is lost.
  if (!m_tipWarned) {
    m_tipWarned = true;
    Print(1, "ROI tool: the pointer tip maps to no point of the project; the box keeps its corners until it "
                "does");
  }
  return false;
}

void RoiToolLogic::Pulse(const ControllerPtr& controller, float strength) const {
  if (controller) controller->SetVibration(strength, 0);
}

void RoiToolLogic::ShowText(const char* text, int millis) const {
  HUD* hud = tool != nullptr && tool->core != nullptr ? tool->core->GetHUD() : nullptr;
  if (hud != nullptr) hud->DisplayText(text, millis, 1);
}

void RoiToolLogic::EmitShowMaskOctree(bool checked) const {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  VF::BasicEvents::GUIAction show;
  show.action = "show_mask_octree";
  show.checked = checked;
  show.value = k_showMaskOctreeValue;
  show.inProgress = false;
  VF::Emit(menus != nullptr ? menus->GetEventManager() : nullptr, show, k_menuEventFilter);
}

// The XML node is ignored. The press handler calls the pick, merge and delete actions without
// testing them, and calling an empty std::function throws, so this must have run first.
void RoiToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_paintIcon = textures.GetTexture("paint.pvr", true);
  m_newMaskIcon = textures.GetTexture("new.pvr", true);
  m_lockIcon = textures.GetTexture("lock.pvr", true);
  m_unlockIcon = textures.GetTexture("unlock.pvr", true);
  m_trashIcon = textures.GetTexture("trash.pvr", true);
  m_colorPickerIcon = textures.GetTexture("color_picker.pvr", true);
  m_mergeIcon = textures.GetTexture("merge.pvr", true);
  m_closeIcon = textures.GetTexture("x.pvr", true);
  m_cursorIcon = RoiCursorIcon::None;
  m_coloursHiddenByPeek = false;
  m_pickMaskAction = [this] { PickMaskAtPointer(); };
  m_mergeMaskAction = [this] { MergeMaskAtPointer(); };
  m_deleteMaskAction = [this] { DeleteMaskAtPointer(); };
  m_clearPendingMasksAction = [this] {
    VoxelProject* project = CurrentProject();
    ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
    // Pending picks are dropped only while the ROI is locked and no surface generation is active;
    // otherwise the action does nothing.
    if (s_surfaceGenerationActive || roi == nullptr || !roi->GetLocked()) return;
    if (DenseVoxelRenderer* renderer = Renderer(*project)) renderer->ClearPendingMaskID();
  };
}

void RoiToolLogic::SetMaskEditMode(int mode) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi != nullptr) roi->SetMaskEditMode(mode);
}

// The flag is set after the first showing and not cleared here, so entering delete mode again
// stays silent.
void RoiToolLogic::ShowDeleteWarning() {
  if (m_deleteWarningShown) return;
  ShowText(k_deleteWarning, k_warningMillis);
  m_deleteWarningShown = true;
}

// Rebuilds the sections from the ROI's state: no box drawn clears all six, a resizable box offers
// lock and deactivate, and a fixed box offers the six mask commands. Nothing here follows later
// changes, so it has to be called again after the state changes.
void RoiToolLogic::RefreshRadialMenu() {
  HexaRadialMenuComponent* radial = GetComponent<HexaRadialMenuComponent>();
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (radial == nullptr || roi == nullptr) return;
  if (!roi->GetIsRoiDrawn()) {
    for (const int section : k_boxSections) radial->ClearSection(section);
    return;
  }
  // Leaves the sections as they are, neither cleared nor refilled, in 2D segmentation mode.
  if (roi->GetIs2DSegmentationMode()) return;
  const auto fill = [radial](int section, const VF::TexturePtr& icon, std::function<void()> callback,
                             const char* label) {
    radial->SetSectionCallback(section, Select, std::move(callback));
    radial->SetSectionIcon(section, icon);
    radial->SetSectionLabel(section, label);
  };
  if (roi->GetEnableResizingForMaskOctree()) {
    fill(3, m_lockIcon, [this] { ToggleRoiLock(true); }, k_lockLabel);
    fill(2, m_closeIcon, [this] { DeactivateRoi(); }, k_deactivateLabel);
    for (const int section : {5, 7, 4, 6}) radial->ClearSection(section);
    return;
  }
  fill(3, m_newMaskIcon, [this] { NewMask(); }, k_newMaskLabel);
  fill(5, m_paintIcon, [this] { SetMaskEditMode(k_paintMode); }, k_paintLabel);
  fill(
      2, m_mergeIcon,
      [this] {
        // Merging takes two presses, the first picking a mask and the second merging. A pending
        // mask left from an earlier pick would turn the first press into a merge, so it is cleared
        // before the mode changes.
        if (m_clearPendingMasksAction) m_clearPendingMasksAction();
        SetMaskEditMode(k_mergeMode);
      },
      k_mergeLabel);
  fill(
      6, m_trashIcon,
      [this] {
        SetMaskEditMode(k_deleteMode);
        ShowDeleteWarning();
      },
      k_deleteLabel);
  fill(4, m_colorPickerIcon, [this] { SetMaskEditMode(k_selectMode); }, k_selectLabel);
  fill(7, m_unlockIcon, [this] { ToggleRoiLock(false); }, k_unlockLabel);
}

// Locking restores the resolution that was cached at the last unlock; unlocking saves the mask
// blocks, caches the current resolution and falls back to level 0 with mode true. Both ways end in
// the same UpdateFixedLevel call and mark the menus dirty.
void RoiToolLogic::ToggleRoiLock(bool lock) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi == nullptr) return;
  OctreeDriver* octree = project->GetOctree();
  octree->AppendMaskOctreeIndex(true);
  int level = 0;
  bool mode = true;
  if (lock) {
    // Refuses before the resizing flag, selection or resolution is touched, so the user can simply
    // try again once the blocks are saved.
    if (octree->GetIsSavingMaskBlock()) {
      ShowText(k_savingBlocks, k_messageMillis);
      return;
    }
    roi->SetEnableResizingForMaskOctree(false);
    roi->SetSelectedRoiID(0);
    const std::pair<std::int32_t, bool> cached = roi->GetCachedMaskResolutionSettings();
    octree->SetResolutionMode(cached.second ? 1 : 0);
    octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
    level = cached.first;
    mode = cached.second;
  } else {
    // The driver hands every pending block out once, so a block whose
    // write fails (logged by the manager) cannot hold the loop.
    for (int block = octree->GetNextMaskBlockToSave(); block != -1; block = octree->GetNextMaskBlockToSave())
      roi->SaveMaskBlock(static_cast<std::uint32_t>(block), true);
    // Reached only after the loop has handed over the pending blocks; clearing the mask nodes and
    // cache comes after that, not before.
    roi->SetEnableResizingForMaskOctree(true);
    octree->ClearMaskNodes(true, false);
    octree->ClearCache();
    // Must precede SetResolutionMode(1), or the cached flag would always be true. Unlocking at
    // fixed level 3 in mode 0 stores {3, false}, and the next lock then ends in
    // UpdateFixedLevel(3, false).
    roi->CacheMaskResolutionSettings({octree->GetFixedLevel(), octree->GetResolutionMode() == 1});
    octree->SetResolutionMode(1);
  }
  octree->UpdateFixedLevel(level, mode);
  roi->SetAreMenusDirty({true, true});
}

// Counting is switched on only for a locked ROI whose count is not suppressed, but the scene is
// told the plain lock state either way. Without a renderer neither happens.
void RoiToolLogic::UpdateCountDisplay(bool refreshScreens, bool suppressCount) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi == nullptr || Renderer(*project) == nullptr) return;
  const bool locked = roi->GetLocked();
  project->GetOctree()->SetCountVolume(locked && !suppressCount);
  if (auto* scene = dynamic_cast<RoiToolScene*>(GetComponent<DefaultToolScene>()))
    scene->RefreshDisplay(locked, refreshScreens);
}

void RoiToolLogic::ResetState() {
  m_triggerHeld = false;
  m_awaitingSurfaceDecision = false;
  s_surfaceGenerationActive = false;
  RefreshRadialMenu();
  UpdateCountDisplay(true, false);
}

// The search starts from the current mask, and 0 means that no id is free. With mask 7 current and
// none free, the message is shown and 7 is simply set again.
void RoiToolLogic::NewMaskFor(VoxelProject& project) const {
  ROIManager* roi = project.GetROIManager();
  if (roi == nullptr) return;
  const std::uint16_t current = roi->GetMaskID();
  std::uint16_t id = roi->GetNextUnusedMaskID(current);
  if (id == 0) {
    ShowText(k_noUnusedMask, k_messageMillis);
    id = current;
  }
  project.SetMaskID(id, false);
  roi->SetAreMenusDirty({true, true});
}

void RoiToolLogic::NewMask() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  NewMaskFor(*project);
  if (tool->core->HasBoundProject()) {
    VoxelProject* attached = tool->core->GetAttachedProject();
    // Each project looks up its own next unused id, so the two may end on different masks. The
    // comparison keeps one project from being advanced twice when both pointers are the same.
    if (attached != nullptr && attached != project) NewMaskFor(*attached);
  }
}

// Selects ROI 0, empties the mask statistics plot if there is one, clears the octree's mask nodes
// and then announces that the mask octree is hidden.
void RoiToolLogic::DeactivateRoi() {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi == nullptr) return;
  roi->SelectRoiByID(0);
  const auto& plots = project->GetMultivariateDataMap();
  const auto plot = plots.find(MVD::DataSource::MaskStatistics);
  if (plot != plots.end() && plot->second) plot->second->ClearValues();
  OctreeDriver* octree = project->GetOctree();
  octree->AppendMaskOctreeIndex(true);
  octree->ClearMaskNodes(false, false);
  EmitShowMaskOctree(false);
}

// The result says whether the button was handled. Grip counts as handled in all edit modes, though
// it starts erasing only in paint mode.
bool RoiToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi == nullptr) return false;
  switch (button) {
    case IController::Trigger:
      return OnTriggerPress(controller, *project, *roi);
    case IController::Grip:
      if (roi->GetMaskEditMode() == k_paintMode) {
        m_gripErasing = true;
        Pulse(tool->controller, k_pulse);
      }
      return true;
    case IController::Touchpad:
      // The sections are refilled on the touchpad press so that they match the ROI's present
      // state.
      if (!s_surfaceGenerationActive) RefreshRadialMenu();
      return true;
    default:
      return false;
  }
}

bool RoiToolLogic::OnTriggerPress(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi) {
  m_triggerHeld = true;
  const bool locked = roi.GetLocked();
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  DenseVoxelRenderer* renderer = Renderer(project);
  if (locked && !resizing) {
    // Painting runs in Update while the Trigger is held.
    switch (roi.GetMaskEditMode()) {
      case k_paintMode:
        Pulse(tool->controller, k_softPulse);
        break;
      case k_selectMode:
        m_pickMaskAction();
        // A pick is complete on the press, so the Trigger no longer counts as held.
        m_triggerHeld = false;
        break;
      case k_mergeMode:
        // A non-zero pending mask means the first of the two merge presses has been made.
        if (renderer != nullptr && renderer->GetPendingMaskID() != 0)
          m_mergeMaskAction();
        else
          m_pickMaskAction();
        break;
      case k_deleteMode:
        m_deleteMaskAction();
        break;
      case k_dilateMode:
        project.DilateMasks(true);
        break;
      default:
        break;
    }
    return true;
  }

  const bool preview = renderer != nullptr && renderer->GetMaskOctreePreview();
  // A resizable box can be edited whether locked or not; a fixed one only when unlocked with the
  // octree preview on. An unlocked, fixed box without the preview falls through to the region pick
  // below.
  const bool editable = resizing || (!locked && preview);
  const bool hand = tool->rightHand;
  glm::vec3 tip(0.0f);
  if (editable) {
    RoiToolLogic* other = OtherHandLogic(controller);
    // One hand edits the box at a time: while the other is busy, the press is consumed and changes
    // nothing.
    if (other != nullptr && other->IsBusy()) return true;
    // A tip that maps to no point starts nothing: the box keeps its corners.
    if (!UsableTipInProject(controller, tip)) return true;
    m_pressTip = tip;
    const int corner = roi.GetHighlightedCornerIndex(hand);
    const int edge = roi.GetHighlightedEdgeIndex(hand);
    // An index of -1 means nothing is highlighted. A corner wins over an edge: with corner 2 and
    // edge 5 both highlighted, the corner is dragged.
    if (corner >= 0 || edge >= 0) {
      (corner >= 0 ? m_draggingCorner : m_draggingEdge) = true;
      if (other != nullptr) other->m_highlighting = false;
      roi.HighlightEdge(-1, !hand);
      roi.HighlightCorner(-1, !hand);
      Pulse(controller, k_pulse);
    } else if (!locked && !roi.GetIsRoiDrawn()) {
      // The box starts with both corners at the tip, so it has no size yet. It is marked as drawn
      // only on release, which also uses m_pressTip as the fixed corner.
      m_drawingBox = true;
      m_boxChanged = false;
      roi.SetRoiBB(m_pressTip, m_pressTip, true);
    }
    return true;
  }
  if (!project.GetOctree()->GetIsMaskPreviewEnabled()) {
    if (!UsableTipInProject(controller, tip)) return true;
    PickMaskRegion(tip);
    EmitShowMaskOctree(true);
  }
  return true;
}

bool RoiToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  if (roi == nullptr) return false;
  if (button == IController::Trigger) return OnTriggerRelease(controller, *project, *roi);
  if (button != IController::Grip) return false;
  const bool hand = tool->rightHand;
  if (m_highlighting) {
    roi->HighlightCorner(-1, hand);
    roi->HighlightEdge(-1, hand);
  }
  // Letting go of Grip also cancels a box drag or drawing in progress; with m_drawingBox cleared,
  // a later Trigger release no longer completes that box. The highlights are removed above because
  // that step depends on m_highlighting.
  m_draggingEdge = m_highlighting = m_draggingCorner = m_drawingBox = false;
  if (roi->GetMaskEditMode() == k_paintMode) {
    m_gripErasing = false;
    // Erasing changes masks just as painting does, so it ends through the Trigger's release path,
    // which updates the histogram, colocalisation and counts. That also stops a Trigger still
    // pressed from counting as held.
    if (roi->GetLocked()) OnUnpress(controller, other, IController::Trigger);
  }
  return true;
}

// Finishes what the press began. The histogram and colocalisation are recomputed first, on box
// edits as well as mask edits; then a locked, fixed ROI settles its mask work, and other states
// settle the box.
bool RoiToolLogic::OnTriggerRelease(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi) {
  m_triggerHeld = false;
  project.CreateHistogram();
  project.CalculateColoc();
  const bool locked = roi.GetLocked();
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  DenseVoxelRenderer* renderer = Renderer(project);
  if (locked && !resizing) {
    Pulse(tool->controller, k_softPulse);
    const int mode = roi.GetMaskEditMode();
    // Select mode changes no voxels, so its release turns volume counting off while still
    // refreshing the display.
    UpdateCountDisplay(true, mode == k_selectMode);
    if (mode == k_dilateMode) project.DilateMasks(false);
    if ((mode == k_selectMode || mode == k_mergeMode || mode == k_deleteMode) && renderer != nullptr) {
      const std::uint16_t pending = renderer->GetPendingMaskID();
      // A picked mask becomes the current one here, on release. Zero means nothing was picked, and
      // an id equal to the current mask needs no change.
      if (pending != 0 && pending != roi.GetMaskID()) {
        project.SetMaskID(pending, false);
        roi.SetAreMenusDirty({true, true});
      }
    }
    return true;
  }

  m_draggingCorner = m_draggingEdge = false;
  if (locked && resizing) {
    UpdateCountDisplay(true, false);
  } else if (!locked && !resizing && !project.GetOctree()->GetIsMaskPreviewEnabled()) {
    // A box drawn or edited while the mask-octree preview was on starts
    // mask editing at once.
    if (renderer != nullptr && renderer->GetMaskOctreePreview()) project.GetOctree()->SetCountVolume(true);
    roi.SetAreMenusDirty({true, true});
    roi.SetLocked(true);
    if (renderer != nullptr) renderer->SetMaskID(roi.GetMaskID());
    if (!s_surfaceGenerationActive) RefreshRadialMenu();
    return true;
  }
  // False tells the caller that this release completed no drawing, as after dragging a corner or
  // an edge.
  if (!m_drawingBox) return false;
  m_drawingBox = false;
  m_boxChanged = true;
  roi.SetIsRoiDrawn(true);
  roi.SetPerformRoi(true);
  // A release where the tip maps to no point keeps the box the last finite
  // tip drew.
  glm::vec3 tip(0.0f);
  if (UsableTipInProject(controller, tip)) {
    m_boxEnd = tip;
    roi.SetRoiBB(m_pressTip, m_boxEnd, true);
  }
  return true;
}
