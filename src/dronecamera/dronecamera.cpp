/*
 * Runs a virtual camera that stands in the room and looks at the viewer or at the data. Update,
 * while the camera is enabled, picks the focus point, aims the render camera and the model at it,
 * chooses how the viewer's avatar is shown and refreshes the mirror picture. Narration, key-frame
 * capture and a multiplayer connection change who is looked at and what is visible. SetCaptureSize
 * just marks a new size, which a later Update passes to the receiver that SetDroneEnabled
 * installed. The position is read from the configuration on construction and written back on
 * destruction.
 */
#include "dronecamera/dronecamera.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "capture/dronecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vrwidgets/teleprompter.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Update compares the narration player's state with these two numbers, so they have to match the
// player's own values.
constexpr int k_narrationRecording = 1;
constexpr int k_narrationPlaying = 2;
// An amplitude of 4096 becomes a mouth opening of 0.5.
constexpr float k_amplitudeScale = 0.00012207031f;  // 1 / 8192

// Normalising a vector of length zero gives NaN, so the callers compute first and detect an
// undefined direction here afterwards.
bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The old and new frames of a move: columns (s, f, u), or the identity when
// the camera looks straight up or down (or sits at its focus).
glm::mat3 MoveFrame(const glm::vec3& position, const glm::vec3& focus) {
  // Looking along (0, 1, 0) gives s = (1, 0, 0) and u = (0, 0, -1). Both are opposite to those of
  // ViewAxes, which does no harm because SetDronePosition uses this frame for the old and the new
  // position alike.
  const glm::vec3 f = glm::normalize(focus - position);
  const glm::vec3 s = glm::normalize(glm::vec3(f.y, -f.x, 0.0f));
  if (!Finite(s) || !Finite(f)) return glm::mat3(1.0f);
  const glm::vec3 u = glm::normalize(glm::cross(f, s));
  if (!Finite(u)) return glm::mat3(1.0f);
  return glm::mat3(s, f, u);
}

KeyFrameManager* KeyFrames(const Core* core) { return core != nullptr ? core->GetKeyFrameManager() : nullptr; }

bool KeyFrameCaptureRuns(const Core* core) {
  const KeyFrameManager* keyFrames = KeyFrames(core);
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

}  // namespace

DroneCamera::DroneCamera(Core* core) : m_core(core) {
  ShellTrace::Add("DroneCamera");
  m_dronePosition = ConfigManager::GetVec3Variable("lastDronePosition");
  // Without a material factory (a Core without GL) there is no model to
  // load; the camera works without it.
  if (VF::IMaterialFactory* materials = m_core != nullptr ? m_core->GetMaterialFactory() : nullptr) {
    VF::SceneReader reader;
    reader.SetMaterialFactory(materials);
    m_node = reader.Load(k_modelPath, false);
    if (m_node != nullptr) {
      m_node->UploadMeshes(true);
      m_node->SetVisible(true);
    } else {
      Print(2, "The studio camera could not load its model %s: the camera is not drawn", k_modelPath);
    }
  }
  m_mirror = std::make_shared<ImageRender::Item>();
  m_mirror->SetType(ImageRender::k_typeMirror);
  m_mirror->SetTexture(nullptr, glm::vec2(0.0f));
  m_mirror->SetInteractive(false);
  if (ImageRender* render = m_core != nullptr ? m_core->GetImageRender() : nullptr) render->AddItem(m_mirror);
}

DroneCamera::~DroneCamera() {
  ShellTrace::Add("~DroneCamera");
  ConfigManager::SetVec3Variable("lastDronePosition", m_dronePosition);
  ConfigManager::SaveConfig();
  delete m_node;
}

