#pragma once
// The gestures that turn the world in 45-degree steps, fly and start or
// stop teleports, in two forms: one for controllers with a thumbstick and
// one for controllers with a touchpad. Both live inside a
// SwipeControlComponent and act for its tool; the shared moves (snap turn,
// forward flight and the flight ray) are the base's.
#include <cstdint>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API SwipeHandler : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // Swipe directions.
  static constexpr std::int32_t k_none = 0;
  static constexpr std::int32_t k_up = 1;
  static constexpr std::int32_t k_down = 2;
  static constexpr std::int32_t k_left = 3;
  static constexpr std::int32_t k_right = 4;

  virtual void Interrupt() = 0;
  virtual std::int32_t GetSwipeDirection() = 0;
  virtual bool AllowsRadialMenuWithGrip() = 0;

  // Turns the world by 45 degrees about the head (right: clockwise seen
  // from above), animated; not in demo or mirror mode, nor with the hand's
  // swipe-to-rotate setting off.
  void SnapRotate(bool right);
  // Moves the world along the controller's axis, faster the further the
  // controller is held from the head, ramping up over two seconds.
  void FlyForward(float seconds);
  // The green dashed ray that shows the direction of flight.
  void DrawFlyRay(float seconds);

  // Seconds, 0 to 2.
  float flyRamp = 0.0f;

 protected:
  // Whether the controller's pointing direction is within 20 degrees of
  // world up.
  bool PointsUp(const ControllerPtr& controller) const;
  // Whether the tool's transformation gate holds this hand's teleport back
  // (a narration playing during a capture, exhibit mode); asked before a
  // teleport aims and again before it moves the user.
  bool TeleportHeldBack(const ControllerPtr& controller) const;
  // "primary<name>" for a right hand, "secondary<name>" for a left one.
  static bool HandSetting(bool rightHand, const char* name);
};

class VOXMIRA_API ThumbstickSwipeHandler : public SwipeHandler {
 public:
  using SwipeHandler::SwipeHandler;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  void Interrupt() override;
  std::int32_t GetSwipeDirection() override;
  bool AllowsRadialMenuWithGrip() override { return true; }

  bool blocked = false;
  bool flying = false;
  bool leftFlickPending = false;
  bool rightFlickPending = false;
};

class VOXMIRA_API TouchpadSwipeHandler : public SwipeHandler {
 public:
  using SwipeHandler::SwipeHandler;

  // A quick touch this long (seconds, exclusive) is a swipe.
  static constexpr float k_minSwipeSeconds = 0.05f;
  static constexpr float k_maxSwipeSeconds = 0.35f;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  void Interrupt() override { cancelled = true; }
  std::int32_t GetSwipeDirection() override;
  bool AllowsRadialMenuWithGrip() override { return false; }

  glm::vec2 swipeStart{0.0f};
  glm::vec2 swipeEnd{0.0f};
  float touchTime = 0.0f;
  bool cancelled = false;
  bool flying = false;
  bool flightHand = false;
};
