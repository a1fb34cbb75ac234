#pragma once
// The presentation manager's item machine: which item plays, starting it,
// stepping forward and back, jumping, and noticing that the current item has
// finished. What it starts and stops it asks of a PresentationItemHost (the
// narration player and the learning-module state over the engine, or a
// script in a test); the manager adds the files, messages and callbacks.
#include <cstdint>

#include "misc/vfexport.h"
#include "narration/presentationfile.h"
#include "presentations/presentationorder.h"

class PresentationItemHost {
 public:
  virtual ~PresentationItemHost() = default;
  // Starts narration `narration` of the presentation; false when refused.
  virtual bool PlayNarration(std::size_t narration) = 0;
  virtual void StopNarration() = 0;
  // The narration player is idle (not playing, paused or recording).
  virtual bool IsNarrationIdle() const = 0;
  virtual void RunLearningModule(std::size_t module) = 0;
  virtual void StopLearningModule() = 0;
  virtual bool IsLearningModuleRunning() const = 0;
  virtual void GoToNextExercise() = 0;
  virtual void GoToPreviousExercise(bool wrap) = 0;
  // A video of the presentation is being captured: modules are skipped.
  virtual bool IsCapturingVideo() const = 0;
  // The whole presentation stops (the manager's ClearState).
  virtual void ClearPresentation() = 0;
  // The current item changed.
  virtual void CurrentItemChanged() = 0;
};

class VOXMIRA_API PresentationSequence {
 public:
  enum class State : std::uint32_t { Idle = 0, Playing = 1, Converting = 2 };
  enum class Step { Idle, Busy, Started, Ended };

  explicit PresentationSequence(PresentationItemHost& host) : m_host(&host) {}
  // What starts and stops the items from now on.
  void SetHost(PresentationItemHost& host) { m_host = &host; }

  PresentationFile presentation;
  PresentationOrder::Indexes at;
  State state = State::Idle;

  std::int32_t GetNumberOfItems() const { return PresentationOrder::NumberOfItems(presentation); }
  std::int32_t GetPresentationIndex() const { return PresentationOrder::Position(presentation, at); }

  // Sets the indexes to item `index` (out of range, negative included: the
  // first) and starts it.
  void StartFrom(std::int32_t index);
  // Starts the item at the current indexes; an item its list lacks starts
  // nothing and leaves the state idle.
  void StartCurrentPresentationItem();
  // Hands the first narration to the player whatever the play order says
  // (a presentation played from a file); true when it started.
  bool StartFirstNarration();
  void PlayNextPresentationItem();
  void PlayPreviousPresentationItem();
  // False, with nothing changed, for a negative index (the caller warns).
  bool SetNarrationIndex(std::int32_t narration);
  bool SetPresentationIndex(std::int32_t index);
  void MoveIndexesForward(std::int32_t index) {
    at = PresentationOrder::MoveIndexesForward(presentation.presentationOrder, index);
  }
  // One frame while playing: `Busy` while the item runs, `Started` when
  // the next one began, `Ended` when the last one has finished (the state
  // is still playing: the manager ends the presentation).
  Step Update();

 private:
  PresentationItemHost* m_host;
};
