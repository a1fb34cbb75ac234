#pragma once
// The files of a project's meshes folder: a surface's record file, named
// exactly as the surface, and its material file beside it, named as the
// surface with its extension replaced by ".mtl" (a.b.c gives a.b.mtl, x
// gives x.mtl).
//
// A file is written whole or not at all: the bytes go to a temporary file
// beside it, reach the disk and are renamed over it. The surface's reader
// prefers a file to the database record, so a cut file would hide a good
// record.
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

struct MeshFileRecord;
struct MeshMaterialList;

VOXMIRA_API VF::Path MeshMaterialFilePath(const VF::Path& meshFile);
// The archive of a meshes folder: "<project>_meshes" gives "<project>.meshz"
// beside it; a project name with dots keeps all of them.
VOXMIRA_API VF::Path MeshesArchivePath(const VF::Path& meshesFolder);
// Create the folders when missing. False, with the reason logged, when the
// file could not be written; an earlier file of that name stays.
VOXMIRA_API bool WriteMeshRecordFile(const VF::Path& file, const MeshFileRecord& record);
VOXMIRA_API bool WriteMeshMaterialFile(const VF::Path& file, const MeshMaterialList& list);
