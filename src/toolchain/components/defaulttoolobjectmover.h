#pragma once
// Grabs and moves the touchable objects of the room (panels, the podium,
// the image arc's items) with the trigger. Every frame the mover finds the
// object at its hand's pointer tip, tells the object when the pointer
// enters and leaves it and lights the controller's highlight while the
// object can be grabbed. One hand moves a held object rigidly; when both
// hands hold the same object, the right hand's mover turns and scales it
// from the movement of the two tips. It also hands both hands' poses to
// the podium and the image arc, and switches the flip menu off while the
// hand that does not wear it presses the trigger over nothing.
//
// The two hands' movers read and write each other's state: the right
// hand's mover keeps the two-handed reference. Frame thread only.
#include <cstdint>
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class Core;
class DefaultToolScene;
class InteractiveObject;

class VOXMIRA_API DefaultToolObjectMover : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  ~DefaultToolObjectMover() override;

  // What a hand holds. The menu's "move" handle starts a grab from outside
  // by handing the mover one (grabbing set, the handle as target, its
  // current transform and the controller's world pose).
  struct GrabState {
    bool grabbing = false;
    // The object under the pointer, and while grabbing the held one.
    std::weak_ptr<InteractiveObject> target;
    std::weak_ptr<InteractiveObject> lastReleased;
    // The held object's transform when the grab (or the two-handed grab)
    // began; identity while nothing is held.
    glm::mat4 objectPose{1.0f};
    // What the held object is given this frame.
    glm::mat4 newPose{1.0f};
    // The controller's world pose when the grab began.
    glm::mat4 controllerPose{1.0f};
    // The tip while grabbing, refreshed only once it has moved 0.05 away.
    glm::vec3 lastTip{0.0f};
  };

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // Hover step of the update: entering and leaving objects, the highlight,
  // and the pose of a held object relative to the controller.
  void UpdateHover(const ControllerPtr& controller, Core* core, DefaultToolScene* scene);
  // The state's controller pose := the controller's world pose now.
  void UpdateControllerPose(GrabState& grab, const ControllerPtr& controller) const;
  // The tips of this tool's controller and of the other hand's (the first
  // again when there is no other hand).
  std::pair<glm::vec3, glm::vec3> GetPointerTips() const;

  void SetGrab(GrabState grab) { state = std::move(grab); }
  const GrabState& GetGrab() const { return state; }

  // Two-handed reference, in the object's frame at the start of the
  // two-handed grab: right tip minus left tip, and their middle.
  glm::vec3 offset{0.0f};
  glm::vec3 midpoint{0.0f};
  GrabState state;

 private:
  // The other hand's controller as the tool's devices know it.
  ControllerPtr OtherController() const;
  // The mover of the active tool of `other`'s hand; null when there is
  // none (or it is this one).
  DefaultToolObjectMover* OtherMover(const ControllerPtr& other) const;
  // The reference of a two-handed grab, from the tips in the frame of
  // `pose`: a is this hand's tip, b the other's.
  static void TipsInFrame(const glm::mat4& pose, const std::pair<glm::vec3, glm::vec3>& tips, glm::vec3& a,
                          glm::vec3& b);
};
