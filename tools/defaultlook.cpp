#include "defaultlook.h"

#include "projects/voxelproject/automaticlook.h"

namespace VoxmiraTool {

std::vector<glm::vec2> RootBrickWindows(const Raster& root, ProjectIO::DataType type, int channels) {
  return AutomaticLook::RootBrickWindows(root, type, channels);
}

void ApplyDefaultLook(RenderSchemes& schemes, const std::vector<glm::vec2>& windows, DenseVoxelRenderer* renderer) {
  AutomaticLook::ApplyDefaultLook(schemes, windows, renderer);
}

}  // namespace VoxmiraTool
