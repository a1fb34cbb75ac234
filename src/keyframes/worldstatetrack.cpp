/*
 * Keeps whole world-state snapshots as timed key frames and plays them back into the host's live
 * state. Adding, moving or deleting a key frame writes the track to the project database in one
 * piece through Store and Encode; InjectDB reads it back through Decode. Playing and drawing both
 * go through EvaluateForScene, which turns a failed blend into null, while Evaluate itself lets
 * the exception out. Draw rebuilds its gizmos and calls Apply when the time differs from
 * m_cachedTime, so setting that to -1 forces a refresh at the next drawn time.
 */
#include "keyframes/worldstatetrack.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "keyframes/keyframehost.h"
#include "keyframes/worldstateinterpolation.h"
#include "keyframes/worldstatesnapshot.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

using StateSync::WorldState;
using Spans = KeyFrameSpans<WorldStateTrack::Snapshot>;

// The smallest stored entry: its start, a global record's version, and its
// duration.
constexpr std::size_t k_minEntryBytes = 12;

// One infinite or NaN element among the sixteen is enough to refuse the matrix.
bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// The comparison is exact, so a mode spelled in another way leaves the world rotation alone during
// capture.
bool IsPanoramaMode(const std::string& mode) {
  return mode == "Stereo 360" || mode == "Stereo 180" || mode == "Mono 360";
}

}  // namespace

WorldStateTrack::WorldStateTrack(KeyFrameHost* host) : m_host(host) {}

WorldStateTrack::~WorldStateTrack() = default;

// Reading, storing and deleting all build their key here, so they agree even when it is cut. The
// cut takes characters from the end, which is the track's part of the key.
std::string WorldStateTrack::FullKey() const {
  const std::string full = m_database.GetExperimentName() + "::" + k_key;
  return full.substr(0, ProjectIO::DBAccessor::k_maxComposedKeyLength);
}

std::string WorldStateTrack::Encode(const Spans::Map& keyFrames) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::WriteInt(stream, static_cast<std::int32_t>(keyFrames.size()));
  // The map is walked in ascending start order, so equal tracks list their entries in the same
  // order.
  for (const auto& [start, entry] : keyFrames) {
    VFSerialisation::WriteInt(stream, start);
    entry.value->Write(stream);
    VFSerialisation::WriteInt(stream, entry.duration);
  }
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

Spans::Map WorldStateTrack::Decode(const std::string& bytes) {
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  std::int32_t count = 0;
  VFSerialisation::ReadInt(stream, count);
  // Bounded by what the value holds before anything is read for it.
  const std::size_t room = bytes.size() >= 4 ? (bytes.size() - 4) / k_minEntryBytes : 0;
  // With 28 bytes there is room for (28 - 4) / 12 = 2 entries, so a count of 3 is refused here
  // before any snapshot is allocated. A value shorter than its own count has room for none.
  if (count < 0 || static_cast<std::size_t>(count) > room)
    throw std::runtime_error("it counts " + std::to_string(count) + " key frames in " + std::to_string(bytes.size()) +
                             " bytes");
  Spans::Map keyFrames;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t start = 0, duration = 0;
    VFSerialisation::ReadInt(stream, start);
    auto state = std::make_shared<WorldState>();
    state->Reset();
    state->Read(stream);
    // One snapshot that is too new refuses the whole value, because the exception leaves Decode
    // without a result.
    if (state->GetLayoutVersion() > WorldState::k_layoutVersion)
      throw std::runtime_error("the key frame at " + std::to_string(start) + " ms is a snapshot of layout version " +
                               std::to_string(state->GetLayoutVersion()) + ", newer than this version's " +
                               std::to_string(WorldState::k_layoutVersion));
    VFSerialisation::ReadInt(stream, duration);
    // A start stored twice: the later entry wins.
    keyFrames[start] = Spans::Entry{std::move(state), duration};
  }
  return keyFrames;
}

