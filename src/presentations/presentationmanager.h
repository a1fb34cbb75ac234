#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The presentation manager as far as the shell and the menus ask of it
// today. What it answers is what a test puts in `answers`; the menus'
// playback calls are recorded in order.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "narration/presentationfile.h"

class Core;

class PresentationManager {
 public:
  explicit PresentationManager(Core* core) : m_core(core) {
    ShellTrace::Add("PresentationManager");
  }
  ~PresentationManager() {
    ShellTrace::Add("~PresentationManager");
  }
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;

  // The loaded presentation's file (its projects by name and hash, its
  // supplementary files), with the title the podium shows; empty when none
  // is loaded.
  struct Presentation : PresentationFile {
    std::string title;
  };
  static constexpr int k_playing = 1;
  static constexpr int k_converting = 2;
  // 1: playing; 2: converting a presentation to the current format.
  int GetState() const { return answers.state; }
  const Presentation& GetCurrentPresentation() const { return answers.presentation; }
  // The file the current presentation was read from; empty when none.
  const VF::Path& GetCurrentPresentationFilePath() const { return answers.filePath; }
  // Counts down the frames of a recording; defined with RecordVideo.
  void Update(float dt);
  Core* GetCore() const { return m_core; }

  // Seconds into the playing presentation, and its length.
  float GetElapsedSeconds() const { return answers.elapsedSeconds; }
  float GetCurrentPlayingPresentationDuration() const { return answers.duration; }
  bool GetIsSeekEnabled() const { return answers.isSeekEnabled; }
  // One length per narration of the current presentation, in order.
  const std::vector<float>& GetCurrentPresentationNarrationDurations() const { return answers.narrationDurations; }

  // Whether it started is `answers.playPresentation`: no presentation file
  // is read yet. A start makes the manager's state playing.
  bool PlayPresentation(const std::string& pathOrName, int flag) {
    m_calls.Add("PlayPresentation(" + pathOrName + "," + std::to_string(flag) + ")");
    if (answers.playPresentation) answers.state = k_playing;
    return answers.playPresentation;
  }
  // Records the whole presentation to a video through the capture manager:
  // a capture sink exists while it runs. No video is written yet: the sink
  // stays for `answers.recordingFrames` frames (none, and the recording
  // never begins), or until its length is cut to 0.
  void RecordVideo(const std::string& name);
  // With none playing nothing changes.
  void StopPlaying(int flag) {
    m_calls.Add("StopPlaying(" + std::to_string(flag) + ")");
    if (answers.state == k_playing) answers.state = 0;
  }
  // Forgets the presentation that plays (recorded); the narration player
  // stops its own narration after it.
  void ClearState() {
    m_calls.Add("ClearState");
    answers.state = 0;
  }
  // Whether moving to the narration that starts now opens other projects
  // than those open: what a test puts in `answers.willChangeProjects`.
  bool WillNarrationChangeProjects() {
    m_calls.Add("WillNarrationChangeProjects");
    return answers.willChangeProjects;
  }
  void PlayNextPresentationItem() { m_calls.Add("PlayNextPresentationItem"); }
  void PlayPreviousPresentationItem() { m_calls.Add("PlayPreviousPresentationItem"); }
  void Seek(double seconds) { m_calls.Add("Seek(" + std::to_string(seconds) + ")"); }
  // The picture a test set, whatever the time.
  Raster GetSeekThumbnail(double /*seconds*/) const { return answers.seekThumbnail; }
  // Tells the presentation overview, when one listens, that the list moved.
  void UpdatePresentationOverview() {
    m_calls.Add("UpdatePresentationOverview");
    if (m_overviewCallback) m_overviewCallback();
  }
  void SetPresentationOverviewCallback(std::function<void()> callback) { m_overviewCallback = std::move(callback); }

  // The menus' calls in order, with their arguments.
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }

  struct Answers {
    int state = 0;
    float elapsedSeconds = 0.0f;
    float duration = 0.0f;
    bool isSeekEnabled = false;
    bool playPresentation = false;
    bool willChangeProjects = false;
    int recordingFrames = 0;
    std::vector<float> narrationDurations;
    Raster seekThumbnail;
    Presentation presentation;
    VF::Path filePath;
  };
  Answers answers;

 private:
  Core* m_core;
  std::function<void()> m_overviewCallback;
  // The sink of the recording that runs, while it runs.
  std::shared_ptr<class PresentationRecordingReceiver> m_recording;
  BoundedRecord<std::string> m_calls;
};
