#pragma once
// The look of a volume that carries none of its own (the engine's
// AutomaticLook): voxmira render draws every picture with it; the engine
// gives it to an opened project that stored no preset, which would
// otherwise draw its type's whole range.
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projecttypes.h"

namespace ProjectIO {
class Project;
}

class DenseVoxelRenderer;
class RenderSchemes;

namespace VoxmiraTool {

// The windows of the look, one per channel (1 to 4), in the units the
// volume pass reads, from the root brick `root` of samples of `type`: the
// project's automatic window of the brick's histogram. 0 to 1 for a channel
// of one value and for a brick that is missing or does not hold `channels`
// samples of `type` per voxel.
std::vector<glm::vec2> RootBrickWindows(const Raster& root, ProjectIO::DataType type, int channels);

// The windows of the look of `project`: the window its DICOM series named,
// for a single channel of the type it was read for; else RootBrickWindows.
std::vector<glm::vec2> ProjectWindows(ProjectIO::Project& project, const Raster& root, int channels);

// Makes render 0 current with "MAXPROJECTION" (maximum intensity) in the grey
// palette with `windows` (one per channel). With several channels each is
// coloured as an opened project colours its channels: `renderer`, when
// given, takes their colour matrix; a project's own renderer already holds
// the colours it opened with.
void ApplyDefaultLook(RenderSchemes& schemes, const std::vector<glm::vec2>& windows, DenseVoxelRenderer* renderer);

}  // namespace VoxmiraTool
