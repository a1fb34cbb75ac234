/*
 * Lets a hand touch, grab, move and release interactive objects with the trigger. While nothing is
 * grabbed, UpdateHover stores the object at the pointer tip as the target; OnPress freezes the
 * object's and the controller's poses, and Update then moves the object relative to them until
 * OnUnpress. When both hands hold one object, the movers of the two active tools work together:
 * the right hand's mover keeps the offset and midpoint of the tips and applies the joint pose. The
 * target is held weakly, so it may vanish between calls and is locked again each time.
 */
#include "toolchain/components/defaulttoolobjectmover.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "imagearc/imagearc.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "podium/podium.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "tutorial/tutorial.h"

namespace {

constexpr std::uint32_t k_trigger = VF::VR::IController::Trigger;
constexpr std::int32_t k_touchedAndPressed = VF::VR::IController::k_touched | VF::VR::IController::k_pressed;
constexpr float k_hoverPulse = 1.0f;
constexpr float k_grabPulse = 0.25f;
constexpr float k_lastTipStep = 0.05f;

const VF::VRWorldTransform* WorldOf(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
}

// Without a world transform the tracked coordinates are used as they are.
glm::vec3 WorldPoint(const VF::VRWorldTransform* world, const glm::vec3& p) {
  return world != nullptr ? world->TransformPoint(p) : p;
}

glm::mat4 WorldTurn(const VF::VRWorldTransform* world, const glm::mat4& orientation) {
  return world != nullptr ? world->ToWorld(orientation) : orientation;
}

// A tutorial step may keep the mover out of the way of the lesson.
bool BlockedByTutorial() {
  const Tutorial& tutorial = Tutorial::GetInstance();
  return tutorial.IsRunning() && tutorial.GetStepOption("NoObjectMover");
}

void NotifyTutorial() {
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsRunning()) tutorial.NotifyEvent("MenuMoveStep");
}

// The trigger presses of the hand that does not wear the flip menu switch
// it off while held, so that a press into empty space cannot flip it.
bool IsFlipMenuHand(const VF::VR::IController& controller) {
  // With the variable true this holds for the left hand, with it false for the right.
  return controller.IsRightHand() != ConfigManager::GetBoolVariable("isPrimaryWristHand");
}

void SetFlipMenuEnabled(const Tool* tool, bool enabled) {
  FlipMenu* flipMenu = tool != nullptr && tool->core != nullptr ? tool->core->GetFlipMenu() : nullptr;
  if (flipMenu != nullptr) flipMenu->SetEnabled(enabled);
}

// The flag is kept per hand, so the callback runs once per visit however often this is called. It
// runs before the flag is cleared and still finds the object hovered.
void LeaveObject(InteractiveObject& object, bool right) {
  if (!object.IsHovered(right)) return;
  if (object.GetHoverExitCallback()) object.GetHoverExitCallback()(right);
  object.SetHovered(right, false);
}

void EnterObject(InteractiveObject& object, bool right) {
  if (object.IsHovered(right)) return;
  if (object.GetHoverEnterCallback()) object.GetHoverEnterCallback()(right);
  object.SetHovered(right, true);
}

glm::vec3 InFrame(const glm::mat4& inverse, const glm::vec3& p) { return glm::vec3(inverse * glm::vec4(p, 1.0f)); }

}  // namespace

DefaultToolObjectMover::~DefaultToolObjectMover() {
  state.target.reset();
  state.lastReleased.reset();
}

// Rebuilds the pose as a turn followed by a move, without scale. A missing controller leaves the
// old pose in place.
void DefaultToolObjectMover::UpdateControllerPose(GrabState& grab, const ControllerPtr& controller) const {
  if (!controller) return;
  const VF::VRWorldTransform* world = WorldOf(tool);
  grab.controllerPose = glm::translate(glm::mat4(1.0f), WorldPoint(world, controller->GetPosition())) *
                        WorldTurn(world, controller->GetOrientation());
}

// A tool whose controller is not the primary one gets the primary as its counterpart.
DefaultToolObjectMover::ControllerPtr DefaultToolObjectMover::OtherController() const {
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  if (devices == nullptr || tool == nullptr) return nullptr;
  return tool->controller == devices->GetPrimaryController() ? devices->GetSecondaryController()
                                                             : devices->GetPrimaryController();
}

