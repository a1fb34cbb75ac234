#pragma once
// What a reader knows of its volume beyond the samples (voxel size and
// unit, rescale values, the image size), and the project's creation time,
// go into a new project's metadata before its volume is written: the volume file's index table, written
// last, is what makes the project valid, so a project that is valid at any
// moment holds every value.
#include <string>

#include "foundation/voxels/readers/dataprovider.h"
#include "misc/vfexport.h"
#include "projectfileio/project.h"

// False, with `reason` for the user, when the project's database cannot take
// the values.
VOXMIRA_API bool StoreWhatTheReaderKnows(ProjectIO::Project& project, const DataProvider& input, std::string& reason);
