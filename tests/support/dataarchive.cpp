/*
 * Opens the archive through a zip reader and registers it with the engine's file system, keeping
 * the outcome in a function-local static.
 */
#include "support/dataarchive.h"

#include <filesystem>
#include <memory>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipreader.h"

namespace TestSupport {

bool MountResourceArchiveOnce(const std::string& path) {
  // Runs on the first call alone; a failure is kept too, so a later call with a good path still
  // returns false.
  static const bool mounted = [&path] {
    const std::filesystem::path archivePath = path;
    const std::string key = VF::GetResourceArchiveKey();
    auto archive = std::make_shared<VF::ZipReader>(
        VF::FileHandle(new VF::NativeFile(archivePath, VF::IFile::FILE_READ), archivePath), key.c_str());
    // Leaves before AddArchive, so an invalid archive is not registered.
    if (!archive->IsValid()) return false;
    VF::FileSystem::AddArchive(archive);
    return true;
  }();
  return mounted;
}

}  // namespace TestSupport
