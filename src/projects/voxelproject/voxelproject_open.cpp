// Constructing, initialising and opening a voxel project.
#include "projects/voxelproject/voxelproject.h"

void VoxelProject::Init() {}

bool VoxelProject::OpenProjectFile(const char* /*path*/, bool /*asAttached*/, bool /*resetPlacement*/) {
  return false;
}
