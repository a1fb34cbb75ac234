/*
 * Lets the user place the drone camera or the teleprompter with the end of a virtual stick held in
 * the hand. Configure wires the radial menu, whose hover callbacks set extending or shortening;
 * Update then changes stickLength through StepStick, draws the stick and, with the trigger held,
 * moves the object along. The grip decides which of the two is moved, the teleprompter with it and
 * the drone without. OnPress shows the teleprompter or asks for the drone, and OnUnpress sets the
 * final place and reports the drone's to the session.
 */
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/teleprompter.h"

namespace {

using IController = VF::VR::IController;

// The sections of the radial menu, in the order of their table.
constexpr int k_extendSection = RadialSection::Up;
constexpr int k_shortenSection = RadialSection::Down;
constexpr int k_focusSection = RadialSection::Left;
constexpr int k_cameraSection = RadialSection::Right;

const glm::ivec4 k_stickColour(5, 5, 5, 255);

}  // namespace

DroneDirectorToolLogic::~DroneDirectorToolLogic() = default;

void DroneDirectorToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  cameraOnIcon = textures.GetTexture("Drone_CameraON.pvr", true);
  cameraOffIcon = textures.GetTexture("Drone_CameraOFF.pvr", true);
  focusUserIcon = textures.GetTexture("Drone_FocusUSER.pvr", true);
  focusDataIcon = textures.GetTexture("Drone_FocusDATA.pvr", true);
  stickUpIcon = textures.GetTexture("Drone_SelfieStickUP.pvr", true);
  stickDownIcon = textures.GetTexture("Drone_SelfieStickDOWN.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using namespace RadialEventKind;
  // Hovering a section starts the movement, and leaving or selecting it ends it. Both sections
  // share this callback, which clears both directions.
  const auto stop = [this] { StopStick(); };
  radial->SetSectionIcon(k_extendSection, stickUpIcon);
  radial->SetSectionLabel(k_extendSection, k_extendLabel);
  radial->SetSectionCallback(k_extendSection, Leave, stop);
  radial->SetSectionCallback(k_extendSection, Select, stop);
  radial->SetSectionCallback(k_extendSection, Hover, [this] { extending = true; });
  radial->SetSectionIcon(k_shortenSection, stickDownIcon);
  radial->SetSectionLabel(k_shortenSection, k_shortenLabel);
  radial->SetSectionCallback(k_shortenSection, Leave, stop);
  radial->SetSectionCallback(k_shortenSection, Select, stop);
  radial->SetSectionCallback(k_shortenSection, Hover, [this] { shortening = true; });
  // This section and the camera's show what a selection would do, not the present state: the data
  // icon stands while the drone focuses on the user.
  radial->SetSectionIcon(k_focusSection, focusDataIcon);
  radial->SetSectionLabel(k_focusSection, k_focusDataLabel);
  radial->SetSectionCallback(k_focusSection, Select, [this] { ToggleFocus(); });
  radial->SetSectionIcon(k_cameraSection, cameraOffIcon);
  radial->SetSectionLabel(k_cameraSection, k_cameraOffLabel);
  radial->SetSectionCallback(k_cameraSection, Select, [this] { ToggleStudioCamera(); });
}

void DroneDirectorToolLogic::StopStick() {
  extending = false;
  shortening = false;
  // Away from a limit, the next hover then waits a full interval for its first pulse.
  hapticAccumulator = 0.0f;
}

void DroneDirectorToolLogic::ToggleFocus() {
  DroneCamera* drone = tool != nullptr && tool->core != nullptr ? tool->core->GetDroneCamera() : nullptr;
  if (drone == nullptr) return;
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  // The mode is read from the drone and not kept here, so a change made elsewhere is respected;
  // any mode other than data switches to data.
  if (drone->GetFocusMode() == DroneCamera::k_focusData) {
    drone->SetFocusMode(DroneCamera::k_focusUser);
    if (radial != nullptr) {
      radial->SetSectionIcon(k_focusSection, focusDataIcon);
      radial->SetSectionLabel(k_focusSection, k_focusDataLabel);
    }
  } else {
    drone->SetFocusMode(DroneCamera::k_focusData);
    if (radial != nullptr) {
      radial->SetSectionIcon(k_focusSection, focusUserIcon);
      radial->SetSectionLabel(k_focusSection, k_focusUserLabel);
    }
  }
  // Needed with or without a radial menu, as the mode has changed either way.
  drone->SetAreMenusDirty(true, true);
}

