// The downloads of a classroom sync and the registration of what arrived.
#include <filesystem>
#include <system_error>

#include "classroomsync/classroomfilesync.h"
#include "classroomsync/classroomsynclog.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* k_sharedFolder = "mandatory";
// A project's hash text is stored at this length.
constexpr std::size_t k_hashLength = 64;

// Where a file downloads before it replaces its destination; hidden, and
// with an ending that no listing of the folder's projects takes.
fs::path TemporaryFor(const fs::path& destination) {
  // For "a.b" this gives ".a.b.download" in the same folder, so the later rename stays within one
  // directory.
  return destination.parent_path() / ("." + destination.filename().string() + ".download");
}

// The error_code overload does not throw, so clean-up cannot break off the download loop; a file
// that is already gone is no error.
void Remove(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Takes the files one after another: download to a temporary file, move it into place, then
// register it by kind. A file that fails is logged and skipped, while an expired address or a
// closing sync ends the whole loop. addresses must be as long as files.
ClassroomFileSync::Outcome ClassroomFileSync::Download(ClassroomLibraries& libraries,
                                                       const std::vector<ClassroomFileKey>& files,
                                                       const std::vector<std::string>& addresses) {
  const fs::path folder = VF::FileSystem::GetAbsolutePath(k_sharedFolder, VF::Location::ProgramData);
  std::error_code folderError;
  // A failure here does not throw; each file's handle is checked in the loop.
  fs::create_directories(folder, folderError);
  const auto total = static_cast<float>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (m_closing.load()) return Outcome::ENDED;
    if (m_cancelRequested.load()) {
      m_downloadPercentage.store(100.0f);
      return Outcome::FINISHED;
    }
    const ClassroomFileKey& file = files[i];
    const std::string& address = addresses[i];
    SetName("Downloading " + file.fileName);
    SetCurrent(static_cast<std::int32_t>(i + 1));

    const fs::path destination = folder / file.fileName;
    const fs::path temporary = TemporaryFor(destination);
    VF::FileHandle body(new VF::NativeFile(temporary, VF::IFile::FILE_WRITE), temporary);
    if (!body.Valid()) {
      ClassroomSyncLog::Error("Failed to open destination for download: " + destination.string());
      continue;
    }
    WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
    request->SetMethod(WebUtils::UrlRequest::GET);
    request->SetUrl(address);
    const float done = static_cast<float>(i) * 100.0f;
    // Each file has an equal share of the total, whatever its size: the second of 4 files at 50
    // percent gives (100 + 50) / 4 = 37.5. Capturing this is sound because Exchange returns only
    // after the request has ended.
    request->SetProgressCallback([this, done, total](int percent) {
      m_downloadPercentage.store((done + static_cast<float>(percent)) / total);
    });
    WebUtils::UrlResponsePtr response = Exchange(request, body);
    const int status = response->GetStatusCode();
    const bool arrived = status == 200 && response->IsSucceeded();
    const std::string reason = response->GetErrorText();
    response.reset();
    // A failed flush counts as a failed download, so that a file not fully written does not
    // replace the destination.
    const bool flushed = arrived && body.Flush();
    // Closed before the rename and removals below, since Windows can refuse both for an open file.
    body.Close();

    // Tested before the general failure, which would just skip the file. The progress goes back to
    // zero because the next run begins again with the listing.
    if (status == 403) {
      ClassroomSyncLog::Error("Presigned URL expired, running sync again");
      Remove(temporary);
      m_cancelRequested.store(false);
      m_downloadPercentage.store(0.0f);
      SetProgress(0, 0);
      return Outcome::RESTART;
    }
    if (!arrived || !flushed) {
      ClassroomSyncLog::Error("Error downloading file using presigned URL: " +
                                            ClassroomSyncLog::WithoutQuery(address));
      // The destination has not been touched yet, so an earlier copy of the file stays in place.
      Remove(temporary);
      if (m_closing.load()) return Outcome::ENDED;
      continue;
    }
    std::error_code renameError;
    // Replaces an existing destination, so the name holds either the earlier file or the complete
    // new one.
    fs::rename(temporary, destination, renameError);
    if (renameError) {
      ClassroomSyncLog::Error("Failed to open destination for download: " + destination.string() + ": " +
                                            renameError.message());
      Remove(temporary);
      continue;
    }
    switch (file.GetKind()) {
      case ClassroomFileKey::PRESENTATION:
        // False means that the wait ended early and the queued import may still need the file, so
        // it is removed only after true.
        if (!libraries.ImportPresentation(destination.string(), m_closing)) return Outcome::ENDED;
        Remove(destination);
        break;
      case ClassroomFileKey::PROJECT_VOLUME:
        RegisterProject(libraries, destination.string(), file.stem);
        break;
      // Other kinds, project parts among them, need nothing more than their place in the folder.
      default:
        break;
    }
  }
  // Once for the whole batch, also when some files were skipped.
  if (!libraries.ReloadVolumes(m_closing)) return Outcome::ENDED;
  m_downloadPercentage.store(100.0f);
  return Outcome::FINISHED;
}

// Builds the library entry from the file itself: the name is the key's stem, and the creation date
// and hash are read only from a signed project. An unsigned one is stored with an empty hash.
void ClassroomFileSync::RegisterProject(ClassroomLibraries& libraries, const std::string& path,
                                        const std::string& stem) {
  if (!ProjectIO::IsAProjectFile(VF::Path(path))) {
    ClassroomSyncLog::Error("The downloaded file " + path +
                                          " is not a project the engine can open: it is not added to the volume library");
    return;
  }
  VolumeLibrary::LibraryEntry entry;
  entry.path = path;
  entry.displayPath.clear();
  entry.name = stem;
  entry.isSigned = VolumeLibrary::LibraryEntry::NOT_SIGNED;
  entry.grade = 0;
  entry.mandatory = true;
  entry.local = true;
  std::string hash;
  if (ProjectIO::IsProjectSigned(VF::Path(path))) {
    entry.isSigned = VolumeLibrary::LibraryEntry::SIGNED;
    try {
      ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(path));
      entry.creationDate = project.GetProjectCreationTime();
      hash = project.GetProjectHash();
    } catch (const std::exception& error) {
      ClassroomSyncLog::Error("The downloaded project " + path + " could not be opened: " + error.what());
    }
    // Cuts or pads to exactly 64 characters: a text of 40 gets 24 NUL characters, one of 70 loses
    // its last 6.
    hash.resize(k_hashLength, '\0');
  }
  // An early end is not passed on; m_closing stays set, and Download tests it before the next
  // file.
  libraries.StoreProject(entry, hash, m_closing);
}
