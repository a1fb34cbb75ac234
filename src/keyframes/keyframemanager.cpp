/*
 * Runs the key-frame timeline: a play head in whole milliseconds is handed to one of two tracks to
 * apply or draw, and the project frame that belongs to it is loaded. Update moves the head while
 * key frames are active; SetTime, the jumps and the key-frame moves place it directly. With high
 * data quality on, starting a capture puts the voxel projects' quality and foveation aside, and
 * stopping brings them back. A preview picture goes from the capture manager through a queued task
 * into a bordered texture. The rotation handle follows the live world state until it is grabbed;
 * letting go sends its pose out and adds a key frame.
 */
#include "keyframes/keyframemanager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/cameratrack.h"
#include "keyframes/coretrackhost.h"
#include "keyframes/keyframemanagerhost.h"
#include "keyframes/worldstatetrack.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "roommanager/dronecameracontrol.h"
#include "statesync/worldstate.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr const char* k_qualitySlider = "Quality";
constexpr const char* k_pivotText = "Pivot Point";
constexpr std::uint8_t k_border[3] = {0x31, 0x64, 0x79};

// Play-head sums are made in 64 bits and kept inside an int, so that a
// play head near INT_MAX cannot wrap into the negative.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Null when there is no projects host as well as when there is no main project, so callers need
// only one test.
BaseProject* MainProject(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->MainProject() : nullptr;
}

VoxelProject* MainVoxelProject(const Core* core) { return BaseProject::ToVoxelProject(MainProject(core)); }

VoxelProject* AttachedProject(const Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->AttachedProject() : nullptr;
}

bool HeadSetInUse(const Core* core) {
  const ViewerHost* viewer = ViewerHost::Of(core);
  return viewer != nullptr && viewer->HeadSetInUse();
}

// The frame a project shows at the play head `ms`: the last frame whose
// start, truncated to whole milliseconds as a frame's own time is when it
// sets the play head, is not after `ms` (rate x seconds alone would give a
// frame's predecessor for a start inside the millisecond). -1 when the rate
// or the time gives no index an int holds.
int FrameAt(float rate, int ms) {
  // The added millisecond makes the upper bound exclusive, so the ceiling less one is the last
  // frame that starts before the next millisecond. At 30 frames a second, ms 33 gives ceil(1.02) -
  // 1 = 1, since frame 1 starts at 33.3; ms 32 gives ceil(0.99) - 1 = 0.
  const double next = std::ceil(static_cast<double>(rate) * (static_cast<double>(ms) + 1.0) * 0.001) - 1.0;
  // The range is tested before the cast because converting a double that an int cannot hold is
  // undefined. A rate of 0 gives ceil(0) - 1 = -1 and ends here too.
  if (!std::isfinite(next) || next < 0.0 || next > static_cast<double>(INT_MAX)) return -1;
  return static_cast<int>(next);
}

// Finds the quality uniform of the scheme being rendered now. The project must not be null; a
// project without schemes or without a current render gives null, so callers test the result
// before using it.
RenderSchemes::Render::FloatUniform* QualitySlider(VoxelProject* project) {
  RenderSchemes* schemes = project->GetRenderSchemes();
  if (schemes == nullptr) return nullptr;
  RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID());
  return render != nullptr ? render->GetFloatUniform(k_qualitySlider) : nullptr;
}

// The linear part of a project's room-to-project map applied to a
// direction, so that a direction goes with the points it passes through.
glm::vec3 RoomToProjectDirection(const ITransformation& t, const glm::vec3& origin, const glm::vec3& direction) {
  // Subtracting two mapped points cancels the map's translation. In one dimension, a map of 2x + 5
  // with origin 1 and direction 1 gives 9 - 7 = 2. The map's scale stays in the result, so callers
  // normalise it.
  return t.RoomToProject(origin + direction) - t.RoomToProject(origin);
}

glm::vec3 ProjectToRoomDirection(const ITransformation& t, const glm::vec3& origin, const glm::vec3& direction) {
  return t.ProjectToRoom(origin + direction) - t.ProjectToRoom(origin);
}

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rotation that turns +z onto the unit vector d.
glm::mat4 RotationFromZ(const glm::vec3& d) {
  const glm::vec3 z(0.0f, 0.0f, 1.0f);
  const glm::vec3 axis = glm::cross(z, d);
  if (d == z) return glm::mat4(1.0f);
  // Straight down has no axis from the cross product: any half turn about
  // a horizontal axis turns +z onto it.
  if (glm::dot(axis, axis) == 0.0f) return glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(1.0f, 0.0f, 0.0f));
  // The clamp keeps a dot product rounded to just above 1 from making acos return NaN. For d = (1,
  // 0, 0) the axis is +y and the angle a quarter turn, which carries +z onto +x.
  const float angle = std::acos(std::clamp(glm::dot(d, z), -1.0f, 1.0f));
  return glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis));
}

