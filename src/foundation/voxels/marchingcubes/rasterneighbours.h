#pragma once
// Where the rasters of a mesh creation sit and what they need of their
// neighbours: boxes in the unit cube of the volume, the block beside a block
// in the tree's linear numbering (root 0, children of p at K p + 1 .. K p +
// K), the one-voxel slabs that pad a raster on its upper faces, and the part
// of the creation region that falls inside a raster box.
#include <array>
#include <cstdint>
#include <utility>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

struct CreationBox {
  glm::vec3 min{0.0f};
  glm::vec3 max{1.0f};
};

// Boxes that only touch on a face do not overlap.
VOXMIRA_API bool BoxesOverlap(const CreationBox& a, const CreationBox& b);

// The upper neighbours a raster reads, in this order: +x, +y, +z, +x+y,
// +x+z, +y+z, +x+y+z (directions 0 to 6).
constexpr int k_neighbourDirections = 7;

// The block beside `block` in `direction` at the same depth, -1 for none
// (the root, a block on the volume's far face, a direction outside 0..6).
// `childrenPerBlock` is 8 for an octree, 4 for a tree that never splits z:
// there every block spans the whole depth, so a direction with z has none.
VOXMIRA_API int FindOctreeNeighbour(int block, int direction, int childrenPerBlock = 8);

// (slab size, placement in the padded raster) of the neighbour in
// `direction` for a raster of `size`; zeros for a direction outside 0..6.
VOXMIRA_API std::pair<glm::ivec3, glm::ivec3> GetNeighbourSlab(const glm::ivec3& size, int direction);

// The faces of a raster on which the creation region cuts it and the
// surface is closed: min x, min y, min z, max x, max y, max z.
using WatertightFaces = std::array<bool, 6>;

// The region in the raster box's own unit cube, clamped to it; with
// `watertight` a face is flagged where the region's side lies within the box
// on that axis (both ends inclusive), else no face is.
VOXMIRA_API CreationBox ComputeLocalRoi(const CreationBox& region, const CreationBox& box, float edge,
                                        bool watertight, WatertightFaces& faces);
