/*
 * Both functions judge the text alone and do not ask the disk, so names and paths that do not
 * exist yet can be checked too.
 */
#include "datalibraries/librarypaths.h"

namespace LibraryPaths {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 makes the NUL part of the set; without it the string would end after the
  // backslash.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsInsideLibraryFolder(const VF::Path& path, const std::string& folder, bool allowFolderItself) {
  if (path.empty() || path.is_absolute() || path.has_root_path()) return false;
  const std::string text = path.native();
  if (text.find('\0') != std::string::npos) return false;
  // Lexically normal: no ".", "..", empty or trailing components.
  if (path.lexically_normal().native() != text) return false;
  auto part = path.begin();
  if (part == path.end() || part->native() != folder) return false;
  std::size_t count = 0;
  for (const VF::Path& component : path) {
    if (component == ".." || component == "." || component.empty()) return false;
    ++count;
  }
  // "narration" counts 1 and needs allowFolderItself; "narration/a.vxn" counts 2.
  return allowFolderItself || count > 1;
}

}  // namespace LibraryPaths