void WorldStateTrack::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database = database;
  std::string bytes;
  // No stored value means an empty track, unlike a value that is there but does not decode.
  if (!m_database.GetRaw(FullKey(), bytes)) {
    m_keyFrames.Entries().clear();
    m_cachedTime = -1;
    return;
  }
  try {
    // Decode finishes before the assignment starts, so an exception half-way through the value
    // leaves the old entries whole.
    m_keyFrames.Entries() = Decode(bytes);
    m_cachedTime = -1;
  } catch (const std::exception& error) {
    // The project opens with the key frames the track had; the damaged value
    // stays as it is until the track next changes.
    Print(2, "The world-state key frames under \"%s\" cannot be read (%s); they are left unchanged.", FullKey().c_str(),
          error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

// Without an open database the key frames live in memory only. A failed write is logged and the
// key frames in memory stay as they are.
void WorldStateTrack::Store() {
  if (!m_database.IsOpen()) return;
  if (!m_database.PutRaw(FullKey(), Encode(m_keyFrames.Entries()))) {
    Print(2, "The world-state key frames cannot be stored under \"%s\" (%s).", FullKey().c_str(),
          m_database.GetLastWriteProblem().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

// Copies the live state first, then may replace its camera (head transform 0) with that of an
// earlier key frame, and only then adds and stores it.
void WorldStateTrack::AddKeyFrame(int time, int duration, bool keepCurrentCamera) {
  // The shell's record shows which edits took the scene into a key frame.
  ShellTrace::AddFormat("WorldStateTrack::AddKeyFrame(%d,%d,%d)", time, duration, keepCurrentCamera ? 1 : 0);
  if (m_host == nullptr) return;
  auto snapshot = std::make_shared<WorldState>();
  CopyWorldStateSnapshot(m_host->GetWorldState(), *snapshot);
  const auto& entries = m_keyFrames.Entries();
  if (keepCurrentCamera) {
    m_cachedTime = -1;
  } else {
    // The camera of the key frame this one follows; with none before it the
    // current camera stays.
    const auto after = entries.upper_bound(time);
    // upper_bound makes a key frame at exactly this time count as the one followed. With starts 0
    // and 1000, adding at 1000 takes the camera of 1000, so replacing a key frame keeps its
    // camera.
    if (after != entries.begin()) snapshot->SetHeadTransform(0, Evaluate(std::prev(after)->first)->GetHeadTransform(0));
  }
  if (m_host->GetUsePrevCamera()) {
    // There is no previous camera to take, so the request and the preview capture are both
    // cancelled and no key frame is added.
    if (entries.empty()) {
      m_host->SetUsePrevCamera(false);
      m_host->SetIsCapturingPreview(false);
      return;
    }
    // lower_bound leaves out a key frame at this very time: with starts 0 and 1000, adding at 1000
    // takes the camera of 0. This overrides the choice made above.
    const auto atOrAfter = entries.lower_bound(time);
    if (atOrAfter != entries.begin())
      snapshot->SetHeadTransform(0, Evaluate(std::prev(atOrAfter)->first)->GetHeadTransform(0));
    m_host->SetUsePrevCamera(false);
  }
  // The camera is read before the snapshot is moved into the track, since the pointer is null
  // afterwards.
  const glm::mat4 head = snapshot->GetHeadTransform(0);
  m_keyFrames.Add(time, duration, std::move(snapshot));
  m_host->SetLastAddedCameraTransform(head);
  Store();
}

bool WorldStateTrack::MoveKeyFrame(int time, int newStart, int newDuration) {
  const bool moved = m_keyFrames.Move(time, newStart, newDuration);
  Store();
  return moved;
}

void WorldStateTrack::DeleteAllKeyFrames() {
  m_keyFrames.Entries().clear();
  m_cachedTime = -1;
  // The stored value is removed rather than replaced by an empty one; InjectDB reads a missing
  // value as an empty track.
  if (m_database.IsOpen()) m_database.DeleteRaw(FullKey());
}

void WorldStateTrack::DeleteKeyFrame(int time) {
  m_keyFrames.Delete(time);
  m_cachedTime = -1;
  Store();
}

// Blends between two key frames, copies the held one, or gives a reset state for an empty track.
// The held snapshot is copied because key frames share it, while the caller owns the result and
// may change it.
std::unique_ptr<WorldState> WorldStateTrack::Evaluate(int time) const {
  const auto choice = m_keyFrames.Choose(time);
  using Kind = Spans::Choice::Kind;
  if (choice.kind == Kind::Blend)
    return InterpolateWorldState(choice.start, **choice.from, choice.end, **choice.to, time, **choice.before,
                                 **choice.after);
  auto state = std::make_unique<WorldState>();
  if (choice.kind == Kind::Empty)
    state->Reset();
  else
    CopyWorldStateSnapshot(**choice.held, *state);
  return state;
}

// Looks only at a key frame starting exactly at `time`; HasRotationAt asks the evaluated state
// instead, so it also answers between starts.
bool WorldStateTrack::HasRotation(int time) const {
  const auto found = m_keyFrames.Entries().find(time);
  return found != m_keyFrames.Entries().end() && found->second.value && found->second.value->GetRotationCount() > 0;
}

bool WorldStateTrack::HasRotationAt(int time) const {
  if (m_keyFrames.Entries().empty()) return false;
  try {
    return Evaluate(time)->GetRotationCount() > 0;
  } catch (const std::exception&) {
    // Key frames that cannot be blended turn nothing.
    return false;
  }
}

std::unique_ptr<WorldState> WorldStateTrack::EvaluateForScene(int time) {
  try {
    return Evaluate(time);
  } catch (const std::exception& error) {
    const int start = m_keyFrames.At(time).first;
    // Only the last reported start is remembered. Frames within one span stay quiet, but going
    // from one unreadable span to another and back logs again.
    if (start != m_lastUnreadableStart) {
      Print(1, "The world-state key frames around %d ms cannot be blended (%s); they are not played.", time,
            error.what());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_lastUnreadableStart = start;
    }
    return nullptr;
  }
}

WorldStateTrack::Pose WorldStateTrack::HeadPoseAt(int time) {
  const std::unique_ptr<WorldState> state = EvaluateForScene(time);
  // The default pose stands in for a state that cannot be evaluated, so m_gizmos keeps one entry
  // per key frame and the numbers drawn beside them still match.
  if (!state) return Pose{};
  const glm::mat4 head = state->GetHeadTransform(0);
  return Pose{glm::vec3(head[3]), glm::quat_cast(glm::mat3(head))};
}

void WorldStateTrack::Apply(int time) {
  if (m_host == nullptr || m_keyFrames.Entries().empty()) return;
  const std::unique_ptr<WorldState> state = EvaluateForScene(time);
  if (!state) return;
  const glm::mat4 head = state->GetHeadTransform(0);
  // Checked before the live state is touched, so a refused key frame leaves the scene as it was.
  if (!IsFinite(head)) {
    const int start = m_keyFrames.At(time).first;
    if (start != m_lastRefusedStart) {
      Print(1, "The world-state key frame at %d ms holds a camera that is not a number; it is not played.", start);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_lastRefusedStart = start;
    }
    return;
  }
  // The live state keeps its own storage (others may hold it): the
  // snapshot's content is copied into it.
  WorldState& live = m_host->GetWorldState();
  // The live state may have no global bytes yet; the reset provides them before the copy below
  // writes there.
  if (live.GetWritableGlobalStateBytes() == nullptr) live.Reset();
  std::memcpy(live.GetWritableGlobalStateBytes(), state->GetGlobalStateBytes(), WorldState::k_globalStateSize);
  live.GetStateBuffer() = StateSync::StateBuffer(state->GetStateBuffer());
  live.SetSupplementalImage(state->GetSupplementalImageName(), state->GetSupplementalImage());
  live.SetReceivedUpdate(true);

  const glm::vec3 position(head[3]);
  const glm::quat q = glm::quat_cast(glm::mat3(head));
  if (m_host->GetIsCapturing() || m_host->GetShouldStartCapture()) {
    // This is the negated third column of the rotation matrix, the way a camera looks along its
    // own -z. The identity gives (0, 0, -1); a quarter turn about x, with w = x = 0.7071, gives
    // (0, 1, 0).
    const glm::vec3 direction(-2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.w * q.x - q.y * q.z),
                              2.0f * (q.x * q.x + q.y * q.y) - 1.0f);
    m_host->SetCameraDirection(direction);
    m_host->SetCameraEye(position);
    if (IsPanoramaMode(m_host->GetVideoCaptureMode())) {
      const glm::vec3 d = m_host->GetCameraDirection();
      // The heading in the xy plane, counted from +y: looking along +y gives 0, looking along +x
      // gives -1.5707964.
      m_host->SetWorldRotation(std::atan2(d.y, d.x) - 1.5707964f);
    }
  }
  m_host->SetFakeHeadPosition(position);
  m_host->SetCutPlaneDirtyFlags();
}

void WorldStateTrack::Draw(int time) {
  if (m_host == nullptr) return;
  const bool empty = m_keyFrames.Entries().empty();
  if (time != m_cachedTime) {
    m_gizmos.clear();
    // Evaluating every key frame is costly, so the poses are kept until the time changes or an
    // edit resets m_cachedTime. The list is ordered by start, which makes the numbers below follow
    // the timeline.
    for (const auto& [start, duration] : GetKeyFrames()) m_gizmos.push_back(HeadPoseAt(start));
    if (!empty) m_playHeadGizmo = HeadPoseAt(time);
  }
  int number = 1;
  for (const Pose& pose : m_gizmos)
    m_host->DrawCameraGizmo(pose.position, pose.rotation, glm::ivec3(255, 255, 255), std::to_string(number++));
  if (!m_gizmos.empty()) m_host->DrawPreviewBillboard();
  if (!empty) m_host->DrawCameraGizmo(m_playHeadGizmo.position, m_playHeadGizmo.rotation, glm::ivec3(230, 0, 0), "");
  // Applying only on a changed time lets the user edit the scene while the play head rests;
  // otherwise each frame would overwrite the edit.
  if (time != m_cachedTime && !empty) Apply(time);
  // Set last, because both tests above need the time of the previous draw.
  m_cachedTime = time;
}