// The slot a project's saved settings take, by name.
const char* SlotName(const VoxelProject* project, bool isAttached) {
  if (project == nullptr) return "none";
  return isAttached ? "attached" : "current";
}

}  // namespace

// The tracks keep a bare pointer to m_trackHost. It is declared before m_tracks, so it is built
// first and destroyed after the manager's own references to the tracks; keep that order in the
// class.
KeyFrameManager::KeyFrameManager(Core* core)
    : m_core(core),
      m_trackHost(std::make_unique<CoreTrackHost>(core, this)),
      m_alive(std::make_shared<char>(0)) {
  ShellTrace::Add("KeyFrameManager");
  // The order of these two insertions must match k_cameraTrack (0) and k_worldStateTrack (1),
  // which index the vector.
  m_tracks.push_back(std::make_shared<CameraTrack>(m_trackHost.get()));
  m_tracks.push_back(std::make_shared<WorldStateTrack>(m_trackHost.get()));
  m_rotationHandle = std::make_shared<InteractivePoint>();
  m_rotationHandle->SetRadius(InteractivePoint::k_defaultRadius);
  // Hidden at first to agree with m_showRotationHandle, which starts false; SetShowRotationHandle
  // changes both together.
  m_rotationHandle->SetVisible(false);
  if (const RoomSceneHost* scene = RoomSceneHost::Of(core))
    if (ObjectScene* objects = scene->Objects()) objects->AddObject(m_rotationHandle, "Default");
  // One strip of a single colour, 640 x 12 pixels, serves all four sides of the preview's border.
  // The loop writes every pixel, so nothing depends on what the raster holds when it is
  // constructed.
  m_previewBorder = Raster::ConstructForOverwrite(Raster::RGB8, glm::ivec3(k_previewWidth, k_previewBorder, 1));
  for (int y = 0; y < k_previewBorder; ++y) {
    std::uint8_t* row = m_previewBorder.GetScanLinePtr(y, 0);
    for (int x = 0; x < k_previewWidth; ++x) std::memcpy(row + 3 * x, k_border, 3);
  }
}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// KeyFrameHost, which the header only declares.
KeyFrameManager::~KeyFrameManager() { ShellTrace::Add("~KeyFrameManager"); }

// Does not check the index, so it is for the two track constants only. An index that comes from a
// caller goes through GetKeyFrameTrack, which gives null when out of range.
ITrack& KeyFrameManager::Track(int index) const { return *m_tracks[static_cast<std::size_t>(index)]; }

