#include "capture/capturemanager.h"

#include <cmath>
#include <functional>
#include <string>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "roommanager/dronecameracontrol.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/menufeedbackhost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"

namespace {

constexpr const char* k_videoDoneText = "Video export complete";

KeyFrameManager* KeyFrames(const Core* core) {
  const SessionHost* session = SessionHost::Of(core);
  return session != nullptr ? session->KeyFrames() : nullptr;
}

DroneCameraControl* Drone(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  return content != nullptr ? content->Drone() : nullptr;
}

RoomManager* Room(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  return content != nullptr ? content->Room() : nullptr;
}

void CloseProgressBar(const Core* core) {
  RoomManager* room = Room(core);
  if (room != nullptr && room->HasProgressBar()) room->CloseProgressBar();
}

// Sets the camera's eye index for the panoramas and puts it back after.
class RightEye {
 public:
  explicit RightEye(const Core* core) {
    const ViewerHost* viewer = ViewerHost::Of(core);
    m_camera = viewer != nullptr ? viewer->Camera() : nullptr;
    if (m_camera != nullptr) m_camera->SetEyeIndex(1);
  }
  ~RightEye() {
    if (m_camera != nullptr) m_camera->SetEyeIndex(0);
  }
  RightEye(const RightEye&) = delete;
  RightEye& operator=(const RightEye&) = delete;

 private:
  VF::Camera* m_camera = nullptr;
};

}  // namespace

CaptureManager::CaptureManager(Core* core) : m_core(core) { ShellTrace::Add("CaptureManager"); }

CaptureManager::~CaptureManager() { ShellTrace::Add("~CaptureManager"); }

void CaptureManager::SetReciever(std::shared_ptr<CaptureReciever> receiver) {
  ShellTrace::Add("CaptureManager::SetReciever");
  // Swapped out first: a sink whose release finishes a file may look at
  // the manager while it goes.
  std::shared_ptr<CaptureReciever> previous = std::move(m_receiver);
  m_receiver = std::move(receiver);
  m_warnedFieldOfView = nullptr;
  previous.reset();
}

void CaptureManager::SetIsThumbnailCapture(bool thumbnail) {
  ShellTrace::AddFormat("CaptureManager::SetIsThumbnailCapture(%d)", thumbnail ? 1 : 0);
  m_thumbnail = thumbnail;
}

void CaptureManager::PushAudioBuffer(const char* data, int bytes) {
  // Held for the call: a sink may replace itself from within.
  if (const std::shared_ptr<CaptureReciever> sink = m_receiver) sink->PushAudioBuffer(data, bytes);
}

CaptureManager::Playing CaptureManager::WhatPlays() const {
  Playing playing;
  if (const NarrationPlayer* narration = SessionHost::NarrationOf(m_core))
    playing.narration = narration->GetState() == NarrationPlayer::k_playing;
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  if (const PresentationManager* presentations = content != nullptr ? content->Presentations() : nullptr)
    playing.presentation = presentations->GetState() == PresentationManager::k_playing;
  return playing;
}

