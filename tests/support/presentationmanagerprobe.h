#pragma once
// Test access to the presentation manager's loaded presentation, state,
// indexes and timeline: tests of the menus, the podium and the shell put
// the manager where a played presentation would have left it, to see how
// the rest of the engine answers it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "support/narrationplayerprobe.h"

class PresentationManagerProbe {
 public:
  // Nothing loaded, idle, the indexes at 0.
  static void Clear(PresentationManager* manager) {
    manager->m_sequence.presentation = PresentationFile();
    manager->m_sequence.state = PresentationSequence::State::Idle;
    manager->m_sequence.at = {};
    manager->m_narrationDurations.clear();
    manager->m_currentPresentationFilePath.clear();
  }
  static void SetState(PresentationManager* manager, int state) {
    manager->m_sequence.state = static_cast<PresentationSequence::State>(state);
  }
  static PresentationFile& Presentation(PresentationManager* manager) { return manager->m_sequence.presentation; }
  static void SetTitle(PresentationManager* manager, const std::string& title) {
    manager->m_sequence.presentation.header.title = title;
  }
  static void SetFilePath(PresentationManager* manager, const VF::Path& path) {
    manager->m_currentPresentationFilePath = path;
  }
  // The narrations' lengths on the timeline. Seeking needs narrations: a
  // seekable timeline has one (empty) narration per length, another none.
  static void SetTimeline(PresentationManager* manager, std::vector<float> durations, bool seekable = true) {
    manager->m_narrationDurations = std::move(durations);
    SetSeekable(manager, seekable);
  }
  static void SetSeekable(PresentationManager* manager, bool seekable) {
    std::vector<PresentationFile::Narration>& narrations = manager->m_sequence.presentation.narrations;
    if (!seekable)
      narrations.clear();
    else if (narrations.size() < std::max<std::size_t>(1, manager->m_narrationDurations.size()))
      narrations.resize(std::max<std::size_t>(1, manager->m_narrationDurations.size()));
  }
  // A playing presentation of format `version` whose narrations ("Scene 0",
  // "Scene 1", ...) last `durations`, in that order, at item `item`.
  static void LoadNarrations(PresentationManager* manager, const std::vector<float>& durations, int item = 0,
                             std::uint16_t version = 5) {
    Clear(manager);
    PresentationFile& presentation = manager->m_sequence.presentation;
    presentation.header.formatVersion = version;
    presentation.header.title = "Tour";
    for (std::size_t k = 0; k < durations.size(); ++k) {
      presentation.narrations.emplace_back();
      presentation.narrations.back().narrationName = "Scene " + std::to_string(k);
      presentation.presentationOrder.push_back(PresentationFile::PresentationItemType::NarrationItem);
    }
    manager->m_narrationDurations = durations;
    manager->MoveIndexesForward(item);
    if (version < 3) manager->m_sequence.at.narration = item;
    SetState(manager, PresentationManager::k_playing);
  }
  // A playing presentation `seconds` into its timeline: its second narration
  // starts there (the narration player's own time, when it plays, adds).
  static void SetElapsedSeconds(PresentationManager* manager, float seconds) {
    manager->m_narrationDurations = {seconds, 1.0e6f};
    if (manager->m_sequence.presentation.narrations.size() < 2) manager->m_sequence.presentation.narrations.resize(2);
    manager->m_sequence.at = {1, 1, 0};
    SetState(manager, PresentationManager::k_playing);
  }
  static void SetNarrationIndex(PresentationManager* manager, int narration) {
    manager->m_sequence.at.narration = narration;
  }
  // The one seek thumbnail of every narration, found whatever the time.
  static void SetSeekThumbnail(PresentationManager* manager, const Raster& picture) {
    for (PresentationFile::Narration& narration : manager->m_sequence.presentation.narrations) {
      narration.seekThumbnails.clear();
      narration.seekThumbnails[std::numeric_limits<double>::infinity()] = picture;
    }
  }

  // The manager as the host of its own items, and who starts them.
  static PresentationItemHost& EngineItems(PresentationManager* manager) {
    return static_cast<PresentationItemHost&>(*manager);
  }
  static void SetItemHost(PresentationManager* manager, PresentationItemHost& host) {
    manager->m_sequence.SetHost(host);
  }
};

// The manager's item host with the narration player's answer to a start
// set by the test: the narrations of a presentation "start" (or are
// refused) without a recording to play, everything else as the engine does.
class ScriptedNarrationStarts final : public PresentationItemHost {
 public:
  explicit ScriptedNarrationStarts(PresentationManager* manager)
      : m_manager(manager), m_engine(PresentationManagerProbe::EngineItems(manager)) {
    PresentationManagerProbe::SetItemHost(manager, *this);
  }
  ~ScriptedNarrationStarts() override { PresentationManagerProbe::SetItemHost(m_manager, m_engine); }
  ScriptedNarrationStarts(const ScriptedNarrationStarts&) = delete;
  ScriptedNarrationStarts& operator=(const ScriptedNarrationStarts&) = delete;

  // What a start answers; the starts asked for, in order.
  bool answer = true;
  std::vector<std::size_t> started;
  // A player a narration that starts then plays in (its state only), until
  // something stops it; none: the player is left as it was.
  NarrationPlayer* busyPlayer = nullptr;

  bool PlayNarration(std::size_t narration) override {
    started.push_back(narration);
    if (answer && busyPlayer != nullptr) NarrationPlayerProbe::SetState(busyPlayer, NarrationPlayer::k_playing);
    return answer;
  }
  void StopNarration() override { m_engine.StopNarration(); }
  bool IsNarrationIdle() const override { return m_engine.IsNarrationIdle(); }
  void RunLearningModule(std::size_t module) override { m_engine.RunLearningModule(module); }
  void StopLearningModule() override { m_engine.StopLearningModule(); }
  bool IsLearningModuleRunning() const override { return m_engine.IsLearningModuleRunning(); }
  void GoToNextExercise() override { m_engine.GoToNextExercise(); }
  void GoToPreviousExercise(bool wrap) override { m_engine.GoToPreviousExercise(wrap); }
  bool IsCapturingVideo() const override { return m_engine.IsCapturingVideo(); }
  void ClearPresentation() override { m_engine.ClearPresentation(); }
  void CurrentItemChanged() override { m_engine.CurrentItemChanged(); }

 private:
  PresentationManager* m_manager;
  PresentationItemHost& m_engine;
};