// Without a second controller both tips are the same point, so their difference is zero and their
// midpoint is the tip itself.
std::pair<glm::vec3, glm::vec3> DefaultToolObjectMover::GetPointerTips() const {
  const ControllerPtr own = tool != nullptr ? tool->controller : nullptr;
  const glm::vec3 first = GetPointerTip(own);
  const ControllerPtr other = OtherController();
  return {first, other ? GetPointerTip(other) : first};
}

// Goes through the toolchain to the tool now active in the other hand. A mover that finds itself
// there returns null, so that one hand cannot pass for two.
DefaultToolObjectMover* DefaultToolObjectMover::OtherMover(const ControllerPtr& other) const {
  if (!other || tool == nullptr) return nullptr;
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  if (!chain) return nullptr;
  const std::shared_ptr<Tool> otherTool = chain->GetActiveTool(other);
  DefaultToolObjectMover* mover = otherTool ? otherTool->GetComponent<DefaultToolObjectMover>() : nullptr;
  return mover != this ? mover : nullptr;
}

// Expresses both world tips in the frame of the pose, where they do not change when object and
// hands move together. The pose must be invertible.
void DefaultToolObjectMover::TipsInFrame(const glm::mat4& pose, const std::pair<glm::vec3, glm::vec3>& tips,
                                         glm::vec3& a, glm::vec3& b) {
  const glm::mat4 inverse = glm::inverse(pose);
  a = InFrame(inverse, tips.first);
  b = InFrame(inverse, tips.second);
}

// Has two modes: without a grab it looks for an object under the tip, and with one it keeps the
// target and works out where the hand has carried it. The result goes into state.newPose; Update
// applies it.
void DefaultToolObjectMover::UpdateHover(const ControllerPtr& controller, Core* core, DefaultToolScene* scene) {
  if (!controller) {
    if (scene != nullptr && scene->IsHighlighted()) scene->SetHighlighted(false);
    return;
  }
  const glm::vec3 tip = GetPointerTip(controller);
  const bool right = controller->IsRightHand();
  const std::shared_ptr<InteractiveObject> held = state.target.lock();
  // The held object is gone (its owner let it go): the grab is over, or
  // this hand could never point at anything again.
  if (state.grabbing && !held) {
    state.grabbing = false;
    state.objectPose = glm::mat4(1.0f);
  }

  if (!state.grabbing) {
    if (scene != nullptr) scene->SetHighlighted(false);
    ObjectScene* objects = core != nullptr ? core->GetObjectScene() : nullptr;
    // A tip that is no point touches nothing (a lost controller's pose).
    const std::shared_ptr<InteractiveObject> picked =
        objects != nullptr && IsFinitePoint(tip) ? objects->Pick(tip, 0.0f) : nullptr;
    // The old object is left before the new one is entered, so this hand does not hover over both.
    // An empty pick leaves the old object as well.
    if (held && held != picked) LeaveObject(*held, right);
    if (picked && picked->IsVisible()) {
      if (scene != nullptr) scene->SetHighlighted(true);
      if (picked != held && picked->GetPulseOnHover()) controller->SetVibration(k_hoverPulse, 0);
      EnterObject(*picked, right);
    }
    state.target = picked;
  }

  if (held && held->IsVisible() && state.grabbing) {
    if (scene != nullptr) scene->SetHighlighted(true);
    if (glm::distance(tip, state.lastTip) > k_lastTipStep) state.lastTip = tip;
    GrabState now;
    UpdateControllerPose(now, controller);
    // Applies the controller's movement since the grab to the object's pose at the grab, so the
    // object keeps its place in the hand. If the controller moves from x = 1 to 1.5 without
    // turning, an object grabbed at x = 3 goes to 3.5. Starting from the frozen poses keeps
    // rounding errors from adding up over the frames.
    state.newPose = now.controllerPose * glm::inverse(state.controllerPose) * state.objectPose;
  }
}

