/*
 * Turns stick and touchpad gestures into snap turns, free flight and teleport calls. The
 * thumbstick handler works mostly by polling: its Update reads the stick and walks an ordered
 * chain of cases, with flags that carry a flick or a flight from frame to frame. The touchpad
 * handler splits the work: its button methods begin and end swipes and teleports, while Update
 * measures the touch and lets a flight grow out of a teleport aim. Both ask the transformation
 * gate before a teleport starts and again before it is carried out.
 */
#include "toolchain/components/swipehandler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "statesync/worldstate.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Pi/4 radians, that is 45 degrees or an eighth of a full turn.
constexpr float k_quarterTurn = 0.7853982f;
constexpr float k_maxFlyRamp = 2.0f;
constexpr float k_flySpeed = 0.5f;
constexpr float k_upCosine = 0.9396926f;  // cos 20°
// Stick gestures start beyond 0.85, while a flight or a teleport aim ends below 0.2. The gap keeps
// a thumb that hovers near one limit from switching a gesture on and off.
constexpr float k_stickFar = 0.85f;
constexpr float k_stickRest = 0.2f;
constexpr float k_flickReturn = 0.6f;
// About cos 30°: a swipe counts for an axis when it runs within 30 degrees of it.
constexpr float k_swipeCosine = 0.866f;
constexpr float k_swipeLength = 0.4f;
constexpr float k_flyRayLength = 0.5f;
constexpr float k_flyRayWidth = 0.005f;
// The left hand's view number; the right hand's is one higher.
constexpr int k_radialViewLeft = 10;
const glm::ivec4 k_flyRayColour(0, 255, 0, 255);

using Controller = VF::VR::IController;

bool MirrorMode(const Core* core) {
  return core != nullptr && core->GetWorldState() != nullptr && core->GetWorldState()->GetIsMirrorModeEnabled();
}

std::int32_t ButtonState(const ToolComponent::ControllerPtr& controller, int button) {
  if (!controller) return 0;
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  const auto index = static_cast<std::size_t>(button);
  // An index past the end of the list reads as 0, the same as a missing controller, so the button
  // counts as not pressed.
  return index < buttons.size() ? buttons[index] : 0;
}

bool Pressed(const ToolComponent::ControllerPtr& controller, int button) {
  return (ButtonState(controller, button) & Controller::k_pressed) != 0;
}

// Axis 0 of the controller; false when there is none or it is no number.
bool StickOf(const ToolComponent::ControllerPtr& controller, glm::vec2& stick) {
  if (!controller || controller->GetAxes().empty()) return false;
  // A reading that is no number has already overwritten the caller's value when this returns
  // false, so callers must not use it then; OnTouch sets its copy back to zero for that reason.
  stick = controller->GetAxes()[0];
  return std::isfinite(stick.x) && std::isfinite(stick.y);
}

// The length and unit direction of a swipe; false for one of no length.
bool SwipeOf(const glm::vec2& start, const glm::vec2& end, float& length, glm::vec2& unit) {
  const glm::vec2 travel = end - start;
  length = glm::length(travel);
  // Written as a negated comparison so that a NaN length fails too; it also keeps the division
  // below from dividing by zero.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  unit = travel / length;
  return true;
}

}  // namespace

bool SwipeHandler::HandSetting(bool rightHand, const char* name) {
  // For a right hand, "Teleport" reads the variable "primaryTeleport".
  return ConfigManager::GetBoolVariable(((rightHand ? "primary" : "secondary") + std::string(name)).c_str());
}

bool SwipeHandler::PointsUp(const ControllerPtr& controller) const {
  const VF::VRWorldTransform* world = tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  if (!controller || world == nullptr) return false;
  // The controller points along the negative third column of its pointer matrix, and world z is
  // up.
  const glm::vec3 pointing = -glm::vec3(world->ToWorld(controller->GetPointerMatrix())[2]);
  const float length = glm::length(pointing);
  // Dividing by the length leaves the cosine of the angle to world up: a pointer 45 degrees off
  // gives 0.707 and fails, one 10 degrees off gives 0.985 and passes.
  return length > 0.0f && pointing.z / length > k_upCosine;
}