void KeyFrameManager::EnsureTextures() {
  // The two textures have separate guards because the label may have to wait several frames for
  // its fonts while the preview texture can be made at once.
  if (!m_previewTexture) {
    m_previewTexture = VF::Texture::Create();
    m_previewTexture->Bind(0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The preview has no mipmaps. OpenGL's default minifying filter expects them and would treat
    // the texture as incomplete, so a plain linear filter is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_previewTexture->Unbind();
  }
  if (m_pivotLabel) return;
  const RoomSceneHost* scene = RoomSceneHost::Of(m_core);
  LabelTextureFactory* labels = scene != nullptr ? scene->LabelTextures() : nullptr;
  TextEngine& text = TextEngine::GetInstance();
  // Without the label factory and fonts the label waits for a later frame.
  if (labels == nullptr || !text.IsInitialised()) return;
  const int style = text.GetFontStyle("Large");
  m_pivotLabelSize = text.MeasureText(k_pivotText, glm::ivec4(255), style);
  m_pivotLabel = labels->GetLabelTexture(k_pivotText, glm::vec4(255, 255, 255, 255), glm::vec4(0, 0, 0, 255), style,
                                         m_pivotLabelSize, false);
}

// ---- Playback and time -------------------------------------------------------

void KeyFrameManager::UpdateTotalTime() {
  // The margin is 5% of the present total, so the result depends on the previous one. With the
  // head at 9800 and a total of 10000, the new total is 9800 + 500 = 10300; a second call gives
  // 9800 + 515 = 10315. The total may also shrink, but never below k_minTotalTime.
  const std::int64_t margin = static_cast<std::int64_t>(static_cast<double>(m_totalTime) * 0.05);
  const std::int64_t byPlayHead = static_cast<std::int64_t>(m_time) + margin;
  const std::int64_t byTrack = static_cast<std::int64_t>(Track(k_worldStateTrack).GetEndTime()) + margin;
  m_totalTime = ClampToInt(std::max<std::int64_t>({k_minTotalTime, byPlayHead, byTrack}));
}

void KeyFrameManager::SyncProjectFrames() {
  VoxelProject* project = MainVoxelProject(m_core);
  if (project == nullptr) return;
  // A negative n means that the rate and time give no usable index; the project then keeps the
  // frame it has.
  const int n = FrameAt(project->GetFrameHzValue(), m_time);
  VoxelProject* attached = AttachedProject(m_core);
  if (attached == nullptr) {
    const int count = project->GetFrameCount();
    // The modulus repeats a time series that is shorter than the timeline: with 20 frames, index
    // 45 shows frame 5.
    if (n >= 0 && count > 0) project->LoadFrame(n % count, true);
    return;
  }
  // With a second project attached, both indices wrap at the longer of the two frame counts, while
  // each project still uses its own rate to find its index.
  const int count = std::max(project->GetFrameCount(), attached->GetFrameCount());
  if (count <= 0) return;
  if (n >= 0) project->LoadFrame(n % count, true);
  const int m = FrameAt(attached->GetFrameHzValue(), m_time);
  if (m >= 0) attached->LoadFrame(m % count, true);
}

void KeyFrameManager::ApplyPlaying(int time) {
  // The intro plays the camera track and everything else the world-state track, so only one of
  // them is applied at a time.
  Track(m_playIntroSequence ? k_cameraTrack : k_worldStateTrack).Apply(time);
}

void KeyFrameManager::SetTime(int ms, bool apply) {
  ShellTrace::AddFormat("KeyFrameManager::SetTime(%d,%d)", ms, apply ? 1 : 0);
  if (ms < 0) return;
  m_lastTime = m_time;
  m_time = ms;
  // The total is computed from m_time, so the head has to be stored first.
  UpdateTotalTime();
  if (apply) ApplyPlaying(m_time);
  SyncProjectFrames();
}

int KeyFrameManager::GetEndTime() const {
  // The floor of 0 covers a track whose end time is negative. The camera track counts only during
  // the intro.
  int end = std::max(0, Track(k_worldStateTrack).GetEndTime());
  if (m_playIntroSequence) end = std::max(end, Track(k_cameraTrack).GetEndTime());
  return end;
}

// Starting also activates the key frames, since Update returns at once without that. Stopping
// rounds the head down to a multiple of k_stopGranularity, so 1234 becomes 1200; it neither
// applies a track nor loads a frame.
void KeyFrameManager::SetPlayKeyFrameSequence(bool play) {
  ShellTrace::AddFormat("KeyFrameManager::SetPlayKeyFrameSequence(%d)", play ? 1 : 0);
  m_playKeyFrameSequence = play;
  if (play)
    m_areKeyFramesActive = true;
  else
    m_time -= m_time % k_stopGranularity;
}

void KeyFrameManager::SetPlayIntroSequence(bool play) {
  ShellTrace::AddFormat("KeyFrameManager::SetPlayIntroSequence(%d)", play ? 1 : 0);
  m_playIntroSequence = play;
  // Only stopping rewinds. Starting the intro leaves the head where it is, so a caller that wants
  // it from the beginning sets the time itself.
  if (!play) m_time = 0;
}

void KeyFrameManager::SetAreKeyFramesActive(bool active) {
  ShellTrace::AddFormat("KeyFrameManager::SetAreKeyFramesActive(%d)", active ? 1 : 0);
  m_areKeyFramesActive = active;
}

void KeyFrameManager::Update(float dt) {
  ShellTrace::Add("KeyFrameManager::Update");
  if (!m_areKeyFramesActive) return;
  // The flag stays set until UploadPreviewTexture clears it, so a receiver is handed over on each
  // update until a picture arrives.
  if (m_isCapturingPreview) {
    // The receiver may outlive the manager, so the callback holds a weak token and tests it before
    // touching the bare pointer. m_alive is never shared out as a strong reference, so it expires
    // with the manager.
    const std::weak_ptr<char> alive = m_alive;
    KeyFrameManager* manager = this;
    auto receiver = std::make_shared<CallbackCaptureReceiver>(glm::ivec2(k_previewWidth, k_previewHeight), false,
                                                              [alive, manager](const Raster&) {
                                                                if (!alive.expired()) manager->UploadPreviewTexture();
                                                              });
    if (const RoomContentHost* content = RoomContentHost::Of(m_core))
      if (CaptureManager* captures = content->Capture()) captures->SetReciever(std::move(receiver));
  }
  // The intro wins when both sequences are on. With neither playing, the head stands still and the
  // track is only drawn, and not even that during a capture, a preview or a pending start, which
  // keeps its drawing out of the picture.
  bool advance = true;
  if (m_playIntroSequence) {
    Track(k_cameraTrack).Apply(m_time);
  } else if (m_playKeyFrameSequence) {
    // Applied before the head advances, so this update shows the time reached by the last one.
    Track(k_worldStateTrack).Apply(m_time);
  } else {
    if (!m_isCapturing && !m_isCapturingPreview && !m_shouldStartCapture) Track(k_worldStateTrack).Draw(m_time);
    advance = false;
  }
  if (advance) {
    // A frame time that is no number moves nothing.
    const double x = std::isfinite(dt) ? static_cast<double>(dt) * 1000.0 + m_timeFraction : 0.0;
    // Only whole milliseconds move the head and the rest is carried over, so short frames do not
    // slow playback. With dt = 0.0167, x is 16.7: the head moves 16 and 0.7 is kept; next time x
    // is 17.4 and the head moves 17.
    const double whole = std::trunc(x);
    // The double is clamped before its cast, which would be undefined for a huge frame time, and
    // the sum is clamped again by ClampToInt.
    m_time = ClampToInt(static_cast<std::int64_t>(m_time) +
                        static_cast<std::int64_t>(std::clamp(whole, -2147483648.0, 2147483647.0)));
    m_timeFraction = static_cast<float>(x - whole);
    if (HeadSetInUse(m_core) && !m_playIntroSequence) Track(k_worldStateTrack).Draw(m_time);
    const int end = Track(m_playIntroSequence ? k_cameraTrack : k_worldStateTrack).GetEndTime();
    // The test is strict, so the end time itself is still shown before playback loops. The
    // overshoot is dropped: a head at 5010 with an end of 5000 restarts at 0, not at 10.
    if (m_time > end) m_time = 0;
    SyncProjectFrames();
  }
  if (MainProject(m_core) != nullptr) UpdateRotationHandle();
}

// Both directions wrap round. With key frames at 0, 1000 and 3000 and the head at 1000, forward
// goes to 3000 and back to 0; from 3000 forward goes to 0, and from 0 back goes to 3000.
void KeyFrameManager::JumpTimeToKeyFrame(int track, bool forward) {
  const std::shared_ptr<ITrack> chosen = GetKeyFrameTrack(track);
  if (!chosen) return;
  const std::map<int, int> keyFrames = chosen->GetKeyFrames();
  if (keyFrames.empty()) return;
  int target = 0;
  if (forward) {
    // upper_bound skips a key frame exactly at the head; lower_bound below does the same for the
    // backward search. Otherwise repeated jumps would stay in place.
    const auto later = keyFrames.upper_bound(m_time);
    target = later != keyFrames.end() ? later->first : keyFrames.begin()->first;
    if (target < 0) return;
  } else {
    const auto notEarlier = keyFrames.lower_bound(m_time);
    target = notEarlier != keyFrames.begin() ? std::prev(notEarlier)->first : keyFrames.rbegin()->first;
  }
  // SetTime applies the track that is playing, which need not be the one searched here.
  SetTime(target, true);
}

// With the head at 1200 inside a key frame that starts at 1000, an ms of 1500 gives a shift of
// 300: the key frame goes to 1300 and a later one at 2000 to 2300. Nothing changes if no key frame
// spans the head or the track refuses the first move.
void KeyFrameManager::SetTimeAndMoveKeyFrame(int track, int ms) {
  const std::shared_ptr<ITrack> chosen = GetKeyFrameTrack(track);
  if (!chosen) return;
  const int p = m_time;
  const auto [start, duration] = chosen->GetKeyFrameAt(p);
  // Taken in 64 bits because ms may be negative and the difference or the new start could leave
  // the range of an int.
  const std::int64_t wideDiff = static_cast<std::int64_t>(ms) - p;
  const std::int64_t wideStart = static_cast<std::int64_t>(start) + wideDiff;
  // A move that would carry the key frame past what an int holds is no move.
  if (start < 0 || wideStart > INT_MAX || wideStart < INT_MIN) return;
  const int diff = static_cast<int>(wideDiff);
  const int moved = static_cast<int>(wideStart);
  if (!chosen->MoveKeyFrame(start, moved, duration)) return;
  // A negative ms can still shift key frames, but the head itself never goes below 0.
  if (ms >= 0) {
    m_lastTime = p;
    m_time = ms;
    UpdateTotalTime();
    SyncProjectFrames();
  }
  if (diff == 0) return;
  const std::map<int, int> keyFrames = chosen->GetKeyFrames();
  // Later is judged from the new start, and the list is copied out so that the moves below do not
  // disturb the walk.
  std::vector<std::pair<int, int>> later(keyFrames.upper_bound(moved), keyFrames.end());
  // When shifting to the right, the last key frame goes first so that each one moves into room
  // already cleared. Moving 2000 by 1000 before 3000 had left would land on it.
  if (diff > 0) std::reverse(later.begin(), later.end());
  for (const auto& [laterStart, laterDuration] : later) {
    const std::int64_t to = static_cast<std::int64_t>(laterStart) + diff;
    if (to > INT_MAX) continue;
    chosen->MoveKeyFrame(laterStart, static_cast<int>(to), laterDuration);
  }
}

// ---- Key frames ----------------------------------------------------------------

std::shared_ptr<ITrack> KeyFrameManager::GetKeyFrameTrack(int index) const {
  if (index < 0 || index >= static_cast<int>(m_tracks.size())) return nullptr;
  return m_tracks[static_cast<std::size_t>(index)];
}

std::pair<int, int> KeyFrameManager::GetKeyFrameTime(int track) const {
  const std::shared_ptr<ITrack> chosen = GetKeyFrameTrack(track);
  return chosen ? chosen->GetKeyFrameAt(m_time) : std::pair<int, int>(-1, -1);
}

void KeyFrameManager::DeleteCurrentKeyFrame(int track) {
  if (const std::shared_ptr<ITrack> chosen = GetKeyFrameTrack(track)) chosen->DeleteKeyFrame(m_time);
}

// Empties the world-state track only; the camera track is kept. The head is rewound before
// ApplyPlaying and SyncProjectFrames so that the view and the project's frame both match time 0.
void KeyFrameManager::DeleteAllKeyFrames() {
  ShellTrace::Add("KeyFrameManager::DeleteAllKeyFrames");
  Track(k_worldStateTrack).DeleteAllKeyFrames();
  if (BaseProject* project = MainProject(m_core))
    if (ROIManager* roi = project->GetROIManager()) roi->ResetROI();
  m_lastTime = m_time;
  m_time = 0;
  UpdateTotalTime();
  ApplyPlaying(0);
  SyncProjectFrames();
}

void KeyFrameManager::ResetUserKeyFrames() {
  ShellTrace::Add("KeyFrameManager::ResetUserKeyFrames");
  // The project is going: its key frames leave the timeline, not its store.
  // Unbound first, the track's deletion touches no database that may still
  // be open.
  m_database = ProjectIO::DBAccessor();
  Track(k_worldStateTrack).InjectDB(m_database);
  Track(k_worldStateTrack).DeleteAllKeyFrames();
  m_totalTime = k_minTotalTime;
  m_playKeyFrameSequence = false;
  m_time = 0;
  // Set directly rather than through SetAreMenusDirty, which would recompute the total that was
  // just reset.
  m_menusDirty = {true, true};
  // Makes GetPreviewTexture return an empty pointer; the texture object itself is kept for the
  // next preview.
  m_previewReady = false;
}

void KeyFrameManager::InjectDB(const ProjectIO::DBAccessor& database) {
  ShellTrace::Add("KeyFrameManager::InjectDB");
  m_database = database;
  Track(k_worldStateTrack).InjectDB(m_database);
}

// ---- Capture -----------------------------------------------------------------------

void KeyFrameManager::SetShouldStartCapture(bool start) {
  ShellTrace::AddFormat("KeyFrameManager::SetShouldStartCapture(%d)", start ? 1 : 0);
  m_shouldStartCapture = start;
}

// The setting is read afresh at each call. The clean-up on stopping does not depend on it, so
// settings that were put aside return even if it was switched off during the capture.
void KeyFrameManager::SetIsCapturing(bool on) {
  ShellTrace::AddFormat("KeyFrameManager::SetIsCapturing(%d)", on ? 1 : 0);
  const bool wasCapturing = m_isCapturing;
  m_isCapturing = on;
  VoxelProject* current = MainVoxelProject(m_core);
  VoxelProject* attached = AttachedProject(m_core);
  const bool highQuality = ConfigManager::GetBoolVariable("useHighDataQuality");
  if (!on) {
    m_time -= m_time % k_stopGranularity;
    // VR goes off before the user's settings come back: switching it off
    // sets foveation from the "foveatedRendering" setting, which would
    // otherwise overwrite the foveation the capture put aside.
    if (highQuality)
      if (KeyFrameManagerHost* host = KeyFrameManagerHost::Of(m_core)) host->TrySetVRState(0);
    for (VoxelProject* project : {current, attached}) {
      if (project == nullptr) continue;
      project->GetOctree()->SetForceHighRes(false);
      RecoverStrideAndFoveation(project);
    }
  } else if (highQuality && current != nullptr) {
    if (KeyFrameManagerHost* host = KeyFrameManagerHost::Of(m_core)) host->CloseMenu();
    for (VoxelProject* project : {current, attached}) {
      if (project == nullptr) continue;
      project->GetOctree()->SetForceHighRes(true);
      // Saving must come before SetFoveated(false), or the forced value would be stored as the
      // user's. A repeated start does not save again, for the same reason.
      if (!wasCapturing) SaveStrideAndFoveation(project);
      project->SetFoveated(false);
    }
  }
  // Comes after the loop because switching VR off changes foveation, and the saved value has to be
  // the one from before.
  if (highQuality && on)
    if (KeyFrameManagerHost* host = KeyFrameManagerHost::Of(m_core)) host->TrySetVRState(0);
}

void KeyFrameManager::SaveStrideAndFoveation(VoxelProject* project) {
  // The null test matters here: without an attached project, a null project would otherwise
  // compare equal to it.
  const bool isAttached = project != nullptr && project == AttachedProject(m_core);
  // The shell's record shows which project's settings were put aside, in
  // the order they were.
  ShellTrace::AddFormat("KeyFrameManager::SaveStrideAndFoveation(%s)", SlotName(project, isAttached));
  if (project == nullptr) return;
  if (RenderSchemes::Render::FloatUniform* quality = QualitySlider(project)) {
    (isAttached ? m_savedAttachedQuality : m_savedQuality) = quality->value;
    // The slider sits at its minimum for the length of the capture.
    quality->value = quality->min;
  }
  (isAttached ? m_savedAttachedFoveation : m_savedFoveation) = project->GetIsFoveatedEnabled();
  (isAttached ? m_attachedFoveationSaved : m_foveationSaved) = true;
}

void KeyFrameManager::RecoverStrideAndFoveation(VoxelProject* project) {
  const bool isAttached = project != nullptr && project == AttachedProject(m_core);
  ShellTrace::AddFormat("KeyFrameManager::RecoverStrideAndFoveation(%s)", SlotName(project, isAttached));
  if (project == nullptr) return;
  float& saved = isAttached ? m_savedAttachedQuality : m_savedQuality;
  // -1 marks an empty slot. A stop without an earlier save therefore leaves the slider alone, and
  // so does a second stop, because the slot is emptied once used.
  if (saved != -1.0f) {
    // If no slider can be found now, the saved value stays in its slot for a later call.
    if (RenderSchemes::Render::FloatUniform* quality = QualitySlider(project)) {
      quality->value = saved;
      saved = -1.0f;
    }
  }
  bool& foveationSaved = isAttached ? m_attachedFoveationSaved : m_foveationSaved;
  if (!foveationSaved) return;
  project->SetFoveated(isAttached ? m_savedAttachedFoveation : m_savedFoveation);
  foveationSaved = false;
}

void KeyFrameManager::UploadPreviewTexture() {
  const std::weak_ptr<char> alive = m_alive;
  KeyFrameManager* manager = this;
  // The picture is taken: the request is answered, whatever the upload
  // makes of it, so the next frame does not ask for it again.
  m_isCapturingPreview = false;
  // The task's own work only names the completion. The upload happens there because OpenGL calls
  // belong on the frame thread, and the token is tested again since the manager may have gone
  // while the task waited.
  TaskManager::GetInstance()->AddTaskFront(new Task([alive, manager](Task::Callback& done) {
    done = [alive, manager] {
      if (!alive.expired()) manager->FinishPreviewUpload();
    };
  }));
}

void KeyFrameManager::FinishPreviewUpload() {
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  CaptureManager* captures = content != nullptr ? content->Capture() : nullptr;
  if (captures == nullptr) return;
  const Raster& frame = captures->GetLastRaster();
  const glm::ivec3 size = frame.GetSize();
  // The upload below reads exactly 640 x 360 RGB pixels from this memory, so a picture of another
  // size or type must be turned away first.
  if (frame.GetData() == nullptr || frame.GetDataType() != Raster::RGB8 || size.x != k_previewWidth ||
      size.y != k_previewHeight) {
    Print(2, "The key-frame preview was not shown: the capture gave a %d x %d picture of type %d, not %d x %d RGB.",
          size.x, size.y, static_cast<int>(frame.GetDataType()), k_previewWidth, k_previewHeight);
    return;
  }
  EnsureTextures();
  m_previewTexture->Bind(0);
  // An alignment of 4 fits each upload here without row padding: 640 pixels take 1920 bytes and a
  // 12-pixel strip 36, both multiples of 4. Changed preview sizes must keep this true.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, GL_RGB, GL_UNSIGNED_BYTE, frame.GetData());
  const std::uint8_t* border = m_previewBorder.GetData();
  const int w = k_previewWidth, h = k_previewHeight, b = k_previewBorder;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, b, GL_RGB, GL_UNSIGNED_BYTE, border);
  // The same buffer is read again as 12 x 360. That needs 12960 of its 23040 bytes, and the shape
  // does not matter because all pixels have one colour. It holds only while the preview is at
  // least as wide as it is high.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b, h, GL_RGB, GL_UNSIGNED_BYTE, border);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, h - b, w, b, GL_RGB, GL_UNSIGNED_BYTE, border);
  glTexSubImage2D(GL_TEXTURE_2D, 0, w - b, 0, b, h, GL_RGB, GL_UNSIGNED_BYTE, border);
  m_previewTexture->Unbind();
  // Set last, so that GetPreviewTexture hands the texture out only once it has a picture.
  m_previewReady = true;
}

