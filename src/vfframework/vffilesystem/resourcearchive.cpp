/*
 * Finds the engine's packed data file and hands it to the file system. The key and the candidate
 * list feed one loop, which stops at the first archive that validates. Nothing is kept here
 * between calls, so the caller supplies the executable's folder.
 */
#include "vfframework/vffilesystem/resourcearchive.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipreader.h"

#ifndef VOXMIRA_RESOURCE_ARCHIVE_KEY
#error "the build defines VOXMIRA_RESOURCE_ARCHIVE_KEY"
#endif

namespace VF {

std::string GetResourceArchiveKey() {
  const char* overridden = std::getenv("VOXMIRA_RESOURCE_ARCHIVE_KEY");
  // A variable that is set but empty counts as unset, so the built-in key applies.
  if (overridden != nullptr && *overridden != '\0') return overridden;
  return VOXMIRA_RESOURCE_ARCHIVE_KEY;
}

Path GetExecutableFolder() {
  std::error_code error;
  const Path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? Path() : executable.parent_path();
}

std::vector<Path> ResourceArchiveCandidates(const Path& executableFolder) {
  const char* name = "data.vf";
  std::vector<Path> candidates = {Path("..") / name, Path(name)};
  // An empty folder, as GetExecutableFolder returns on failure, leaves just the two candidates
  // relative to the working directory.
  if (!executableFolder.empty()) {
    candidates.push_back(executableFolder.parent_path() / name);
    candidates.push_back(executableFolder.parent_path() / "share" / "voxmira" / name);
  }
  return candidates;
}

bool MountResourceArchive(const Path& executableFolder) {
  const std::string key = GetResourceArchiveKey();
  for (const Path& candidate : ResourceArchiveCandidates(executableFolder)) {
    FileHandle file = FileSystem::OpenFile(candidate, IFile::FILE_READ, Location::WorkingDir);
    if (!file.Valid()) continue;
    auto archive = std::make_shared<ZipReader>(file, key.c_str());
    // A file that opens but fails the reader's checks does not end the search; the next candidate
    // still gets its turn.
    if (!archive->IsValid()) continue;
    FileSystem::AddArchive(archive);
    return true;
  }
  Print(2, "%s", "Missing data.vf. Did you run 'buildDataWithArchive'?");
  return false;
}

}  // namespace VF
