/*
 * Answers geometric questions about raster boxes and tree blocks with free functions that keep no
 * state. Directions are turned into axis bits, which match the way a child's number encodes its
 * upper or lower half on each axis, so neighbour steps become bit operations.
 */
#include "foundation/voxels/marchingcubes/rasterneighbours.h"

#include <algorithm>

namespace {

// The axes of each direction as bits: 1 x, 2 y, 4 z.
constexpr int k_directionAxes[k_neighbourDirections] = {1, 2, 4, 3, 5, 6, 7};

int DirectionOfAxes(int axes) {
  for (int direction = 0; direction < k_neighbourDirections; ++direction) {
    if (k_directionAxes[direction] == axes) return direction;
  }
  return -1;
}

}  // namespace

bool BoxesOverlap(const CreationBox& a, const CreationBox& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a.min[axis] >= b.max[axis] || a.max[axis] <= b.min[axis]) return false;
  }
  return true;
}

// A step within the same parent only sets bits. If the child is already in the upper half on some
// axis, that axis is carried to the parent and solved there first. Block 10 is child 1 of block 1;
// its +x neighbour lies in block 2, giving 8 x 2 + 1 + 0 = 17.
int FindOctreeNeighbour(int block, int direction, int childrenPerBlock) {
  if (block <= 0 || direction < 0 || direction >= k_neighbourDirections) return -1;
  if (childrenPerBlock != 8 && childrenPerBlock != 4) return -1;
  const int axes = k_directionAxes[direction];
  // A tree of four children per block never splits z: nothing lies above.
  if (childrenPerBlock == 4 && (axes & 4) != 0) return -1;
  const int child = (block - 1) % childrenPerBlock;
  const int parent = (block - 1) / childrenPerBlock;
  const int carried = axes & child;
  if (carried == 0) return block + axes;
  const int beside = parent == 0 ? -1 : FindOctreeNeighbour(parent, DirectionOfAxes(carried), childrenPerBlock);
  if (beside < 0) return -1;
  // The carried axes wrap to the lower half, the others step up.
  return childrenPerBlock * beside + 1 + (child ^ axes);
}

// For size (64, 64, 64) and direction 3 (+x+y), the slab is (1, 1, 64) and sits at (64, 64, 0),
// just past the raster's last voxels.
std::pair<glm::ivec3, glm::ivec3> GetNeighbourSlab(const glm::ivec3& size, int direction) {
  if (direction < 0 || direction >= k_neighbourDirections) return {glm::ivec3(0), glm::ivec3(0)};
  const int axes = k_directionAxes[direction];
  glm::ivec3 slab = size;
  glm::ivec3 placement(0);
  for (int axis = 0; axis < 3; ++axis) {
    if ((axes >> axis) & 1) {
      slab[axis] = 1;
      placement[axis] = size[axis];
    }
  }
  return {slab, placement};
}

CreationBox ComputeLocalRoi(const CreationBox& region, const CreationBox& box, float edge, bool watertight,
                            WatertightFaces& faces) {
  CreationBox local;
  for (int axis = 0; axis < 3; ++axis) {
    // One edge length serves all three axes and must not be zero. With box minimum 0.5 and edge
    // 0.25, a region from 0.6 to 1.0 becomes 0.4 to 1, the upper end clamped from 2.
    local.min[axis] = std::clamp((region.min[axis] - box.min[axis]) / edge, 0.0f, 1.0f);
    local.max[axis] = std::clamp((region.max[axis] - box.min[axis]) / edge, 0.0f, 1.0f);
    faces[axis] = watertight && box.min[axis] <= region.min[axis] && region.min[axis] <= box.max[axis];
    faces[axis + 3] = watertight && box.min[axis] <= region.max[axis] && region.max[axis] <= box.max[axis];
  }
  return local;
}
