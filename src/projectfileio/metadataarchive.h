#pragma once
// Moving a metadata database between its live folder and the project's ZIP
// archive ("<N>.vxm", or its backup "<N>.bak").
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

// Zips every file of `databaseFolder` (the owner file left out) into
// `archive` as stored entries named by their file names. True only when the
// archive was written whole and reads back with every entry; otherwise the
// failure is reported and no archive is left at `archive`. A missing or
// empty folder leaves `archive` as it was. The folder is never touched.
bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive);
// The same with the entries' ZIP method (0 stored, 8 deflated).
bool WriteMetadataArchive(const VF::Path& databaseFolder, const VF::Path& archive, int method);

// Whether `archive` can be opened for reading.
bool CanOpenArchive(const VF::Path& archive);

// Replaces the content of `databaseFolder` with the entries of `archive`,
// recording `projectFolder` as the folder's owner. False when the archive is
// not a valid ZIP archive or any of its entries did not arrive intact; the
// folder may then hold part of it.
bool RestoreMetadataArchive(const VF::Path& archive, const VF::Path& databaseFolder, const VF::Path& projectFolder);

}  // namespace ProjectIO
