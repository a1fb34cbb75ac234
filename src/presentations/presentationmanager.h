#pragma once
// The presentation manager: loads a presentation, plays its narrations and
// learning modules item by item through the narration player and the
// learning-module state, keeps them on one timeline for seeking, and ends
// the presentation with the quiz results and the score prompt. Core owns
// it; everything runs on the frame thread and it takes no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "narration/presentationfile.h"
#include "presentations/presentationsequence.h"
#include "vfframework/vffilesystem/filesystem.h"

class Core;
class CSharpCallback;
class PresentationManagerProbe;

class VOXMIRA_API PresentationManager : private PresentationItemHost {
 public:
  enum State : std::uint32_t { Idle = 0, Playing = 1, Converting = 2 };
  static constexpr int k_playing = Playing;
  static constexpr int k_converting = Converting;

  explicit PresentationManager(Core* core);
  ~PresentationManager() override;
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;

  Core* GetCore() const { return m_core; }

  // Plays the library presentation `name` (no extension) from item `index`;
  // true when it plays afterwards.
  bool PlayPresentation(const std::string& name, int index = 0);
  // A bare text is a library name, as from the host.
  bool PlayPresentation(const char* name, int index = 0) { return PlayPresentation(std::string(name), index); }
  // Plays a presentation file from its first narration, ignoring its play
  // order and learning modules; the narration player's answer.
  bool PlayPresentation(const VF::Path& file);
  // An empty presentation when the file cannot be read; what a file that
  // fails part way holds is returned marked `isPartial`.
  PresentationFile ReadPresentationFile(const VF::Path& file, int location = 0) const;
  void StartCurrentPresentationItem();
  void PlayNextPresentationItem();
  void PlayPreviousPresentationItem();
  void SetNarrationIndex(int narration);
  void SetPresentationIndex(int index);
  void MoveIndexesForward(int index);
  void StopPlaying(bool pendingPlay = false);
  void ClearState();
  void Update(double dt);

  int GetState() const { return static_cast<int>(m_sequence.state); }
  bool GetIsPendingPlay() const { return m_isPendingPlay; }
  const PresentationFile& GetCurrentPresentation() const { return m_sequence.presentation; }
  // Read with an error: what it holds is not the whole file, and it is
  // never written back over it.
  bool GetIsCurrentPresentationPartial() const { return m_sequence.presentation.isPartial; }
  const VF::Path& GetCurrentPresentationFilePath() const { return m_currentPresentationFilePath; }
  int GetCurrentPresentationNumberOfItems() const { return m_sequence.GetNumberOfItems(); }
  int GetPresentationIndex() const { return m_sequence.GetPresentationIndex(); }
  int GetNarrationIndex() const { return m_sequence.at.narration; }
  int GetLearningModuleIndex() const { return m_sequence.at.learningModule; }
  // The entries of the library presentation `fileName` (extension
  // included) whose projects the volume library lacks, in file order.
  std::vector<PresentationFile::NarrationProject> CheckProjects(const std::string& fileName);
  bool WillNarrationChangeProjects();
  // The narration player finished converting the current narration.
  void UpdateCurrentNarration(const PresentationFile::Narration& narration);
  void UpdatePresentationOverview();

  // The timeline of the narrations, end to end.
  float GetCurrentPlayingPresentationDuration() const;
  const std::vector<float>& GetCurrentPresentationNarrationDurations() const { return m_narrationDurations; }
  float GetElapsedSeconds() const;
  float GetPresentationDuration(const std::string& fileName) const;
  bool GetIsSeekEnabled() const;
  Raster GetSeekThumbnail(float time) const;
  bool Seek(double time);

  // Starts an MP4 capture of the presentation that has just been started,
  // named after `name` (the title when empty) in the Videos folder; the
  // presentation's end, or a stop, finishes the file.
  void RecordVideo(const std::string& name);

  // Transcribes the narrators' voices of the library presentation
  // `fileName` (extension included) into its subtitles on a worker; the HUD
  // says when it starts and how it ended.
  void GenerateSubtitles(const std::string& fileName);
  // Starts rewriting the library presentation `fileName` (extension
  // included) in the current format, one narration a time through the
  // narration player while the state is converting; true when it started
  // or nothing needed doing.
  bool ConvertPresentationToNewFormat(const std::string& fileName);
  // Converts every presentation, then every narration of the libraries, on
  // a worker; the getters below follow it from any thread.
  void ConvertAllPresentationsToNewFormat();
  // The item under way finishes; no other starts.
  void CancelConversion();
  float GetConversionPercentage() const;
  std::string GetConversionName() const;
  // The item counted from 1, and the number of items.
  std::pair<std::int32_t, std::int32_t> GetConversionItemizedProgress() const;
  bool GetIsConvertingLibraries() const;

  void SetUpdateHighlightedNarrationCallback(CSharpCallback* callback) { m_updateHighlightedNarration = callback; }
  void SetPlayPresentationCallback(CSharpCallback* callback) { m_playPresentation = callback; }
  void SetStopPresentationCallback(CSharpCallback* callback) { m_stopPresentation = callback; }
  void SetUpdatePresentationOverviewCallback(CSharpCallback* callback) { m_updatePresentationOverview = callback; }
  // Test-only record that landed tests read: the callers' plays, stops and
  // recordings in order with their arguments ("PlayPresentation(name,0)",
  // "StopPlaying(0)", "RecordVideo(name)").
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }

  // The in-process menus' listener of the overview, beside the host's.
  void SetPresentationOverviewCallback(std::function<void()> callback) { m_overviewListener = std::move(callback); }

 private:
  friend class PresentationManagerProbe;

  // PresentationItemHost, over the engine.
  bool PlayNarration(std::size_t narration) override;
  void StopNarration() override;
  bool IsNarrationIdle() const override;
  void RunLearningModule(std::size_t module) override;
  void StopLearningModule() override;
  bool IsLearningModuleRunning() const override;
  void GoToNextExercise() override;
  void GoToPreviousExercise(bool wrap) override;
  bool IsCapturingVideo() const override;
  void ClearPresentation() override { ClearState(); }
  void CurrentItemChanged() override;

  // StopPlaying without the record of a caller's call.
  void StopPresentation(bool pendingPlay);
  bool BuildTooOld() const;
  // Reads the library's presentation at `path` as the current one; false
  // (with the HUD's message) for one with nothing to play or too new for
  // this build.
  bool LoadLibraryPresentation(const VF::Path& path);
  void UpdateNarrationDurations();
  void EndPresentation();
  // Tells the running capture to finish its file and clears the slide
  // display.
  void EndVideo();
  bool IsVideoStarting() const;
  bool ReportsToDashboard() const;
  void UpdateDashboardStatus();
  // One frame of a presentation's conversion: the next narration once the
  // player is done with the last, the save after the last.
  void UpdatePresentationConversion();
  void SaveConvertedPresentation();
  std::unique_ptr<class LibraryConversion> MakeLibraryConversion();
  static void Perform(CSharpCallback* callback);

  Core* m_core;
  PresentationSequence m_sequence;
  VF::Path m_currentPresentationFilePath;
  std::vector<float> m_narrationDurations;
  bool m_isPendingPlay = false;
  // The libraries' conversion.
  std::unique_ptr<class LibraryConversion> m_libraryConversion;
  CSharpCallback* m_updateHighlightedNarration = nullptr;
  CSharpCallback* m_playPresentation = nullptr;
  CSharpCallback* m_stopPresentation = nullptr;
  CSharpCallback* m_updatePresentationOverview = nullptr;
  std::function<void()> m_overviewListener;
  BoundedRecord<std::string> m_calls;
};
