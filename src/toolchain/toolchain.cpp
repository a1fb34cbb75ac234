/*
 * Holds each hand's tool slots and connects the active tools with the controllers, the menus, the
 * multiplayer client and the frame. Button events go through Route to the active tool's
 * components, after which the release of the face button or a short grip may cycle the slots.
 * Menus, cycling and resets ask for a tool through MenuSetTool, which records the request and
 * passes it to a listener or to SetTool, the method that fills the current slot. Init loads the
 * tools, and SetControllers has to bind a hand before its slots can change.
 */
#include "toolchain/toolchain.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "multiplayer/seating.h"
#include "statesync/worldstate.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "toolchain/toolmenuhandler.h"
#include "usagereporter/usagereporter.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/wristwatch.h"

namespace {

constexpr std::uint32_t k_faceButton = 1;
constexpr std::uint32_t k_gripButton = 2;
// Also serves as the index into the list that GetButtons returns.
constexpr std::uint32_t k_triggerButton = 4;
constexpr float k_cyclePulse = 0.2f;
// A grip press shorter than this cycles the tool on controllers without an
// A button.
constexpr float k_shortGripSeconds = 0.25f;
constexpr int k_narrationPlaying = 2;

// Where the hand is in the world: the controller's tracked position placed
// through the room's world transform, turned by the world turn times the
// controller's orientation. The identity without a controller.
glm::mat4 HandMatrix(const VF::VR::IControllerPtr& controller, const VF::VRWorldTransform* world) {
  if (!controller) return glm::mat4(1.0f);
  // Without a world transform the tracked pose is used as it is, in the tracking space.
  if (world == nullptr) return glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
  return glm::translate(glm::mat4(1.0f), world->TransformPoint(controller->GetPosition())) *
         world->ToWorld(controller->GetOrientation());
}

}  // namespace

// A null core is accepted; the lookups made through it then find nothing, and the trace is
// skipped.
Toolchain::Toolchain(Core* core)
    : m_toolFactory(core), m_core(core), m_controllerConstants(std::make_unique<ControllerConstants>()) {
  if (m_core != nullptr) ShellTrace::Add("Toolchain");
}

Toolchain::~Toolchain() {
  if (m_core != nullptr) ShellTrace::Add("~Toolchain");
  m_controllerConstants.reset();
}

void Toolchain::Init() {
  ShellTrace::Add("Toolchain::Init");
  // shared_from_this works only once a shared_ptr owns the object, so the tools cannot be loaded
  // in the constructor.
  const std::shared_ptr<Toolchain> self = shared_from_this();
  m_toolFactory.LoadTools(self);
  m_controllerConstants->Load();
  // One desktop controller, flagged as left, is shared by the remote transformTool of both hands;
  // a hand without that tool is passed over.
  m_fakeController = std::make_shared<DesktopController>("multiplayerFakeController", 0);
  m_fakeController->SetRightHand(false);
  for (bool right : {true, false}) {
    if (std::shared_ptr<Tool> remote = m_toolFactory.GetRemoteTool("transformTool", right))
      remote->SetController(m_fakeController);
  }
}

void Toolchain::SetUsageReporter(UsageReporter* reporter) {
  ShellTrace::Add("Toolchain::SetUsageReporter");
  m_usageReporter = reporter;
}

// ---- Input ------------------------------------------------------------------

