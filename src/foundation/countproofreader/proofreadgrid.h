#pragma once
// The grid that proofreading divides its box into: equal regions that each
// hold at most 100 of the box's points, found by dividing the box into
// k x k x k regions for growing k (k x k with the thin axis left whole when
// the box is flat along one axis). Regions are numbered in the order the
// corner walk visits them: along x, then a new row along y, then a new
// layer along z. A point on a face shared by two regions counts in both;
// the last region of each axis reaches the box's upper face.
#include <cstdint>
#include <map>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace ProofreadGrid {

inline constexpr std::size_t k_maxPointsPerRegion = 100;
// Coincident points (more than 100 at one place) fill one region whatever
// k is: the division stops before the grid would pass this many regions.
inline constexpr std::int64_t k_maxRegions = std::int64_t{1} << 20;

struct Grid {
  std::vector<glm::vec3> regions;  // lower corners
  glm::vec3 regionSize{0.0f};
  std::map<int, int> countPerRegion;
  std::map<int, float> timePerRegion;
  // Percent of the box a sample covers when every W-th region is visited.
  std::map<int, float> percentByStep;
  std::int32_t originalCount = 0;
  // Region volume over box volume (1 / N when the box is flat).
  double regionFraction = 1.0;
  // Most points in one region: above 100 only when the division stopped
  // at k_maxRegions.
  int densestCount = 0;
};

// Region volume over box volume; 1 / regions when the box is flat (both
// volumes 0), 0 without regions.
VOXMIRA_API double RegionFraction(const glm::vec3& regionSize, const glm::vec3& boxMin, const glm::vec3& boxMax,
                                  std::size_t regions);

// The grid over the box for the given points (those inside it).
VOXMIRA_API Grid Build(const std::vector<glm::vec3>& points, const glm::vec3& boxMin, const glm::vec3& boxMax);

}  // namespace ProofreadGrid
