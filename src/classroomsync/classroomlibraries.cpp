/*
 * Carries library calls from a sync's worker to the thread that owns the libraries. Each public
 * method wraps its call in a job, and OnOwnerThread queues it and waits until it is done or
 * closing is set. As a worker may leave before its job runs, jobs share ownership of their state
 * and hold copies of their arguments.
 */
#include "classroomsync/classroomlibraries.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "datalibraries/presentationlibrary.h"
#include "taskmanager/taskmanager.h"

// Lock order: Shared::mutex is the only lock here and is never held while
// a library is called.
struct ClassroomLibraries::Shared {
  std::mutex mutex;
  Links links;
  // Cleared by the destructor and read by a job just before it would call a library.
  bool alive = true;
};

namespace {

// What one job reports back to the waiting worker.
struct Done {
  // Held by worker and job together, so a job that ends after the worker has left still has
  // something valid to signal.
  std::mutex mutex;
  std::condition_variable signal;
  bool done = false;
};

}  // namespace

ClassroomLibraries::ClassroomLibraries(Links links) : m_shared(std::make_shared<Shared>()) {
  m_shared->links = links;
}

ClassroomLibraries::~ClassroomLibraries() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->alive = false;
}

bool ClassroomLibraries::OnOwnerThread(std::function<void(const Links&)> job, const std::atomic<bool>& closing) {
  Links links;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    links = m_shared->links;
  }
  if (links.owner == nullptr) {
    job(links);
    return true;
  }
  auto done = std::make_shared<Done>();
  std::shared_ptr<Shared> shared = m_shared;
  links.owner->AddMainThreadJob(new std::function<void()>([shared, done, job = std::move(job)] {
    bool alive = false;
    Links current;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      alive = shared->alive;
      current = shared->links;
    }
    // Called without the lock, so a job that has just seen alive as true can outlast the bridge.
    // Jobs must therefore not capture this or references to the caller's data.
    if (alive) job(current);
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->signal.notify_all();
  }));
  std::unique_lock<std::mutex> lock(done->mutex);
  while (!done->done) {
    if (closing.load()) return false;
    // Setting closing signals nobody, so the wait wakes every 10 ms to look at it.
    done->signal.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

std::optional<std::vector<ClassroomLibraries::LocalCopy>> ClassroomLibraries::FindLocalCopies(
    const std::vector<ClassroomFileKey>& keys, const std::atomic<bool>& closing) {
  // Sized in advance, so a key without a local copy keeps its empty LocalCopy. Shared because the
  // job may fill it after this method has returned nothing.
  auto copies = std::make_shared<std::vector<LocalCopy>>(keys.size());
  const bool ran = OnOwnerThread(
      [keys, copies](const Links& links) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          const ClassroomFileKey& key = keys[i];
          LocalCopy& copy = (*copies)[i];
          switch (key.GetKind()) {
            case ClassroomFileKey::PRESENTATION:
              if (links.presentations != nullptr) copy.handle = links.presentations->GetPresentationFileHandle(key.fileName);
              break;
            case ClassroomFileKey::PROJECT_VOLUME:
            case ClassroomFileKey::PROJECT_PART:
              if (links.volumes != nullptr) {
                const std::string path = links.volumes->GetEntry(key.stem).path;
                // The library knows a project by one path; its other files are looked for beside
                // it. An entry "p/scan.x" and a key with extension ".y" give "p/scan.y".
                if (!path.empty()) copy.path = VF::Path(path).replace_extension(key.extension).string();
              }
              break;
            case ClassroomFileKey::OTHER:
              break;
          }
        }
      },
      closing);
  if (!ran) return std::nullopt;
  // Moving out is sound because the job has finished and no longer touches the vector.
  return std::move(*copies);
}

bool ClassroomLibraries::ImportPresentation(const std::string& path, const std::atomic<bool>& closing) {
  return OnOwnerThread(
      [path](const Links& links) {
        if (links.presentations != nullptr) links.presentations->ImportFile(VF::Path(path));
      },
      closing);
}

bool ClassroomLibraries::StoreProject(const VolumeLibrary::LibraryEntry& entry, const std::string& hash,
                                      const std::atomic<bool>& closing) {
  return OnOwnerThread(
      [entry, hash](const Links& links) {
        if (links.volumes != nullptr) links.volumes->PutEntry(entry, hash, true);
      },
      closing);
}

bool ClassroomLibraries::ReloadVolumes(const std::atomic<bool>& closing) {
  return OnOwnerThread(
      [](const Links& links) {
        if (links.volumes != nullptr) links.volumes->ReloadLibrary();
      },
      closing);
}
