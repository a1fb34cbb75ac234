/*
 * Turns the trigger and four radial menu sections into changes on the Core's key-frame manager. A
 * press only arms the placement preview and the release adds the key frame. The callbacks of the
 * two step sections only set flags; Update moves the play head from the frame time it has
 * gathered, keeps the toggle section in line with the manager and draws the preview. Both ways of
 * adding a key frame ask CanPlace first and then run PrepareKeyFrame.
 */
#include "toolchain/components/keyframetool/keyframetoollogic.h"

#include <cmath>
#include <memory>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "keyframes/keyframegizmos.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;
constexpr const char* k_controllerPlacement = "placeFramesWithControllerTransform";
const glm::ivec3 k_gizmoColour(200, 200, 200);

}  // namespace

KeyFrameToolLogic::~KeyFrameToolLogic() = default;

KeyFrameManager* KeyFrameToolLogic::Manager() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetKeyFrameManager() : nullptr;
}

KeyFrameToolMenuHandler* KeyFrameToolLogic::MenuHandler() const {
  // Null when the tool's menu handler is of another type, so callers test the result before
  // refreshing the timeline.
  return dynamic_cast<KeyFrameToolMenuHandler*>(GetComponent<ToolMenuHandler>());
}

// A true result also means that the tool, its core and the manager exist. PrepareKeyFrame and the
// code after this check use them without testing again.
bool KeyFrameToolLogic::CanPlace() const {
  const KeyFrameManager* manager = Manager();
  return manager != nullptr && !manager->GetIsCapturing() && tool->core->GetProject() != nullptr;
}

void KeyFrameToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  showIcon = textures.GetTexture("show.pvr", true);
  hideIcon = textures.GetTexture("hide.pvr", true);
  nextIcon = textures.GetTexture("next_icon.pvr", true);
  previousIcon = textures.GetTexture("previous_icon.pvr", true);
  captureIcon = textures.GetTexture("captureButton.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  const KeyFrameManager* manager = Manager();
  shownKeyFramesActive = manager != nullptr && manager->GetAreKeyFramesActive();
  ShowToggleSection(shownKeyFramesActive);
  // The callbacks capture this component by its raw pointer, so they must not run after it is
  // destroyed.
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, [this] { ToggleKeyFrames(); });

  radial->SetSectionIcon(RadialSection::Down, captureIcon);
  radial->SetSectionLabel(RadialSection::Down, "Copy Previous Keyframe");
  radial->SetSectionCallback(RadialSection::Down, RadialEventKind::Select, [this] { CopyPreviousKeyFrame(); });

  const auto stopStepping = [this] { stepForward = stepBackward = false; };
  radial->SetSectionIcon(RadialSection::Left, previousIcon);
  radial->SetSectionLabel(RadialSection::Left, "Decrease Place On Timeline");
  radial->SetSectionCallback(RadialSection::Left, RadialEventKind::Enter, [this] {
    stepBackward = true;
    // Update gathers time even while no section is held. Without this reset, ten idle seconds
    // would be paid out on entering the section as one jump of 200 steps.
    stepAccumulator = 0.0f;
  });
  radial->SetSectionIcon(RadialSection::Right, nextIcon);
  radial->SetSectionLabel(RadialSection::Right, "Increase Place On Timeline");
  radial->SetSectionCallback(RadialSection::Right, RadialEventKind::Enter, [this] {
    stepForward = true;
    stepAccumulator = 0.0f;
  });
  for (const int section : {RadialSection::Left, RadialSection::Right}) {
    radial->SetSectionCallback(section, RadialEventKind::Leave, stopStepping);
    radial->SetSectionCallback(section, RadialEventKind::Select, stopStepping);
  }
}

void KeyFrameToolLogic::ShowToggleSection(bool active) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  // The section shows what selecting it will do, not the present state: active key frames get the
  // hide icon and "Turn Off Key Frames".
  radial->SetSectionIcon(RadialSection::Up, active ? hideIcon : showIcon);
  radial->SetSectionLabel(RadialSection::Up, active ? "Turn Off Key Frames" : "Turn On Key Frames");
}

void KeyFrameToolLogic::ToggleKeyFrames() {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  const bool active = !manager->GetAreKeyFramesActive();
  manager->SetAreKeyFramesActive(active);
  // Recorded here so that Update finds no difference and does not set the section a second time.
  shownKeyFramesActive = active;
  ShowToggleSection(active);
}

void KeyFrameToolLogic::PrepareKeyFrame() {
  Core* core = tool->core;
  Manager()->SetAreKeyFramesActive(true);
  if (VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject())) {
    project->ShareProjectSettings();
    // The attached project's settings are shared only when the main project is a voxel project
    // itself.
    if (VoxelProject* attached = core->GetAttachedProject()) attached->ShareProjectSettings();
  }
  if (MultiplayerClient* client = core->GetMultiplayerClient()) {
    client->UpdateRotationCount(0);
    client->UpdateRotationDirection(glm::vec3(0.0f));
    client->UpdateRotationPoint(glm::vec3(0.0f));
  }
}

