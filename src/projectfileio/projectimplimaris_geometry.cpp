// The octree geometry of an Imaris image, and where each path lies.
#include <string>

#include "projectfileio/projectimplimaris.h"

namespace ProjectIO {

bool ChooseImarisGeometry(glm::ivec3 size, int levels, std::uint64_t bytesPerVoxel, ImarisGeometry& geometry,
                          std::string& problem, std::uint64_t blockBytes, std::uint64_t quadtreeBytes) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    problem = "its image size (" + std::to_string(size.x) + ", " + std::to_string(size.y) + ", " +
              std::to_string(size.z) + ") holds no voxel";
    return false;
  }
  if (levels <= 0) {
    problem = "it has no resolution level";
    return false;
  }
  if (bytesPerVoxel == 0) {
    problem = "its voxels have no size";
    return false;
  }
  // 64-bit products throughout: 4,096 x 4,096 x 256 voxels already overflow
  // 32 bits.
  std::int64_t coarse[3] = {size.x, size.y, size.z};
  for (int r = 1; r < levels; ++r) {
    for (std::int64_t& axis : coarse) axis /= 2;
  }
  // A level thinner than one voxel still has one: a block of size 0 could
  // never hold anything nor stop the doubling below.
  for (std::int64_t& axis : coarse) axis = axis < 1 ? 1 : axis;
  const std::int64_t depth = size.z;
  std::int64_t block[3] = {coarse[0], coarse[1], coarse[2]};
  int k = 8;
  if (bytesPerVoxel * static_cast<std::uint64_t>(coarse[0] * coarse[1] * depth) < quadtreeBytes &&
      coarse[0] * coarse[1] > depth * depth) {
    k = 4;
    block[2] = depth;
  }
  int remaining = levels;
  // Each doubling gives up the coarsest level still in use; with one level
  // left the blocks are as large as the image gets (height 0).
  while (remaining > 1 &&
         bytesPerVoxel * static_cast<std::uint64_t>(block[0] * block[1] * block[2]) * static_cast<std::uint64_t>(k) <
             blockBytes) {
    block[0] *= 2;
    block[1] *= 2;
    if (k == 8) block[2] *= 2;
    --remaining;
  }
  for (int a = 0; a < 3; ++a) {
    if (block[a] > 0x7FFFFFFF) {
      problem = "its blocks would be larger than 2^31 voxels along an axis";
      return false;
    }
    geometry.blockSize[a] = static_cast<int>(block[a]);
  }
  geometry.treeK = k;
  geometry.height = remaining - 1;
  return true;
}

}  // namespace ProjectIO
