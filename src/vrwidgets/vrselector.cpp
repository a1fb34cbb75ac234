/*
 * Moves the application between no headset (0), device choice (1), Oculus (2), OpenVR (3) and
 * anaglyph (4), with the current back end in m_device. Both TrySetState overloads go through
 * Request, which starts the wanted device and, when a headset fails to start, falls back to NullVR
 * and state 1. Init must come first, since it stores the menus and toolchain and puts the first
 * device in place. Update then runs the timers, including the countdown that ends in state 0, and
 * stores the window sizes a later Oculus start uses.
 */
#include "vrwidgets/vrselector.h"

#include <cmath>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"
#include "vfframework/vfvr/vivevr/vivevr.h"
#include "vxapplication/applicationstartup.h"

namespace {

// GLFW applies the interval to the context current on the calling thread, so that thread needs
// one.
void GlfwSwapInterval(int interval) { glfwSwapInterval(interval); }

// Not null at any time: SetSwapIntervalHook turns a null hook into the GLFW call, so callers need
// no check.
VRSelector::SwapIntervalHook g_swapInterval = &GlfwSwapInterval;

// The runtime's text cut back to whole UTF-8 sequences: a bounded copy may
// end inside one, and the message is shown and logged as UTF-8.
std::string WithoutCutSequence(std::string text) {
  std::size_t start = text.size();
  std::size_t continuation = 0;
  while (start > 0 && continuation < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  // Empty text, or text made up of nothing but one to four continuation bytes, has no lead byte to
  // judge and comes back unchanged.
  if (start == 0) return text;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  std::size_t expected = 1;
  if ((lead & 0xE0) == 0xC0) {
    expected = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    expected = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    expected = 4;
  }
  // E2 82 has a lead that expects 3 bytes but one continuation, and 3 > 2, so both bytes go. With
  // E2 82 AC the test is 3 > 3 and the text stays whole.
  if (expected > continuation + 1) text.resize(start - 1);
  return text;
}

// True when the configured device is offered under exactly that name and
// is not the current one. The system is asked only as far as the answer
// needs: every listing (and the name of a device not open) probes each
// sound card, and a request with no device configured needs none of it.
template <typename Listing, typename Current>
bool ShouldApply(const std::string& configured, Listing available, Current current) {
  if (configured.empty()) return false;
  bool offered = false;
  for (const std::string& name : available()) offered = offered || name == configured;
  return offered && configured != current();
}

}  // namespace

// Returns the hook it replaces, so a caller can put it back afterwards.
VRSelector::SwapIntervalHook VRSelector::SetSwapIntervalHook(SwapIntervalHook hook) {
  SwapIntervalHook before = g_swapInterval;
  g_swapInterval = hook != nullptr ? hook : &GlfwSwapInterval;
  return before;
}

VRSelector::VRSelector(Core* core) : m_core(core) {}

VRSelector::~VRSelector() {
  m_alive.reset();
  // The panel's buttons were subscribed only for a moment; nothing else of
  // it listens. The receiver bases leave their manager in their own
  // destructors; the device goes before the toolchain, whose tools may hold
  // its controllers.
  if (m_panel != nullptr) m_panel->Unsubscribe();
  m_panel.reset();
  m_device.reset();
  m_toolchain.reset();
}

void VRSelector::Init(VF::EventManager* events, MenuStateMachine* menus, std::shared_ptr<Toolchain> toolchain) {
  ShellTrace::Add("VRSelector::Init");
  // Stored before SwitchToNullDevice below, which closes the menu through m_menus.
  m_events = events;
  m_menus = menus;
  m_toolchain = std::move(toolchain);
  SwitchToNullDevice();
  BuildPanel();
  m_state = 0;
  RefreshButtons();
}

bool VRSelector::TrySetState(int state) {
  const bool reached = Request(state, nullptr);
  // Set after the request, whether or not it succeeded: 0 swaps without waiting for the display, 1
  // waits for one refresh.
  g_swapInterval(ShouldUseVirtualDisplay() ? 0 : 1);
  return reached;
}

bool VRSelector::TrySetState(int state, std::string& errorText) { return Request(state, &errorText); }

// True when m_state ends at the requested value. A failed request for 2 ends at 1 and gives false;
// an unknown value such as 7 changes no state and gives false too. The OpenVR start is the one
// case that writes to errorText.
bool VRSelector::Request(int state, std::string* errorText) {
  ApplyAudioDevices();
  switch (state) {
    case 0:
      SetMessage("", k_informationColour);
      m_state = 0;
      if (m_core != nullptr && m_core->GetDroneCamera() != nullptr) m_core->GetDroneCamera()->SetDroneEnabled(false);
      SwitchToNullDevice();
      // "Auto" counts as off here; ActivateHeadset turns it on again once a headset runs.
      SetProjectsFoveated(ConfigManager::GetStringVariable("foveatedRendering") == "On");
      break;
    case 1:
      SetMessage("Select VR device:", k_informationColour);
      // A running headset is released while the user chooses. Coming from 0 the null device is
      // already there, and coming from 4 the anaglyph device stays.
      if (m_state == 2 || m_state == 3) SwitchToNullDevice();
      m_state = 1;
      break;
    case 2:
      if (TryOculus()) {
        ActivateHeadset(2);
      } else {
        m_state = 1;
        SetMessage("No oculus detected", k_errorColour);
        Print(1, "No oculus detected");
        // TryOculus leaves the device that failed in m_device, so it must be replaced before
        // anything uses it.
        SwitchToNullDevice();
      }
      break;
    case 3:
      if (TryOpenVR(errorText)) {
        m_idleTime = 0.0f;
        ActivateHeadset(3);
      } else {
        m_state = 1;
        SetMessage("No HMD detected", k_errorColour);
        Print(1, "No HMD detected");
        SwitchToNullDevice();
      }
      break;
    case 4:
      SwitchToAnaglyph();
      break;
    default:
      break;
  }
  RefreshButtons();
  return m_state == state;
}

// Zero stops a running countdown without a warning. Infinity is refused because it would never run
// down, and NaN because it fails every comparison in Update.
void VRSelector::SetVrOffTimer(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0f) {
    Print(1, "The VR-off countdown of %g s is not a time: no countdown runs", static_cast<double>(seconds));
    m_vrOffTimer = 0.0f;
    return;
  }
  m_vrOffTimer = seconds;
}