void DroneDirectorToolLogic::ShowCameraSection(bool enabled) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  // An enabled camera gets the icon and label for switching it off.
  radial->SetSectionIcon(k_cameraSection, enabled ? cameraOffIcon : cameraOnIcon);
  radial->SetSectionLabel(k_cameraSection, enabled ? k_cameraOffLabel : k_cameraOnLabel);
}

void DroneDirectorToolLogic::ToggleStudioCamera() {
  DroneCamera* drone = tool != nullptr && tool->core != nullptr ? tool->core->GetDroneCamera() : nullptr;
  if (drone == nullptr) return;
  const bool enabled = !drone->GetIsDroneEnabled();
  drone->SetDroneEnabled(enabled);
  ShowCameraSection(enabled);
}

bool DroneDirectorToolLogic::RadialViewShows() const {
  const VirtualDisplay* display = tool != nullptr && tool->core != nullptr ? tool->core->GetVirtualDisplay() : nullptr;
  if (display == nullptr || !tool->controller) return false;
  return display->IsViewVisible(tool->controller->IsRightHand() ? 11 : 10);
}

// Update has checked tool and core before the call. Only a distance above zero counts as pointing
// at the menu.
bool DroneDirectorToolLogic::PointsAtOpenMenu() const {
  const MenuStateMachine* menus = tool->core->GetMenuStateMachine();
  VirtualDisplay* display = tool->core->GetVirtualDisplay();
  if (menus == nullptr || display == nullptr || !menus->IsMenuOpen() || !tool->controller) return false;
  return display->GetIntersection(tool->controller).distance > 0.0f;
}

bool DroneDirectorToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != IController::Trigger) return false;
  // Set before the early return, so Update follows the stick even when the press does nothing
  // else, as while the radial view shows.
  triggerHeld = true;
  if (tool == nullptr || tool->core == nullptr || RadialViewShows()) return true;
  DroneCamera* drone = tool->core->GetDroneCamera();
  if (IsControllerButtonPressed(controller.get(), IController::Grip)) {
    if (Teleprompter* teleprompter = tool->core->GetTeleprompter()) teleprompter->SetVisible(true);
  } else if (drone != nullptr) {
    drone->SetShouldEnableDrone();
  }
  if (drone != nullptr) drone->SetAreMenusDirty(true, true);
  return true;
}

bool DroneDirectorToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != IController::Trigger) return false;
  triggerHeld = false;
  if (tool == nullptr || tool->core == nullptr) return true;
  DroneCamera* drone = tool->core->GetDroneCamera();
  glm::vec3 base(0.0f);
  glm::vec3 tip(0.0f);
  // A pose that is no number places nothing.
  if (StickEnds(base, tip)) {
    const glm::vec3 target = TargetOf(tip);
    // The grip is read again at the release, so the object placed is the one it selects now,
    // whatever it selected at the press.
    if (IsControllerButtonPressed(controller.get(), IController::Grip)) {
      if (Teleprompter* teleprompter = tool->core->GetTeleprompter()) teleprompter->SetPosition(target);
    } else if (drone != nullptr) {
      drone->SetDronePosition(target);
      // Only the release is reported from here; the moves MoveHeld makes each frame are not. The
      // position must be set first, so that the transform is read after the move.
      if (MultiplayerClient* client = SessionHost::ClientOf(tool->core))
        client->UpdateDroneCameraTransform(drone->GetTransform());
    }
  }
  if (drone != nullptr) drone->SetAreMenusDirty(true, true);
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>())
    radial->SetSectionIcon(k_cameraSection, cameraOffIcon);
  return true;
}

