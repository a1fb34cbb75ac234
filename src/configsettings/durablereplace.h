#pragma once
// Replaces a file so that a crash or power loss at any moment leaves either
// its old or its new content, whole: the bytes go to a temporary file in the
// same folder, reach the disk, and the temporary file is renamed over the
// target in one step, after which the folder's entry is made durable too.
#include <cstddef>
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

namespace ConfigSettings {

// Creates the folder when missing. On failure logs the reason, removes the
// temporary file and leaves the target as it was; returns false. With
// `failure` the system's reason (strerror) is handed back for a caller that
// tells the user.
bool ReplaceFileDurably(const VF::Path& target, const VF::Path& temporary, const std::string& bytes,
                        std::string* failure = nullptr);
// The same for `size` bytes at `data`, which a large record in memory need
// not copy into a string first.
bool ReplaceFileDurably(const VF::Path& target, const VF::Path& temporary, const char* data, std::size_t size,
                        std::string* failure = nullptr);

// Puts a finished file in the place of `target` the same way: `finished`
// (in the target's folder) reaches the disk and is renamed over the target
// in one step, then the folder's entry is made durable. On failure logs the
// reason and leaves both files as they were; returns false.
bool RenameFileDurably(const VF::Path& finished, const VF::Path& target, std::string* failure = nullptr);

// A file found damaged is kept as it is and a byte copy of it goes beside
// it, "<name>.damaged-<date>" (a new name, never over an earlier copy),
// unless a copy of the same bytes is there already. The copy's path, or
// empty when none could be made.
VF::Path CopyDamagedFileAside(const VF::Path& file);

}  // namespace ConfigSettings
