#pragma once
// Checks for the names and library paths that the libraries hand to the
// disk: a name that came from a host, a file or a peer must not reach
// outside the folder it is meant for.
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

namespace LibraryPaths {

// One file-name component: not empty, no "/", "\\" or NUL, not "." or "..".
bool IsPlainName(const std::string& name);

// A relative, lexically normal path whose first component is `folder` and
// that holds no ".." component; with `allowFolderItself` false the path
// must name something inside the folder.
bool IsInsideLibraryFolder(const VF::Path& path, const std::string& folder, bool allowFolderItself = false);

}  // namespace LibraryPaths