void SwipeHandler::SnapRotate(bool right) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VF::VRWorldTransform* world = core != nullptr ? core->GetVRWorldTransform() : nullptr;
  if (world == nullptr) return;
  const bool rightHand = tool->controller ? tool->controller->IsRightHand() : tool->rightHand;
  if (!HandSetting(rightHand, "SwipeToRotate") || ConfigManager::GetBoolVariable("demoMode") || MirrorMode(core)) return;
  const glm::vec3 before = world->GetHeadPositionWorld();
  const float angle = world->GetRotation();
  const float turned = right ? angle - k_quarterTurn : angle + k_quarterTurn;
  // Where the head would be after the turn alone; the translation makes up
  // the difference, so the world turns about the head.
  world->SetRotation(turned);
  const glm::vec3 after = world->GetHeadPositionWorld();
  // The trial turn is undone before the animations are asked for, as the world would otherwise
  // already stand at the end angle when they begin.
  world->SetRotation(angle);
  const glm::vec3 translation = world->GetTranslation();
  world->AnimateRotation(turned);
  // If the head is at (2, 0, 0) now and the turn alone would put it at (1.41, -1.41, 0), the
  // translation gains (0.59, 1.41, 0), which brings the head back to where it was.
  world->AnimateTranslation(translation + (before - after));
}

void SwipeHandler::FlyForward(float seconds) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VF::VRWorldTransform* world = core != nullptr ? core->GetVRWorldTransform() : nullptr;
  const ControllerPtr& controller = tool->controller;
  if (world == nullptr || !controller) return;
  // A negative or non-finite frame time counts as zero; a NaN added here would stay in both the
  // ramp and the world's translation.
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  flyRamp = flyRamp >= k_maxFlyRamp ? k_maxFlyRamp : flyRamp + dt;
  const glm::vec3 axis = glm::vec3(world->ToWorld(controller->GetPointerMatrix())[2]);
  const float axisLength = glm::length(axis);
  if (!(axisLength > 0.0f)) return;
  const glm::vec3 z = axis / axisLength;
  const glm::vec3 hand = world->TransformPoint(controller->GetPosition());
  const float reach = std::max(0.0f, glm::distance(world->GetHeadPositionWorld(), hand));
  // With the ramp at 2, the hand 0.6 from the head and a frame of 0.01 s, the step is 0.01 x 0.6 x
  // 2 x 0.5 = 0.006. The minus sign makes it follow the pointing direction, the same way the
  // flight ray is drawn.
  world->SetTranslation(world->GetTranslation() - z * (dt * reach * flyRamp * k_flySpeed));
}

void SwipeHandler::DrawFlyRay(float seconds) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  const VF::VRWorldTransform* world = core != nullptr ? core->GetVRWorldTransform() : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  const ControllerPtr& controller = tool->controller;
  if (world == nullptr || renderer == nullptr || !controller) return;
  const glm::vec3 axis = glm::vec3(world->ToWorld(controller->GetPointerMatrix())[2]);
  const float axisLength = glm::length(axis);
  if (!(axisLength > 0.0f)) return;
  const glm::vec3 z = axis / axisLength;
  const glm::vec3 p = world->TransformPoint(controller->GetPointerPosition());
  renderer->AddDashedLine(p, p - k_flyRayLength * z, k_flyRayWidth, k_flyRayColour, seconds * 10.0f, true);
}

// ---- Thumbstick ---------------------------------------------------------

bool ThumbstickSwipeHandler::OnPress(ControllerPtr /*controller*/, ControllerPtr /*other*/, std::uint32_t /*button*/) {
  TeleportComponent* teleport = GetComponent<TeleportComponent>();
  const bool aiming = teleport != nullptr && teleport->IsAiming();
  // Without the grip, a press of any button stops an aim or a flight and is consumed. The flight
  // does not resume while the stick is still pushed forward, because Update needs the grip or an
  // aim to start one. In other cases the press is left to others.
  if (Pressed(tool->controller, Controller::Grip) || !(aiming || flying)) return false;
  if (teleport != nullptr) teleport->Cancel();
  flying = false;
  return true;
}

void ThumbstickSwipeHandler::Interrupt() {
  if (TeleportComponent* teleport = GetComponent<TeleportComponent>()) teleport->Cancel();
  // Blocks new gestures until Update sees the stick back near its centre, so the push that was
  // interrupted cannot set off a turn or a teleport.
  blocked = true;
  leftFlickPending = false;
  rightFlickPending = false;
}

std::int32_t ThumbstickSwipeHandler::GetSwipeDirection() {
  glm::vec2 stick(0.0f);
  if (!StickOf(tool->controller, stick)) return k_none;
  // The x axis is tested first, so a sideways push wins over a vertical one.
  if (stick.x > k_stickFar) return k_right;
  if (stick.x < -k_stickFar) return k_left;
  if (stick.y > k_stickFar) return k_up;
  if (stick.y < -k_stickFar) return k_down;
  return k_none;
}