bool DefaultToolObjectMover::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  if (button != k_trigger || !controller || BlockedByTutorial()) return false;
  const std::shared_ptr<InteractiveObject> target = state.target.lock();

  // This stands before the target test, so the arc also learns of presses that grab nothing.
  if (ControllerButtonState(controller.get(), static_cast<int>(k_trigger)) == k_touchedAndPressed) {
    ImageArc* arc = tool != nullptr && tool->core != nullptr ? tool->core->GetImageArc() : nullptr;
    if (arc != nullptr) {
      arc->SetActiveController(controller->IsRightHand() ? 1 : 2);
      arc->SetGrabStart(WorldPoint(WorldOf(tool), controller->GetPosition()));
    }
  }

  // A press that grabs nothing returns false and stays unhandled here; the menu it switches off
  // comes back on in OnUnpress.
  if (!target || state.grabbing) {
    if (IsFlipMenuHand(*controller)) SetFlipMenuEnabled(tool, false);
    return false;
  }

  NotifyTutorial();
  if (target->GetPulseOnHover()) controller->SetVibration(k_grabPulse, 0);
  UpdateControllerPose(state, controller);
  const std::pair<glm::vec3, glm::vec3> tips = GetPointerTips();
  // The pose is needed now for the tips' frame, and it is read again after the press callback,
  // which may have changed the object's transform.
  state.objectPose = target->GetTransform();

  DefaultToolObjectMover* otherMover = OtherMover(other);
  if (otherMover != nullptr && otherMover->state.target.lock() == target && target->AllowsTwoHanded()) {
    glm::vec3 a(0.0f);
    glm::vec3 b(0.0f);
    TipsInFrame(state.objectPose, tips, a, b);
    // Restarts the other hand's grab at this moment, so that the distance between the two stored
    // controller poses is the one at which the two-handed hold began.
    UpdateControllerPose(otherMover->state, other);
    // Both branches store the same thing in the right hand's mover: the right tip minus the left
    // tip, and their midpoint. A left press therefore writes into the other mover and hands it the
    // object's pose too. With the right tip at x = 0.3 and the left at -0.1, the offset is 0.4 and
    // the midpoint 0.1.
    if (!controller->IsRightHand()) {
      otherMover->offset = b - a;
      otherMover->midpoint = (a + b) * 0.5f;
      otherMover->state.objectPose = state.objectPose;
    } else {
      offset = a - b;
      midpoint = (a + b) * 0.5f;
    }
  }

  state.grabbing = true;
  // The second hand finds the object already grabbed, so the callback is not repeated for it.
  if (!target->IsGrabbed() && target->GetPressCallback()) target->GetPressCallback()();
  target->SetGrabbed(true);
  target->SetMoved(true);
  state.objectPose = target->GetTransform();
  return true;
}

bool DefaultToolObjectMover::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  if (button != k_trigger || !controller || BlockedByTutorial()) return false;
  // This precedes the target test, so a release over empty space also undoes what the press
  // switched off.
  if (IsFlipMenuHand(*controller)) SetFlipMenuEnabled(tool, true);

  const std::shared_ptr<InteractiveObject> target = state.target.lock();
  const std::shared_ptr<InteractiveObject> released = state.lastReleased.lock();
  // Runs when the trigger is released while the target is another object or none: after letting go
  // of one object, a click into empty space calls that object's third callback.
  if (released && released != target && released->GetThirdCallback()) released->GetThirdCallback()();

  if (!state.grabbing || !target) return false;

  state.objectPose = target->GetTransform();
  const std::pair<glm::vec3, glm::vec3> tips = GetPointerTips();
  DefaultToolObjectMover* otherMover = OtherMover(other);
  if (otherMover != nullptr && otherMover->state.target.lock() == target) {
    // The other hand keeps holding: it carries on rigidly from here.
    UpdateControllerPose(otherMover->state, other);
    // With its controller pose and object pose both taken now, the other hand's next pose starts
    // from where the object is, and the object does not jump.
    otherMover->state.objectPose = state.objectPose;
    glm::vec3 a(0.0f);
    glm::vec3 b(0.0f);
    TipsInFrame(state.objectPose, tips, a, b);
    offset = a - b;
    midpoint = (a + b) * 0.5f;
  }
  NotifyTutorial();
  if (target->IsGrabbed() && target->GetReleaseCallback()) target->GetReleaseCallback()();
  target->SetGrabbed(false);
  state.objectPose = glm::mat4(1.0f);
  state.lastReleased = target;
  // The target itself is kept, so the next UpdateHover compares its pick with this object and can
  // leave it properly.
  state.grabbing = false;
  return true;
}

