/*
 * Lets a finger circling the Touchpad step a locked slice back and forth. Touch events record
 * whether and where the wheel is touched; Update advances the wheel and moves the slice by one
 * when the notch has gone to a neighbour of the last.
 */
#include "toolchain/components/dvidslicetool/dvidslicetoolscene.h"

#include <glm/geometric.hpp>

#include "core/core.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

void DVIDSliceToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {k_notches, 1};
  wheel.touching = false;
  wheel.value = {0.0f, 0.0f};
  wheel.notch = {0, 0};
  lastNotch = 0;
}

bool DVIDSliceToolScene::Touch(const ControllerPtr& controller, std::uint32_t button, bool touching) {
  if (button == VF::VR::IController::Touchpad) {
    // A lifted finger leaves the wheel: it would otherwise keep turning
    // from the last touch.
    wheel.touching = touching;
    if (touching && controller && !controller->GetAxes().empty()) {
      const glm::vec2 position = controller->GetAxes()[0];
      // A touch at the very centre has no direction, and normalising it could give NaN, so the
      // last one is kept.
      if (glm::length(position) > 0.001f) wheel.lastDirection = glm::normalize(position);
    }
  }
  return true;
}

bool DVIDSliceToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  return Touch(controller, button, true);
}

bool DVIDSliceToolScene::OnUntouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  return Touch(controller, button, false);
}

void DVIDSliceToolScene::Update(float seconds) {
  TouchpadWheel::Update(wheel, tool != nullptr ? tool->controller : nullptr, seconds);
  const VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  DVIDGrabber* grabber = project != nullptr ? project->GetDVIDGrabber() : nullptr;
  if (grabber == nullptr || !grabber->IsLocked()) return;
  const int b = wheel.notch[0];
  // The modulo joins the ends of the ring: with 8 notches, 7 to 0 is a step forward and 0 to 7 a
  // step back. A longer jump moves nothing.
  if (b == (lastNotch + 1) % k_notches) {
    grabber->SetSliceOffset(1);
  } else if (b == (lastNotch + k_notches - 1) % k_notches) {
    grabber->SetSliceOffset(-1);
  }
  lastNotch = b;
}