bool Toolchain::IsCapturing() const {
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

bool Toolchain::InHeadsetMode() const {
  const VRSelector* selector = m_core != nullptr ? m_core->GetVRSelector() : nullptr;
  return selector != nullptr && selector->ShouldUseVirtualDisplay();
}

bool Toolchain::DeviceHasAButton() const {
  const VRSelector* selector = m_core != nullptr ? m_core->GetVRSelector() : nullptr;
  const std::shared_ptr<VF::VR::IDevice> device = selector != nullptr ? selector->GetVR() : nullptr;
  // The desktop and Oculus controllers all have one; without a device no
  // grip press is timed.
  return device == nullptr || device->HasAButton();
}

bool Toolchain::Route(const VF::VR::IControllerPtr& controller, const VF::VR::IControllerPtr& other,
                      std::uint32_t button, ComponentCall call) {
  // The result tells whether the event was routed, not whether a component consumed it. It is
  // false only without a controller or during a capture; a hand with no tool still gives true, so
  // that the release of a button can cycle away from it.
  if (!controller || IsCapturing()) return false;
  const std::shared_ptr<Tool> tool = ActiveTool(controller->IsRightHand());
  DispatchToTool(tool, [&](const Tool::ComponentPtr& component) {
    return ((*component).*call)(controller, other, button);
  });
  return true;
}

bool Toolchain::Press(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button) {
  // An event that was not routed also returns true, and it must not start the grip timer. Touch
  // and Untouch pass Route's result on instead.
  if (!Route(controller, other, button, &ToolComponent::OnPress)) return true;
  // Starts the timing of a grip: Update adds frame times while the flag is set, and Unpress reads
  // and clears the sum.
  if (button == k_gripButton && !DeviceHasAButton()) {
    (controller->IsRightHand() ? m_rightPressActive : m_leftPressActive) = true;
  }
  return true;
}

bool Toolchain::Unpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button) {
  // The components get the release before any cycling below, so it reaches the tool active until
  // now and not the one that comes next.
  if (!Route(controller, other, button, &ToolComponent::OnUnpress)) return true;
  const bool demoMode = ConfigManager::GetBoolVariable("demoMode");
  if (button == k_faceButton) {
    if (!demoMode) CycleWithPulse(controller);
  } else if (button == k_gripButton && !DeviceHasAButton()) {
    const bool right = controller->IsRightHand();
    float& pressTime = right ? m_rightPressTime : m_leftPressTime;
    // Copied and reset before the decision, so the next press counts from zero whether or not this
    // one cycles.
    const float held = pressTime;
    pressTime = 0.0f;
    (right ? m_rightPressActive : m_leftPressActive) = false;
    const std::vector<std::int32_t>& buttons = controller->GetButtons();
    // The size check keeps a controller that reports fewer buttons from being read past the end of
    // its list; such a controller counts as having its trigger up.
    const bool triggerHeld = buttons.size() > k_triggerButton &&
                             (buttons[k_triggerButton] & VF::VR::IController::k_pressed) != 0;
    // A grip of 0.1 s with the trigger up cycles the tool; one of 0.25 s or more, or one released
    // while the trigger is held, does not.
    if (held < k_shortGripSeconds && !triggerHeld && !demoMode) CycleWithPulse(controller);
  }
  return true;
}

bool Toolchain::Touch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button) {
  return Route(controller, other, button, &ToolComponent::OnTouch);
}

bool Toolchain::Untouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button) {
  return Route(controller, other, button, &ToolComponent::OnUntouch);
}

// The back ends pass the button as a plain int; a negative one names no
// button and reaches the components as one no component handles.
void Toolchain::OnPress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  Press(std::move(controller), std::move(other), static_cast<std::uint32_t>(button));
}

void Toolchain::OnUnpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  Unpress(std::move(controller), std::move(other), static_cast<std::uint32_t>(button));
}

void Toolchain::OnTouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  Touch(std::move(controller), std::move(other), static_cast<std::uint32_t>(button));
}

void Toolchain::OnUntouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  Untouch(std::move(controller), std::move(other), static_cast<std::uint32_t>(button));
}

void Toolchain::CycleWithPulse(const VF::VR::IControllerPtr& controller) {
  CycleTool(controller->IsRightHand());
  controller->SetVibration(k_cyclePulse, 0);
}

