/*
 * Packs a metadata database folder into a ZIP archive, unpacks it again, and handles the backup
 * and removal around that. Writing goes to a temporary file, which is read back and then renamed
 * over the archive. Restoring empties the folder, claims it, unzips into it and checks that the
 * files arrived. The functions share no state but the files on disk, so the order of calls
 * matters: the backup comes before a new archive is written, and the folder is dropped only after
 * that write returned true.
 */
#include "projectfileio/metadataarchive.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/reportcheck.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/zipformat.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace ProjectIO {

namespace {

namespace fs = std::filesystem;

}  // namespace

VF::Path MetadataBackupPath(const VF::Path& archive) {
  // Only the last extension is replaced: "a.b.vxm" gives "a.b.bak".
  return archive.parent_path() / (archive.stem().string() + ".bak");
}

void BackUpRestoredArchive(const VF::Path& archive) {
  if (!VF::FileSystem::IsFile(archive, VF::Location::WorkingDir)) return;
  VF::FileSystem::Copy(archive, VF::Location::WorkingDir, MetadataBackupPath(archive), VF::Location::WorkingDir);
}

void DropDatabaseFolder(const VF::Path& databaseFolder) {
  VF::FileSystem::Delete(databaseFolder / "CURRENT", VF::Location::WorkingDir);
  VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
}

bool ArchiveReadsBack(const VF::Path& archive, std::size_t entries) {
  const VF::FileHandle file = VF::FileSystem::OpenFile(archive, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) return false;
  const VF::ZipReader reader(file, "");
  // The count must match exactly; a directory that parses but lists more or fewer entries fails as
  // well.
  return reader.IsValid() && reader.GetEntryCount() == entries;
}

namespace {

bool WriteArchive(const VF::Path& databaseFolder, const VF::Path& archive, int method,
                  const std::string& scrambleKey) {
  std::vector<std::string> names;
  if (!VF::FileSystem::GetFileList(VF::FileSystem::GetNativePathString(databaseFolder) + "/*", names) ||
      names.empty()) {
    // Nothing to archive: the archive on disk stays the newest copy there is.
    Print(2, "The metadata folder %s is missing or empty; %s is left as it was.",
          databaseFolder.string().c_str(), archive.string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }

  // Written beside the archive under another name and renamed over it only
  // once it reads back: a close cut short by a full disk or a kill keeps the
  // last good archive, not a half-written one or none at all.
  const VF::Path temporary = VF::Path(archive) += ".writing";
  VF::FileHandle zipfile = VF::FileSystem::OpenFile(temporary, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  VX_REPORT_UNLESS(zipfile.Valid(), "zipfile.Valid()", "Can not create zip file!.");
  if (!zipfile.Valid()) return false;

  // From here on a failure only clears this flag instead of returning, so that the file is still
  // closed and the temporary removed below.
  bool complete = true;
  std::size_t added = 0;
  {
    // The inner scope ends the writer's life before the file under it is flushed and closed.
    VF::ZipWriter writer(zipfile, "");
    for (const std::string& name : names) {
      if (name == k_metadataOwnerFile) continue;
      const VF::FileHandle file =
          VF::FileSystem::OpenFile(databaseFolder / name, VF::IFile::FILE_READ, VF::Location::WorkingDir);
      VX_REPORT_UNLESS(file.Valid(), "file.Valid()", "Can not create zip file!.");
      if (!file.Valid()) {
        complete = false;
        break;
      }
      if (scrambleKey.empty()) {
        writer.AddFile(name, file, method);
      } else {
        std::string bytes(file.GetSize(), '\0');
        // An empty file skips the read, whose result would otherwise decide, and is added as an
        // empty entry.
        if (!bytes.empty() && !file.Read(bytes.data(), bytes.size())) {
          Print(2, "The metadata file %s cannot be read for its archive %s.", (databaseFolder / name).string().c_str(),
                archive.string().c_str());
          complete = false;
          break;
        }
        ScrambleWithProjectKey(bytes.data(), bytes.size(), scrambleKey, 0);
        // The stream is built on the buffer of `bytes`, which must therefore stay alive and
        // unchanged until AddFile returns.
        const VF::FileHandle scrambled(std::make_shared<VF::MemoryFileNoCopy>(bytes.data(), bytes.size()),
                                       databaseFolder / name);
        writer.AddFile(name, scrambled, method);
      }
      ++added;
      // Checked after each entry, so a failed write ends the loop without reading the remaining
      // files.
      if (!writer.IsGood()) {
        complete = false;
        break;
      }
    }
    // Finish stands first so that it runs even after an earlier failure; the other way round,
    // short-circuiting would skip it. The flush below is ordered the same way.
    complete = writer.Finish() && complete;
  }
  complete = zipfile.Flush() && complete;
  zipfile.Close();

  // Compares with `added` rather than the size of `names`, because the owner file is listed there
  // but never archived.
  complete = complete && ArchiveReadsBack(temporary, added);
  std::error_code error;
  if (complete) {
    // The temporary lies in the archive's own folder, so the rename stays on one file system and
    // replaces the old archive in a single step.
    fs::rename(temporary, archive, error);
    complete = !error;
  }
  if (!complete) {
    Print(2, "The metadata archive %s could not be written whole; the previous archive is kept and the metadata stays in %s.",
          archive.string().c_str(), databaseFolder.string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    // Reuses `error` without looking at it: `complete` already holds the outcome of the rename.
    fs::remove(temporary, error);
  }
  return complete;
}

}  // namespace

// Calls with two arguments land here, as only this overload has a default; the empty key then
// means no scrambling.
bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive, const std::string& scrambleKey) {
  return WriteArchive(databaseFolder, archive, VF::Zip::k_methodStored, scrambleKey);
}

bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive, int method) {
  return WriteArchive(databaseFolder, archive, method, std::string());
}

// Tests only that the file opens, not that it holds a valid ZIP; the handle is released on return.
bool CanOpenArchive(const VF::Path& archive) {
  return VF::FileSystem::OpenFile(archive, VF::IFile::FILE_READ, VF::Location::WorkingDir).Valid();
}

bool RestoreMetadataArchive(const VF::Path& archive, const VF::Path& databaseFolder, const VF::Path& projectFolder) {
  const VF::FileHandle file = VF::FileSystem::OpenFile(archive, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) return false;
  // The archive is opened and validated before the folder is touched, so an unreadable one leaves
  // the existing database in place.
  VF::ZipReader reader(file, "");
  if (!reader.IsValid()) return false;

  // Files of an earlier database left in the folder would be mixed into the
  // restored one (LevelDB replays every log file it finds).
  std::error_code error;
  fs::remove_all(databaseFolder, error);
  // Also creates the folder anew, since the removal above deleted it along with its content.
  if (!ClaimMetadataFolder(databaseFolder, projectFolder)) return false;
  reader.UnzipTo(databaseFolder);
  // An archive may carry an owner file of its own.
  if (!ClaimMetadataFolder(databaseFolder, projectFolder)) return false;

  // UnzipTo leaves nothing in place of an entry that fails its checks, and
  // skips names that would leave the folder.
  const VF::ZipReader::Directory* root = reader.GetDirectory(VF::Path());
  if (root == nullptr) return false;
  // Tests presence only, which relies on the folder having been emptied first: a leftover file of
  // the same name would pass for a restored one.
  for (const auto& entry : root->m_files) {
    if (!fs::is_regular_file(databaseFolder / entry.first, error)) {
      Print(2, "The metadata archive %s did not restore: %s is missing.", archive.string().c_str(),
            entry.first.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

}  // namespace ProjectIO