// For f = (0, 1, 0) the result is s = (-1, 0, 0) and u = (0, 0, 1), so z is up. With the focus
// straight above or below, or at the position itself, s has no direction and the method returns
// false; the outputs then hold NaN and must not be used.
bool DroneCamera::ViewAxes(const glm::vec3& position, const glm::vec3& focus, glm::vec3& s, glm::vec3& u,
                           glm::vec3& f) {
  f = glm::normalize(focus - position);
  s = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
  u = glm::normalize(glm::cross(f, s));
  return Finite(f) && Finite(s) && Finite(u);
}

// Falls back to the last placement Update stored when the present view is undefined, so NaN does
// not reach the caller.
glm::mat4 DroneCamera::GetTransform() const {
  glm::vec3 s;
  glm::vec3 u;
  glm::vec3 f;
  if (!ViewAxes(m_dronePosition, m_focusPoint, s, u, f)) return m_lastTransform;
  return glm::mat4(glm::vec4(s, 0.0f), glm::vec4(u, 0.0f), glm::vec4(f, 0.0f), glm::vec4(m_dronePosition, 1.0f));
}

// Moves the teleprompter along with the camera, keeping its distance and its bearing relative to
// the line of sight. With the focus at the origin, a camera going from (0, -2, 0) to (-2, 0, 0)
// takes a teleprompter from (0, -1, 0) to (-1, 0, 0). The stored position is replaced last because
// the old frame and the offset are computed from it.
void DroneCamera::SetDronePosition(const glm::vec3& position) {
  Teleprompter* teleprompter = m_core != nullptr ? m_core->GetTeleprompter() : nullptr;
  if (teleprompter != nullptr) {
    const glm::mat3 before = MoveFrame(m_dronePosition, m_focusPoint);
    const glm::mat3 after = MoveFrame(position, m_focusPoint);
    const glm::vec3 d = teleprompter->GetPosition() - m_dronePosition;
    const glm::vec3 e = after * (glm::inverse(before) * d);
    const glm::vec3 direction = glm::normalize(e);
    // A teleprompter at the camera has no direction to keep: it stays
    // where it is rather than being lost to NaN for good.
    if (Finite(direction)) teleprompter->SetPosition(position + glm::length(d) * direction);
  }
  m_dronePosition = position;
}

// The point is the voxel origin carried into the room. Without a project or a transformation it is
// left unwritten, so callers must test the result first.
bool DroneCamera::DataPoint(glm::vec3& point) const {
  VoxelProject* project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return false;
  point = transformation->VoxelToRoom(glm::vec3(0.0f));
  return true;
}

void DroneCamera::SetFocusMode(int mode) {
  m_focusMode = mode;
  if (mode == k_focusData) {
    glm::vec3 data;
    if (DataPoint(data)) m_focusPoint = data;
    return;
  }
  if (const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr) {
    m_focusPoint = world->GetEyePositionWorld();
  }
}

void DroneCamera::SetDroneEnabled(bool on) {
  ShellTrace::AddFormat("DroneCamera::SetDroneEnabled(%d)", on ? 1 : 0);
  CaptureManager* captures = m_core != nullptr ? m_core->GetCaptureManager() : nullptr;
  const bool capturing = KeyFrameCaptureRuns(m_core);
  if (m_enabled) {
    if (on) return;
    m_enabled = false;
    // A key-frame video keeps recording through the receiver it has.
    if (!capturing && captures != nullptr) captures->SetReciever(nullptr);
    return;
  }
  // A switch-on during a key-frame capture is refused, since the new receiver would replace the
  // one the capture records through.
  if (!on || capturing) return;
  const glm::ivec2 size(std::max(0, m_captureSize.m_framebufferWidth), std::max(0, m_captureSize.m_framebufferHeight));
  m_captureReceiver = std::make_shared<DroneCaptureReceiver>(size);
  if (captures != nullptr) captures->SetReciever(m_captureReceiver);
  m_enabled = true;
}

