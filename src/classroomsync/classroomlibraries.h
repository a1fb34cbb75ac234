#pragma once
// The libraries a classroom sync compares against and fills. The sync runs
// on worker threads, while the menus use the same libraries on the frame
// thread and the presentation library has no lock at all: every call here
// therefore runs as a job on the thread that owns the libraries (the one
// that processes the owner pool's callbacks) and the worker waits for it.
// Without an owner pool the calls run on the caller's thread.
//
// A wait ends early when `closing` is set (the owner thread may be about to
// stop processing jobs); a job that runs after the bridge is gone does
// nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classroomsync/classroomfilekey.h"
#include "datalibraries/volumelibrary.h"
#include "vfframework/vffilesystem/filehandle.h"

class PresentationLibrary;
class TaskManager;

class ClassroomLibraries {
 public:
  struct Links {
    VolumeLibrary* volumes = nullptr;
    PresentationLibrary* presentations = nullptr;
    TaskManager* owner = nullptr;
  };
  // The local copy of one listed file: an open handle (a presentation of
  // the library), a path (a project's file), or neither.
  struct LocalCopy {
    VF::FileHandle handle;
    std::string path;
  };

  explicit ClassroomLibraries(Links links);
  ~ClassroomLibraries();
  ClassroomLibraries(const ClassroomLibraries&) = delete;
  ClassroomLibraries& operator=(const ClassroomLibraries&) = delete;

  // One copy per key, in the keys' order; nothing when the wait ended early.
  std::optional<std::vector<LocalCopy>> FindLocalCopies(const std::vector<ClassroomFileKey>& keys,
                                                        const std::atomic<bool>& closing);
  // False when the wait ended early (the call may still run later or not).
  bool ImportPresentation(const std::string& path, const std::atomic<bool>& closing);
  bool StoreProject(const VolumeLibrary::LibraryEntry& entry, const std::string& hash,
                    const std::atomic<bool>& closing);
  bool ReloadVolumes(const std::atomic<bool>& closing);

 private:
  struct Shared;
  bool OnOwnerThread(std::function<void(const Links&)> job, const std::atomic<bool>& closing);

  std::shared_ptr<Shared> m_shared;
};
