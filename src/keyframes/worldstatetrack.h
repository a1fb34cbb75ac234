#pragma once
// The key-frame track of whole world-state snapshots: the user's key
// frames. Playing it puts the snapshot of the play-head time (blended
// between key frames) into the room's world state, so that every state
// processor brings the scene there; while a video is captured it also
// drives the capture camera. Stored under the experiment's
// "worldStateTrack" key.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "keyframes/itrack.h"
#include "keyframes/keyframespans.h"

class KeyFrameHost;
namespace StateSync {
class WorldState;
}

class WorldStateTrack : public ITrack {
 public:
  static constexpr const char* k_key = "worldStateTrack";
  // Snapshots are immutable once taken: a change replaces the whole
  // snapshot, so key frames can share them.
  using Snapshot = std::shared_ptr<const StateSync::WorldState>;

  explicit WorldStateTrack(KeyFrameHost* host);
  ~WorldStateTrack() override;

  void InjectDB(const ProjectIO::DBAccessor& database) override;
  using ITrack::AddKeyFrame;
  // Takes the room's world state as it is now. Without keepCurrentCamera
  // the new key frame keeps the camera of the key frame it follows.
  void AddKeyFrame(int time, int duration, bool keepCurrentCamera) override;
  bool MoveKeyFrame(int time, int newStart, int newDuration) override;
  void DeleteAllKeyFrames() override;
  void DeleteKeyFrame(int time) override;
  void Draw(int time) override;
  void Apply(int time) override;
  int GetEndTime() const override { return m_keyFrames.EndTime(); }
  std::pair<int, int> GetKeyFrameAt(int time) const override { return m_keyFrames.At(time); }
  std::map<int, int> GetKeyFrames() const override { return m_keyFrames.List(); }
  bool HasRotation(int time) const override;

  // A snapshot of its own; a reset world state for an empty track.
  std::unique_ptr<StateSync::WorldState> Evaluate(int time) const;
  // A turntable turn is under way at `time`.
  bool HasRotationAt(int time) const;

  // The stored value: an int32 count, then per key frame its int32 start,
  // the snapshot's stored form and its int32 duration. Decoding throws
  // std::runtime_error with the reason.
  static std::string Encode(const KeyFrameSpans<Snapshot>::Map& keyFrames);
  static KeyFrameSpans<Snapshot>::Map Decode(const std::string& bytes);

 private:
  std::string FullKey() const;
  void Store();
  struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  Pose HeadPoseAt(int time);
  // Evaluate for playing and drawing: a snapshot whose sections do not
  // decode is reported once and gives null, so nothing throws into the
  // frame.
  std::unique_ptr<StateSync::WorldState> EvaluateForScene(int time);

  KeyFrameHost* m_host;
  KeyFrameSpans<Snapshot> m_keyFrames;
  std::vector<Pose> m_gizmos;
  Pose m_playHeadGizmo;
  int m_cachedTime = 0;
  int m_lastRefusedStart = -1;
  int m_lastUnreadableStart = -1;
};
