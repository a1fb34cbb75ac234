#pragma once
// The user's picture cards: a key-value database "cards" in the user's
// local application data folder holding each card under "<project>::<id>",
// the taking of a card from what the room shows and its saving with the
// picture (in the background), single card files, the card a shared restore
// waits with, and restoring a card's projects into the room. RestoreState
// only decides, tells the session and queues; the projects are opened by a
// job on the frame thread (the shared task manager's main-thread jobs),
// which holds its own copy of the card.
//
// Every query reads the database; nothing is cached. Without a database
// (it could not be opened) stores and deletes report false and queries give
// empty results. The database serialises its own writers, so a save job on
// a worker and the host's queries on their threads need no lock here.
#include <memory>
#include <string>
#include <utility>

#include "cards/cardrecord.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/coretrace.h"
#include "vfframework/vffilesystem/vfpath.h"

class Core;
class CSharpCallback;
class VoxelProject;
namespace leveldb {
class DB;
}

class CardManager {
 public:
  // Stores the card under "<projectName>::<cardId>"; false without a
  // database or when the database refuses the write (logged).
  bool SaveCardToDB(const std::string& projectName, const std::string& cardId, const CardRecord& card);
  // The stored card; a default record without a database, for a missing key,
  // or for a value that does not read as a card (logged with the key).
  CardRecord GetCard(const std::string& projectName, const std::string& cardId);
  // The cards stored under exactly this project name, by card id (the whole
  // text after "<projectName>::", ':' included). A value that does not read
  // is skipped with a warning.
  ProjectCards GetProjectCards(const std::string& projectName);

  // Opens the database; a failure is logged on one line with the database's
  // own reason, and a child window that is not bound to SteamVR also tells
  // the user (a manager without a Core tells nobody).
  explicit CardManager(Core* core);
  CardManager() : CardManager(nullptr) {}
  // Closes the database once no save job holds it any more.
  ~CardManager();
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;
  Core* GetCore() const { return m_core; }

  // True when the key is gone afterwards (also when it never was); false
  // without a database.
  bool DeleteCard(const std::string& projectName, const std::string& cardId);

  // The card's binary record into `path` (as given): written beside it and
  // renamed over it, so a reader never sees half a card. False when the file
  // cannot be written or renamed (logged with the reason).
  static bool SaveCardToFile(const CardRecord& card, const VF::Path& path);
  // The card in the file at `path`; a default record when it cannot be
  // opened. A file that is not a whole card throws the record reader's
  // std::runtime_error.
  static CardRecord GetSupplementalCard(const VF::Path& path);

  // The picture goes to "<project>/<date and time>.png" in the user's
  // pictures folder (the project name made one plain folder name; a name
  // taken before gets "_2", "_3", ...), and the card, with the picture and
  // its eighth-size thumbnail as Base64 PNG, under a new random id in the
  // database; both on a worker. Returns that relative file name at once.
  // The card-saved callback runs on the frame thread once the job is done.
  // `m_imageFilename` is stored as given.
  std::string SaveCard(CardRecord card, Raster image);
  // The camera's form: writes the picture now, under the same name as
  // above, sets
  // `m_imageFilename` to its absolute path when it was written, and stores
  // the card as above in the background. Returns the absolute path; on
  // failure `failure` holds the reason and neither picture nor card is
  // stored.
  std::string SaveCard(CardRecord& card, Raster image, std::string* failure);

  // The host's callbacks (not owned; null clears): a card saved, a restore's
  // project info, and refreshes of the project and presentation trees.
  void SetCardSavedCallback(CSharpCallback* callback) { m_cardSavedCallback = callback; }
  void SetRefreshProjectInfoCallback(CSharpCallback* callback) { m_refreshProjectInfoCallback = callback; }
  void SetRefreshProjectTreeViewCallback(CSharpCallback* callback) { m_refreshProjectTreeViewCallback = callback; }
  void SetRefreshPresentationTreeViewCallback(CSharpCallback* callback) {
    m_refreshPresentationTreeViewCallback = callback;
  }
  void RefreshProjectTreeView();
  void RefreshPresentationTreeView();
  // Kept for the host's bindings; does nothing.
  void CreateTest() {}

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
  // job opens the projects and, for a card with a pose, applies its time
  // point, render settings and placements and turns and moves the viewer
  // onto the card's view (a participant's viewer stays where the session
  // has it). Nothing without a Core.
  void RestoreState(CardRecord card, bool lead = false, bool fromSession = false);
  // Restores the card with `secondName` (empty: none) as its second
  // project: the frame-thread job tells the session both names, opens the
  // card's project as a lead does and the named one beside it, at its
  // default place (the card's second pose and settings are not used). A
  // main project the library lacks leaves the pending shared card as it is.
  void RestoreState(CardRecord card, const std::string& secondName);
  // A text literal would pick the flag form above.
  void RestoreState(CardRecord card, const char* secondName) = delete;
  // How many restores ended without the card's main project shown (no such
  // entry, no menus, a file that does not open); frame thread.
  int GetFailedRestoreCount() const { return m_failedRestores; }

  // A card of the current view: the head's pose in the room, the main
  // project's placement, name, time point and render settings, and the
  // attached project's, titled with the local time. A default record (and a
  // warning) without a project or a Core; nothing is stored.
  CardRecord CreateCard() const;

 private:
  // The frame-thread jobs of the two RestoreState forms.
  void RestoreJob(const CardRecord& card, bool lead, bool fromSession);
  void RestoreNamedJob(const CardRecord& card, const std::string& secondName);
  // The steps both jobs share: the root and the viewer pushed and the main
  // project opened from the library (null, the room left without it, when
  // any of that fails); the card's view applied to the opened project
  // (`name` is the name it shows, `alwaysPlace` the named form's reset
  // rule); and the end of a job that showed its project.
  VoxelProject* OpenMainProject(const CardRecord& card, bool lead, VolumeLibrary::LibraryEntry* entry);
  void ApplyPose(const CardRecord& card, VoxelProject& main, bool lead, bool alwaysPlace, const std::string& name);
  void FinishRestore();
  void ClearSharedCard() { SetIsRestoringSharedCard(false); }
  void RestoreFailed() {
    ClearSharedCard();
    ++m_failedRestores;
  }
  // The worker's half of both SaveCard forms; `writePicture` false when the
  // picture is on disk already.
  void QueueSave(CardRecord card, Raster image, std::string pictureName, bool writePicture);

  Core* m_core;
  // Shared with pending save jobs, which store their cards even when the
  // manager has gone meanwhile; null when the database could not be opened.
  std::shared_ptr<leveldb::DB> m_db;
  bool m_isRestoringSharedCard = false;
  CardRecord m_sharedCard;
  CSharpCallback* m_cardSavedCallback = nullptr;
  CSharpCallback* m_refreshProjectInfoCallback = nullptr;
  CSharpCallback* m_refreshProjectTreeViewCallback = nullptr;
  CSharpCallback* m_refreshPresentationTreeViewCallback = nullptr;
  int m_failedRestores = 0;
  // Queued jobs hold it weakly: a job that runs after the manager is gone
  // does nothing with the manager.
  std::shared_ptr<char> m_alive;
};
