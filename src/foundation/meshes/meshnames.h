#pragma once
// Whether a surface name may become a new surface's keys and file name. A
// per-surface key is family prefix and name, at most 255 bytes with the
// longest prefix ("meshBoundingBoxes::"), and the full key with the
// experiment at most 1,023; a name holding ':' would read back as its last
// part, and one that is not a plain path element would leave the meshes
// folder.
#include <string>

#include "misc/vfexport.h"

// Empty when the name is fine, else the reason.
VOXMIRA_API std::string MeshNameProblem(const std::string& experiment, const std::string& name);
