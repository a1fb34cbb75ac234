#pragma once
// Brick coordinates within one octree level and their indices. K is the
// branching factor: 8 for an octree, 4 for a quadtree whose z is never
// halved; level L has K^L bricks and is preceded by (K^L - 1) / (K - 1)
// nodes of the coarser levels.
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

// The index within the level reached after `levels` halvings; 0 when
// `levels` <= 0. Bit i of x, y and z gives digit i (base K) of the index.
VOXMIRA_API int BrickCoordinatesToIndex(glm::ivec3 coordinates, int K, int levels);
// The coordinates within `level` of the brick with node index `nodeIndex` in
// the whole tree; (0, 0, 0) when `level` <= 0.
VOXMIRA_API glm::ivec3 BrickIndexToCoordinates(int nodeIndex, int K, int level);
