/*
 * Keeps the current indexes and the playing state in step while asking the host to start and stop
 * items. With a play order, the indexes are rebuilt from a position in that order; without one,
 * `at.narration` alone is moved. Nearly every move ends in StartCurrentPresentationItem, which
 * sets the state from the item's kind. Update is then polled, and it acts while the state is
 * Playing and neither the narration player nor a learning module is busy.
 */
#include "presentations/presentationsequence.h"

using PresentationOrder::Kind;

void PresentationSequence::StartFrom(std::int32_t index) {
  if (PresentationOrder::HasPlayOrder(presentation)) {
    MoveIndexesForward(index);
  } else {
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < presentation.narrations.size();
    at.narration = inside ? index : 0;
  }
  StartCurrentPresentationItem();
}

void PresentationSequence::StartCurrentPresentationItem() {
  switch (PresentationOrder::CurrentKind(presentation, at)) {
    case Kind::Narration:
      // A refused narration leaves the state Idle, so Update won't step past it to the next item.
      state = m_host->PlayNarration(static_cast<std::size_t>(at.narration)) ? State::Playing : State::Idle;
      break;
    case Kind::LearningModule:
      // Set before the call, so a host that looks at the state or changes it while the module
      // starts isn't overwritten afterwards.
      state = State::Playing;
      m_host->RunLearningModule(static_cast<std::size_t>(at.learningModule));
      break;
    case Kind::None:
      state = State::Idle;
      break;
  }
  // Sent for Kind::None as well, so the host also hears when there is nothing to play.
  m_host->CurrentItemChanged();
}

// Resets all indexes and goes straight to the player, so the host gets no CurrentItemChanged from
// here.
bool PresentationSequence::StartFirstNarration() {
  at = {};
  const bool started = !presentation.narrations.empty() && m_host->PlayNarration(0);
  state = started ? State::Playing : State::Idle;
  return started;
}

void PresentationSequence::PlayNextPresentationItem() {
  m_host->StopNarration();
  if (!PresentationOrder::HasPlayOrder(presentation)) {
    // On the last narration nothing new starts and the state is left as it was.
    if (at.narration + 1 < static_cast<std::int32_t>(presentation.narrations.size())) {
      ++at.narration;
      StartCurrentPresentationItem();
    }
    return;
  }
  // A module is stepped exercise by exercise. The sequence leaves it for the next item once the
  // host reports that it no longer runs.
  if (PresentationOrder::OrderedKind(presentation, at) == Kind::LearningModule) {
    m_host->GoToNextExercise();
    if (m_host->IsLearningModuleRunning()) return;
  }
  if (at.presentation + 1 < static_cast<std::int32_t>(presentation.presentationOrder.size())) {
    MoveIndexesForward(at.presentation + 1);
    StartCurrentPresentationItem();
  }
}

void PresentationSequence::PlayPreviousPresentationItem() {
  m_host->StopNarration();
  if (PresentationOrder::HasPlayOrder(presentation)) {
    if (PresentationOrder::OrderedKind(presentation, at) == Kind::LearningModule) {
      m_host->GoToPreviousExercise(true);
      if (m_host->IsLearningModuleRunning()) return;
    }
    // On the first item the index stays where it is, so going back restarts that item.
    MoveIndexesForward(at.presentation > 0 ? at.presentation - 1 : at.presentation);
  } else if (at.narration > 0) {
    --at.narration;
  }
  StartCurrentPresentationItem();
}

bool PresentationSequence::SetNarrationIndex(std::int32_t narration) {
  if (narration < 0) return false;
  if (static_cast<std::size_t>(narration) >= presentation.narrations.size()) {
    m_host->ClearPresentation();
    return true;
  }
  const bool ordered = PresentationOrder::HasPlayOrder(presentation);
  // Before the play order the n-th narration is item n.
  const std::optional<std::int32_t> j =
      ordered ? PresentationOrder::PositionOfNarration(presentation.presentationOrder, narration)
              : std::optional<std::int32_t>(narration);
  // The item already current isn't restarted, and a narration that the play order lacks changes
  // nothing. Both count as success.
  if (!j || *j == GetPresentationIndex()) return true;
  m_host->StopNarration();
  m_host->StopLearningModule();
  if (ordered)
    MoveIndexesForward(*j);
  else
    at.narration = *j;
  StartCurrentPresentationItem();
  return true;
}

bool PresentationSequence::SetPresentationIndex(std::int32_t index) {
  if (index < 0) return false;
  m_host->StopNarration();
  m_host->StopLearningModule();
  // Without a play order, an index past the end keeps the current narration. It has just been
  // stopped, so the start below plays it from the beginning.
  if (PresentationOrder::HasPlayOrder(presentation))
    MoveIndexesForward(index);
  else if (static_cast<std::size_t>(index) < presentation.narrations.size())
    at.narration = index;
  StartCurrentPresentationItem();
  return true;
}

PresentationSequence::Step PresentationSequence::Update() {
  if (state != State::Playing) return Step::Idle;
  if (!m_host->IsNarrationIdle() || m_host->IsLearningModuleRunning()) return Step::Busy;
  const bool capturing = m_host->IsCapturingVideo();
  // Ended leaves `state` at Playing, so the caller has to change it or later calls can come
  // through here again.
  if (PresentationOrder::StepPastFinishedItem(presentation, at, capturing)) return Step::Ended;
  StartCurrentPresentationItem();
  return Step::Started;
}
