#pragma once
// A classroom machine's teaching files brought up to date: the backend's
// list of published files (each key with its checksum) is compared with
// the local copies, the missing or differing ones are downloaded through
// temporary addresses into the shared "mandatory" folder, and downloaded
// presentations and projects are registered in the libraries.
//
// The host starts a sync and polls its progress from its own thread; the
// run is a task on the task manager and verifies the checksums on a pool of
// its own, so that it also finishes on a task manager with one worker. The
// libraries are reached as jobs on their owner's thread
// (classroomlibraries.h). One run at a time: a start while one is active is
// refused.
//
// Lock order: m_countMutex and m_nameMutex are leaves, never held together
// and never while calling out. The run's verification keeps its lists under
// a lock of its own (the list lock), also a leaf.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "classroomsync/classroomlibraries.h"
#include "misc/vfexport.h"

class Core;
class TaskManager;
namespace WebUtils {
class UrlRequest;
class UrlResponse;
}  // namespace WebUtils
namespace VF {
class FileHandle;
}

using IntPair = std::pair<std::int32_t, std::int32_t>;

class VOXMIRA_API ClassroomFileSync {
 public:
  // What a run works with; Core's are its libraries and the shared pool
  // (for the run and for the library jobs alike).
  struct Links {
    ClassroomLibraries::Links libraries;
    TaskManager* runPool = nullptr;
    // Threads that compare checksums; 0: one fewer than the hardware
    // threads, at least one.
    int verifyThreads = 0;
  };

  // The most restarts of one sync after expired download addresses.
  static constexpr int k_maxRestarts = 3;

  // The libraries and pool are taken from `core` when a sync starts
  // (classroomfilesync_core.cpp).
  explicit ClassroomFileSync(Core* core);
  explicit ClassroomFileSync(const Links& links);
  // Ends a running sync at its next check and waits for it.
  ~ClassroomFileSync();
  ClassroomFileSync(const ClassroomFileSync&) = delete;
  ClassroomFileSync& operator=(const ClassroomFileSync&) = delete;

  Core* GetCore() const { return m_core; }

  // Resets the progress and queues a run; returns at once.
  void SyncEducationFiles();
  // Takes effect at the next check: before each file's verification, after
  // verification and before each download.
  void CancelDownload();
  float GetDownloadPercentage() const;
  std::string GetDownloadName() const;
  IntPair GetDownloadItemizedProgress() const;
  bool IsVerifying() const;
  // True from a start until its run has ended.
  bool IsRunning() const;

 private:
  struct Gate;
  struct Listing;
  enum class Outcome { FINISHED, RESTART, ENDED };

  void Run(const Links& links);
  Outcome RunOnce(const Links& links, ClassroomLibraries& libraries);
  Listing ListFiles();
  // Queues the request and waits for its end, checking every 10 ms; a
  // closing sync cancels it (its end still comes).
  std::shared_ptr<WebUtils::UrlResponse> Exchange(const std::shared_ptr<WebUtils::UrlRequest>& request,
                                                  const VF::FileHandle& body);
  // The presigned addresses for `downloadList`; nothing when the answer is
  // not an array of texts.
  std::vector<std::string> RequestAddresses(const std::string& downloadList, bool& usable);
  // The indices of the listed keys whose local copy is missing or differs.
  std::vector<std::size_t> Verify(const Links& links, ClassroomLibraries& libraries, const Listing& listing,
                                  std::string& downloadList);
  Outcome Download(ClassroomLibraries& libraries, const std::vector<ClassroomFileKey>& files,
                   const std::vector<std::string>& addresses);
  void RegisterProject(ClassroomLibraries& libraries, const std::string& path, const std::string& stem);
  Links CurrentLinks() const;

  void SetName(std::string name);
  void SetProgress(std::int32_t current, std::int32_t total);
  void SetCurrent(std::int32_t current);
  void SetTotal(std::int32_t total);

  Core* m_core = nullptr;
  std::atomic<float> m_downloadPercentage{0.0f};
  std::string m_downloadName;
  IntPair m_itemizedProgress{0, 0};
  std::atomic<bool> m_isVerifying{false};
  std::atomic<bool> m_cancelRequested{false};

  Links m_links;
  // Gives the links when a sync starts, in place of m_links.
  std::function<Links()> m_linksSource;
  mutable std::mutex m_nameMutex;
  mutable std::mutex m_countMutex;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_closing{false};
  // Shared with the queued run, which may start after this object is gone.
  std::shared_ptr<Gate> m_gate;
};
