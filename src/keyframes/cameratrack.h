#pragma once
// The key-frame track of camera poses: the intro camera path. It plays by
// turning the camera (or, in the room, the world) to the evaluated pose and
// stores itself under the experiment's "cameraValueTrack" key.
#include <map>
#include <string>
#include <utility>

#include "keyframes/itrack.h"
#include "keyframes/keyframespans.h"
#include "keyframes/keyframetransform.h"

class KeyFrameHost;

class CameraTrack : public ITrack {
 public:
  // The stored value: an int32 count, then per key frame its int32 start,
  // the sixteen floats of its pose and its int32 duration.
  static constexpr const char* k_key = "cameraValueTrack";
  // The older form of the track, never read and dropped on every injection.
  static constexpr const char* k_oldKey = "cameraTrack";
  static constexpr std::size_t k_entryBytes = 4 + 16 * 4 + 4;

  explicit CameraTrack(KeyFrameHost* host);

  void InjectDB(const ProjectIO::DBAccessor& database) override;
  using ITrack::AddKeyFrame;
  void AddKeyFrame(int time, int duration, const glm::mat4& cameraTransform) override;
  bool MoveKeyFrame(int time, int newStart, int newDuration) override;
  void DeleteAllKeyFrames() override;
  void DeleteKeyFrame(int time) override;
  void Draw(int time) override;
  void Apply(int time) override;
  int GetEndTime() const override { return m_keyFrames.EndTime(); }
  std::pair<int, int> GetKeyFrameAt(int time) const override { return m_keyFrames.At(time); }
  std::map<int, int> GetKeyFrames() const override { return m_keyFrames.List(); }

  KeyFrameTransform Evaluate(int time) const;
  bool IsBound() const { return m_bound; }

  // The stored bytes of a map of key frames, and the map of stored bytes;
  // false with the reason when the bytes are not a whole track.
  static std::string Encode(const KeyFrameSpans<KeyFrameTransform>::Map& keyFrames);
  static bool Decode(const std::string& bytes, KeyFrameSpans<KeyFrameTransform>::Map& keyFrames, std::string& problem);

 private:
  std::string FullKey(const char* key) const;
  void Store();

  bool m_bound = false;
  KeyFrameHost* m_host;
  KeyFrameSpans<KeyFrameTransform> m_keyFrames;
  // A pose that cannot be played is reported once per start, not per frame.
  int m_lastRefusedStart = -1;
};
