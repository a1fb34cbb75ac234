#pragma once
// What the counting filters and the GPU climbers share around their compute
// programs: the program by file name, the sampling unit the programs read
// their input on, the dispatch size and the read-back. Frame thread only,
// with the OpenGL context current.
#include <glm/vec3.hpp>

#include "vfframework/vfopengl.h"

class BrickTexture;
class Raster;
namespace VF {
class Shader;
}

namespace CountingPasses {

// Inputs are sampled on this unit; "u_voxels" points to it.
inline constexpr unsigned k_samplingUnit = 6;

// Never null: a program that failed to build is reported once and then
// dispatches nothing useful.
VF::Shader* Program(const char* file);

// One work group per 4 x 4 x 4 voxels, rounded up on each axis.
glm::ivec3 GroupsFor(const glm::ivec3& size);

// Dispatches `groups` and waits for the image writes before any read of
// them.
void DispatchAndWait(const glm::ivec3& groups);

// Level 0 of the texture into the raster's bytes (rows padded to 4 bytes,
// as the raster keeps them).
void ReadBack(BrickTexture& texture, GLenum format, GLenum type, Raster& raster);

// A texture of `size` and `type` whose storage comes from an upload of an
// empty raster; refused uploads leave the placeholder.
BrickTexture MakeScratchTexture(int type, const glm::ivec3& size);

}  // namespace CountingPasses
