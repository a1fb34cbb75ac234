// A library project packed into one archive and an archive unpacked again.
// Both run as tasks of the shared pool; the tasks hold only their own
// copies (entry, paths, streams) and the library's shared cancel flag, so
// a short-lived library instance may go while they run.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "roommanager/roommanager.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipformat.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

namespace fs = std::filesystem;

const char* const k_sourceName = "datalibraries\\volumelibrary_export";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// Each stage of an export shows a third of the bar.
constexpr float k_stageShare = 0.33333334f;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The room's bar on the frame thread, in the order posted; nothing without
// a room.
void PostProgress(RoomManager* room, float value) {
  if (room == nullptr) return;
  TaskManager::GetInstance()->AddMainThreadJob(
      new std::function<void()>([room, value] { room->UpdateProgressBar(value); }));
}

void PostClose(RoomManager* room) {
  if (room == nullptr) return;
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([room] { room->CloseProgressBar(); }));
}

VF::FileHandle OpenForReading(const VF::Path& path) {
  return VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
}

VF::Path WithExtension(VF::Path path, const char* extension) {
  path.replace_extension(extension);
  return path;
}

// The destination may not be one of the files the export reads: opening it
// for writing would empty that file before it is read.
bool IsAnInput(const VF::Path& destination, const VF::Path& project) {
  std::error_code error;
  for (const char* extension : {"", ".vxm", ".vxk", ".meshz"}) {
    const VF::Path input = *extension == '\0' ? project : WithExtension(project, extension);
    if (fs::exists(input, error) && fs::equivalent(destination, input, error)) return true;
  }
  return false;
}

struct ExportJob {
  std::shared_ptr<VF::ZipWriter> writer;
  VF::FileHandle projectFile;
  VF::Path projectPath;
  VF::Path destination;
  VolumeLibrary::LibraryEntry entry;
  RoomManager* room = nullptr;
  CancelFlag cancel;
  float base = 0.0f;

  std::function<void(float)> Progress() {
    return [this](float fraction) { PostProgress(room, fraction * k_stageShare + base); };
  }
  bool Cancelled() const { return cancel->load(); }

  void AddInParts(const VF::Path& path, int method, const char* message) {
    const VF::FileHandle file = OpenForReading(path);
    if (!file.Valid()) return;
    Print(0, "%s", message);
    writer->AddFileInParts(path.filename().string().c_str(), file, method, false, Progress(), cancel.get());
  }

  void Run() {
    Print(0, "Zipping Project File");
    writer->AddFileInParts(projectPath.filename().string().c_str(), projectFile, VF::Zip::k_methodStored, false,
                           Progress(), cancel.get());
    projectFile.Close();
    if (!Cancelled()) {
      const VF::Path metadata = WithExtension(projectPath, ".vxm");
      const VF::FileHandle file = OpenForReading(metadata);
      if (file.Valid()) {
        Print(0, "Zipping VXM File");
        writer->AddFile(metadata.filename().string(), file, VF::Zip::k_methodStored);
      }
    }
    if (!Cancelled()) {
      base = 0.33f;
      AddInParts(WithExtension(projectPath, ".vxk"), VF::Zip::k_methodDeflate, "Zipping VXK File");
    }
    if (!Cancelled()) {
      base = 0.66f;
      if (entry.isSigned != VolumeLibrary::LibraryEntry::NOT_SIGNED) {
        AddInParts(WithExtension(projectPath, ".meshz"), VF::Zip::k_methodStored, "Zipping MESHZ File");
      } else {
        VolumeLibrary::AddMeshesToZipFile(*writer, projectPath, true, Progress(), cancel.get());
      }
    }
    Complete();
    PostClose(room);
  }

  // Writes the directory of the finished entries; an archive that could
  // not be written whole is of no use to anyone and goes.
  void Complete() {
    const bool good = writer->IsGood() && writer->Finish();
    const int error = writer->GetWriteError();
    writer.reset();
    if (good) return;
    std::error_code ignored;
    const bool removed = fs::is_regular_file(fs::symlink_status(destination, ignored)) &&
                         fs::remove(destination, ignored);
    Print(2, "The project %s could not be exported to %s (%s); %s.", entry.name.c_str(), destination.c_str(),
          error != 0 ? std::strerror(error) : "the archive could not be written",
          removed ? "the incomplete archive was removed" : "nothing was left there");
    Trailer(__LINE__);
  }
};

// Waits for a task that may also be dropped unrun (a stopping pool
// destroys its pending tasks).
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool ran = false;
  bool gone = false;

  void Mark(bool* flag) {
    std::lock_guard<std::mutex> lock(mutex);
    *flag = true;
    changed.notify_all();
  }
};

// Destroyed with the task, run or not.
struct CompletionGuard {
  std::shared_ptr<Completion> completion;
  ~CompletionGuard() {
    if (completion) completion->Mark(&completion->gone);
  }
};

