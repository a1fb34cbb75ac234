#pragma once
// Stand-in: the content libraries will replace it.
// The card manager as far as the shell asks of it today: the current card
// with its pending shared restore, and restoring a card's projects into the
// room. RestoreState only decides, tells the session and queues; the
// projects are opened by a job on the frame thread (the shared task
// manager's main-thread jobs), which holds its own copy of the card.
#include <memory>
#include <string>
#include <utility>

#include "cards/cardrecord.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/coretrace.h"

class Core;
class CSharpCallback;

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
  // Restores the card with `secondName` (empty: none) as its second project,
  // as a user's restore that does not lead.
  void RestoreState(CardRecord card, const std::string& secondName);
  // A text literal would pick the flag form above.
  void RestoreState(CardRecord card, const char* secondName) = delete;
  // How many restores ended without the card's main project shown (no such
  // entry, no menus, a file that does not open); frame thread.
  int GetFailedRestoreCount() const { return m_failedRestores; }

  // A card of the current project as the room shows it now: its name (and
  // the attached project's), where it stands, the time point and the head's
  // place in the room. An empty card without a project or a Core.
  CardRecord CreateCard() const;
  // Writes `image` (a picture as the graphics card reads it back) as the
  // card's PNG "cards/<project>/<date and time>.png" in the user's pictures
  // folder, now, and returns its absolute path (an existing name gets "_2",
  // "_3", ...). On failure the path is returned too and `failure` (when
  // given) holds the reason; nothing is written.
  std::string SaveCard(CardRecord& card, Raster image, std::string* failure = nullptr);

  // The host's refresh of its project and presentation trees, when it has
  // registered one (the host keeps the callback objects).
  void SetRefreshProjectTreeViewCallback(CSharpCallback* callback) { m_refreshProjectTree = callback; }
  void SetRefreshPresentationTreeViewCallback(CSharpCallback* callback) { m_refreshPresentationTree = callback; }
  void RefreshProjectTreeView();
  void RefreshPresentationTreeView();

 private:
  // The frame-thread job: the card's main project, then its second one.
  void RestoreJob(const CardRecord& card, bool lead, bool fromSession);
  void ClearSharedCard() { SetIsRestoringSharedCard(false); }
  void RestoreFailed() {
    ClearSharedCard();
    ++m_failedRestores;
  }

  Core* m_core;
  bool m_isRestoringSharedCard = false;
  CardRecord m_sharedCard;
  int m_failedRestores = 0;
  CSharpCallback* m_refreshProjectTree = nullptr;
  CSharpCallback* m_refreshPresentationTree = nullptr;
  // Queued jobs hold it weakly: a job that runs after the manager is gone
  // does nothing.
  std::shared_ptr<char> m_alive;
};
