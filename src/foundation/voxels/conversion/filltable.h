#pragma once
// The walks that relate octree paths to block grid positions. The tree is
// complete: node n has the children branching * n + 1 .. branching * n +
// branching, child c lying in the upper half along x when bit 0 of c is set,
// along y for bit 1 and along z for bit 2 (branching 4 keeps z whole).
#include <map>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

// Orders grid positions by x, then y, then z (signed).
struct VOXMIRA_API comparator {
  bool operator()(const glm::ivec3& a, const glm::ivec3& b) const;
};

// Maps the grid position of every leaf below `path` to its path. A node at
// `depth` has children when branching * path + 1 < blockCountPerFrame; child
// c starts at position + (leafExtent / 2^(depth + 1)) * (c & 1, c >> 1 & 1,
// c >> 2 & 1). Called as (8, table, 0, 0, (0, 0, 0), N, n) with N blocks per
// frame and n = 2^height leaves per axis, it covers the whole leaf level.
VOXMIRA_API void FillTable(int branching, std::map<glm::ivec3, int, comparator>& table, int path, int depth,
                           glm::ivec3 position, int blockCountPerFrame, int leafExtent);

// Lists `path` and every node below it with its grid position at its own
// level and that level: table[path] = (position, depth), the children at
// position * 2 + (c & 1, c >> 1 & 1, c >> 2 & 1) and depth + 1.
VOXMIRA_API void FillTable(int branching, std::map<int, glm::ivec4>& table, int path, int depth, glm::ivec3 position,
                           int blockCountPerFrame);