void VRSelector::Update(const VF::ScreenBufferSizes& sizes, glm::vec2 pointScale, float dt) {
  // Recorded: the frame's order is checked against the shell trace.
  ShellTrace::Add("VRSelector::Update");
  const KeyFrameManager* keyFrames = m_core != nullptr ? m_core->GetKeyFrameManager() : nullptr;
  if (keyFrames != nullptr && keyFrames->GetPlayIntroSequence()) {
    m_titleTimer = 0.0f;
  } else {
    m_titleTimer += dt;
  }
  const MultiplayerClient* session = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  ShowMuteState(session != nullptr && session->GetIsMuted());
  m_sizes = sizes;
  UpdatePanelLayout(pointScale, dt);
  ExpireMessage(dt);
  UpdateStation(dt);
  ShowFullscreenState();
  m_messageTimer -= dt;
  // Last: the VR-off countdown.
  if (m_vrOffTimer > 0.0f) {
    m_vrOffTimer -= dt;
    if (m_vrOffTimer <= 0.0f) {
      // Cleared before the switch so the countdown fires once. With 0.02 s set and frames of 0.016
      // s, the first leaves 0.004 and the second passes zero and requests state 0.
      m_vrOffTimer = 0.0f;
      TrySetState(0);
    }
  }
}

// A configured device that is not offered leaves the current one in use. Runs on each state
// request, so a changed setting takes effect there.
void VRSelector::ApplyAudioDevices() {
  AudioScene* scene = m_core != nullptr ? m_core->GetAudioScene() : nullptr;
  AudioDeviceSelector* devices = scene != nullptr ? scene->GetDeviceSelector() : nullptr;
  if (devices == nullptr) return;
  const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
  if (ShouldApply(
          input, [devices] { return devices->GetAvailableInputDeviceNames(); },
          [devices] { return devices->GetCurrentInputDeviceName(); }))
    devices->SetInputDevice(input);
  const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
  if (ShouldApply(
          output, [devices] { return devices->GetAvailableOutputDeviceNames(); },
          [devices] { return devices->GetCurrentOutputDeviceName(); }))
    devices->SetOutputDevice(output);
}

void VRSelector::CloseMenu() {
  if (m_menus != nullptr) m_menus->SetIsMenuOpen(false, true);
}

void VRSelector::PopOpenMenu() {
  if (m_menus != nullptr && m_menus->IsMenuOpen()) m_menus->PopState();
}

