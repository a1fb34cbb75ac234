#pragma once
// Mounts a packed resource archive (the build's data.vf) into the engine's
// file system once per test program, with the build's archive key.
#include <string>

namespace TestSupport {

// True when the archive is (now or already) mounted; a later call with
// another path does not mount a second archive.
bool MountResourceArchiveOnce(const std::string& path);

}  // namespace TestSupport
