/*
 * Computes octree paths and positions with integer arithmetic alone, without stored tables.
 */
#include "projectfileio/octreepath.h"

namespace ProjectIO {

// For levels 2 and k 8, power reaches 512 and the result is 511 / 7 = 73. With k 8 the power fits
// up to levels 20; k must exceed 1.
std::uint64_t BlocksPerFrame(int levels, int k) {
  if (levels < 0) return 0;
  std::uint64_t power = 1;
  for (int i = 0; i <= levels; ++i) power *= static_cast<std::uint64_t>(k);
  return (power - 1) / static_cast<std::uint64_t>(k - 1);
}

std::uint64_t FirstPathOfLevel(int level) { return BlocksPerFrame(level - 1); }

std::uint64_t ChildPath(std::uint64_t path, int child) { return 8 * path + 1 + static_cast<std::uint64_t>(child); }

std::uint64_t ParentPath(std::uint64_t path) { return (path - 1) / 8; }

int ChildIndex(std::uint64_t path) { return static_cast<int>((path - 1) % 8); }

int LevelOfPath(std::uint64_t path) {
  int level = 0;
  while (path > 0) {
    path = ParentPath(path);
    ++level;
  }
  return level;
}

std::uint64_t BlockPosition(std::uint64_t frame, std::uint64_t path, std::uint64_t blocksPerFrame) {
  return path + frame * blocksPerFrame;
}

// Subtracting one first keeps exact powers: 8 becomes 7 and returns 8, while 5 becomes 4, fills to
// 7 and returns 8.
std::uint64_t NextPowerOfTwo(std::uint64_t count) {
  if (count == 0) return 0;
  std::uint64_t v = count - 1;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  v |= v >> 32;
  return v + 1;
}

}  // namespace ProjectIO