// The stick runs from the pointer along its negative z axis. Both ends are computed in the
// controller's own space and then taken to world space, or left as they are without a world
// transform. On false the outputs may hold values that are no numbers and must not be used.
bool DroneDirectorToolLogic::StickEnds(glm::vec3& base, glm::vec3& tip) const {
  if (tool == nullptr || !tool->controller) return false;
  const IController& controller = *tool->controller;
  const glm::vec3 p = controller.GetPointerPosition();
  const glm::mat3 r(controller.GetPointerMatrix());
  const glm::vec3 t = p + r * glm::vec3(0.0f, 0.0f, -(stickLength + k_tipOffset));
  const VF::VRWorldTransform* world = tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  base = world != nullptr ? world->TransformPoint(p) : p;
  tip = world != nullptr ? world->TransformPoint(t) : t;
  return IsFinitePoint(base) && IsFinitePoint(tip);
}

void DroneDirectorToolLogic::Pulse() const {
  if (tool != nullptr && tool->controller) tool->controller->SetVibration(k_pulseStrength, 0);
}

void DroneDirectorToolLogic::StepStick(float seconds) {
  // A frame time that is no positive number moves nothing: a negative one
  // would run the stick the other way past its limit.
  if ((!shortening && !extending) || !std::isfinite(seconds) || seconds <= 0.0f) return;
  hapticAccumulator += seconds;
  // A frame long enough to carry the length past a limit stops it there (a
  // negative length would turn the stick round); at a limit the hand feels
  // a pulse every frame.
  const bool atLimit = shortening ? stickLength <= k_minLength : stickLength >= k_maxLength;
  if (atLimit) {
    Pulse();
    return;
  }
  if (shortening) {
    // The change is rate times time, so the speed does not depend on the frame rate.
    stickLength = std::max(k_minLength, stickLength - k_lengthRate * seconds);
  } else {
    stickLength = std::min(k_maxLength, stickLength + k_lengthRate * seconds);
  }
  // Time beyond the interval is dropped, so a long frame gives one pulse and not several.
  if (hapticAccumulator > k_pulseInterval) {
    Pulse();
    hapticAccumulator = 0.0f;
  }
}

// The two vertices form one cylinder, whose end is told to both the geometry sync and the
// renderer. Update has made sure of tool and core.
void DroneDirectorToolLogic::DrawStick(const glm::vec3& base, const glm::vec3& tip) const {
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  renderer->AddVertex(base, k_stickSize, k_stickColour);
  renderer->AddVertex(tip, k_stickSize, k_stickColour);
  sync.EndCylinders();
  renderer->EndCylinders();
}

void DroneDirectorToolLogic::MoveHeld(const glm::vec3& target) const {
  // The grip is read every frame, so pressing or releasing it during a drag switches between
  // teleprompter and drone.
  if (IsControllerButtonPressed(tool->controller.get(), IController::Grip)) {
    if (Teleprompter* teleprompter = tool->core->GetTeleprompter()) teleprompter->SetPosition(target);
  } else if (DroneCamera* drone = tool->core->GetDroneCamera()) {
    drone->SetDronePosition(target);
  }
}

void DroneDirectorToolLogic::Update(float seconds) {
  if (tool == nullptr || tool->core == nullptr) return;
  const KeyFrameManager* keyFrames = tool->core->GetKeyFrameManager();
  // While key frames are captured the stick neither changes length nor shows, and nothing is
  // moved.
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) return;
  // Pointing at an open menu pauses the tool in the same way, so a trigger held on the menu does
  // not drag the drone about.
  if (PointsAtOpenMenu()) return;
  // Comes before StickEnds, so that the stick is drawn with this frame's length.
  StepStick(seconds);
  // The length changes even while the pose is no number; the stick is
  // drawn and followed only with one.
  if (triggerHeld && !IsControllerButtonPressed(tool->controller.get(), IController::Trigger)) triggerHeld = false;
  // The radial view alone also shows the stick, so the user sees its length change while hovering
  // a section.
  const bool showStick = triggerHeld || RadialViewShows();
  if (!showStick) return;
  glm::vec3 base(0.0f);
  glm::vec3 tip(0.0f);
  if (!StickEnds(base, tip)) return;
  DrawStick(base, tip);
  // A stick shown only for the radial view moves nothing; that takes the trigger.
  if (triggerHeld) MoveHeld(TargetOf(tip));
}
