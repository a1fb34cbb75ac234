#pragma once
// Stand-in: WorldStateTrack (keyframes/worldstatetrack.h) replaces it once the key-frame manager holds its two tracks.
// The key-frame track of world states (track 1): until snapshots of the
// world state exist, what it was asked to record is kept in order.
#include <utility>
#include <vector>

#include "keyframes/keyframetrack.h"
#include "misc/boundedrecord.h"

class RecordingWorldStateTrack : public KeyFrameTrack {
 public:
  struct Recording {
    std::pair<int, int> time{-1, -1};
    bool replace = false;
  };
  void Record(std::pair<int, int> time, bool replace) override { m_recordings.Add({time, replace}); }
  // The annotation managers' name of the same snapshot: the key frame at
  // `time` takes up the current world state.
  void CaptureKeyFrame(std::pair<int, int> time, bool replace) { Record(time, replace); }
  // The editing tools' name: the key frame spanning [start, start + length)
  // takes up the world state as it is now.
  void RecaptureKeyFrame(int start, int length, bool replace) { Record({start, length}, replace); }
  const std::vector<Recording>& GetRecordings() const { return m_recordings.Entries(); }

 private:
  BoundedRecord<Recording> m_recordings;
};