void ThumbstickSwipeHandler::Update(float seconds) {
  const ControllerPtr& controller = tool->controller;
  if (!controller) return;
  glm::vec2 stick(0.0f);
  if (!StickOf(controller, stick)) {
    // A stick that reads no number neither turns nor keeps a flight going.
    flying = false;
    flyRamp = 0.0f;
    return;
  }
  const float x = stick.x;
  const float y = stick.y;
  TeleportComponent* teleport = GetComponent<TeleportComponent>();
  const auto cancel = [teleport] {
    if (teleport != nullptr) teleport->Cancel();
  };

  if (leftFlickPending || rightFlickPending) {
    // The turn comes when the stick springs back, not when it is pushed. After a push to x = 0.9,
    // a reading of (0.5, 0.4) has length 0.64 and still waits; (0.5, 0.2) has length 0.54 and
    // turns.
    if (std::sqrt(x * x + y * y) < k_flickReturn) {
      SnapRotate(rightFlickPending);
      leftFlickPending = false;
      rightFlickPending = false;
    }
    // While a flick is pending, none of the flight and teleport cases below are reached.
    return;
  }

  const bool up = PointsUp(controller);
  const bool grip = Pressed(controller, Controller::Grip);
  const bool rightHand = controller->IsRightHand();
  const bool teleportOn = HandSetting(rightHand, "Teleport");
  const bool freeFly = HandSetting(rightHand, "FreeFly");
  const bool aiming = teleport != nullptr && teleport->IsAiming();

  // The grip or an aim is needed only to start a flight. Once started it goes on without them, and
  // also when the controller no longer points up, until the stick drops below 0.2.
  if ((grip || aiming) && freeFly && y > k_stickFar && up && !blocked) {
    cancel();
    flying = true;
  } else if (y < k_stickRest) {
    flying = false;
    flyRamp = 0.0f;
  }

  // Flight is tested first, so a flying hand can neither aim a teleport nor begin a flick.
  if (flying) {
    DrawFlyRay(seconds);
    FlyForward(seconds);
  } else if (grip && y > k_stickFar && !up) {
    // Runs again in each frame in which the stick is held forward with the grip, so the gate is
    // asked each time.
    if (teleportOn && !blocked && teleport != nullptr && !TeleportHeldBack(controller)) teleport->TeleportPress();
  } else if (y < k_stickRest && teleportOn && teleport != nullptr && teleport->IsAiming()) {
    if (TeleportHeldBack(controller)) {
      // The gate may have closed since the aim began; the aim then ends without moving the user.
      teleport->Cancel();
    } else {
      teleport->TeleportUnpress();
    }
  } else if (x > k_stickFar && !blocked) {
    rightFlickPending = true;
    // A sideways flick takes over from an aim that is still active.
    cancel();
  } else if (x < -k_stickFar && !blocked) {
    leftFlickPending = true;
    cancel();
  } else if (blocked && std::fabs(x) < k_stickRest && std::fabs(y) < k_stickRest) {
    blocked = false;
  }
}

bool SwipeHandler::TeleportHeldBack(const ControllerPtr& controller) const {
  // A tool without a transformation gate never holds a teleport back.
  const TransformationTool* gate = GetComponent<TransformationTool>();
  return gate != nullptr && gate->HoldsTeleportBack(controller);
}

// ---- Touchpad -----------------------------------------------------------

bool TouchpadSwipeHandler::OnPress(ControllerPtr /*controller*/, ControllerPtr /*other*/, std::uint32_t button) {
  const bool teleportOn = HandSetting(tool->controller ? tool->controller->IsRightHand() : tool->rightHand, "Teleport");
  TeleportComponent* teleport = GetComponent<TeleportComponent>();
  if (!teleportOn || !Pressed(tool->controller, Controller::Grip) || button != Controller::Touchpad) return false;
  // Held back, the press goes on to the gate, which consumes it.
  if (TeleportHeldBack(tool->controller)) return false;
  if (teleport != nullptr) teleport->TeleportPress();
  return true;
}

