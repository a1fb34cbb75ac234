// The desktop window's input: the application's shortcuts and pointer work,
// then the listeners of Core's event manager.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <glm/common.hpp>

#include "audio/wavewriter.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "misc/filenamepart.h"
#include "executiondriver/executiondriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "misc/filenamepart.h"
#include "monitorlaser/monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "profileroverlay.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "video/mp4decoder.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

constexpr int k_profilerHotKey = 100;
constexpr int k_leftButton = 0;
constexpr int k_pressed = 1;
constexpr int k_released = 2;

constexpr int k_keyR = 9;
constexpr int k_keyO = 14;
constexpr int k_keyV = 25;
constexpr int k_keyBackspace = 29;
constexpr int k_keySpace = 31;
constexpr int k_escapeKey = 38;
constexpr int k_keyF6 = 49;
constexpr int k_keyF7 = 50;
constexpr int k_keyF8 = 51;
constexpr int k_keyF9 = 52;

constexpr int k_demoMessageMilliseconds = 3000;
constexpr int k_hudDefaultPosition = 1;

template <typename T>
void Deliver(Core* core, const T& event) {
  if (core) core->GetEventManager()->Send(event, VF::EventManager::k_allChannels);
}

// The mouse is pointer 0, as the first controller is.
MenuViewIntersection MouseIntersection(Core* core) {
  MonitorLaser* laser = core->GetMonitorLaser();
  const bool menuOpen = core->GetMenuStateMachine() != nullptr && core->GetMenuStateMachine()->IsMenuOpen();
  return core->GetVirtualDisplay()->GetIntersection(laser->GetRayOrigin(), laser->GetRayDirection(), 0, menuOpen,
                                                    false);
}

// Whole wheel steps; a host may send any float, and one beyond the int
// range has no defined conversion.
int ScrollSteps(float offset) {
  const double clamped = std::clamp(static_cast<double>(offset), -2147483648.0, 2147483647.0);
  return static_cast<int>(clamped);
}

bool HasPointerTargets(Core* core) {
  return core != nullptr && core->GetMonitorLaser() != nullptr && core->GetVirtualDisplay() != nullptr;
}

}  // namespace

glm::vec2 vxApplication::VideoFrameSize(const std::string& mode, int resolution) {
  const float r = static_cast<float>(resolution);
  if (mode == "Stereo 360" || mode == "Stereo 180") return {r, r};
  if (mode == "Mono 360") return {2.0f * r, r};
  return {static_cast<float>(16 * resolution / 9), r};
}

void vxApplication::OnCharEvent(const VF::BasicEvents::OnCharEvent& event) { Deliver(m_core, event); }

void vxApplication::OnKeyPressed(const VF::BasicEvents::OnKeyEvent& event) {
  if (event.action == k_released && HandleReleasedShortcut(event.key)) return;
  Deliver(m_core, event);
}