// ---- Menus, handle and view --------------------------------------------------------

void KeyFrameManager::SetAreMenusDirty(bool left, bool right) {
  ShellTrace::AddFormat("KeyFrameManager::SetAreMenusDirty(%d,%d)", left ? 1 : 0, right ? 1 : 0);
  m_menusDirty = {left, right};
  if (left || right) UpdateTotalTime();
}

void KeyFrameManager::SetShowRotationHandle(bool show) {
  m_showRotationHandle = show;
  m_rotationHandle->SetVisible(show);
}

glm::vec3 KeyFrameManager::GetRotationDirection() const {
  BaseProject* project = MainProject(m_core);
  if (project == nullptr || project->GetTransformation() == nullptr) return glm::vec3(0.0f);
  // Column 3 of the handle's matrix is its position and column 2 its z axis, which serves as the
  // rotation axis. UpdateRotationHandle builds the matrix the same way.
  const glm::mat4 transform = m_rotationHandle->GetTransform();
  const glm::vec3 mapped =
      RoomToProjectDirection(*project->GetTransformation(), glm::vec3(transform[3]), glm::vec3(transform[2]));
  return glm::normalize(mapped);
}

void KeyFrameManager::DrawRotationHandle() {
  const RoomSceneHost* scene = RoomSceneHost::Of(m_core);
  GeometryRenderer* renderer = scene != nullptr ? scene->Geometry() : nullptr;
  if (renderer == nullptr) return;
  EnsureTextures();
  const glm::vec4 accentColour = GUILoader::GetInstance().GetColorVariable("Accent");
  const glm::ivec4 accent(static_cast<int>(accentColour.x * 255.0f), static_cast<int>(accentColour.y * 255.0f),
                          static_cast<int>(accentColour.z * 255.0f), static_cast<int>(accentColour.w * 255.0f));
  const glm::vec3 position = m_rotationHandle->GetPosition();
  if (m_rotationHandle->IsGrabbed()) renderer->AddVertex(position, 0.007f, glm::ivec4(255, 175, 0, 255));
  renderer->AddVertex(position, 0.005f, accent);
  renderer->EndPoints();
  glm::vec3 d = glm::normalize(glm::vec3(m_rotationHandle->GetTransform()[2]));
  // Normalising a zero-length axis gives NaN, which would spoil every vertex computed from d.
  if (!IsFinite(d)) d = glm::vec3(0.0f, 0.0f, -1.0f);
  renderer->AddVertex(position, 0.002f, accent);
  renderer->AddVertex(position + 0.05f * d, 0.002f, accent);
  renderer->EndLines();
  // The tapering cylinder is the arrowhead: it narrows from 0.007 to 0.0001 and ends slightly
  // beyond the shaft's 0.05. The label sits on the other side of the point.
  renderer->AddVertex(position + 0.04f * d, 0.007f, accent);
  renderer->AddVertex(position + 0.055f * d, 0.0001f, accent);
  renderer->EndCylinders();
  if (m_pivotLabel) {
    renderer->SetBillboardTexture(m_pivotLabel, m_pivotLabelSize, m_pivotLabelSize / 2);
    renderer->AddVertex(position - 0.025f * d, 0.00025f, glm::ivec4(255, 255, 255, 255));
    renderer->EndBillboards();
  }
}

