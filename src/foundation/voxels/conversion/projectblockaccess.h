#pragma once
// Reading a project's octree blocks by voxel position, and assembling any
// box of one level and frame from the blocks it overlaps.
//
// Level L of a project with block size b and branching K covers 2^L x b
// voxels of that level's resolution (z stays b.z when K is 4). Positions and
// sizes are in voxels of the chosen level. Inside a frame blocks are
// numbered level by level, root first; within a level a block's code is a
// base-K number whose most significant digit is the child taken at level 1
// (bit 0 upper x, bit 1 upper y, bit 2 upper z for octrees).
//
// Neither the level nor the frame is checked against the project: the store
// reports requests it cannot serve, and those blocks read as absent.
#include <cstdint>
#include <functional>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"
#include "misc/vfexport.h"

// A project block as exchanged with hosts.
struct Block {
  Raster raster;
  glm::vec3 offset{0.0f, 0.0f, 0.0f};  // first voxel, in the level's voxels
  std::int32_t timepoint = 0;
};

// The block, the part of its raster inside the box, that part's first and
// end corners inside the block, and the probe position that found it.
// Answering false stops the walk.
using BlockInBoxCallback = std::function<bool(const Block& block, const Raster& overlap, const glm::vec3& first,
                                              const glm::vec3& end, const glm::vec3& probe)>;

// The offset of the block with `code` at `level`; the frame is not used.
VOXMIRA_API glm::vec3 GetBlockOffset(ProjectIO::Project project, int frame, int level, int code);

// The block of `level` and `frame` that contains `position`. The
// asynchronous road waits on the calling thread for the project's loader
// (so it must not run on that loader) and gives up, with an empty raster,
// on a block the loader reports as failed or does not deliver within a
// bounded time.
VOXMIRA_API Block ReadBlockAtPosition(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                                      bool synchronous);

// Visits every block that overlaps [position, position + size); blocks that
// are absent or unreadable are skipped. False when a callback stopped it.
VOXMIRA_API bool ForEachBlockInBox(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                                   const glm::vec3& size, bool synchronous, const BlockInBoxCallback& callback);

// The box [position, position + size) of the level and frame in the
// project's raster type, of size trunc(size). Parts outside the level and
// blocks that cannot be read stay zero. A negative or non-finite size or
// position gives an empty raster (reported).
VOXMIRA_API Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                                  const glm::vec3& size, bool synchronous = false);

// The largest byte of the box [first, end), scanning one byte per voxel (an
// R8 raster's samples); 0 for an empty box. The box is clipped to the
// raster.
VOXMIRA_API std::uint8_t GetMaxValue(const Raster& raster, const glm::ivec3& first, const glm::ivec3& end);