void Toolchain::SetControllers(const std::vector<VF::VR::IControllerPtr>& devices, VF::VR::IControllerPtr left,
                               VF::VR::IControllerPtr right) {
  // With the same pair of controllers there is nothing to rebind, so repeated calls stay cheap; a
  // change on either hand runs the whole method.
  if (left == m_leftController && right == m_rightController) return;
  // A caller may pass m_deviceList itself, in which case there is nothing to copy.
  if (&devices != &m_deviceList) m_deviceList = devices;
  m_leftController = std::move(left);
  m_rightController = std::move(right);
  if (VirtualDisplay* display = m_core != nullptr ? m_core->GetVirtualDisplay() : nullptr)
    display->SetControllers(m_rightController, m_leftController);

  // The default tools go in once per hand, when it first has a controller; a later reconnection
  // keeps the slots as they are. The controller member must be assigned by now, because SetTool
  // leaves the slot alone without one.
  if (!m_leftHandSeen && m_leftController) {
    FillSlotsAtFirstSight(false);
    m_leftHandSeen = true;
  }
  if (!m_rightHandSeen && m_rightController) {
    FillSlotsAtFirstSight(true);
    m_rightHandSeen = true;
  }
  // Written on each change, so that after the two controllers swap hands IsRightHand, by which
  // Route picks the tool, agrees with the member each is kept in.
  if (m_rightController) m_rightController->SetRightHand(true);
  if (m_leftController) m_leftController->SetRightHand(false);

  // A null controller is passed on too, so the slotted tools let go of one that has disappeared.
  for (std::uint64_t slot = 0; slot < k_slotCount; ++slot) {
    if (m_leftSlots[slot]) m_leftSlots[slot]->SetController(m_leftController);
    if (m_rightSlots[slot]) m_rightSlots[slot]->SetController(m_rightController);
  }
  // Goes through the whole catalogue and not just the slots, so a tool installed later already
  // knows the devices and both controllers.
  for (const auto& [name, order] : m_toolFactory.GetSortedToolNames()) {
    for (bool rightHand : {true, false}) {
      const std::shared_ptr<Tool> tool =
          rightHand ? m_toolFactory.AcquireRightTool(name) : m_toolFactory.AcquireLeftTool(name);
      if (DefaultToolDevices* tooldevices = tool ? tool->GetComponent<DefaultToolDevices>() : nullptr)
        tooldevices->SetControllers(m_deviceList, m_leftController, m_rightController);
    }
  }
}

void Toolchain::FillSlotsAtFirstSight(bool right) {
  // The hand's flag is not written yet: the menus install by hand, not by
  // the controller's flag.
  const std::pair<std::uint64_t, const char*> defaults[] = {{2, "None"}, {1, "CutplaneTool"}, {0, "transformTool"}};
  // SetTool fills whichever slot is current, so the index moves before each request. Slot 0 comes
  // last and therefore stays the current one, with transformTool in it.
  for (const auto& [slot, name] : defaults) {
    IndexOf(right) = slot;
    MenuSetTool(right, name);
  }
}

// ---- Tools ------------------------------------------------------------------

std::shared_ptr<Tool> Toolchain::GetActiveTool(const VF::VR::IControllerPtr& controller) const {
  if (!controller) return nullptr;
  return ActiveTool(controller->IsRightHand());
}

std::string Toolchain::ActiveToolName(bool right) const {
  // A hand without a controller reports no name even while its slot still holds a tool.
  if (!ControllerOf(right)) return {};
  const std::shared_ptr<Tool>& tool = ActiveTool(right);
  return tool ? tool->GetName() : std::string();
}

std::string Toolchain::GetRightToolName() const { return ActiveToolName(true); }
std::string Toolchain::GetLeftToolName() const { return ActiveToolName(false); }

std::shared_ptr<Tool> Toolchain::SetRightTool(const std::string& name) { return SetTool(true, name); }
std::shared_ptr<Tool> Toolchain::SetLeftTool(const std::string& name) { return SetTool(false, name); }