glm::mat4 KeyFrameToolLogic::ControllerCameraMatrix() const {
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const IController* controller = tool->controller.get();
  if (world == nullptr || controller == nullptr) return glm::mat4(1.0f);
  // The orientation is applied first and the translation second, so the controller turns about its
  // own origin and not about the room's.
  const glm::mat4 model = glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
  glm::mat4 m = world->ToWorld(model);
  // Column 3 of a glm matrix holds the position. The added w of 0 leaves the matrix's own w
  // unchanged.
  m[3] += glm::vec4(world->GetTranslation(), 0.0f);
  return m;
}

bool KeyFrameToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (!CanPlace() || button != IController::Trigger) return false;
  // The flag only lets the preview be drawn; OnUnpress does not ask for it.
  triggerHeld = true;
  return true;
}

bool KeyFrameToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (!CanPlace() || button != IController::Trigger) return false;
  KeyFrameManager* manager = Manager();
  triggerHeld = false;
  PrepareKeyFrame();
  manager->SetIsCapturingPreview(true);
  if (ConfigManager::GetBoolVariable(k_controllerPlacement) && tool->controller) {
    // Has to come before AddKeyFrame: the key frame is taken of the world state, so the
    // controller's pose must already stand there as the head's.
    if (StateSync::WorldState* state = tool->core->GetWorldState()) state->SetHeadTransform(0, ControllerCameraMatrix());
  }
  if (const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track))
    track->AddKeyFrame(manager->GetTime(), 0, true);
  manager->SetAreMenusDirty(true, true);
  if (KeyFrameToolMenuHandler* handler = MenuHandler()) handler->RefreshTimeline();
  return true;
}

void KeyFrameToolLogic::CopyPreviousKeyFrame() {
  if (!CanPlace()) return;
  KeyFrameManager* manager = Manager();
  PrepareKeyFrame();
  manager->SetUsePrevCamera(true);
  manager->SetIsCapturingPreview(true);
  if (const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track))
    track->AddKeyFrame(manager->GetTime(), 0, true);
  // The panel is not refreshed directly here. Its own Update sees the raised flag and rebuilds the
  // markers.
  manager->SetAreMenusDirty(true, true);
}

void KeyFrameToolLogic::Update(float seconds) {
  KeyFrameManager* manager = Manager();
  if (manager == nullptr) return;
  // The manager can change without ToggleKeyFrames: PrepareKeyFrame switches key frames on and
  // leaves the section alone. This comparison brings the icon and label back in line.
  if (shownKeyFramesActive != manager->GetAreKeyFramesActive()) {
    shownKeyFramesActive = !shownKeyFramesActive;
    ShowToggleSection(shownKeyFramesActive);
  }

  // A frame time that is no number would poison the accumulator for good.
  if (std::isfinite(seconds) && seconds > 0.0f) stepAccumulator += seconds;
  int step = 0;
  if ((stepForward || stepBackward) && stepAccumulator > k_stepSeconds) {
    // The factor 20 is one over k_stepSeconds, and the two must change together. With 0.12 s
    // gathered, n is 2, the step is 200 ms either way and about 0.02 s stays for the next frame,
    // so uneven frame times do not change the speed.
    const int n = static_cast<int>(stepAccumulator * 20.0f);
    stepAccumulator -= static_cast<float>(n) * k_stepSeconds;
    step = (stepForward ? 1 : -1) * n * k_stepMs;
  }
  const int target = manager->GetTime() + step;
  // While the panel's move checkbox is on, stepping takes the key frame along with the play head.
  if (moveKeyFrame) {
    manager->SetTimeAndMoveKeyFrame(k_track, target);
  } else {
    manager->SetTime(target, false);
  }
  if (step != 0) {
    if (KeyFrameToolMenuHandler* handler = MenuHandler()) handler->RefreshTimeline();
  }
  DrawPlacementPreview();
}

void KeyFrameToolLogic::DrawPlacementPreview() {
  const IController* controller = tool->controller.get();
  // The button's state is read here because OnUnpress returns before clearing triggerHeld when
  // placing is not allowed, for example during a capture. Otherwise the preview would stay on
  // after such a release.
  if (controller == nullptr || !IsControllerButtonPressed(controller, IController::Trigger)) {
    triggerHeld = false;
    return;
  }
  if (!triggerHeld) return;
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  if (world == nullptr) return;
  glm::mat4 pose(1.0f);
  glm::vec3 position(0.0f);
  // The same setting decides in OnUnpress, so the gizmo stands at the pose which the release is
  // going to use.
  if (ConfigManager::GetBoolVariable(k_controllerPlacement)) {
    pose = ControllerCameraMatrix();
    position = glm::vec3(pose[3]);
  } else {
    pose = world->GetCombinedMatrix();
    position = world->GetHeadPositionWorld();
  }
  DrawCameraGizmo(tool->core, position, glm::quat_cast(glm::mat3(pose)), k_gizmoColour, std::string());
}
