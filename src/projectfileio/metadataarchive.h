#pragma once
// Moving a metadata database between its live folder and the project's ZIP
// archive ("<N>.vxm", or its backup "<N>.bak").
#include <cstddef>

#include <string>

#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

// Zips every file of `databaseFolder` (the owner file left out) into
// `archive` as stored entries named by their file names. True only when the
// archive was written whole and reads back with every entry; otherwise the
// failure is reported and `archive` keeps what it held before. A missing or
// empty folder leaves `archive` as it was. The folder is never touched.
// With a project key (32 bytes), each file's bytes are scrambled with it
// (value 0) on their way into the archive; the folder stays plain.
bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive,
                          const std::string& scrambleKey = std::string());
// The same without a key, with the entries' ZIP method (0 stored, 8
// deflated).
bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive, int method);

// Whether the written `archive` reads back as a ZIP archive of exactly
// `entries` file entries: a write that failed late (the last buffered
// bytes, a full disk) leaves a file whose directory does not parse or lists
// fewer entries.
bool ArchiveReadsBack(const VF::Path& archive, std::size_t entries);

// The backup beside `archive`: its folder, its stem followed by ".bak".
VF::Path MetadataBackupPath(const VF::Path& archive);

// Before a close replaces the archive that the open database was restored
// from, that archive becomes the backup; opening copies nothing, so that a
// project only looked at keeps every file as it was.
void BackUpRestoredArchive(const VF::Path& archive);

// Deletes a closed database folder whose records the archive holds. Opening
// prefers a database folder it finds over the archive; one cut short while
// its files go (the process killed) would open with records missing, so its
// CURRENT file goes first: without it the folder no longer opens, and the
// archive is restored instead.
void DropDatabaseFolder(const VF::Path& databaseFolder);

// Whether `archive` can be opened for reading.
bool CanOpenArchive(const VF::Path& archive);

// Replaces the content of `databaseFolder` with the entries of `archive`,
// recording `projectFolder` as the folder's owner. False when the archive is
// not a valid ZIP archive or any of its entries did not arrive intact; the
// folder may then hold part of it.
bool RestoreMetadataArchive(const VF::Path& archive, const VF::Path& databaseFolder, const VF::Path& projectFolder);

}  // namespace ProjectIO
