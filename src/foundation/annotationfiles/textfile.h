#pragma once
// Whole-file reads and writes of the annotation files (CSV, JSON), opened by
// their literal path. Every failure a user can cause gets one line naming
// the file and the reason; `kind` says which file it is ("measurements"
// gives "The measurements file <path> ...").
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace AnnotationFiles {

// An invalid handle, with its line, when the file cannot be created.
VOXMIRA_API VF::FileHandle OpenForWriting(const VF::Path& path, const char* kind);
// Writes all of `text` and flushes; false, with its line, when the write
// does not reach the file whole (a full disk, a closed pipe).
VOXMIRA_API bool WriteWhole(const VF::Path& path, VF::FileHandle& file, const std::string& text, const char* kind);
// The whole file into `text`. When it cannot be opened, false with
// `problem` saying why and nothing logged (the caller words it); when it
// cannot be read whole, false with its line and `problem` null.
VOXMIRA_API bool ReadWholeFile(const VF::Path& path, std::string& text, const char*& problem, const char* kind);

}  // namespace AnnotationFiles