void KeyFrameManager::UpdateRotationHandle() {
  if (m_showRotationHandle && !m_isCapturing && !m_isCapturingPreview) DrawRotationHandle();
  BaseProject* project = MainProject(m_core);
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return;
  // While the handle is held the user's hand owns its pose, so the world state must not overwrite
  // it. m_handleHeld remembers this, so that the release is noticed exactly once.
  if (m_rotationHandle->IsGrabbed()) {
    m_handleHeld = true;
    return;
  }
  if (m_handleHeld) {
    m_handleHeld = false;
    const glm::mat4 transform = m_rotationHandle->GetTransform();
    const glm::vec3 position(transform[3]);
    const glm::vec3 point = transformation->RoomToProject(position);
    const glm::vec3 direction =
        glm::normalize(RoomToProjectDirection(*transformation, position, glm::vec3(transform[2])));
    // Without a client the pose is not sent, but the key frame below is still added.
    if (MultiplayerClient* client = SessionHost::ClientOf(m_core)) {
      client->UpdateRotationPoint(point);
      client->UpdateRotationDirection(direction);
    }
    Track(k_worldStateTrack).AddKeyFrame(m_time, 0, false);
    // Returns without reading the world state back; the handle follows it again from the next
    // update.
    return;
  }
  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr) return;
  const glm::vec3 point = transformation->ProjectToRoom(world->GetRotationPoint());
  glm::vec3 d = glm::normalize(ProjectToRoomDirection(*transformation, world->GetRotationPoint(),
                                                      world->GetRotationDirection()));
  // A world state without an axis holds the handle upright.
  if (!IsFinite(d)) d = glm::vec3(0.0f, 0.0f, 1.0f);
  // The rotation is applied first and the translation after it, so the handle turns about its own
  // point rather than about the room's origin.
  m_rotationHandle->SetTransform(glm::translate(glm::mat4(1.0f), point) * RotationFromZ(d));
}

