/*
 * Turns a held trigger into a shift of the world transform. OnPress and OnUnpress open, end and
 * pass on the single grab kept in Grab(), while GrabStart notes the controller position and world
 * translation it is measured from. Update derives the translation from those start values on each
 * call, so no error adds up over a long drag. It also sets the enabled flag that both button
 * handlers test, so a press counts only after an Update has found the mode on.
 */
#include "toolchain/components/movementcomponent.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "statesync/worldstate.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/flipmenu.h"

namespace {

// The right hand's view is the next index: Update adds 1 for it.
constexpr int k_radialViewLeft = 10;

bool TriggerPressed(const ToolComponent::ControllerPtr& controller) {
  if (!controller) return false;
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  const auto trigger = static_cast<std::size_t>(VF::VR::IController::Trigger);
  // A controller that reports fewer buttons than the trigger's index counts as not pressed instead
  // of being read past its end.
  return trigger < buttons.size() && (buttons[trigger] & VF::VR::IController::k_pressed) != 0;
}

bool MirrorMode(const Core* core) {
  return core != nullptr && core->GetWorldState() != nullptr && core->GetWorldState()->GetIsMirrorModeEnabled();
}

}  // namespace

MovementComponent::GrabState& MovementComponent::Grab() {
  static GrabState state;
  return state;
}

void MovementComponent::GrabStart(const ControllerPtr& controller) {
  // The grab is carried on by whichever tool that hand holds now, so the
  // start position goes to that tool's component.
  if (const std::shared_ptr<Toolchain> chain = tool != nullptr ? tool->toolchain.lock() : nullptr) {
    if (const std::shared_ptr<Tool> active = chain->GetActiveTool(controller)) {
      if (auto* movement = active->GetComponent<MovementComponent>()) movement->grabStartPosition = controller->GetPosition();
    }
  }
  const VF::VRWorldTransform* world = tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  if (world != nullptr) Grab().translationAtStart = world->GetTranslation();
}

bool MovementComponent::OnPress(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t button) {
  GrabState& grab = Grab();
  if (!grab.enabled || !controller || button != VF::VR::IController::Trigger) return false;
  GrabStart(controller);
  const VF::VRWorldTransform* world = tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  grab.rotationAtStart = world != nullptr ? world->GetRotation() : 0.0f;
  grab.hand = controller->IsRightHand();
  grab.active = true;
  return true;
}

bool MovementComponent::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  GrabState& grab = Grab();
  if (!grab.enabled || !controller) return false;
  if (button != VF::VR::IController::Grip && button != VF::VR::IController::Trigger) return false;
  // A release by the hand that does not hold the grab must leave the other hand's drag running.
  if (controller->IsRightHand() != grab.hand) return false;
  grab.active = false;
  // The start values are taken afresh from the other controller, so the offset begins at zero and
  // the world stays where it is at the change of hands.
  if (other && TriggerPressed(other)) {
    grab.hand = other->IsRightHand();
    GrabStart(other);
    grab.active = true;
  }
  return true;
}

void MovementComponent::Update(float /*seconds*/) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  GrabState& grab = Grab();
  const FlipMenu* flipMenu = core != nullptr ? core->GetFlipMenu() : nullptr;
  const bool mirror = MirrorMode(core);
  grab.enabled = flipMenu != nullptr && flipMenu->GetGrabToMove() && !mirror;

  const ControllerPtr& controller = tool != nullptr ? tool->controller : ControllerPtr();
  if (!controller) return;
  ControllerPtr other;
  if (const auto* devices = GetComponent<DefaultToolDevices>()) {
    other = controller == devices->GetPrimaryController() ? devices->GetSecondaryController()
                                                          : devices->GetPrimaryController();
  }

  const bool pressed = TriggerPressed(controller);
  // Polling the trigger ends the grab even if no release event arrived; repeated calls with
  // nothing held just leave it inactive.
  if (grab.enabled && !pressed) OnUnpress(controller, other, VF::VR::IController::Trigger);

  VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const VirtualDisplay* display = core->GetVirtualDisplay();
  const bool right = controller->IsRightHand();
  const bool radialShown = display != nullptr && display->IsViewVisible(k_radialViewLeft + (right ? 1 : 0));
  if (world == nullptr || !grab.enabled || !pressed || radialShown || right != grab.hand || !grab.active || mirror)
    return;
  // Start minus current, so the translation runs against the hand. With the hand 0.2 along +x and
  // a start rotation of a quarter turn, d = (-0.2, 0, 0) becomes (0, -0.2, 0), which is added to
  // the starting translation.
  const glm::vec3 d = grabStartPosition - controller->GetPosition();
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), grab.rotationAtStart, glm::vec3(0.0f, 0.0f, 1.0f));
  world->SetTranslation(grab.translationAtStart + glm::vec3(turn * glm::vec4(d, 0.0f)));
}
