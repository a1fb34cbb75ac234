#pragma once
// What the signing and key operations share with the opening of projects
// (projectio.cpp); not for callers outside the store.
#include <memory>
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

class ProjectImplStandard;

// A native back end bound to nothing, as a default-constructed handle has.
std::shared_ptr<ProjectImplStandard> MakeFreshNativeBackEnd();

// Whether a live handle of this process has the project open (under any of
// its names).
bool IsOpenInThisProcess(const VF::Path& input, const VF::Path& folder, const std::string& name);

// Brings the metadata database of `impl` (bound to `folder` and `name`) into
// the open state as opening does: the folder left by a session that did not
// close, else the archive, else its backup, else an empty database.
void RestoreMetadataForOpening(const std::shared_ptr<ProjectImplStandard>& impl, const VF::Path& folder,
                               const std::string& name);

// Up to `limit` bytes of the file at `path` into `bytes`, and whether it
// held more: a huge file is never read whole. False when it cannot be
// opened.
bool ReadFileBounded(const VF::Path& path, std::size_t limit, std::string& bytes, bool& longer);

// Deletes the database folders that sessions of the project
// "<folder>/<name>" (an absolute folder) left behind without closing, never
// one that is open: a project moved into that folder must not meet them.
void RemoveLeftoverMetadataFolders(const VF::Path &folder,
                                   const std::string &name);

}  // namespace ProjectIO
