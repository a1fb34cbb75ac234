/*
 * Gives a component its behaviour where a class overrides nothing, and works out where a
 * controller points. The event defaults report the event as not consumed. Pointer tips are built
 * in tracking space, then taken to world space and from there to the project's data space, each
 * step resting on the one before.
 */
#include "toolchain/toolcomponent.h"

#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

bool ToolComponent::OnPress(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }
bool ToolComponent::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }
bool ToolComponent::OnTouch(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }
bool ToolComponent::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t) { return false; }
void ToolComponent::OnInput4(ControllerPtr, ControllerPtr) {}
ToolComponent::~ToolComponent() = default;
void ToolComponent::Configure(const pugi::xml_node&) {}
void ToolComponent::Update(float) {}
// A tool's scene that does not override this counts as hidden.
bool ToolComponent::IsHidden() { return true; }
bool ToolComponent::IsUnavailable() { return false; }

namespace {

constexpr float k_pointerTipOffset = 0.07f;

// The tip in tracking space: the position plus the pose's translation,
// moved back along the pose's z axis.
glm::vec3 TrackingTip(const VF::VR::IController& controller) {
  // pose[3] is the translation column and pose[2] the z axis: at position (1, 2, 3) with an
  // identity pose the tip is (1, 2, 2.93).
  const glm::mat4& pose = controller.GetOrientation();
  return controller.GetPosition() + glm::vec3(pose[3]) - k_pointerTipOffset * glm::vec3(pose[2]);
}

}  // namespace

glm::vec3 ToolComponent::GetPointerTip(const ControllerPtr& controller) const {
  if (!controller) return glm::vec3(0.0f);
  const glm::vec3 tip = TrackingTip(*controller);
  // Without a tool, a core or a world transform the tip stays in tracking coordinates.
  const VF::VRWorldTransform* world =
      tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  return world != nullptr ? world->TransformPoint(tip) : tip;
}

glm::vec3 ToolComponent::GetPointerTipInProject(const ControllerPtr& controller) const {
  if (tool == nullptr || tool->core == nullptr) return glm::vec3(0.0f);
  VoxelProject* project = tool->core->GetCurrentProject();
  if (project == nullptr || project->GetTransformation() == nullptr) return glm::vec3(0.0f);
  // With a project but no controller, the zero vector from GetPointerTip is still transformed, so
  // the result is the room's origin in data coordinates.
  return project->GetTransformation()->RoomToProject(GetPointerTip(controller));
}
