// The General tab's events: the stored regions (select, deselect, save,
// delete), the box lock, the drawing resolution, the current mask and the
// dilation switches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/multivariatedata/datasource.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

// Marks the broadcast as a change of the preview, not a mirrored box.
constexpr float k_showMaskOctreeValue = -999.9f;
// Handles the General tab's events by name: OnGeneralEvent checks the argument, then the project
// and its ROI manager, and passes the work to the manager, octree driver, renderer or settings.
// Changing the region first has SaveAllMaskBlocks hand the octree's unsaved blocks to the manager
// and then clears the mask nodes. Deletions only open a prompt, and the work is done in its
// callback, which looks everything up again because the state may have changed meanwhile. Handlers
// set m_refreshPending when the panel has to show a new state.
constexpr std::uint32_t k_deleteMaskFlag = 0x40000;
constexpr std::uint16_t k_overlapMaskCap = 16;

// Accepts 0 to 65535, the range of the 16-bit id, so the cast cannot wrap: 65536 is refused and
// does not turn into mask 0. On failure id is left as it was.
bool ParseMaskId(const std::string& text, std::uint16_t& id) {
  int value = 0;
  if (!ParseWholeDecimal(text, value) || value < 0 || value > 65535) return false;
  id = static_cast<std::uint16_t>(value);
  return true;
}

// The plot may be absent or null, and then there is nothing to clear. The lookup uses find, so it
// adds no entry to the map.
void ResetMaskStatistics(VoxelProject& project) {
  const auto& plots = project.GetMultivariateDataMap();
  const auto found = plots.find(MVD::MaskStatistics);
  if (found != plots.end() && found->second != nullptr) found->second->ClearValues();
}

}  // namespace

void RoiToolMenuHandler::BroadcastMaskOctree(bool show) const {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  VF::BasicEvents::GUIAction event;
  event.action = "show_mask_octree";
  event.checked = show;
  event.value = k_showMaskOctreeValue;
  event.inProgress = false;
  VF::Emit(menus != nullptr ? menus->GetEventManager() : nullptr, event, 1u);
}

void RoiToolMenuHandler::SaveAllMaskBlocks() const {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  OctreeDriver* octree = project->GetOctree();
  octree->AppendMaskOctreeIndex(true);
  // The driver hands each block out once, so this ends.
  for (int block = octree->GetNextMaskBlockToSave(); block != -1; block = octree->GetNextMaskBlockToSave())
    rois->SaveMaskBlock(static_cast<std::uint32_t>(block), true);
}

// Sets handled only when the selection has really changed. Choosing the current region again still
// clears a dilation request, but leaves handled false and saves nothing.
void RoiToolMenuHandler::SelectRoi(std::int32_t id, bool& handled) {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  OctreeDriver* octree = project->GetOctree();
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) renderer->ClearDilationRequest();
  if (id == rois->GetSelectedRoiID()) return;
  SaveAllMaskBlocks();
  // If a block is still being saved, the selection is given up before the mask nodes are cleared.
  // The old region stays selected and the user has to choose again once the saving is done.
  if (octree->GetIsSavingMaskBlock()) {
    HudText(k_savingBlocksText);
    return;
  }
  octree->ClearMaskNodes(false, false);
  // A negative id also resets the editing state: the mask id is held to at most 16, so 40 becomes
  // 16 while 9 stays, and the edit mode returns to 0, painting.
  if (id < 0) {
    project->SetMaskID(std::min(rois->GetMaskID(), k_overlapMaskCap), true);
    rois->SetMaskEditMode(0);
    rois->SetAreMenusDirty({true, true});
  }
  rois->SelectRoiByID(id);
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient())
    client->UpdateROI({rois->GetMin(), rois->GetMax()}, true, id < 0);
  // The finest level allowed depends on the box, so the limit is worked out after the new region
  // has set the manager's minimum and maximum.
  octree->UpdateMaxFixedLevelByRoi(rois->GetMin(), rois->GetMax());
  m_refreshPending = true;
  handled = true;
  BroadcastMaskOctree(true);
}

