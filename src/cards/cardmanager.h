#pragma once
// Stand-in: the content libraries will replace it.
// The card manager as far as the shell asks of it today: the current card
// with its pending shared restore, and restoring a card's projects into the
// room. RestoreState only decides, tells the session and queues; the
// projects are opened by a job on the frame thread (the shared task
// manager's main-thread jobs), which holds its own copy of the card.
#include <memory>
#include <utility>

#include "cards/cardrecord.h"
#include "misc/coretrace.h"

class Core;

class CardManager {
 public:
  explicit CardManager(Core* core) : m_core(core), m_alive(std::make_shared<char>(0)) {
    ShellTrace::Add("CardManager");
  }
  ~CardManager() {
    ShellTrace::Add("~CardManager");
  }
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;
  Core* GetCore() const { return m_core; }

  // The is-restoring-shared-card flag and a copy of the current card.
  std::pair<bool, CardRecord> GetIsRestoringSharedCard() const { return {m_isRestoringSharedCard, m_sharedCard}; }
  // Sets the flag; the current card becomes an empty one.
  void SetIsRestoringSharedCard(bool restoring) {
    m_isRestoringSharedCard = restoring;
    m_sharedCard = CardRecord();
  }

  // `lead`: this user drives the restore (the project is shared with the
  // session and placed anew). `fromSession`: the session already shows
  // these projects, so it is not told, and the projects take the names the
  // session uses. Unless `fromSession`, a narration plays, or the card's two
  // names are the session's, the card becomes current and the session is
  // told its names; a connected participant that does not lead stops there
  // and restores once the session has switched. Otherwise a frame-thread
  // job opens the projects. Nothing without a Core.
  void RestoreState(CardRecord card, bool lead = false, bool fromSession = false);

 private:
  // The frame-thread job: the card's main project, then its second one.
  void RestoreJob(const CardRecord& card, bool lead, bool fromSession);
  void ClearSharedCard() { SetIsRestoringSharedCard(false); }

  Core* m_core;
  bool m_isRestoringSharedCard = false;
  CardRecord m_sharedCard;
  // Queued jobs hold it weakly: a job that runs after the manager is gone
  // does nothing.
  std::shared_ptr<char> m_alive;
};
