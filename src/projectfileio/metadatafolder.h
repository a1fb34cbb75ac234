#pragma once
// The live metadata database folders of open projects: who owns a folder,
// which folders this process holds open, and whether another process holds
// one.
//
// LevelDB marks an open database with a POSIX record lock on its "LOCK"
// file. Such locks belong to the process, and closing any descriptor of the
// file releases all of them, so this process never opens the LOCK file of a
// database it holds itself: it answers for its own databases from the
// registry below (and, as a second guard, from the kernel's lock table) and
// probes only the others, with an open-file-description lock, which conflicts
// with LevelDB's lock without being one of the process's own.
#include <string>

#include <leveldb/options.h>

#include "projectfileio/projectimplinterface.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

// The file inside a database folder that names the project folder owning
// it. It is not part of the database and never goes into the archive.
constexpr const char* k_metadataOwnerFile = "PROJECT";

// Open options of the metadata database; all other fields keep the library's
// defaults.
leveldb::Options DatabaseCreationOptions();      // create, refuse an existing database
leveldb::Options DatabaseFirstOpenOptions();     // open an existing database only
leveldb::Options DatabaseAfterRestoreOptions();  // open, creating an empty one when missing

// The text that identifies a project folder in owner files and hashed
// folder names: the absolute folder with symbolic links, "." and ".."
// resolved as far as it exists, without a trailing separator.
std::string ProjectFolderKey(const VF::Path& projectFolder);

// The name of a project's database folder in LocalAppData for the
// project `name`: ".<name>_meta", or ".<name>_<hash>_meta" with the 16 hex
// digits of its folder key's hash when `hash` is given. Also the measure of
// the longest file name a project name makes.
std::string MetadataFolderName(const std::string& name, const std::string& hash = std::string());

// Creates the database folder when missing and records `projectFolder` as
// its owner. False when the folder cannot be made or the owner not written.
bool ClaimMetadataFolder(const VF::Path& databaseFolder, const VF::Path& projectFolder);

// Remembers that `impl` opened the database in `databaseFolder`; the entry
// counts while `impl` has an owner.
void RegisterOpenDatabase(const VF::Path& databaseFolder, const ProjectImplInterfacePtr& impl);
// The live back end of this process that opened `databaseFolder`, if any.
ProjectImplInterfacePtr FindOpenDatabase(const VF::Path& databaseFolder);

// Whether the database in `databaseFolder` is open: in this process (the
// registry, or a lock this process holds on its LOCK file) or in another.
// False when the folder or its LOCK file does not exist.
bool IsDatabaseFolderHeld(const VF::Path& databaseFolder);

}  // namespace ProjectIO
