/*
 * Forwards each call unchanged to the engine's AutomaticLook, so that a picture drawn by the tool
 * and a project opened by the engine get their windows from the same code.
 */
#include "defaultlook.h"

#include "projects/voxelproject/automaticlook.h"

namespace VoxmiraTool {

std::vector<glm::vec2> RootBrickWindows(const Raster& root, ProjectIO::DataType type, int channels) {
  return AutomaticLook::RootBrickWindows(root, type, channels);
}

std::vector<glm::vec2> ProjectWindows(ProjectIO::Project& project, const Raster& root, int channels) {
  return AutomaticLook::ProjectWindows(project, root, channels);
}

void ApplyDefaultLook(RenderSchemes& schemes, const std::vector<glm::vec2>& windows, DenseVoxelRenderer* renderer) {
  AutomaticLook::ApplyDefaultLook(schemes, windows, renderer);
}

}  // namespace VoxmiraTool
