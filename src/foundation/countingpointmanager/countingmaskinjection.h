#pragma once
// How the committed points are laid over the compute grid of "Inject.cs"
// when they are written into the mask brick: one invocation per point,
// point index x + 512 y + 512^2 z, in work groups of 4 x 4 x 4. Points that
// do not fit one shader-storage block go in several dispatches.
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace CountingMaskInjection {

// The grid's first two sizes are 512 whenever a later one is above 1.
constexpr std::int64_t k_gridEdge = 512;
constexpr std::int64_t k_maxPoints = k_gridEdge * k_gridEdge * k_gridEdge;
constexpr int k_groupEdge = 4;
// Three floats per point in the storage buffer.
constexpr std::int64_t k_bytesPerPoint = 12;

// The grid of `count` points (0 to k_maxPoints): (count, 1, 1) up to 512,
// then 512 along x and the rest on y, then z. Never fewer cells than points.
inline glm::ivec3 Grid(std::int64_t count) {
  glm::ivec3 grid(static_cast<int>(k_gridEdge));
  std::int64_t left = count;
  for (int axis = 0; axis < 3; ++axis) {
    if (left <= k_gridEdge) {
      grid[axis] = static_cast<int>(left);
      for (int rest = axis + 1; rest < 3; ++rest) grid[rest] = 1;
      break;
    }
    left = (left + k_gridEdge - 1) / k_gridEdge;
  }
  return grid;
}

// Work groups of one dispatch over the grid.
inline glm::ivec3 Groups(const glm::ivec3& grid) {
  return (grid + glm::ivec3(k_groupEdge - 1)) / k_groupEdge;
}

// (first point, point count) of each dispatch when one storage block holds
// at most `blockBytes`; one empty batch for no points. Empty when there are
// more points than one grid can address (the caller refuses them).
inline std::vector<std::pair<std::int64_t, std::int64_t>> Batches(std::int64_t count, std::int64_t blockBytes) {
  std::vector<std::pair<std::int64_t, std::int64_t>> batches;
  if (count > k_maxPoints || count < 0) return batches;
  std::int64_t perBatch = blockBytes / k_bytesPerPoint;
  if (perBatch < 1) perBatch = 1;
  if (perBatch > k_maxPoints) perBatch = k_maxPoints;
  if (count == 0) batches.emplace_back(0, 0);
  for (std::int64_t first = 0; first < count; first += perBatch)
    batches.emplace_back(first, count - first < perBatch ? count - first : perBatch);
  return batches;
}

// Tests only: above 0, a storage block is taken to hold at most this many
// bytes (below what the driver allows), so that batching can be seen with
// few points; 0 goes back to GL_MAX_SHADER_STORAGE_BLOCK_SIZE.
VOXMIRA_API void LimitBlockBytesForTests(std::int64_t bytes);

}  // namespace CountingMaskInjection
