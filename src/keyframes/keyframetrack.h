#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// A track of key frames as far as the shell asks of it today: the frames
// added to it, each a time in milliseconds and a world matrix, kept in the
// order they came. Adding one is recorded.
#include <vector>

#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"

class KeyFrameTrack {
 public:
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

 private:
  std::vector<KeyFrame> m_frames;
};