void RoiToolMenuHandler::DeselectRoi() {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  OctreeDriver* octree = project->GetOctree();
  // Tested before anything is changed, so a refusal leaves the selection and any dilation request
  // as they were.
  if (octree->GetIsSavingMaskBlock()) {
    HudText(k_savingBlocksText);
    return;
  }
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) renderer->ClearDilationRequest();
  rois->SelectRoiByID(0);
  ResetMaskStatistics(*project);
  if (MenuStateMachine* menus = tool->core->GetMenuStateMachine()) menus->SetAreHiddenToolsDirty(true);
  SaveAllMaskBlocks();
  octree->ClearMaskNodes(false, false);
  m_refreshPending = true;
  BroadcastMaskOctree(false);
}

void RoiToolMenuHandler::FinishLock() {
  m_refreshPending = true;
  if (ROIManager* rois = Rois()) rois->SetAreMenusDirty({true, true});
}

void RoiToolMenuHandler::AskToDelete(const char* title, std::function<void(RoiToolMenuHandler&)> onDelete) {
  Ask("This cannot be undone.", title, "Delete", std::move(onDelete));
}

// Returns at once; onYes runs later, and only if the user picks the option. Without a menu state
// machine no question is shown and onYes is dropped.
void RoiToolMenuHandler::Ask(const char* message, const char* title, const char* option,
                             std::function<void(RoiToolMenuHandler&)> onYes) {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  // The prompt can outlast this handler, so the callback holds a weak reference instead of this.
  // If the handler is gone by the time of the answer, the lock fails and nothing happens.
  const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
  menus->ShowPrompt(
      message, title, "Cancel", option, "", [] {},
      [self, onYes = std::move(onYes)] {
        const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
        if (!handler || *handler == nullptr) return;
        onYes(**handler);
      },
      {});
}