// Hovering comes first because it produces the pose applied at the end. The arc and the podium get
// the hand's position whether or not anything is grabbed, even while the tutorial blocks the
// mover.
void DefaultToolObjectMover::Update(float /*seconds*/) {
  if (tool == nullptr) return;
  Core* core = tool->core;
  const ControllerPtr controller = tool->controller;
  if (!BlockedByTutorial()) UpdateHover(controller, core, GetComponent<DefaultToolScene>());
  if (!controller) return;

  const bool right = controller->IsRightHand();
  if (core != nullptr) {
    const VF::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 p = WorldPoint(world, controller->GetPosition());
    const glm::mat4 turn = WorldTurn(world, controller->GetOrientation());
    ImageArc* arc = core->GetImageArc();
    Podium* podium = core->GetPodium();
    if (right) {
      if (podium != nullptr) {
        podium->SetControllerPosition(p);
        podium->SetControllerTransform(turn);
      }
      if (arc != nullptr) arc->SetFirstControllerPosition(p);
    } else {
      if (arc != nullptr) arc->SetSecondControllerPosition(p);
      if (podium != nullptr) {
        podium->SetOtherControllerPosition(p);
        podium->SetOtherControllerTransform(turn);
      }
    }
  }

  const std::shared_ptr<InteractiveObject> target = state.target.lock();
  if (!tool->toolchain.lock() || !target || !state.grabbing) return;

  bool twoHanded = false;
  const ControllerPtr other = OtherController();
  DefaultToolObjectMover* otherMover = OtherMover(other);
  if (otherMover != nullptr) {
    twoHanded = target->AllowsTwoHanded() && otherMover->state.grabbing && otherMover->state.target.lock() == target;
  }

  // The right hand's mover replaces the one-handed pose from UpdateHover with one made from both
  // hands.
  if (twoHanded && right) {
    // A then of 0.4 and a now of 0.6 give a ratio of 1.5.
    const float now = glm::distance(controller->GetPosition(), other->GetPosition());
    const float then = glm::distance(glm::vec3(state.controllerPose[3]), glm::vec3(otherMover->state.controllerPose[3]));
    // Two grabs that began at one point have no scale to compare with:
    // the object keeps its size rather than taking an infinite one.
    float ratio = then > 0.0f ? now / then : 1.0f;
    if (!std::isfinite(ratio)) ratio = 1.0f;

    glm::vec3 a(0.0f);
    glm::vec3 b(0.0f);
    TipsInFrame(state.objectPose, GetPointerTips(), a, b);
    const glm::vec3 v = a - b;
    const glm::vec3 m = (a + b) * 0.5f;
    const glm::vec3 u = offset;
    const glm::vec3 axis = glm::cross(u, v);
    glm::quat q(1.0f + glm::dot(u, v), axis.x, axis.y, axis.z);
    const float length = glm::length(q);
    // A quaternion of length zero cannot be normalised, so the identity takes its place and adds
    // no turn.
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat half = glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), q, 0.5f);
    // Read from the right, in the object's frame at the grab: the old midpoint moves to the
    // origin, the object is scaled and turned there, and the origin moves to the present midpoint.
    // The point between the hands thus stays between them. Along x, with an old midpoint of 0.1, a
    // new one of 0.3, a ratio of 1.5 and no turn, 0.1 goes to 0.3 and 0.2 goes to 0.45.
    state.newPose = state.objectPose * glm::translate(glm::mat4(1.0f), m) * glm::mat4_cast(half) *
                    glm::scale(glm::mat4(1.0f), glm::vec3(ratio)) * glm::translate(glm::mat4(1.0f), -midpoint);
  }

  // A pose that is no number (a lost controller's) would leave the object
  // nowhere; it keeps the last good one instead.
  if (target->IsMovable() && (!twoHanded || right) && IsFiniteMatrix(state.newPose)) {
    // In a two-handed hold the left mover does not write, or its one-handed pose would compete
    // with the joint one.
    target->SetTransform(state.newPose);
  }
}