bool CaptureManager::IsVideoCapturing() const {
  const KeyFrameManager* keyFrames = KeyFrames(m_core);
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

float CaptureManager::FieldOfView(CaptureReciever& sink) {
  const float fov = sink.GetFOV();
  if (std::isfinite(fov) && fov > 0.0f && fov < 180.0f) return fov;
  if (m_warnedFieldOfView != &sink) {
    m_warnedFieldOfView = &sink;
    Print(2, "A capture asked for a field of view of %g degrees: its pictures are drawn at %g", static_cast<double>(fov),
          static_cast<double>(k_defaultFieldOfView));
  }
  return k_defaultFieldOfView;
}

Raster CaptureManager::Render(OffScreenRenderer& app, CaptureReciever& sink, glm::ivec2 size, bool alpha) {
  const bool capturing = IsVideoCapturing();
  const std::string mode = capturing ? ConfigManager::GetStringVariable("videoCaptureMode") : std::string();
  if (mode == "Stereo 360" || mode == "Stereo 180") {
    const RightEye eye(m_core);
    return app.OffScreenRenderStereoVR(size, alpha);
  }
  if (mode == "Mono 360") {
    const RightEye eye(m_core);
    return app.OffScreenRenderMonoVR(size, alpha);
  }
  bool anaglyph = mode == "Anaglyph";
  if (!capturing && ConfigManager::GetBoolVariable("cameraToolAnaglyph")) {
    const DroneCameraControl* drone = Drone(m_core);
    anaglyph = drone == nullptr || !drone->GetIsDroneEnabled();
  }
  return app.OffScreenRender(size, alpha, FieldOfView(sink), anaglyph);
}

bool CaptureManager::NarratorViewpointMissing() const {
  const SessionHost* session = SessionHost::Of(m_core);
  if (session == nullptr) return false;
  if (const StateSync::WorldState* world = session->World()) {
    if (world->GetHeadTransform(0)[3] == glm::vec4(0.0f)) return true;
  }
  const NarrationPlayer* narration = session->Narration();
  return narration != nullptr && !narration->GetHasAppliedViewerPosition();
}

void CaptureManager::DoOffScreenRender(OffScreenRenderer* app) {
  ShellTrace::Add("CaptureManager::DoOffScreenRender");
  // Held for the call: the sink may replace itself at the manager.
  const std::shared_ptr<CaptureReciever> sink = m_receiver;
  if (!sink || app == nullptr || !sink->IsOffscreen()) return;
  const glm::ivec2 size = sink->GetSize();
  const bool alpha = sink->IsAlphaNeeded();
  KeyFrameManager* keyFrames = KeyFrames(m_core);
  // A requested capture starts in the frame after the request; a sink that
  // wants no picture in this frame keeps the capture on.
  const bool startCapture = keyFrames != nullptr && keyFrames->GetShouldStartCapture();
  if (startCapture || !sink->IsFrameNeeded()) {
    if (keyFrames != nullptr) {
      keyFrames->SetIsCapturing(true);
      keyFrames->SetShouldStartCapture(false);
    }
    return;
  }
  const Playing playing = WhatPlays();
  sink->PreRender(m_core);
  Raster picture = Render(*app, *sink, size, alpha);
  sink->PostRender(m_core);
  if (IsVideoCapturing() && (playing.narration || playing.presentation) && NarratorViewpointMissing()) {
    sink->PushFrame(Raster());
    return;
  }
  m_lastRaster = picture;
  sink->PushFrame(std::move(picture));
}

void CaptureManager::OnScreenRenderDone(OffScreenRenderer* app) {
  ShellTrace::Add("CaptureManager::OnScreenRenderDone");
  const std::shared_ptr<CaptureReciever> sink = m_receiver;
  if (!sink || app == nullptr || sink->IsOffscreen() || !sink->IsFrameNeeded()) return;
  Raster picture = app->GrabScreen(sink->GetSize(), sink->IsAlphaNeeded());
  m_lastRaster = picture;
  sink->PushFrame(std::move(picture));
}

void CaptureManager::FinishCapture(const Playing& playing) {
  CloseProgressBar(m_core);
  KeyFrameManager* keyFrames = KeyFrames(m_core);
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) {
    keyFrames->SetIsCapturing(false);
    if (RoomManager* room = Room(m_core)) room->UpdateDisplayContent();
    if (!playing.narration) {
      keyFrames->SetAreMenusDirty(true, true);
      keyFrames->SetTime(0, false);
    }
    const Core* core = m_core;
    TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([core] {
      if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core))
        menus->ShowPrompt(k_videoDoneText, "", "Ok", "", "", [] {}, nullptr, nullptr);
    }));
  } else if (keyFrames != nullptr && keyFrames->GetIsCapturingPreview()) {
    keyFrames->SetIsCapturingPreview(false);
  }
  DroneCameraControl* drone = Drone(m_core);
  std::shared_ptr<CaptureReciever> next;
  if (drone != nullptr && drone->GetIsDroneEnabled()) next = drone->GetCaptureReceiver();
  SetReciever(std::move(next));
  CloseProgressBar(m_core);
}

void CaptureManager::PaceTimeline(CaptureReciever& sink, const Playing& playing) {
  if (!IsVideoCapturing() || !sink.IsFrameNeeded()) return;
  const float t = sink.GetNextFrameTime();
  if (playing.presentation || playing.narration) {
    NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
    if (narration == nullptr) return;
    float elapsed = narration->GetElapsedSeconds();
    if (playing.presentation) {
      const RoomContentHost* content = RoomContentHost::Of(m_core);
      const PresentationManager* presentations = content != nullptr ? content->Presentations() : nullptr;
      if (presentations != nullptr) elapsed = presentations->GetElapsedSeconds();
    }
    narration->Update(t - elapsed);
    return;
  }
  if (KeyFrameManager* keyFrames = KeyFrames(m_core)) {
    // A time that is no number or past what an int holds moves nothing.
    const double ms = std::trunc(static_cast<double>(t) * 1000.0);
    if (std::isfinite(ms) && ms >= -2147483648.0 && ms <= 2147483647.0) keyFrames->SetTime(static_cast<int>(ms), true);
  }
}

void CaptureManager::Update(float dt) {
  ShellTrace::Add("CaptureManager::Update");
  const std::shared_ptr<CaptureReciever> sink = m_receiver;
  if (!sink) return;
  const Playing playing = WhatPlays();
  if (sink->IsDone() || sink->IsPastMaxDuration()) {
    FinishCapture(playing);
    return;
  }
  PaceTimeline(*sink, playing);
  sink->Update(dt);
}
