#pragma once
// Octree path numbering shared by the volume and mask files and the caches:
// the root of a frame is path 0, the children of path n are 8n + 1 .. 8n + 8,
// and a block's position is path + frame x blocks per frame.
#include <cstdint>

#include "misc/vfexport.h"

namespace ProjectIO {

// The branching factor of every octree the store writes.
constexpr int k_treeK = 8;

// (k^(levels+1) - 1) / (k - 1): the blocks of one frame of pyramid height
// `levels`. 0 for a negative height.
VOXMIRA_API std::uint64_t BlocksPerFrame(int levels, int k = k_treeK);
// The first path of level `level`, (8^level - 1) / 7.
VOXMIRA_API std::uint64_t FirstPathOfLevel(int level);
// Child `child` (0..7; bit 0 upper x, bit 1 upper y, bit 2 upper z) of `path`.
VOXMIRA_API std::uint64_t ChildPath(std::uint64_t path, int child);
// REQUIRES: path > 0.
VOXMIRA_API std::uint64_t ParentPath(std::uint64_t path);
// Which child of its parent `path` is. REQUIRES: path > 0.
VOXMIRA_API int ChildIndex(std::uint64_t path);
// The level that holds `path` (0 for the root).
VOXMIRA_API int LevelOfPath(std::uint64_t path);
// path + frame x blocksPerFrame.
VOXMIRA_API std::uint64_t BlockPosition(std::uint64_t frame, std::uint64_t path, std::uint64_t blocksPerFrame);
// The smallest power of two not below `count`; 0 for 0.
VOXMIRA_API std::uint64_t NextPowerOfTwo(std::uint64_t count);

}  // namespace ProjectIO
