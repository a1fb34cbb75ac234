#pragma once
// The look of a volume that carries none of its own: render 0 (maximum
// intensity) in the grey palette, or each channel in its colour, every
// channel windowed from the samples of the root brick, or by the window its
// DICOM series named. A project opened
// without a stored preset 0 takes it, however it was opened; the volume
// menu's "Auto" takes its windows; voxmira render draws every picture with
// it.
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "projectfileio/projecttypes.h"

namespace ProjectIO {
class Project;
}

class DenseVoxelRenderer;
class RenderSchemes;

namespace AutomaticLook {

// The windows of the look, one per channel (1 to 4), in the units the
// volume pass reads, from the root brick `root` of samples of `type`: the
// project's automatic window of the brick's histogram. 0 to 1 for a channel
// of one value and for a brick that is missing or does not hold `channels`
// samples of `type` per voxel.
VOXMIRA_API std::vector<glm::vec2> RootBrickWindows(const Raster& root, ProjectIO::DataType type, int channels);

// The windows of the look of `project`: the window its DICOM series named,
// as DICOM viewers open with it, for a single channel of the type it was
// read for; else RootBrickWindows of `root`.
VOXMIRA_API std::vector<glm::vec2> ProjectWindows(ProjectIO::Project& project, const Raster& root, int channels);

// Puts `windows` (one per channel) on the current render: "Window" for one
// channel; for several, each channel's "RGBA Window Low/High" within a
// "Window" that holds them all. The render's options and palette stay.
VOXMIRA_API void ApplyWindows(RenderSchemes& schemes, const std::vector<glm::vec2>& windows);

// Makes render 0 current with "MAXPROJECTION" (maximum intensity) in the grey
// palette with `windows` (one per channel). With several channels each is
// coloured as an opened project colours its channels: `renderer`, when
// given, takes their colour matrix; a project's own renderer already holds
// the colours it opened with.
VOXMIRA_API void ApplyDefaultLook(RenderSchemes& schemes, const std::vector<glm::vec2>& windows,
                                  DenseVoxelRenderer* renderer);

}  // namespace AutomaticLook
