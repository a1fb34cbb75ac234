#include "foundation/voxels/octree/brickcoordinates.h"

#include "vfframework/vfcommon.h"

int BrickCoordinatesToIndex(glm::ivec3 coordinates, int K, int levels) {
  int index = 0;
  for (int i = 0; i < levels; ++i) {
    const int octant = coordinates.x % 2 + 2 * (coordinates.y % 2) + 4 * (coordinates.z % 2);
    index += ipow(K, i) * octant;
    coordinates /= 2;
  }
  return index;
}

glm::ivec3 BrickIndexToCoordinates(int nodeIndex, int K, int level) {
  glm::ivec3 result(0);
  // A tree with fewer than two children per node has no level sizes to
  // divide by.
  if (level <= 0 || K < 2) return result;
  int n = nodeIndex - (ipow(K, level) - 1) / (K - 1);
  for (int i = 0; i < level; ++i) {
    const int d = n % K;
    const int step = 1 << i;
    result.x += (d % 2) * step;
    result.y += ((d / 2) % 2) * step;
    result.z += (d / 4) * step;
    n /= K;
  }
  return result;
}