bool vxApplication::HandleReleasedShortcut(int key) {
  if (key == k_escapeKey && m_driver && m_driver->IsDetached()) {
    // The way back from a full-screen detach: the detached window covers
    // the host that would otherwise take it back.
    m_driver->RedockIntoHost();
  }
  if (m_core == nullptr) return false;
  BaseProject* project = m_core->GetProject();
  VRSelector* selector = m_core->GetVRSelector();
  switch (key) {
    case k_keyBackspace:
      // The first view again: the project's pose, the flown camera and the
      // on-screen cut plane.
      if (project) project->ResetPositionInRoom();
      if (VoxelProject* attached = m_core->GetAttachedProject()) attached->ResetPositionInRoom();
      if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->ResetCameraTransformation();
      // The flown camera and the world back to where the window started
      // them, the project framed there again, and the cut plane off.
      ResetDesktopCamera();
      if (m_projectMouseController != nullptr) m_projectMouseController->ResetPlane();
      return false;
    case k_escapeKey:
      if (selector && selector->GetFullscreen()) selector->SetFullscreen(false);
      return false;
    case k_keyV:
      if (selector) selector->SetIsHidden(!selector->GetIsHidden());
      return false;
    case k_keyO: {
      const bool demo = !ConfigManager::GetBoolVariable("demoMode");
      ConfigManager::SetBoolVariable("demoMode", demo);
      if (demo && m_core->GetHUD()) {
        m_core->GetHUD()->DisplayText("Demo mode activated. Press the O key on your keyboard to exit.",
                                      k_demoMessageMilliseconds, k_hudDefaultPosition);
      }
      return false;
    }
    case k_keySpace:
      if (MP4Decoder* decoder = m_core->GetMP4Decoder()) {
        if (decoder->GetIsPlaying()) {
          decoder->Stop();
        } else {
          decoder->Play();
        }
      }
      return false;
    case k_keyR:
      StartKeyFrameVideo();
      return true;
    default:
      break;
  }
  if (project == nullptr) return false;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool active = client != nullptr && client->IsActiveState();
  // A plain participant only asks the session to spin; the narrating host
  // spins its own copy too.
  const bool spinLocally = !active || client->GetState() == MultiplayerClient::Recording;
  switch (key) {
    case k_keyF6:
      project->SetRotateX(true);
      return true;
    case k_keyF7:
      project->SetRotateY(true);
      return true;
    case k_keyF8:
      if (active) client->UpdateSpinData(true);
      if (spinLocally) project->SetRotateZ(true);
      return true;
    case k_keyF9:
      project->SetRotateX(false);
      project->SetRotateY(false);
      if (active) client->UpdateSpinData(false);
      if (spinLocally) project->SetRotateZ(false);
      return true;
    default:
      return false;
  }
}

void vxApplication::StartKeyFrameVideo() {
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  CaptureManager* captures = m_core->GetCaptureManager();
  if (keyFrames == nullptr || captures == nullptr) return;
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  if (resolution <= 0) {
    // An empty frame would make an encoder fail only after the whole
    // sequence has been played; say so now and start nothing.
    Print(2, "videoCaptureResolution is %d: a key-frame video needs a positive resolution; no video started",
          resolution);
    return;
  }
  keyFrames->SetAreKeyFramesActive(true);
  keyFrames->SetPlayKeyFrameSequence(false);
  // The window's start leaves the room's intro flight switched on, dormant
  // while key frames are inactive. Left on here, it would fly the camera
  // along the room's intro cameras instead of recording the view and the
  // key frames, and keep flying it in the window after the video; the
  // key-frame tool switches it off the same way when it is taken up.
  keyFrames->SetPlayIntroSequence(false);
  std::string name;
  if (BaseProject* project = m_core->GetProject()) name = FileNamePart(project->GetProjectName());
  const VF::Path path =
      VF::FileSystem::GetAbsolutePath(VF::Path(name + VF::FileSystem::GenDateTimeSecStr()), VF::Location::UserVideos);
  // Rounded once: a size computed from an aspect ratio may miss a whole
  // pixel by a rounding error.
  const glm::ivec2 size =
      glm::ivec2(glm::round(VideoFrameSize(ConfigManager::GetStringVariable("videoCaptureMode"), resolution)));
  captures->SetReciever(std::make_shared<KeyFrameCaptureReceiver>(
      path.string(), size, static_cast<int>(WaveWriter::s_voiceSampleRate.load()), keyFrames->GetEndTime(), m_core));
  keyFrames->SetShouldStartCapture(true);
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
  keyFrames->SetTime(0, true);
}

void vxApplication::OnHotKey(int id) {
  if (id != k_profilerHotKey) return;
  // Pressed again, it closes the window it opened.
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  if (overlay.IsOpen()) {
    overlay.Close();
  } else {
    overlay.Open();
  }
}

bool vxApplication::IsProfilerOverlayShown() const { return ProfilerOverlay::Instance().IsOpen(); }

BoundedRecord<vxApplication::DesktopMouseCall> vxApplication::GetDesktopMouseCalls() const {
  std::lock_guard<std::mutex> lock(m_desktopMouseMutex);
  return m_desktopMouseCalls;
}

void vxApplication::RecordDesktopMouseCall(const DesktopMouseCall& call) {
  std::lock_guard<std::mutex> lock(m_desktopMouseMutex);
  m_desktopMouseCalls.Add(call);
}