void VRSelector::SwitchToNullDevice() {
  CloseMenu();
  // Lets go of the old device first; assignment alone would construct the new one while the old
  // one was still held.
  m_device.reset();
  m_device = std::make_shared<NullVR>();
  m_device->Init(0, 0);
  if (m_core != nullptr && m_core->GetKeyFrameManager() != nullptr) m_core->GetKeyFrameManager()->ResetCameraTransformation();
}

void VRSelector::SwitchToAnaglyph() {
  CloseMenu();
  m_device.reset();
  m_device = std::make_shared<AnaglyphVR>(m_core);
  // Clears the text and keeps the colour, as the argument is the member itself.
  SetMessage("", m_messageColour);
  m_device->Init(0, 0);
  m_state = 4;
  if (m_core != nullptr && m_core->GetKeyFrameManager() != nullptr) m_core->GetKeyFrameManager()->ResetCameraTransformation();
}

// On false m_device still holds the device that failed, and the caller has to replace it.
bool VRSelector::TryOculus() {
  // The old back end shuts its runtime down before the new one starts it.
  m_device.reset();
  m_device = std::make_shared<VF::VR::OculusVR>();
  PopOpenMenu();
  if (!m_device->Init(m_sizes.m_windowWidth, m_sizes.m_windowHeight)) return false;
  return m_device->IsAvailable();
}

bool VRSelector::TryOpenVR(std::string* errorText) {
  m_device.reset();
  auto vive = std::make_shared<VF::VR::ViveVR>();
  m_device = vive;
  PopOpenMenu();
  bool started = false;
  if (errorText == nullptr) {
    started = vive->Init(0, 0);
  } else {
    // Zero-filled, so a start that writes no reason reads as empty and errorText keeps its value.
    std::vector<char> buffer(k_errorTextBytes, '\0');
    started = vive->InitReportingError(buffer.data(), buffer.size());
    if (!started && buffer[0] != '\0') *errorText = WithoutCutSequence(std::string(buffer.data()));
  }
  return started && vive->IsAvailable();
}

// Expects m_device to hold a headset that has just started; `kind` (2 or 3) becomes the state and
// picks the room picture.
void VRSelector::ActivateHeadset(int kind) {
  if (m_core != nullptr) {
    m_core->ResetProjectSelection();
    if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->SetPlayIntroSequence(false);
  }
  m_state = kind;
  SetMessage("", k_informationColour);
  m_device->SetMirrorBothEyes(ConfigManager::GetBoolVariable("splitEyeDisplay"));
  m_device->CreateRenderTargets();
  if (m_toolchain) m_toolchain->ResetToolScenes();
  m_lastHeadsetKind = kind;
  if (m_core != nullptr && m_core->GetProject() == nullptr) ShowRoomDisplayPicture(kind);
  // Any other setting leaves the projects' foveation as it is.
  if (ConfigManager::GetStringVariable("foveatedRendering") == "Auto") {
    SetProjectsFoveated(true);
    // An open settings page shows the change.
    VF::BasicEvents::GUIAction refresh;
    refresh.action = "button_octreeTab";
    refresh.argument = "refresh";
    if (m_events != nullptr) m_events->Emit(refresh, VF::EventManager::k_allChannels);
  }
}

// Uses m_core unchecked, so the caller tests it first. Kind 2 gets the Oculus picture, any other
// kind the Steam one.
void VRSelector::ShowRoomDisplayPicture(int kind) {
  RoomManager* room = m_core->GetRoom();
  if (room == nullptr) return;
  const Raster picture =
      ApplicationStartup::LoadRoomDisplayPicture(kind == 2 ? "VoiceCommandTVOculus.png" : "VoiceCommandTVSteam.png");
  // The loader has logged why a picture is missing; the head set runs
  // without it.
  if (!picture.Valid()) return;
  room->DisplayRaster(ApplicationStartup::PadToThreeByTwo(picture), true);
}

// Covers the open project, if it is a voxel project, and the attached one; either may be absent.
void VRSelector::SetProjectsFoveated(bool foveated) {
  if (m_core == nullptr) return;
  if (VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject())) main->SetFoveated(foveated);
  if (VoxelProject* attached = m_core->GetAttachedProject()) attached->SetFoveated(foveated);
}

void VRSelector::SetMessage(const char* text, const std::array<std::int32_t, 4>& colour) {
  m_message = text;
  m_messageColour = colour;
}
