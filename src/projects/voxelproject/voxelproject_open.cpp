// Constructing, initialising and opening a voxel project.
#include "projects/voxelproject/voxelproject.h"

#include "foundation/voxels/renderschemes/renderschemes.h"

void VoxelProject::Init() {}

bool VoxelProject::OpenProjectFile(const char* /*path*/, bool /*asAttached*/, bool /*resetPlacement*/) {
  return false;
}

VoxelProject::~VoxelProject() {
  BeginDestruction();
  delete m_renderSchemes;
  m_renderSchemes = nullptr;
  delete m_transformation;
  m_transformation = nullptr;
}
