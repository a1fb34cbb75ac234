/*
 * Turns one hand's trigger and grip into edits of the project's tracking boxes. A press deletes or
 * creates a box at once, or sets a drag flag that Update follows every frame until the release
 * asks for a save. The tracker holds a corner and an edge selection per hand; presses, drags and
 * saves act on these rather than on the hovered handle itself. UpdateHover, which runs only while
 * this hand drags nothing, keeps the hovered handle current and clears the selections when nothing
 * is picked.
 */
#include "toolchain/components/autotrackingtool/autotrackingtoollogic.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "core/core.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_red(255, 0, 0, 255);
const glm::ivec4 k_translucentRed(255, 0, 0, 127);

}  // namespace

VoxelProject* AutoTrackingToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// The raw pointer does not keep the tracker alive, so callers fetch it anew on each event or
// update and do not store it.
AutoTracker* AutoTrackingToolLogic::Tracker() const {
  VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetAutoTracker().get() : nullptr;
}

bool AutoTrackingToolLogic::Hand() const { return tool != nullptr && tool->rightHand; }

// Without a project the answer is false; only a frame count of exactly 1 makes the tool
// unavailable.
bool AutoTrackingToolLogic::IsUnavailable() {
  VoxelProject* project = CurrentProject();
  return project != nullptr && project->GetFrameCount() == 1;
}

bool AutoTrackingToolLogic::IsOtherHandBusy(const ControllerPtr& controller) const {
  if (!controller || tool == nullptr) return false;
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  const std::shared_ptr<Tool> active = chain ? chain->GetActiveTool(controller) : nullptr;
  // A controller whose active tool is this very tool does not count as the other hand; otherwise a
  // hand could be blocked by its own drag.
  if (!active || active.get() == tool) return false;
  const auto* other = active->GetComponent<AutoTrackingToolLogic>();
  return other != nullptr && other->IsBusy();
}

// The trigger answers true even when the press changed nothing, for example because the other hand
// is dragging; the grip and other buttons answer false.
bool AutoTrackingToolLogic::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  AutoTracker* tracker = Tracker();
  if (project == nullptr || tracker == nullptr) return false;
  const bool hand = Hand();
  if (button == IController::Trigger) {
    const bool otherBusy = IsOtherHandBusy(other);
    // The first number of a selection is the box index; -1 means that nothing is selected.
    const int hoveredCorner = tracker->GetCornerSelection(hand).first;
    const int hoveredBox = tracker->GetEdgeSelection(hand).first;
    if (gripHeld) {
      // The corner's box wins over an edge's box.
      if (hoveredCorner >= 0) {
        tracker->RemoveBox(hoveredCorner);
      } else if (hoveredBox >= 0) {
        tracker->RemoveBox(hoveredBox);
      }
    } else if (!otherBusy) {
      if (hoveredCorner >= 0 || hoveredBox >= 0) {
        // Exactly one of the two flags is set, and a corner wins over an edge, so the drag and its
        // release take the same branch.
        draggingCorner = hoveredCorner >= 0;
        movingBox = !draggingCorner;
        if (controller) controller->SetVibration(k_grabPulse, 0);
      } else {
        const glm::vec3 tip = GetPointerTipInProject(controller);
        // The new box is centred on the tip, with a half size of 1/40 of the volume's diagonal. A
        // stack of 400 x 400 x 200 has a diagonal of 600, so r is about 15 and the box measures
        // about 30 along each axis.
        const glm::vec3 n = project->GetStackSize();
        const float r = std::sqrt(k_halfSizeFactor * glm::dot(n, n));
        if (IsFinitePoint(tip) && std::isfinite(r)) tracker->AddBox(tip - glm::vec3(r), tip + glm::vec3(r));
      }
    }
    return true;
  }
  if (button == IController::Grip) {
    // A grip press during a drag is ignored, and a trigger press with the grip held starts no
    // drag, so the handlers never let the two states overlap. Such an ignored grip must be pressed
    // again after the drag to count.
    if (!IsBusy()) {
      gripHeld = true;
      tracker->SetGrabbing(true, hand);
    }
    return false;
  }
  return false;
}

bool AutoTrackingToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  AutoTracker* tracker = Tracker();
  if (CurrentProject() == nullptr || tracker == nullptr) return false;
  const bool hand = Hand();
  if (button == IController::Trigger) {
    // The selection still names the dragged box here, because Update skips UpdateHover while a
    // drag flag is set. Its index must be read before hovering resumes and can replace it.
    if (draggingCorner) {
      tracker->RequestSave(tracker->GetCornerSelection(hand).first);
    } else if (movingBox) {
      tracker->RequestSave(tracker->GetEdgeSelection(hand).first);
    }
    draggingCorner = false;
    movingBox = false;
  } else if (button == IController::Grip) {
    gripHeld = false;
    tracker->SetGrabbing(false, hand);
  }
  return false;
}

