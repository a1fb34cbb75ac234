#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The key-frame manager as far as the shell asks of it today.
// What it answers is what a test puts in `answers`.
#include <array>
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"
#include "keyframes/keyframetrack.h"
#include "keyframes/recordingworldstatetrack.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class KeyFrameManager {
 public:
  explicit KeyFrameManager(Core* core) : m_core(core) {
    ShellTrace::Add("KeyFrameManager");
  }
  ~KeyFrameManager() {
    ShellTrace::Add("~KeyFrameManager");
  }
  KeyFrameManager(const KeyFrameManager&) = delete;
  KeyFrameManager& operator=(const KeyFrameManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("KeyFrameManager::InjectDB"); }
  // Keeps the octree stride and foveation settings of `project` while a
  // capture runs (recorded).
  void SaveStrideAndFoveation(const void* /*project*/) { ShellTrace::Add("KeyFrameManager::SaveStrideAndFoveation"); }
  // Key frames are being edited.
  void SetAreKeyFramesActive(bool active) {
    ShellTrace::AddFormat("KeyFrameManager::SetAreKeyFramesActive(%d)", active ? 1 : 0);
    m_areKeyFramesActive = active;
  }
  bool GetAreKeyFramesActive() const { return m_areKeyFramesActive; }

  void SetPlayKeyFrameSequence(bool play) {
    ShellTrace::AddFormat("KeyFrameManager::SetPlayKeyFrameSequence(%d)", play ? 1 : 0);
  }
  void SetPlayIntroSequence(bool play) {
    ShellTrace::AddFormat("KeyFrameManager::SetPlayIntroSequence(%d)", play ? 1 : 0);
  }
  void SetShouldStartCapture(bool start) {
    ShellTrace::AddFormat("KeyFrameManager::SetShouldStartCapture(%d)", start ? 1 : 0);
  }

  bool GetIsCapturing() const { return answers.isCapturing; }
  bool GetIsCapturingPreview() const { return answers.isCapturingPreview; }
  // The camera of the newest key frame: the eye in the translation, the up
  // vector in the second column and the backward one in the third.
  glm::mat4 GetLastAddedCameraTransform() const { return answers.lastAddedCameraTransform; }
  bool GetShouldStartCapture() const { return answers.shouldStartCapture; }
  void ResetUserKeyFrames() { ShellTrace::Add("KeyFrameManager::ResetUserKeyFrames"); }
  void ResetCameraTransformation() { ShellTrace::Add("KeyFrameManager::ResetCameraTransformation"); }
  void Update(float /*dt*/) { ShellTrace::Add("KeyFrameManager::Update"); }
  // Moves the play head (milliseconds); a negative time is ignored.
  void SetTime(int time, bool flag) {
    ShellTrace::AddFormat("KeyFrameManager::SetTime(%d,%d)", time, flag ? 1 : 0);
    if (time >= 0) m_time = time;
  }
  int GetTime() const { return m_time; }
  // The end of the tracks, in milliseconds.
  int GetEndTime() const { return answers.endTime; }
  bool GetPlayIntroSequence() const { return answers.playIntroSequence; }
  bool GetPlayKeyFrameSequence() const { return answers.playKeyFrameSequence; }
  void SetAreMenusDirty(bool dirty) { ShellTrace::AddFormat("KeyFrameManager::SetAreMenusDirty(%d)", dirty ? 1 : 0); }
  Core* GetCore() const { return m_core; }
  // Where track `track` has a key frame at the current time; (-1, -1) for
  // none and for a track that does not exist.
  std::pair<int, int> GetKeyFrameTime(int track) const {
    if (track < 0 || track >= static_cast<int>(answers.keyFrameTimes.size())) return {-1, -1};
    return answers.keyFrameTimes[static_cast<std::size_t>(track)];
  }
  // Tracks 0 to 3 (0 holds the intro sequence, 1 is the world-state track);
  // null for another index.
  std::shared_ptr<KeyFrameTrack> GetKeyFrameTrack(int index) const {
    if (index < 0 || index >= static_cast<int>(m_tracks.size())) return nullptr;
    return m_tracks[static_cast<std::size_t>(index)];
  }

  struct Answers {
    bool isCapturing = false;
    bool isCapturingPreview = false;
    bool shouldStartCapture = false;
    bool playIntroSequence = false;
    bool playKeyFrameSequence = false;
    int endTime = 0;
    glm::mat4 lastAddedCameraTransform{1.0f};
    std::array<std::pair<int, int>, 4> keyFrameTimes{{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
  };
  Answers answers;

 private:
  Core* m_core;
  int m_time = 0;
  bool m_areKeyFramesActive = false;
  std::array<std::shared_ptr<KeyFrameTrack>, 4> m_tracks{std::make_shared<KeyFrameTrack>(), std::make_shared<RecordingWorldStateTrack>(),
                                                          std::make_shared<KeyFrameTrack>(), std::make_shared<KeyFrameTrack>()};
};