void Toolchain::SendToolNames() {
  if (MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateToolNames(ActiveToolName(false), ActiveToolName(true));
}

std::shared_ptr<Tool> Toolchain::SetTool(bool right, const std::string& name) {
  std::shared_ptr<Tool> tool = right ? m_toolFactory.AcquireRightTool(name) : m_toolFactory.AcquireLeftTool(name);
  // Null means that the factory has no such tool for this hand. A tool that is returned does not
  // prove that the slot changed: without a controller it is only acquired.
  if (!tool) return nullptr;
  const VF::VR::IControllerPtr& controller = ControllerOf(right);
  if (!controller) return tool;
  // A reference into the hand's slots, so the assignment further down is what makes the new tool
  // active.
  std::shared_ptr<Tool>& slot = SlotsOf(right)[IndexOf(right)];
  // Installing the same tool again would only repeat the messages to the client.
  if (slot == tool) return tool;
  // Tests the displayed name of the outgoing tool, not its catalogue name, and has to do so before
  // the slot is overwritten.
  if (slot && slot->displayName == "KeyFrame Tool") {
    if (KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr)
      keyFrames->SetPlayIntroSequence(false);
  }
  tool->SetController(controller);
  tool->rightHand = right;
  slot = tool;

  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  if (client != nullptr) {
    // Sent after the slot is written, since ActiveToolName reads the slots; both names go out even
    // though one hand changed.
    client->UpdateToolNames(ActiveToolName(false), ActiveToolName(true));
    // The hardware type goes out with left-hand installs only. The core needs no check here,
    // because the client was obtained from it.
    if (!right) {
      const VRSelector* selector = m_core->GetVRSelector();
      const std::shared_ptr<VF::VR::IDevice> device = selector != nullptr ? selector->GetVR() : nullptr;
      // Without a head set the user is at the desktop.
      const int family = device != nullptr ? device->GetControllerType() : static_cast<int>(ControllerFamily::Desktop);
      // Only the low eight bits of the family are sent.
      client->UpdateHardwareType(static_cast<std::uint8_t>(family & 0xFF));
    }
    if (name == "CutplaneTool") client->UpdateCutplaneAngleOffset(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
  }
  return tool;
}

// Every request is recorded. With a listener set, this method does not call SetTool itself, so a
// caller must not assume that the slot has changed on return.
void Toolchain::MenuSetTool(bool right, const std::string& name) {
  m_toolSwitches.Add({right, name});
  if (m_toolSwitchListener) {
    m_toolSwitchListener(right, name);
  } else {
    SetTool(right, name);
  }
}

std::shared_ptr<Tool> Toolchain::SwitchToSlot(bool right, std::uint64_t slot) {
  if (slot >= k_slotCount) {
    Print(1, "The toolchain has no tool slot %llu; the %s hand stays at slot %llu.",
          static_cast<unsigned long long>(slot), right ? "right" : "left",
          static_cast<unsigned long long>(IndexOf(right)));
    return nullptr;
  }
  std::shared_ptr<Tool> tool = SlotsOf(right)[slot];
  // An empty slot is refused before the index moves, so the hand keeps its present tool.
  if (!tool) return nullptr;
  // The index has to move first, because SetTool works on the current slot; the other way round it
  // would put this tool into the slot being left.
  IndexOf(right) = slot;
  MenuSetTool(right, tool->GetName());
  return tool;
}

std::shared_ptr<Tool> Toolchain::CycleTool(bool right) {
  const Slots& slots = SlotsOf(right);
  const std::uint64_t current = IndexOf(right);
  std::uint64_t next = current;
  // Walks the slots after the current one, wrapping at the end, and passes over empty ones and
  // those holding "None". With the default tools, cycling from slot 1 skips slot 2 and arrives at
  // 0. If no other slot qualifies, the last step lands on the current one again.
  for (std::uint64_t step = 0; step < k_slotCount; ++step) {
    next = (next + 1) % k_slotCount;
    if (slots[next] && slots[next]->GetName() != "None") break;
  }
  std::shared_ptr<Tool> result = next == current ? ActiveTool(right) : SwitchToSlot(right, next);
  // SetTool returns before sending any names when the slot already holds the requested tool, which
  // can happen after a mere change of index, so the names are sent here.
  SendToolNames();
  return result;
}

void Toolchain::ResetToDefaultTools() {
  ShellTrace::Add("Toolchain::ResetToDefaultTools");
  for (bool right : {false, true}) {
    // A hand without a controller is passed over, as SetTool would not change its slot.
    if (!ControllerOf(right)) continue;
    MenuSetTool(right, "CutplaneTool");
    MenuSetTool(right, "transformTool");
  }
}

void Toolchain::RefreshUnavailableTools() {
  m_unavailableTools.clear();
  const bool headset = InHeadsetMode();
  for (const auto& [name, order] : m_toolFactory.GetSortedToolNames()) {
    // Only the right hand's instance of each tool is asked.
    std::shared_ptr<Tool> tool = m_toolFactory.AcquireRightTool(name);
    if (!tool) continue;
    tool->sceneNeedsInit = !headset;
    if (!tool->IsUnavailable()) continue;
    // The list holds displayed names, so two tools shown under the same name appear once.
    if (std::find(m_unavailableTools.begin(), m_unavailableTools.end(), tool->displayName) == m_unavailableTools.end())
      m_unavailableTools.push_back(tool->displayName);
  }
}

// Only sets the marks; a scene is initialised when Tool::InitScene next runs for its tool and
// finds the scene shown.
void Toolchain::ResetToolScenes() {
  for (const auto& [name, order] : m_toolFactory.GetSortedToolNames()) {
    if (std::shared_ptr<Tool> right = m_toolFactory.AcquireRightTool(name)) right->sceneNeedsInit = true;
    if (std::shared_ptr<Tool> left = m_toolFactory.AcquireLeftTool(name)) left->sceneNeedsInit = true;
  }
}

// ---- Frame ------------------------------------------------------------------

void Toolchain::Update(float seconds) {
  ShellTrace::Add("Toolchain::Update");
  // Outside headset mode only the active tools' menu handlers run, and only while a menu is open.
  // The other components, the hand poses, the usage log and the grip timing below are left out.
  if (!InHeadsetMode()) {
    const MenuStateMachine* menus = m_core != nullptr ? m_core->GetMenuStateMachine() : nullptr;
    if (menus == nullptr || !menus->IsMenuOpen()) return;
    for (bool right : {true, false}) {
      const std::shared_ptr<Tool>& tool = ActiveTool(right);
      if (ToolMenuHandler* handler = tool ? tool->GetComponent<ToolMenuHandler>() : nullptr) handler->Update(seconds);
    }
    return;
  }

  const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr;
  // A hand without a controller keeps the identity, and that is what the client gets as its
  // starting pose.
  glm::mat4 hands[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};  // left, right
  for (bool right : {true, false}) {
    const VF::VR::IControllerPtr& controller = ControllerOf(right);
    if (!controller) continue;
    hands[right ? 1 : 0] = HandMatrix(controller, world);
    // Held by its own share, so a component that switches the hand's tool does not destroy this
    // one before the loop and the label update are done.
    const std::shared_ptr<Tool> tool = ActiveTool(right);
    if (tool) {
      // In type-id order; a component that replaces another keeps this
      // frame's list alive.
      const std::vector<Tool::ComponentPtr> components = tool->components;
      for (const Tool::ComponentPtr& component : components) {
        if (component) component->Update(seconds);
      }
    }
    // Comes after the components, so the labels follow a label state they set in this frame. It
    // also runs for a hand without a tool, with null.
    m_controllerConstants->UpdateButtonLabels(controller, tool.get());
  }

  if (m_usageReporter != nullptr) {
    const std::string rightName = ActiveToolName(true);
    const std::string leftName = ActiveToolName(false);
    // Gives for example "transformToolR_CutplaneToolL", or "NoToolR_CutplaneToolL" when the right
    // hand has none.
    const std::string text = (rightName.empty() ? std::string("NoTool") : rightName) + "R_" +
                             (leftName.empty() ? std::string("NoTool") : leftName) + "L";
    m_usageReporter->UpdateLogTime(text, seconds);
  }

  MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  const StateSync::WorldState* worldState = m_core != nullptr ? m_core->GetWorldState() : nullptr;
  if (client != nullptr && client->IsActiveState()) {
    if (worldState != nullptr && worldState->GetIsMirrorModeEnabled()) {
      const glm::vec3 centre = GetSeatTarget();
      // Column 3 holds the position, so this makes it relative to the seat target and leaves the
      // rotation alone; the zero in w keeps the matrix's own w at 1.
      for (glm::mat4& hand : hands) hand[3] -= glm::vec4(centre, 0.0f);
    }
    client->UpdateHandleTransforms(hands[0], hands[1]);
  }

  m_scene.Tick();

  if (client != nullptr && client->IsActiveState() && client->GetUserId() != -1 && worldState != nullptr) {
    const int user = client->GetUserId();
    std::vector<std::string> firstTools;
    std::vector<std::string> secondTools;
    worldState->GetStateBuffer().Get(StateSync::StateBuffer::k_firstToolNamesSection, firstTools);
    worldState->GetStateBuffer().Get(StateSync::StateBuffer::k_secondToolNamesSection, secondTools);
    const auto slot = static_cast<std::size_t>(user);
    // The names are sent again each frame until the world state lists a tool for both hands of
    // this user. User 2, for example, needs both lists to have at least three entries and their
    // entry 2 to be filled.
    const bool known = user >= 0 && slot < secondTools.size() && slot < firstTools.size() &&
                       !secondTools[slot].empty() && !firstTools[slot].empty();
    if (!known) SendToolNames();
  }

  // Time grows by whole frames, so a grip pressed and released between two updates counts as 0 s
  // and therefore as short.
  if (!DeviceHasAButton()) {
    if (m_rightPressActive) m_rightPressTime += seconds;
    if (m_leftPressActive) m_leftPressTime += seconds;
  }
}

void Toolchain::UpdateWristHand() {
  ShellTrace::Add("Toolchain::UpdateWristHand");
  // True selects the left controller, false the right one.
  const bool leftWrist = ConfigManager::GetBoolVariable("isPrimaryWristHand");
  const VF::VR::IControllerPtr& controller = leftWrist ? m_leftController : m_rightController;
  if (!controller || m_core == nullptr) return;
  glm::mat4 wrist = HandMatrix(controller, m_core->GetVRWorldTransform());
  // Fixed turns from the controller's pose to the wrist's: 240, -70 and -60 degrees about y, x and
  // z on the right, -90 and 20 degrees about x and y on the left. Each glm::rotate multiplies on
  // the right, so a turn is about axes already moved by the ones before it, and the order matters.
  if (controller == m_rightController) {
    wrist = glm::rotate(wrist, 4.1887903f, glm::vec3(0.0f, 1.0f, 0.0f));
    wrist = glm::rotate(wrist, -1.2217305f, glm::vec3(1.0f, 0.0f, 0.0f));
    wrist = glm::rotate(wrist, -1.0471976f, glm::vec3(0.0f, 0.0f, 1.0f));
  } else {
    wrist = glm::rotate(wrist, -1.5707964f, glm::vec3(1.0f, 0.0f, 0.0f));
    wrist = glm::rotate(wrist, 0.34906584f, glm::vec3(0.0f, 1.0f, 0.0f));
  }
  Wristwatch* watch = m_core->GetWristwatch();
  if (watch == nullptr) return;
  watch->UpdateHand(wrist);
  // Read after UpdateHand, so the flip menu gets the transform the watch has following this
  // frame's hand pose.
  if (FlipMenu* flipMenu = m_core->GetFlipMenu()) flipMenu->SetTransform(watch->GetTransform());
}

void Toolchain::DrawScenes(VF::Camera* camera) {
  ShellTrace::Add("Toolchain::DrawScenes");
  // Cleared before the early return, so that a frame without tools does not keep the scenes drawn
  // in the last one.
  m_scene.Clear();
  if (m_core != nullptr) {
    const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    const NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
    const bool preview = keyFrames != nullptr && keyFrames->GetIsCapturingPreview();
    const bool playing = narration != nullptr && narration->GetState() == k_narrationPlaying;
    // The tools are left out during a capture preview and while a narration plays in a capture; a
    // capture without a playing narration still shows them.
    if ((playing && capturing) || preview) return;
  }
  for (bool right : {true, false}) {
    if (!ControllerOf(right)) continue;
    const std::shared_ptr<Tool> tool = ActiveTool(right);
    DefaultToolScene* scene = tool ? tool->GetComponent<DefaultToolScene>() : nullptr;
    if (scene != nullptr && !scene->IsHidden()) scene->Draw(m_scene, camera);
  }
}
