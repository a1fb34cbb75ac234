#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// A track of key frames as far as the shell asks of it today: the frames
// added to it, each a time in milliseconds and a world matrix, kept in the
// order they came. Adding one is recorded.
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"

class KeyFrameTrack {
 public:
  virtual ~KeyFrameTrack() = default;
  struct KeyFrame {
    int timeMs = 0;
    int kind = 0;
    glm::mat4 matrix{1.0f};
  };

  void AddKeyFrame(int timeMs, int kind, const glm::mat4& matrix) {
    ShellTrace::AddFormat("KeyFrameTrack::AddKeyFrame(%d)", timeMs);
    m_frames.push_back({timeMs, kind, matrix});
  }
  const std::vector<KeyFrame>& GetKeyFrames() const { return m_frames; }
  // Snapshots what the track follows into its key frame at `time` (a key
  // frame time pair); with `replace` an earlier snapshot there gives way.
  // Only the world-state track (track 1) takes snapshots yet.
  virtual void Record(std::pair<int, int> /*time*/, bool /*replace*/) {}

 private:
  std::vector<KeyFrame> m_frames;
};
