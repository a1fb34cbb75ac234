/*
 * Passes a tool's button events and frame updates to one of two gesture handlers, picked by the
 * controller family the head set reports. Update makes that choice, so events that arrive before
 * the first choice are answered with false. Both handlers are created with the component and keep
 * their own state; a switch only points activeHandler at the other one.
 */
#include "toolchain/components/swipecontrolcomponent.h"

#include "core/core.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vrwidgets/vrselector.h"

SwipeControlComponent::SwipeControlComponent(Tool* owner)
    : ToolComponent(owner),
      thumbstickHandler(std::make_shared<ThumbstickSwipeHandler>(owner)),
      touchpadHandler(std::make_shared<TouchpadSwipeHandler>(owner)) {}

bool SwipeControlComponent::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return activeHandler && activeHandler->OnPress(std::move(controller), std::move(other), button);
}

bool SwipeControlComponent::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return activeHandler && activeHandler->OnUnpress(std::move(controller), std::move(other), button);
}

bool SwipeControlComponent::OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return activeHandler && activeHandler->OnTouch(std::move(controller), std::move(other), button);
}

bool SwipeControlComponent::OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return activeHandler && activeHandler->OnUntouch(std::move(controller), std::move(other), button);
}

bool SwipeControlComponent::AllowsRadialMenuWithGrip() {
  return activeHandler && activeHandler->AllowsRadialMenuWithGrip();
}

// A null component, or one that has no handler yet, is left alone, so callers need not check
// first.
void SwipeControlComponent::Interrupt(SwipeControlComponent* swipe) {
  if (swipe != nullptr && swipe->activeHandler) swipe->activeHandler->Interrupt();
}

void SwipeControlComponent::Update(float seconds) {
  const VRSelector* selector = tool != nullptr && tool->core != nullptr ? tool->core->GetVRSelector() : nullptr;
  // Outside a head-set mode nothing below runs: a handler chosen earlier is no longer updated,
  // though the button methods above still reach it.
  if (selector == nullptr || !selector->ShouldUseVirtualDisplay()) return;
  if (const std::shared_ptr<VF::VR::IDevice> device = selector->GetVR()) {
    const auto family = static_cast<ControllerFamily>(device->GetControllerType());
    // The stored family begins as Desktop, so the first different family reported makes the first
    // choice. After that the handler stays until the family changes.
    if (family != controllerModel) {
      controllerModel = family;
      const bool thumbstick = family == ControllerFamily::Oculus || family == ControllerFamily::Reverb;
      if (thumbstick) {
        activeHandler = thumbstickHandler;
      } else {
        activeHandler = touchpadHandler;
      }
    }
  }
  if (activeHandler) activeHandler->Update(seconds);
}