void DroneCamera::SetCaptureSize(const VF::ScreenBufferSizes& sizes) {
  ShellTrace::AddFormat("DroneCamera::SetCaptureSize(%d,%d,%d,%d)", sizes.m_framebufferWidth,
                        sizes.m_framebufferHeight, sizes.m_windowWidth, sizes.m_windowHeight);
  m_captureSize = sizes;
  m_captureSizeChanged = true;
}

std::shared_ptr<CaptureReciever> DroneCamera::GetCaptureReceiver() { return m_captureReceiver; }

ImageRender::Item* DroneCamera::MirrorEntry() const {
  ImageRender* render = m_core != nullptr ? m_core->GetImageRender() : nullptr;
  if (render == nullptr) return nullptr;
  const std::vector<ImageRender::Entry> mirrors = render->GetItemsWithType(ImageRender::k_typeMirror);
  return mirrors.empty() ? nullptr : mirrors.front().second.get();
}

void DroneCamera::Update(float /*dt*/) {
  ShellTrace::Add("DroneCamera::Update");
  const bool capturing = KeyFrameCaptureRuns(m_core);
  // The closeness test runs further down, so this uses the result of an earlier Update.
  if (m_node != nullptr) m_node->SetVisible(m_enabled && !m_tooClose);
  ImageRender::Item* mirror = MirrorEntry();
  if (mirror != nullptr) mirror->SetVisible(m_enabled && !capturing);
  // Cleared before the early returns, so a camera that is off leaves no request from an earlier
  // frame to draw the mesh.
  m_drawAvatarMesh = false;

  if (m_shouldEnable) {
    SetDroneEnabled(true);
    m_shouldEnable = false;
    return;
  }
  if (!m_enabled || m_core == nullptr) return;

  if (VoxelProject* project = m_core->GetCurrentProject()) project->GetOctree()->SetFakeHeadPosition(m_dronePosition);

  if (m_captureSizeChanged) {
    // No size, or one that is not a size, records at the default.
    if (m_captureSize.m_framebufferWidth <= 0 || m_captureSize.m_framebufferHeight <= 0) {
      m_captureSize = {k_defaultCaptureWidth, k_defaultCaptureHeight, k_defaultCaptureWidth, k_defaultCaptureHeight};
    }
    if (m_captureReceiver) {
      m_captureReceiver->SetSize(glm::ivec2(m_captureSize.m_framebufferWidth, m_captureSize.m_framebufferHeight));
    }
    m_captureSizeChanged = false;
  }

  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int narrationState = narration != nullptr ? narration->GetState() : 0;
  const bool playing = narrationState == k_narrationPlaying;
  const bool recording = narrationState == k_narrationRecording;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const int clientState = client != nullptr ? static_cast<int>(client->GetState()) : 0;
  const bool connected = clientState == MultiplayerClient::Connected;
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const StateSync::WorldState* shared = m_core->GetWorldState();
  const glm::vec3 head = world != nullptr ? world->GetHeadPositionWorld() : glm::vec3(0.0f);
  // During playback without a multiplayer connection the viewer is the recorded one, otherwise the
  // live head. Without a world state playback falls back to the head too.
  const bool replaying = playing && !connected;
  const glm::vec3 recordedViewer =
      replaying && shared != nullptr ? shared->GetNarrationViewerPosition() : head;

  glm::vec3 data;
  if (m_focusMode == k_focusData && DataPoint(data)) {
    m_focusPoint = data;
  } else {
    m_focusPoint = replaying ? recordedViewer : head;
  }

  // While a narration is recorded the position is pinned to the one saved by the last Update
  // before it, so a move by SetDronePosition is undone here.
  if (recording) {
    m_dronePosition = m_savedPosition;
  } else {
    m_savedFocus = m_focusPoint;
    m_savedPosition = m_dronePosition;
  }

  VF::Camera* camera = m_core->GetCamera();
  // Playback follows the current position and focus even during a key-frame capture. Otherwise a
  // capture or a recording aims from the saved pair, and the model is not moved. In a capture
  // without recording that pair was refreshed just above, so it holds the current values.
  if (replaying || (!capturing && !recording)) {
    const glm::vec3 direction = glm::normalize(m_focusPoint - m_dronePosition);
    if (camera != nullptr) {
      camera->SetEye(m_dronePosition);
      if (Finite(direction)) camera->SetDirection(direction);
    }
    glm::vec3 s;
    glm::vec3 u;
    glm::vec3 f;
    // Straight above the focus the view is undefined: the model keeps its
    // last placement rather than vanishing into NaN.
    if (ViewAxes(m_dronePosition, m_focusPoint, s, u, f)) {
      m_lastTransform = GetTransform();
      if (m_node != nullptr) {
        m_node->GetLocalMatrices().front() = m_lastTransform;
        m_node->SetDirty();
      }
    }
  } else if (camera != nullptr) {
    camera->SetEye(m_savedPosition);
    const glm::vec3 direction = glm::normalize(m_savedFocus - m_savedPosition);
    if (Finite(direction)) camera->SetDirection(direction);
  }

  // Measured to the viewer being looked at, recorded or live. The result hides the mirror in this
  // call and the model in the next.
  m_tooClose = glm::distance(m_dronePosition, replaying ? recordedViewer : head) < k_tooCloseDistance;

  UpdateAvatar(playing, recording, connected, capturing, clientState);

  // Narrows the visibility set at the start: the mirror shows if the camera is on, neither a
  // key-frame capture nor playback runs and the viewer is not too close.
  if (mirror != nullptr) mirror->SetVisible(mirror->GetVisible() && !m_tooClose && !playing);
  if (const CaptureManager* captures = m_core->GetCaptureManager()) {
    const Raster raster = captures->GetLastRaster();
    if (raster.Valid()) UploadMirrorPicture(raster);
  }
  if (!recording) PlaceMirror();
}

