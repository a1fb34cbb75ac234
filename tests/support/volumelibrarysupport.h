#pragma once
// The volume library of a test process: its index lies in the process's own
// home folder (VOXMIRA_HOME_ROOT, or the XDG folders of the driver tests),
// so a test may empty it between cases without touching anybody else's.
#include <string>

#include "datalibraries/volumelibrary.h"
#include "support/testfiles.h"

namespace TestSupport {

// Rewrites the index as an empty one and loads it again: no entries, no
// hashes, no folders (the mandatory projects, which the test homes lack,
// would come back).
inline void EmptyVolumeLibrary(VolumeLibrary& library) {
  WriteFileBytes(library.GetFilePath(), "{}");
  library.ReloadLibrary();
}

// An entry of a name and a path, as a host puts one; stored without saving
// the index when `save` is false.
inline void PutLibraryEntry(VolumeLibrary& library, const std::string& name, const std::string& path,
                            const std::string& hash = std::string(), bool save = false) {
  VolumeLibrary::LibraryEntry entry;
  entry.name = name;
  entry.path = path;
  library.PutEntry(entry, hash, save);
}

}  // namespace TestSupport