// Acts only on a change of this hand's hover state, so holding the tip on a handle does not repeat
// the callback. The state is set first, so the callback already sees the new one.
void AutoTrackingToolLogic::Hover(const std::shared_ptr<InteractiveObject>& handle, bool hovered) const {
  const bool hand = Hand();
  if (!handle || handle->IsHovered(hand) == hovered) return;
  handle->SetHovered(hand, hovered);
  const InteractiveObject::HoverCallback& callback =
      hovered ? handle->GetHoverEnterCallback() : handle->GetHoverExitCallback();
  if (callback) callback(hand);
}

void AutoTrackingToolLogic::UpdateHover(AutoTracker& tracker, const glm::vec3& tipProject) {
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  if (devices != nullptr) {
    // The right hand looks at the secondary controller and the left hand at the primary one, which
    // is in each case the opposite hand.
    const ControllerPtr other = Hand() ? devices->GetSecondaryController() : devices->GetPrimaryController();
    // While the other hand drags, this hand's highlight and selections stay as they are; they are
    // neither updated nor cleared.
    if (IsOtherHandBusy(other)) return;
  }
  const VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  // Dividing by the scale turns the room-unit pick radius into project units: at a scale of 0.001,
  // 0.02 becomes 20. A missing transformation gives 0, which the test below treats as no pick, so
  // nothing is divided by zero.
  const float s = transformation != nullptr ? transformation->GetScale() : 0.0f;
  std::shared_ptr<InteractiveObject> picked;
  const std::shared_ptr<ObjectScene> handles = tracker.GetObjectScene();
  if (handles && IsFinitePoint(tipProject) && std::isfinite(s) && s > 0.0f)
    picked = handles->Pick(tipProject, k_pickRadius / s);
  if (picked) {
    // The old handle is left before the new one is entered, so its exit callback cannot undo what
    // the new enter callback sets.
    if (hoveredHandle && hoveredHandle != picked) Hover(hoveredHandle, false);
    Hover(picked, true);
    // The shared pointer keeps the handle alive until its exit callback has run, even if the scene
    // drops it in the meantime.
    hoveredHandle = picked;
    return;
  }
  if (hoveredHandle) {
    Hover(hoveredHandle, false);
    hoveredHandle.reset();
  }
  const bool hand = Hand();
  tracker.SetCornerSelection(-1, -1, hand);
  tracker.SetEdgeSelection(-1, -1, hand);
}

void AutoTrackingToolLogic::Update(float) {
  DefaultToolScene* scene = GetComponent<DefaultToolScene>();
  Core* core = tool != nullptr ? tool->core : nullptr;
  const KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  AutoTracker* tracker = Tracker();
  // Without a tracker, or while a keyframe preview is captured, the tool hides its indicator and
  // neither drags, hovers nor draws.
  if (tracker == nullptr || (keyFrames != nullptr && keyFrames->GetIsCapturingPreview())) {
    if (scene != nullptr) scene->SetIndicatorVisible(false);
    return;
  }
  // Video capture suppresses only the translucent tip marker below; dragging, hovering and the red
  // cross go on.
  const bool capturing = IsCapturingVideo(core);
  if (scene != nullptr) scene->SetIndicatorVisible(true);
  // The tracker was reached through tool, so tool is not null from here on.
  const ControllerPtr controller = tool->controller;
  // Picking and dragging use the tip in project space, drawing uses it in room space; each is
  // checked for finite values before use.
  glm::vec3 tipProject = GetPointerTipInProject(controller);
  const glm::vec3 tipRoom = GetPointerTip(controller);
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  if (gripHeld && renderer != nullptr && IsFinitePoint(tipRoom))
    DrawCrossMarker(*renderer, sync, tipRoom, k_crossHalf, k_crossSize, k_red);
  const bool hand = Hand();
  if (draggingCorner) {
    if (IsFinitePoint(tipProject)) tracker->DragCorner(tipProject, hand);
  } else if (movingBox) {
    if (IsFinitePoint(tipProject)) tracker->DragEdge(tipProject, hand);
  } else {
    UpdateHover(*tracker, tipProject);
  }
  if (!capturing && renderer != nullptr && IsFinitePoint(tipRoom)) {
    renderer->AddVertex(tipRoom, k_markerSize, k_translucentRed);
    sync.EndSpheres();
    renderer->EndSpheres();
  }
}
