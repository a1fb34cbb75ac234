/*
 * Copies through VF::FileSystem and then looks at the disk to confirm the result. Failures come
 * back as text, an exception from the copy included, and an empty string means success.
 */
#include "datalibraries/librarycopy.h"

#include <exception>
#include <filesystem>

namespace LibraryCopy {

namespace {

// The working directory's "absolute" form is empty for a path that does
// not exist yet, which a destination usually does not.
VF::Path OnDisk(const VF::Path& path, VF::Location::Type location) {
  return location == VF::Location::WorkingDir ? path : VF::FileSystem::GetAbsolutePath(path, location);
}

}  // namespace

std::string CopyChecked(const VF::Path& from, VF::Location::Type fromLocation, const VF::Path& to,
                        VF::Location::Type toLocation) {
  try {
    VF::FileSystem::Copy(from, fromLocation, to, toLocation);
  } catch (const std::exception& failure) {
    return "the copy to " + OnDisk(to, toLocation).string() + " failed: " + failure.what();
  }
  const VF::Path source = OnDisk(from, fromLocation);
  const VF::Path target = OnDisk(to, toLocation);
  std::error_code error;
  // Only a plain file has its size compared; for a folder the target's existence is enough, and
  // its contents are not looked at.
  if (std::filesystem::is_regular_file(source, error)) {
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    // The error code is tested again at the end because the target's file_size call sets it anew.
    if (error || !std::filesystem::is_regular_file(target, error) || std::filesystem::file_size(target, error) != size ||
        error) {
      return "the copy did not arrive whole at " + target.string();
    }
  } else if (!std::filesystem::exists(target, error)) {
    return "nothing arrived at " + target.string();
  }
  return std::string();
}

}  // namespace LibraryCopy
