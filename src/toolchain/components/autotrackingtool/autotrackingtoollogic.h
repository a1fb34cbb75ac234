#pragma once
// The auto-tracking tool's hand: the trigger creates a tracking box around
// the pointer tip in the current time point, or grabs the box handle the
// tip hovers (a corner resizes the box, an edge moves it); with the grip
// held the trigger deletes the hovered box instead. The boxes, their
// handles and their records belong to the current project's AutoTracker.
// While one hand drags or moves a box, the other neither picks handles nor
// creates boxes. Frame thread only.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class AutoTracker;
class InteractiveObject;
class VoxelProject;

class VOXMIRA_API AutoTrackingToolLogic : public ToolComponent {
 public:
  // The pick radius and the red cross's half length, room units.
  static constexpr float k_pickRadius = 0.02f;
  static constexpr float k_crossHalf = 0.01f;
  static constexpr float k_crossSize = 0.001f;
  static constexpr float k_markerSize = 0.003f;
  static constexpr float k_grabPulse = 2.0f;
  // (1/40)² of the volume's squared diagonal, in voxels.
  static constexpr float k_halfSizeFactor = 0.00062500004f;

  using ToolComponent::ToolComponent;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  // A project of one time point has nothing to track.
  bool IsUnavailable() override;

  // This hand drags a corner or moves a box.
  bool IsBusy() const { return movingBox || draggingCorner; }

  std::shared_ptr<InteractiveObject> hoveredHandle;
  bool movingBox = false;
  bool draggingCorner = false;
  bool gripHeld = false;

 private:
  VoxelProject* CurrentProject() const;
  AutoTracker* Tracker() const;
  bool Hand() const;
  // Whether the active tool of `controller`'s hand is an auto-tracking
  // tool that drags or moves a box.
  bool IsOtherHandBusy(const ControllerPtr& controller) const;
  void Hover(const std::shared_ptr<InteractiveObject>& handle, bool hovered) const;
  void UpdateHover(AutoTracker& tracker, const glm::vec3& tipProject);
};