void KeyFrameManager::ResetCameraTransformation() {
  ShellTrace::Add("KeyFrameManager::ResetCameraTransformation");
  // Clears the flag directly instead of calling SetPlayIntroSequence, which would also rewind the
  // head.
  m_playIntroSequence = false;
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  VF::VRWorldTransform* world = viewer != nullptr ? viewer->WorldTransform() : nullptr;
  VF::Camera* camera = viewer != nullptr ? viewer->Camera() : nullptr;
  const MultiplayerClient* client = SessionHost::ClientOf(m_core);
  const bool connectedUser = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  const bool headSet = viewer != nullptr && viewer->HeadSetInUse();
  // On a plain screen without a connection the view goes to fixed values, even during a capture.
  // Past this branch a connected user is left alone, so the rest serves a head set in use outside
  // a session.
  if (!headSet && !connectedUser) {
    if (world != nullptr) {
      world->SetRotation(0.0f);
      world->SetTranslation(glm::vec3(0.0f, -1.5f, 1.5f));
    }
    if (camera != nullptr) camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    return;
  }
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const DroneCameraControl* drone = content != nullptr ? content->Drone() : nullptr;
  if (m_isCapturing || connectedUser || (drone != nullptr && drone->GetIsDroneEnabled())) return;
  if (world == nullptr || camera == nullptr) return;
  // The room height along y of the project's second bounding-box corner; it stays 0 without a
  // project.
  float m = 0.0f;
  if (BaseProject* project = MainProject(m_core))
    if (const ITransformation* t = project->GetTransformation()) m = t->ProjectToRoom(t->GetBoundingBox().second).y;
  const KeyFrameManagerHost* host = KeyFrameManagerHost::Of(m_core);
  // Only VR state 2 keeps the present vertical offset; otherwise it returns to 0.
  const float z = host != nullptr && host->VRState() == 2 ? world->GetTranslation().z : 0.0f;
  const glm::vec3 direction = camera->GetDirection();
  const glm::vec2 horizontal(direction.x, direction.y);
  // Looking straight up or down there is no heading to undo.
  if (glm::dot(horizontal, horizontal) > 0.0f) {
    const glm::vec2 h = glm::normalize(horizontal);
    // acos gives the size of the angle between the heading and +y but not its side. The test below
    // tries an anticlockwise turn by theta: heading (1, 0) passes and turns by +90 degrees, while
    // (-1, 0) fails and turns by -90.
    const float theta = std::acos(std::clamp(h.y, -1.0f, 1.0f));
    const bool turnsForward = std::fabs(1.0f - (h.x * std::sin(theta) + h.y * std::cos(theta))) < 0.0001f &&
                              std::fabs(h.y * std::sin(theta) - h.x * std::cos(theta)) < 0.0001f;
    world->SetRotation(world->GetRotation() + (turnsForward ? theta : -theta));
  }
  // The sideways offset is cleared after the turn and before the head is read, so that head holds
  // only the user's own place in the turned world and not the old translation.
  world->SetTranslation(glm::vec3(0.0f, 0.0f, z));
  const glm::vec3 head = world->GetHeadPositionWorld();
  // Takes the head's offset out and steps back by half a unit more than m. With the head at (0.2,
  // 0.3) and m = 1, the translation is (-0.2, -1.8).
  world->SetTranslation(glm::vec3(-head.x, -head.y - (m + 0.5f), z));
}
