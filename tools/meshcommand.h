#pragma once
// voxmira mesh <project .vxg> import FILE... | list | export NAME... --to
// FOLDER: the project's surfaces.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "mesh". import reads each GLB, OBJ, FBX, STEP or ngmesh
// file into the project's current experiment, one line per file on
// standard output for each surface stored; a file that stored nothing is
// named on standard error with its reason, and the status is then 1 (the
// others are still imported). list prints one line per stored surface: its
// name, vertex count and triangle count. export writes each named surface
// as an OBJ file in FOLDER (its extension, or none, becomes ".obj"), one
// line per file written; names not written are named on standard error,
// status 1. 2 for a malformed command.
int RunMesh(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
