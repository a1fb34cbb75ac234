#include "foundation/countproofreader/proofreadgrid.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

#include "misc/logging.h"

namespace ProofreadGrid {

namespace {

// The corner values along one axis as the walk produces them: the start,
// then repeated additions of the size, as far as `count` values.
std::vector<float> AxisCorners(float start, float size, std::size_t count) {
  std::vector<float> corners;
  corners.reserve(count);
  float value = start;
  for (std::size_t i = 0; i < count; ++i) {
    corners.push_back(value);
    value = value + size;
  }
  return corners;
}

// Indices j of the axis cells [corners[j], corners[j] + size] holding v
// (bounds included), appended to `cells`. The last cell reaches `high`, the
// box's upper face: the summed corners can fall an ulp short of it, and a
// point on that face (automatic counting clamps its points into the box)
// must still be counted.
void CellsHolding(const std::vector<float>& corners, float size, float high, float v, std::vector<int>& cells) {
  cells.clear();
  const std::size_t last = corners.size() - 1;
  auto upper = [&](std::size_t j) {
    const float top = corners[j] + size;
    return j == last ? std::max(top, high) : top;
  };
  // Corners grow along the axis: the first cell that can hold v starts
  // where corner + size reaches it.
  auto first = std::lower_bound(corners.begin(), corners.end(), v,
                                [size](float corner, float value) { return corner + size < value; });
  if (first == corners.end() && v <= upper(last)) first = corners.begin() + static_cast<std::ptrdiff_t>(last);
  for (auto it = first; it != corners.end() && *it <= v; ++it) {
    const std::size_t j = static_cast<std::size_t>(it - corners.begin());
    if (v <= upper(j)) cells.push_back(static_cast<int>(j));
  }
}

struct Attempt {
  std::vector<float> corners[3];
  std::int64_t cells[3] = {1, 1, 1};
  glm::vec3 size{0.0f};
  std::vector<int> counts;
  int densest = 0;
};

// The thin axis (0, 1, 2) of a box that is flat along it, or -1.
int ThinAxis(const glm::vec3& extent) {
  const float e = extent.x, g = extent.y, h = extent.z;
  if (g >= 3 * e && h >= 3 * e) return 0;
  if (e >= 3 * g && h >= 3 * g) return 1;
  if (g >= 3 * h && e >= 3 * h) return 2;
  return -1;
}

// One division: the axis corners and the count of each region in walk
// order (region i is cell x + X (y + Y z) of X by Y by Z). A row ends after its k
// cells (one along the thin axis) rather than where the summed corner
// reaches the box's face: with float corners that test falls an ulp either
// side of the face for many boxes, and the walk then wanders out of the
// box, leaving part of it in no region.
Attempt Divide(const std::vector<glm::vec3>& points, const glm::vec3& boxMin, const glm::vec3& boxMax,
               const glm::vec3& extent, std::int64_t k) {
  Attempt attempt;
  const float kf = static_cast<float>(k);
  glm::vec3 size(extent.x / kf, extent.y / kf, extent.z / kf);
  const int thin = ThinAxis(extent);
  std::int64_t cells[3] = {k, k, k};
  if (thin >= 0) {
    size[thin] = extent[thin];
    cells[thin] = 1;
  }
  attempt.size = size;
  // Every corner of the walk is one of these per-axis values, reached by
  // repeated additions of the size from the box's minimum.
  std::vector<float>* corners = attempt.corners;
  for (int a = 0; a < 3; ++a) {
    corners[a] = AxisCorners(boxMin[a], size[a], static_cast<std::size_t>(cells[a]));
    attempt.cells[a] = cells[a];
  }
  attempt.counts.assign(static_cast<std::size_t>(cells[0] * cells[1] * cells[2]), 0);
  std::vector<int> cx, cy, cz;
  for (const glm::vec3& p : points) {
    CellsHolding(corners[0], size.x, boxMax.x, p.x, cx);
    if (cx.empty()) continue;
    CellsHolding(corners[1], size.y, boxMax.y, p.y, cy);
    if (cy.empty()) continue;
    CellsHolding(corners[2], size.z, boxMax.z, p.z, cz);
    for (const int z : cz)
      for (const int y : cy)
        for (const int x : cx)
          ++attempt.counts[static_cast<std::size_t>((z * cells[1] + y) * cells[0] + x)];
  }
  for (const int count : attempt.counts) attempt.densest = std::max(attempt.densest, count);
  return attempt;
}

std::int64_t RegionsFor(const glm::vec3& extent, std::int64_t k) { return ThinAxis(extent) >= 0 ? k * k : k * k * k; }

}  // namespace

double RegionFraction(const glm::vec3& regionSize, const glm::vec3& boxMin, const glm::vec3& boxMax,
                      std::size_t regions) {
  const glm::vec3 extent = glm::abs(boxMax - boxMin);
  const double box = static_cast<double>(extent.x) * extent.y * extent.z;
  const double region = static_cast<double>(regionSize.x) * regionSize.y * regionSize.z;
  if (box > 0.0) return region / box;
  return regions > 0 ? 1.0 / static_cast<double>(regions) : 0.0;
}

Grid Build(const std::vector<glm::vec3>& points, const glm::vec3& boxMin, const glm::vec3& boxMax) {
  Grid grid;
  const glm::vec3 extent = glm::abs(boxMax - boxMin);
  grid.originalCount = static_cast<std::int32_t>(points.size());
  // A box without extent (all points at one place, no region drawn) is
  // one region whatever it holds.
  const bool pointLike = extent.x == 0.0f && extent.y == 0.0f && extent.z == 0.0f;
  if (points.size() <= k_maxPointsPerRegion || pointLike) {
    grid.regions = {boxMin};
    grid.regionSize = extent;
    grid.countPerRegion[0] = grid.originalCount;
    grid.timePerRegion[0] = 0.0f;
    grid.percentByStep[1] = 100.0f;
    grid.regionFraction = 1.0;
    grid.densestCount = grid.originalCount;
    return grid;
  }
  std::int64_t k =
      static_cast<std::int64_t>(std::ceil(std::cbrt(static_cast<double>(points.size() / k_maxPointsPerRegion)))) - 1;
  Attempt attempt;
  for (;;) {
    ++k;
    attempt = Divide(points, boxMin, boxMax, extent, k);
    if (attempt.densest <= static_cast<int>(k_maxPointsPerRegion)) break;
    if (RegionsFor(extent, k + 1) > k_maxRegions) {
      Print(1, "Proofreading: %d points lie in one region even with %zu regions; the grid stops there.",
            attempt.densest, attempt.counts.size());
      break;
    }
  }
  // The corners in walk order, for the division kept only.
  grid.regions.reserve(attempt.counts.size());
  for (std::int64_t z = 0; z < attempt.cells[2]; ++z)
    for (std::int64_t y = 0; y < attempt.cells[1]; ++y)
      for (std::int64_t x = 0; x < attempt.cells[0]; ++x)
        grid.regions.emplace_back(attempt.corners[0][static_cast<std::size_t>(x)],
                                  attempt.corners[1][static_cast<std::size_t>(y)],
                                  attempt.corners[2][static_cast<std::size_t>(z)]);
  grid.regionSize = attempt.size;
  grid.densestCount = attempt.densest;
  const int n = static_cast<int>(grid.regions.size());
  for (int i = 0; i < n; ++i) {
    grid.countPerRegion[i] = attempt.counts[static_cast<std::size_t>(i)];
    grid.timePerRegion[i] = 0.0f;
  }
  grid.regionFraction = RegionFraction(grid.regionSize, boxMin, boxMax, grid.regions.size());
  for (int step = 1; step <= n - 2; ++step) {
    const int visited = (n + step - 1) / step;
    grid.percentByStep[step] = static_cast<float>(visited * 100.0 * grid.regionFraction);
  }
  return grid;
}

}  // namespace ProofreadGrid