// Chooses a colour and a mouth opening for the viewer's figure, then either hands them to AddGuy
// or, when a user avatar exists, raises the mesh flag and stores the mouth opening for it. It
// relies on Update having cleared that flag.
void DroneCamera::UpdateAvatar(bool playing, bool recording, bool connected, bool capturing, int clientState) {
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid") * 255.0f;
  glm::ivec3 colour(accent);
  if (connected || (playing && capturing) || recording) {
    // The cast makes the shifts work on an unsigned value, since an opaque alpha makes the stored
    // int negative. 0xFF336699 gives (51, 102, 153).
    const auto argb = static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
    colour = glm::ivec3((argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu);
  }
  const AudioScene* audio = m_core->GetAudioScene();
  float mouth = 0.0f;
  // Playback without a key-frame capture leaves the mouth at 0. A connected or paused client then
  // overrides the value with the capture amplitude, whatever was chosen here.
  if ((!playing || capturing) && audio != nullptr) mouth = static_cast<float>(audio->GetUserAmplitude(0)) * k_amplitudeScale;
  if (clientState == MultiplayerClient::Connected || clientState == MultiplayerClient::Paused) {
    mouth = audio != nullptr ? static_cast<float>(audio->GetCaptureAmplitude()) * k_amplitudeScale : 0.0f;
  }
  const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  glm::mat4 pose(1.0f);
  if (world != nullptr) {
    pose = world->GetCombinedMatrix();
    pose[3] = glm::vec4(world->GetHeadPositionWorld(), 1.0f);
  }
  if (playing && capturing && m_core->GetWorldState() != nullptr) pose = m_core->GetWorldState()->GetRecordedViewerMatrix();
  const AvatarManager* avatars = m_core->GetAvatarManager();
  if (avatars == nullptr || !avatars->HasUserAvatar(-1)) {
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer()) geometry->AddGuy(colour, pose, mouth, true, emotion);
  } else {
    m_drawAvatarMesh = true;
    m_avatarMouthOpen = mouth;
  }
}
