/*
 * Walks a complete tree by recursion, computing child paths from the parent's path alone, and
 * records either the leaves by grid position or all nodes by path.
 */
#include "foundation/voxels/conversion/filltable.h"

#include "vfframework/vfcommon.h"

namespace {

glm::ivec3 ChildOffset(int child) { return glm::ivec3(child & 1, (child >> 1) & 1, (child >> 2) & 1); }

}  // namespace

bool comparator::operator()(const glm::ivec3& a, const glm::ivec3& b) const {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

void FillTable(int branching, std::map<glm::ivec3, int, comparator>& table, int path, int depth, glm::ivec3 position,
               int blockCountPerFrame, int leafExtent) {
  // 64-bit, so that the test cannot wrap for the last paths of deep trees.
  if (static_cast<long long>(branching) * path + 1 < blockCountPerFrame) {
    // Deeper than 30 levels the power wraps; a zero divisor would trap.
    const int power = ipow(2, depth + 1);
    // The step halves with each level: for 4 leaves per axis it is 2 at the root and 1 below.
    const int extent = power != 0 ? leafExtent / power : 0;
    for (int c = 0; c < branching; ++c) {
      FillTable(branching, table, branching * path + c + 1, depth + 1, position + extent * ChildOffset(c),
                blockCountPerFrame, leafExtent);
    }
    return;
  }
  table[position] = path;
}

void FillTable(int branching, std::map<int, glm::ivec4>& table, int path, int depth, glm::ivec3 position,
               int blockCountPerFrame) {
  // Entered before the descent, so inner nodes are listed as well as leaves.
  table[path] = glm::ivec4(position, depth);
  if (branching > 0 && static_cast<long long>(branching) * path + 1 < blockCountPerFrame) {
    for (int c = 0; c < branching; ++c) {
      FillTable(branching, table, branching * path + c + 1, depth + 1, position * 2 + ChildOffset(c),
                blockCountPerFrame);
    }
  }
}
