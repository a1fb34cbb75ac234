#pragma once
// Snap turns, teleport gestures and flight for the tool's hand, through the
// gesture handler that fits the head set's controllers: the thumbstick one
// for the Oculus and Reverb families, the touchpad one for the others. The
// choice follows the device and changes when it reports another family.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API SwipeControlComponent : public ToolComponent {
 public:
  explicit SwipeControlComponent(Tool* owner);

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Only in a head-set mode: chooses the handler, then updates it.
  void Update(float seconds) override;
  // Whether the radial menus may open while the grip is held with teleport
  // on; false before a handler was chosen.
  virtual bool AllowsRadialMenuWithGrip();

  // Ends the active handler's gesture (the radial menus and other tools'
  // dials call it).
  static void Interrupt(SwipeControlComponent* swipe);

  ControllerFamily controllerModel = ControllerFamily::Desktop;
  std::shared_ptr<SwipeHandler> activeHandler;
  std::shared_ptr<ThumbstickSwipeHandler> thumbstickHandler;
  std::shared_ptr<TouchpadSwipeHandler> touchpadHandler;
};
