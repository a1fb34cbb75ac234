#pragma once
// The resource archive "data.vf": shaders, menus, textures and models packed
// by the build and mounted into the file system at start-up, before the
// configuration is loaded. Its entries are scrambled with the archive key.
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace VF {

// The archive key. Built in as a setting (the VOXMIRA_RESOURCE_ARCHIVE_KEY
// build option) and overridable at run time by the environment variable of
// the same name; the packer and the engine must use the same text.
VOXMIRA_API std::string GetResourceArchiveKey();

// Where "data.vf" is looked for, in order: "../data.vf", then "data.vf" in
// the working directory, then in the parent of `executableFolder` (a build
// tree: build/tools/<host> beside build/data.vf), then in
// "share/voxmira" there (an installed tree: <prefix>/bin/<host> and
// <prefix>/share/voxmira/data.vf).
VOXMIRA_API std::vector<Path> ResourceArchiveCandidates(const Path& executableFolder);

// Mounts the first of the candidates above that opens as an archive.
// Returns false, with "Missing data.vf. Did you run 'buildDataWithArchive'?"
// reported, when none does.
VOXMIRA_API bool MountResourceArchive(const Path& executableFolder);

// The folder of the running executable (empty when it cannot be read).
VOXMIRA_API Path GetExecutableFolder();

}  // namespace VF