bool OnPoolWorker(TaskManager& pool) {
  const std::vector<std::uint32_t> ids = pool.GetThreadIds();
  const auto self = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  return std::find(ids.begin(), ids.end(), self) != ids.end();
}

// The one regular file at the folder's top level with exactly this
// extension; empty when there are none or several.
VF::Path OnlyFileWithExtension(const VF::Path& folder, const std::string& extension) {
  VF::Path found;
  int count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (it->path().extension() == extension && it->is_regular_file(kindError)) {
      found = it->path();
      ++count;
    }
  }
  return count == 1 ? found : VF::Path();
}

}  // namespace

bool VolumeLibrary::ExportProject(const std::string& name, const VF::Path& destination, RoomManager* roomManager) {
  m_cancelRequested->store(false);
  if (!HasEntry(name)) {
    NotificationMessage("Cannot export because file entry does not exist");
    return false;
  }
  const LibraryEntry entry = GetEntry(name);
  const VF::Path projectPath(entry.path);
  if (!ProjectIO::IsAProjectFile(projectPath)) {
    NotificationMessage("Cannot export because entry does not contain a project file");
    return false;
  }
  // The project file is opened first, so that a refused export leaves
  // nothing at the destination.
  std::error_code error;
  VF::FileHandle projectFile = fs::is_regular_file(projectPath, error) ? OpenForReading(projectPath) : VF::FileHandle();
  if (!projectFile.Valid()) {
    NotificationMessage("Cannot export because project file is invalid");
    return false;
  }
  if (destination.empty() || IsAnInput(destination, projectPath)) {
    NotificationMessage("Cannot export because destination file is invalid");
    return false;
  }
  const VF::FileHandle output = VF::FileSystem::OpenFile(destination, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (!output.Valid()) {
    NotificationMessage("Cannot export because destination file is invalid");
    return false;
  }

  auto job = std::make_shared<ExportJob>();
  job->writer = std::make_shared<VF::ZipWriter>(output, "");
  job->projectFile = std::move(projectFile);
  job->projectPath = projectPath;
  job->destination = destination;
  job->entry = entry;
  job->room = roomManager;
  job->cancel = m_cancelRequested;
  // Opened before the task is queued, so that no update of the task can
  // reach the bar ahead of it.
  if (roomManager != nullptr) roomManager->OpenProgressBar("Exporting Project: " + name);
  TaskManager::GetInstance()->AddTaskFront(new Task([job] { job->Run(); }));
  return true;
}

void VolumeLibrary::CancelProjectExport() { m_cancelRequested->store(true); }

VF::Path VolumeLibrary::UnzipVXGZ(const VF::Path& archive, const VF::Path& folder, RoomManager* roomManager) {
  m_cancelRequested->store(false);
  std::error_code error;
  if (!fs::is_regular_file(archive, error)) {
    Print(2, "The archive %s cannot be unpacked: it is not a file.", archive.c_str());
    Trailer(__LINE__);
    return VF::Path();
  }
  const VF::FileHandle input = OpenForReading(archive);
  if (!input.Valid()) {
    Print(2, "The archive %s cannot be unpacked: it cannot be opened.", archive.c_str());
    Trailer(__LINE__);
    return VF::Path();
  }
  auto reader = std::make_shared<VF::ZipReader>(input, "");
  if (!reader->IsValid()) {
    Print(2, "The archive %s cannot be unpacked: it has no readable directory.", archive.c_str());
    Trailer(__LINE__);
    return VF::Path();
  }
  VF::Path target = folder;
  if (target.empty()) {
    target = archive;
    target.replace_extension();
  }

  const CancelFlag cancel = m_cancelRequested;
  auto extract = [reader, target, roomManager, cancel] {
    reader->UnzipTo(target, [roomManager](float fraction) { PostProgress(roomManager, fraction); }, cancel.get());
    PostClose(roomManager);
  };

  if (roomManager != nullptr) roomManager->OpenProgressBar("Importing " + archive.filename().string());
  TaskManager& pool = *TaskManager::GetInstance();
  bool ranHere = pool.IsStopping() || pool.GetThreadIds().empty() || OnPoolWorker(pool);
  if (!ranHere) {
    auto completion = std::make_shared<Completion>();
    auto guard = std::make_shared<CompletionGuard>();
    guard->completion = completion;
    pool.AddTaskFront(new Task([extract, completion, guard] {
      extract();
      completion->Mark(&completion->ran);
    }));
    guard.reset();
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->changed.wait(lock, [&] { return completion->ran || completion->gone; });
    ranHere = !completion->ran;
  }
  // A pool that takes no more tasks (or whose worker this is) leaves the
  // extraction to this thread.
  if (ranHere) extract();

  if (cancel->load()) return VF::Path();
  const VF::Path project = OnlyFileWithExtension(target, ".vxg");
  return project.empty() ? OnlyFileWithExtension(target, ".ims") : project;
}
