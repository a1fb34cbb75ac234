#pragma once
// Whether some process still writes a file, the question the engine asks
// before it picks up a file that may still be arriving (an export or a copy
// in progress).
//
// Windows answers it by renaming the file onto itself, which fails while
// anyone holds the file open without sharing it for deletion. On Linux that
// rename always succeeds, so the answer comes from the kernel instead: a read
// lease can be taken on a regular file exactly when no open file description
// of it (in any process, this one included) has write access. Where leases
// are refused (file systems without them, files owned by another user, leases
// switched off), the open descriptors of every process whose /proc entries we
// may read are inspected instead.
#include <filesystem>

namespace Platform {

// True when the regular file `path` is open for writing (write-only or
// read-write) by any process, or when `path` does not exist (nothing can be
// picked up there yet). False for folders and other kinds of file, which are
// never "being written".
bool IsOpenForWritingByAnyone(const std::filesystem::path& path);

}  // namespace Platform

namespace Platform {

// The fallback on its own: true when an open descriptor of some process we
// may inspect refers to the same file as `path` with write access; false when
// none does or `path` cannot be reached.
bool FindWriterAmongProcesses(const std::filesystem::path& path);

}  // namespace Platform