void vxApplication::OnMousePressed(const VF::BasicEvents::OnMouseButtonEvent& event) {
  Deliver(m_core, event);
  if (event.button != k_leftButton) return;
  if (event.action == k_pressed) {
    RecordDesktopMouseCall({DesktopMouseCall::Kind::Press, 0.0f, 0.0f});
  } else if (event.action == k_released) {
    RecordDesktopMouseCall({DesktopMouseCall::Kind::Release, 0.0f, 0.0f});
  }
  if (!HasPointerTargets(m_core)) return;
  if (event.action != k_pressed && event.action != k_released) return;
  const MenuViewIntersection hit = MouseIntersection(m_core);
  if (event.action == k_pressed) {
    m_core->GetVirtualDisplay()->CursorDown(hit);
    m_core->GetMonitorLaser()->SetActive(true);
  } else {
    m_core->GetVirtualDisplay()->CursorUp(hit);
    m_core->GetMonitorLaser()->SetActive(false);
  }
}

void vxApplication::OnMouseMove(const VF::BasicEvents::OnMouseMoveEvent& event) {
  Deliver(m_core, event);
  if (!std::isfinite(event.x) || !std::isfinite(event.y)) return;
  if (m_desktopViewWidth > 0 && m_desktopViewHeight > 0) {
    RecordDesktopMouseCall({DesktopMouseCall::Kind::Move, event.x / static_cast<float>(m_desktopViewWidth),
                            event.y / static_cast<float>(m_desktopViewHeight)});
  }
  // A window of height 0 (minimised, or not yet sized) has no view to
  // place the cursor in; the last place stays.
  const float height = static_cast<float>(m_screenViewportSizes.m_windowHeight);
  if (m_screenViewportSizes.m_windowHeight <= 0) return;
  const float width = static_cast<float>(m_screenViewportSizes.m_windowWidth);
  m_mousePosition = {(2.0f * event.x - width) / height, 1.0f - 2.0f * event.y / height};
  if (!HasPointerTargets(m_core)) return;
  m_core->GetMonitorLaser()->OnMouseMove(m_mousePosition.x, m_mousePosition.y, m_screenViewportSizes);
  m_core->GetVirtualDisplay()->CursorMove(MouseIntersection(m_core));
}

void vxApplication::OnScrollEvent(const VF::BasicEvents::OnScrollEvent& event) {
  // The host may send any float; a NaN offset would turn every listener's
  // state into NaN.
  if (!std::isfinite(event.offset)) return;
  Deliver(m_core, event);
  RecordDesktopMouseCall({DesktopMouseCall::Kind::Scroll, event.offset, 0.0f});
  if (!HasPointerTargets(m_core)) return;
  m_core->GetVirtualDisplay()->CursorScroll(MouseIntersection(m_core), ScrollSteps(event.offset));
}

void vxApplication::OnJoystickMove(const VF::BasicEvents::OnJoystickMoveEvent& event) { Deliver(m_core, event); }

void vxApplication::OnShow() {
  if (m_core == nullptr || m_core->GetProject() == nullptr) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector && selector->ShouldUseVirtualDisplay()) return;
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->SetPlayIntroSequence(true);
}

void vxApplication::ToggleVisibleRoom() {
  ShellTrace::Add("vxApplication::ToggleVisibleRoom");
  if (m_core == nullptr) return;
  RoomManager* room = m_core->GetRoom();
  if (room == nullptr) return;
  const bool visible = !room->GetRoomVisibilityState();
  room->SetRoomVisibleState(visible);
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) client->UpdateIsRoomOn(visible);
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) {
    VF::BasicEvents::GUIAction action;
    action.action = "button_octreeTab";
    action.argument = "refresh";
    action.value = 0.0f;
    action.inProgress = true;
    if (VF::EventManager* events = menus->GetEventManager()) events->Emit(action, 1);
  }
}

void vxApplication::SetDesktopViewSize(int width, int height) {
  m_desktopViewWidth = width;
  m_desktopViewHeight = height;
}