// Returns false for an unknown name, a refused argument, a missing project and also for the two
// deletions, since nothing has been deleted when the prompt opens.
bool RoiToolMenuHandler::OnGeneralEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  const bool open = project != nullptr && rois != nullptr;
  int number = 0;
  if (name == "roi") {
    if (!ParseWholeDecimal(action.argument, number)) {
      RefuseArgument(action);
      return false;
    }
    if (!open) return false;
    // A row pressed after the other hand deleted its region: the manager
    // would keep an id it does not hold as the selection.
    bool stored = false;
    for (const ROIManager::RoiMeta& meta : rois->GetRoiList()) stored = stored || meta.id == number;
    if (!stored) {
      Print(3, "ROI panel: \"roi\" %d ignored, no such region is stored", number);
      return false;
    }
    bool handled = false;
    SelectRoi(number, handled);
    return handled;
  }
  if (name == "deselect_roi") {
    if (!open) return false;
    DeselectRoi();
    return true;
  }
  if (name == "lock_roi") {
    if (!open) return false;
    // The panel is marked for refresh even when there is no tool logic to carry out the lock, so
    // its switch can show the box's real state again.
    if (RoiToolLogic* logic = Logic()) logic->ToggleRoiLock(action.checked);
    FinishLock();
    return true;
  }
  if (name == "save_new_roi") {
    if (!open) return false;
    rois->SaveRoiMeta(false);
    if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(Find("roi_list_container")))
      scroll->SetScrollOffset(std::max(0.0f, scroll->GetScrollLength()));
    m_refreshPending = true;
    return true;
  }
  if (name == "mask") {
    std::uint16_t id = 0;
    // The argument is checked before the project, so a malformed id is refused whether or not a
    // project is open.
    if (!ParseMaskId(action.argument, id)) {
      RefuseArgument(action);
      return false;
    }
    if (!open) return false;
    project->SetMaskID(id, false);
    m_refreshPending = true;
    return true;
  }
  if (name == "dilate_current" || name == "show_thresholded_masks") {
    ConfigManager::SetBoolVariable(name == "dilate_current" ? "dilateCurrentMask" : "showThresholdedMasks",
                                   action.checked);
    return true;
  }
  if (name == "delete_roi") {
    if (!open) return false;
    // The region shown when the question was asked, whatever the other
    // hand selects before the answer.
    const std::int32_t shown = rois->GetSelectedRoiID();
    AskToDelete("Delete ROI?", [shown](RoiToolMenuHandler& handler) {
      VoxelProject* now = handler.Project();
      ROIManager* manager = handler.Rois();
      if (now == nullptr || manager == nullptr) return;
      bool stored = false;
      // Between question and answer the region may have been deleted from the other hand, so it is
      // looked up again and a missing one is left alone.
      for (const ROIManager::RoiMeta& meta : manager->GetRoiList()) stored = stored || meta.id == shown;
      if (!stored) return;
      manager->EraseROI(shown, false);
      // The selection is dropped only if it is still the deleted region; one chosen while the
      // prompt was open stays.
      if (manager->GetSelectedRoiID() == shown) manager->SelectRoiByID(0);
      ResetMaskStatistics(*now);
    });
    return false;
  }
  if (name == "delete_mask") {
    std::uint16_t id = 0;
    if (!ParseMaskId(action.argument, id)) {
      RefuseArgument(action);
      return false;
    }
    // The id is captured by value, so the answer applies to the mask that was asked about. The
    // project and renderer are fetched only when the answer comes.
    AskToDelete("Delete mask?", [id](RoiToolMenuHandler& handler) {
      VoxelProject* now = handler.Project();
      const std::shared_ptr<DenseVoxelRenderer> renderer = handler.Renderer();
      if (now == nullptr || renderer == nullptr) return;
      renderer->RequestMaskOperation(id);
      MultiplayerClient* client = handler.tool->core->GetMultiplayerClient();
      if (client != nullptr && client->IsActiveState()) {
        MaskStroke stroke;
        // The id is below 0x10000, so adding it cannot disturb the flag: mask 5 gives 0x40005.
        // StrokeFlags does not use this bit, which keeps a deletion distinct from a paint stroke.
        stroke.flags = k_deleteMaskFlag + id;
        client->UpdateRoiMask(stroke);
      }
      now->CreateHistogram();
      now->CalculateColoc();
      now->GetOctree()->SetCountVolume(true);
    });
    return false;
  }
  if (name == "fix_res") {
    if (!open) return false;
    // While the box can be resized for the mask octree, the mode and level stay untouched, but the
    // panel is still refreshed.
    if (!rois->GetEnableResizingForMaskOctree()) {
      OctreeDriver* octree = project->GetOctree();
      octree->SetResolutionMode(action.checked ? 1 : 0);
      octree->UpdateMaxFixedLevelByRoi(rois->GetMin(), rois->GetMax());
      // Applies the current level again under the mode and limit just set.
      octree->UpdateFixedLevel(octree->GetFixedLevel(), true);
    }
    FinishLock();
    return true;
  }
  if (name == "set_max_block_level") {
    if (!std::isfinite(action.value)) {
      Print(3, "ROI panel: \"%s\" ignored, its value is not a finite number", name.c_str());
      return false;
    }
    if (!open) return false;
    if (!rois->GetEnableResizingForMaskOctree()) {
      OctreeDriver* octree = project->GetOctree();
      // Truncated towards zero and held inside the int range.
      const float clamped = std::max(-2.0e9f, std::min(2.0e9f, action.value));
      const int level = static_cast<int>(clamped);
      // The panel counts levels from 1 and the driver from 0: a value of 5.7 is cut to 5 and asks
      // for level 4.
      octree->UpdateFixedLevel(level - 1, true);
      // The driver may settle on another level than asked. If 5 was requested and it holds 3, then
      // 3 + 1 differs from 5 and the user is told why, with a text that depends on the resolution
      // mode.
      if (octree->GetFixedLevel() + 1 != level)
        HudText(octree->GetResolutionMode() == 1
                    ? "Higher levels are prohibited due to the ROI's dimensions."
                    : "Higher levels are prohibited.\nEnable the \"Fixed\" mode and try again.");
    }
    FinishLock();
    return true;
  }
  if (name == "select_dilate_channel" || name == "select_dilate_direction") {
    // Both selectors carry a whole number, but the channel is stored in the project's ROI manager
    // and the direction in the global settings.
    if (!ParseWholeDecimal(action.argument, number)) {
      RefuseArgument(action);
      return false;
    }
    if (!open) return false;
    if (name == "select_dilate_channel") rois->SetMaskDilateChannel(number);
    else ConfigManager::SetIntVariable("dilateDirLock", number);
    m_refreshPending = true;
    return true;
  }
  return false;
}
