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

// The surface a full key of a family names, as readers of a whole family
// take it: the piece after the last ':' ("default::meshColors::cell_3"
// names "cell_3"). A name stored with ':' inside it by an older version is
// therefore seen only by its last part.
VOXMIRA_API std::string MeshNameFromKey(const std::string& key);
