#pragma once
// The steps of vxApplication::SetupFileSystem that decide something: where
// the resource archive is looked for, which candidate is mounted, and what
// the build information says.
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

namespace VF {
class ZipReader;
}

namespace ResourceSetup {

// "../data.vf", "data.vf" (both from the working directory), then "data.vf"
// in the parent of the executable's folder when that folder is known.
std::vector<VF::Path> ArchiveCandidates(const VF::Path& executableFolder);

// The first candidate that opens as an archive whose entries decode with
// `key`. A candidate that is there but refused (cut short, damaged, packed
// with another key) is logged with its path and reason, and the next one is
// tried; missing candidates are passed over silently. Null when none is
// accepted.
std::shared_ptr<VF::ZipReader> OpenFirstValidArchive(const std::vector<VF::Path>& candidates, const std::string& key);

// Logs each line of the build information at level 0 and takes the first
// word after "BUILD:" as the build number and after "GIT_DESCRIBE:" as the
// revision description; later lines win, and a line without a word after its
// prefix changes nothing. Lines may end in "\r\n".
void ApplyBuildInfo(const std::string& text, std::string& buildNumber, std::string& gitDescribe);

}  // namespace ResourceSetup
