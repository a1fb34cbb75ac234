#pragma once
// Names that callers hand in and that the store turns into a file or folder
// beside others (an experiment's entry in the meshes folder): such a name
// must name exactly one entry of that folder and nothing else.
#include <string>

#include "misc/vfexport.h"

namespace ProjectIO {

// False for an empty name, "." and "..", and for a name holding a path
// separator ('/' or '\\') or a NUL byte: joined to a folder, each of these
// would reach the folder itself, its parent, or any path (a name starting
// with a separator is absolute).
VOXMIRA_API bool IsPlainFolderEntryName(const std::string& name);

}  // namespace ProjectIO
