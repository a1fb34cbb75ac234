#pragma once
// A copy into or out of a library, checked: the file system's copy reports
// nothing, and a library must not list (or say it exported) what did not
// arrive.
#include <string>

#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace LibraryCopy {

// Copies `from` to `to` (VF::FileSystem::Copy) and checks the result: a
// file must arrive with its size, a folder must arrive at all. Empty when
// it did; otherwise the reason, naming the destination.
std::string CopyChecked(const VF::Path& from, VF::Location::Type fromLocation, const VF::Path& to,
                        VF::Location::Type toLocation);

}  // namespace LibraryCopy