bool TouchpadSwipeHandler::OnUnpress(ControllerPtr /*controller*/, ControllerPtr /*other*/, std::uint32_t button) {
  // The release of any button ends a flight, while only the touchpad's release completes a
  // teleport.
  flying = false;
  TeleportComponent* teleport = GetComponent<TeleportComponent>();
  if (teleport == nullptr || !teleport->IsAiming() || button != Controller::Touchpad) return false;
  if (TeleportHeldBack(tool->controller)) {
    teleport->Cancel();
  } else {
    teleport->TeleportUnpress();
  }
  return true;
}

bool TouchpadSwipeHandler::OnTouch(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t /*button*/) {
  glm::vec2 at(0.0f);
  if (!StickOf(controller, at)) at = glm::vec2(0.0f);
  swipeStart = at;
  swipeEnd = at;
  // A new touch lifts an earlier Interrupt, which therefore cancels one swipe at most.
  cancelled = false;
  return false;
}

bool TouchpadSwipeHandler::OnUntouch(ControllerPtr controller, ControllerPtr /*other*/, std::uint32_t /*button*/) {
  const VirtualDisplay* display = tool->core != nullptr ? tool->core->GetVirtualDisplay() : nullptr;
  const bool rightHand = tool->controller ? tool->controller->IsRightHand() : tool->rightHand;
  const bool radialShown = display != nullptr && display->IsViewVisible(k_radialViewLeft + (rightHand ? 1 : 0));
  // A swipe is judged when the thumb lifts, and not while the hand's radial menu is shown, since
  // the same movement serves that menu. A touch of 0.2 s from (-0.3, 0) to (0.3, 0.1) has length
  // 0.61 and x direction 0.99, so it turns right.
  if (!radialShown && !cancelled && touchTime > k_minSwipeSeconds && touchTime < k_maxSwipeSeconds && controller) {
    flightHand = controller->IsRightHand();
    float length = 0.0f;
    glm::vec2 unit(0.0f);
    if (SwipeOf(swipeStart, swipeEnd, length, unit) && std::fabs(unit.x) > k_swipeCosine && length > k_swipeLength)
      SnapRotate(unit.x > 0.0f);
  }
  // Touch time is cleared here and not in OnTouch, so each touch relies on the previous one having
  // ended through this method.
  touchTime = 0.0f;
  swipeStart = glm::vec2(0.0f);
  return false;
}

std::int32_t TouchpadSwipeHandler::GetSwipeDirection() {
  float length = 0.0f;
  glm::vec2 unit(0.0f);
  if (!SwipeOf(swipeStart, swipeEnd, length, unit)) return k_none;
  // The same angle and length limits as in OnUntouch, without the time limits. A diagonal swipe,
  // with both parts at 0.707, passes neither axis and gives k_none.
  if (std::fabs(unit.x) > k_swipeCosine && length > k_swipeLength) return unit.x > 0.0f ? k_right : k_left;
  if (std::fabs(unit.y) > k_swipeCosine && length > k_swipeLength) return unit.y > 0.0f ? k_up : k_down;
  return k_none;
}

void TouchpadSwipeHandler::Update(float seconds) {
  const ControllerPtr& controller = tool->controller;
  if (!controller) return;
  TeleportComponent* teleport = GetComponent<TeleportComponent>();
  const std::int32_t state = ButtonState(controller, Controller::Touchpad);
  const bool pressed = (state & Controller::k_pressed) != 0;
  // An aim that outlives the press is dropped, so OnUnpress has to handle the release before this
  // update sees it for the teleport to take place.
  if (teleport != nullptr && teleport->IsAiming() && !pressed) teleport->Cancel();
  flying = flying && pressed;

  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  // Equality, not a bit test: swipe time and end point advance only while the pad is touched and
  // not pressed.
  if (state == Controller::k_touched) {
    touchTime += dt;
    glm::vec2 at(0.0f);
    if (StickOf(controller, at)) swipeEnd = at;
  } else if (state > Controller::k_touched) {
    // A press never counts as a swipe.
    touchTime = k_maxSwipeSeconds;
  }

  const bool rightHand = controller->IsRightHand();
  // Free flight starts from the right hand only: the last quick swipe or
  // flight start must have been the right hand's, and so must this one.
  if (teleport != nullptr && teleport->IsAiming() && HandSetting(flightHand, "FreeFly") && PointsUp(controller) &&
      flightHand && rightHand && !flying) {
    teleport->Cancel();
    flying = true;
    flightHand = rightHand;
  }

  if (flying && rightHand == flightHand) {
    FlyForward(seconds);
    DrawFlyRay(seconds);
  } else {
    // The next flight starts slowly again instead of at the speed the last one reached.
    flyRamp = 0.0f;
  }
}
