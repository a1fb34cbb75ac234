// PointKDTree's radius queries against scripts/autocounting_climbing_oracle.py:
// the index sets of a numpy brute force and of scipy's cKDTree, and the
// exact search order of a Python port of the tree where no coordinate
// repeats on an axis. Hand-built trees cover the boundaries of the search:
// a point at exactly the radius, a splitting plane exactly the radius away,
// which side is near, one point, no point and points too short for an axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "autocounting/climbingtestkit.h"
#include "foundation/voxels/autoannotation/autocounting/pointkdtree.h"
#include "support/testfiles.h"

namespace {

using Point = PointKDTree::Point;
using Indices = std::vector<std::uint64_t>;

Indices ParseIndices(const std::string& line, const std::string& tag) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, tag) << line;
  Indices indices;
  std::uint64_t index = 0;
  while (in >> index) indices.push_back(index);
  return indices;
}

Indices Sorted(Indices indices) {
  std::sort(indices.begin(), indices.end());
  return indices;
}

struct OracleCase {
  const char* kind;
  int seed;
  int points;
  int queries;
};

// Random points, tight clusters (many neighbours per query) and points
// drawn with repetition from a small pool (duplicates and equal
// coordinates, for which only the sets are defined). Sizes of 1 to 3 reach
// the smallest trees, 3000 a deep one.
const OracleCase k_oracleCases[] = {
    {"random", 11, 1, 8},       {"random", 12, 2, 8},       {"random", 13, 3, 12},
    {"random", 14, 17, 40},     {"random", 15, 600, 200},   {"random", 16, 3000, 300},
    {"clustered", 21, 40, 60},  {"clustered", 22, 1500, 300}, {"duplicated", 31, 12, 40},
    {"duplicated", 32, 900, 300},
};

TEST(PointKDTree, QueriesMatchBruteForceCKDTreeAndThePortsSearchOrder) {
  for (const OracleCase& c : k_oracleCases) {
    SCOPED_TRACE(std::string(c.kind) + " seed " + std::to_string(c.seed) + ", " + std::to_string(c.points) +
                 " points");
    TestSupport::TempDir dir;
    ClimbingTests::RunOracle("kdtree " + std::string(c.kind) + " " + std::to_string(c.seed) + " " +
                             std::to_string(c.points) + " " + std::to_string(c.queries) + " " +
                             TestSupport::ShellQuote(dir.Path().string()));
    const std::vector<double> flat = ClimbingTests::ReadArray<double>(dir / "points.f64");
    const std::vector<double> queries = ClimbingTests::ReadArray<double>(dir / "queries.f64");
    ASSERT_EQ(flat.size(), static_cast<std::size_t>(c.points) * 3);
    ASSERT_EQ(queries.size(), static_cast<std::size_t>(c.queries) * 4);
    std::vector<Point> points;
    for (std::size_t i = 0; i < flat.size(); i += 3) points.push_back({flat[i], flat[i + 1], flat[i + 2]});
    const PointKDTree tree(points);

    std::ifstream expected(dir / "expected.txt");
    bool sawOrder = false;
    bool sawNonEmpty = false;
    for (int q = 0; q < c.queries; ++q) {
      SCOPED_TRACE("query " + std::to_string(q));
      const Point centre{queries[q * 4], queries[q * 4 + 1], queries[q * 4 + 2]};
      const double radius = queries[q * 4 + 3];
      std::string brute, ckdtree, order;
      ASSERT_TRUE(std::getline(expected, brute) && std::getline(expected, ckdtree) && std::getline(expected, order));

      const Indices found = tree.QueryRadiusIndices(centre, radius);
      EXPECT_EQ(Sorted(found), ParseIndices(brute, "brute"));
      EXPECT_EQ(Sorted(found), ParseIndices(ckdtree, "ckdtree"));
      if (order != "order ?") {
        EXPECT_EQ(found, ParseIndices(order, "order"));
        sawOrder = true;
      }
      sawNonEmpty = sawNonEmpty || found.size() > 1;

      // The points come in the same order as the indices.
      const std::vector<Point> coordinates = tree.QueryRadiusPoints(centre, radius);
      ASSERT_EQ(coordinates.size(), found.size());
      for (std::size_t k = 0; k < found.size(); ++k) EXPECT_EQ(coordinates[k], points[found[k]]);
    }
    // The fixtures are worth their name: orders compared where defined,
    // and queries that reach several points.
    EXPECT_EQ(sawOrder, std::string(c.kind) != "duplicated");
    if (c.points > 3) {
      EXPECT_TRUE(sawNonEmpty);
    }
  }
}

struct HandCase {
  const char* name;
  std::vector<Point> points;
  Point query;
  double radius;
  Indices expected;  // in search order
};

// Trees small enough to follow by hand. Three points on the x axis build
// as (1,0,0) with (0,0,0) on its left and (2,0,0) on its right.
const std::vector<Point> k_line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};

const HandCase k_handCases[] = {
    // The query lies left of the root's plane: the left side is near.
    {"left of the plane searches left first", k_line, {0.9, 0, 0}, 5.0, {1, 0, 2}},
    {"right of the plane searches right first", k_line, {1.1, 0, 0}, 5.0, {1, 2, 0}},
    // On the plane dx is 0, not above it: the right side is near.
    {"on the plane searches right first", k_line, {1.0, 0, 0}, 5.0, {1, 2, 0}},
    // The far side is only searched when its plane is nearer than the
    // radius.
    {"far side beyond the radius is skipped", k_line, {0.2, 0, 0}, 0.5, {0}},
    {"far side within the radius is searched", k_line, {0.9, 0, 0}, 1.2, {1, 0, 2}},
    // d^2 = 25 = r^2 exactly.
    {"a point at exactly the radius is reported", {{3, 4, 0}, {10, 10, 10}}, {0, 0, 0}, 5.0, {0}},
    {"just inside is reported", {{3, 4, 0}}, {0, 0, 0}, 5.000001, {0}},
    {"just outside is not", {{3, 4, 0}}, {0, 0, 0}, 4.999999, {}},
    // One point.
    {"one point at a large radius", {{7, -2, 1}}, {-20, 30, 5}, 100.0, {0}},
    {"one point at radius 0 on it", {{7, -2, 1}}, {7, -2, 1}, 0.0, {0}},
    {"one point out of reach", {{7, -2, 1}}, {0, 0, 0}, 1.0, {}},
};

TEST(PointKDTree, HandBuiltTreesSearchInTheDocumentedOrder) {
  for (const HandCase& c : k_handCases) {
    SCOPED_TRACE(c.name);
    const PointKDTree tree(c.points);
    EXPECT_EQ(tree.QueryRadiusIndices(c.query, c.radius), c.expected);
  }
}

// A splitting plane exactly the radius away is not searched. Only a point
// lying on that plane could be found beyond it, so the cases stack points
// of one coordinate on the plane, all exactly at the radius: whichever of
// them the build puts in the middle, the one on its near side is found and
// the one on its far side is not.
TEST(PointKDTree, APlaneExactlyTheRadiusAwayIsNotSearched) {
  struct PlaneCase {
    const char* name;
    std::vector<Point> points;
    std::vector<std::uint64_t> candidates;  // the points at exactly the radius
  };
  const PlaneCase cases[] = {
      // The root splits x at 5; the far (right) side holds one of them.
      {"plane on x at the root", {{5, 0, 0}, {5, 0, 0}, {5, 0, 0}}, {0, 1, 2}},
      // The root (10,0,0) sends the three to its left, where they split on
      // y at 5; the root's own right side is 10 away and skipped.
      {"plane on y one level down",
       {{0, 5, 0}, {40, 0, 0}, {0, 5, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}, {30, 0, 0}},
       {0, 2, 5}},
  };
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PointKDTree tree(c.points);
    const Indices atRadius = tree.QueryRadiusIndices({0, 0, 0}, 5.0);
    EXPECT_EQ(atRadius.size(), 2u);
    for (const std::uint64_t i : atRadius)
      EXPECT_NE(std::find(c.candidates.begin(), c.candidates.end(), i), c.candidates.end()) << i;
    // A hair more and the plane is nearer than the radius: all three.
    EXPECT_EQ(Sorted(tree.QueryRadiusIndices({0, 0, 0}, 5.0 + 1e-9)), c.candidates);
  }
}

TEST(PointKDTree, DuplicatedPointsAreAllReturnedWithTheirOwnIndices) {
  const PointKDTree tree({{1, 2, 3}, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(Sorted(tree.QueryRadiusIndices({1, 2, 3}, 0.5)), (Indices{0, 1, 3, 4}));
  // Any radius above 0 will do: planes through the query are then nearer
  // than the radius. (At 0 they are exactly the radius away, so copies on
  // the far side of one are not searched.)
  EXPECT_EQ(Sorted(tree.QueryRadiusIndices({1, 2, 3}, 1e-9)), (Indices{0, 1, 3, 4}));
  const std::vector<Point> coordinates = tree.QueryRadiusPoints({1.1, 2, 3}, 0.5);
  EXPECT_EQ(coordinates, std::vector<Point>(4, Point{1, 2, 3}));
}

TEST(PointKDTree, AnEmptyTreeAnswersEveryQueryWithNothing) {
  const PointKDTree tree(std::vector<Point>{});
  EXPECT_TRUE(tree.QueryRadiusIndices({0, 0, 0}, 1e30).empty());
  EXPECT_TRUE(tree.QueryRadiusPoints({0, 0, 0}, 1e30).empty());
  // No coordinate is read, so even a query without any is answered.
  EXPECT_TRUE(tree.QueryRadiusIndices({}, 1.0).empty());
}

TEST(PointKDTree, PointsTooShortForAnAxisThrowOutOfRange) {
  // The build sorts the two on x: the second has no x.
  EXPECT_THROW(PointKDTree({{1, 2, 3}, {}}), std::out_of_range);
  // Eight points: the build sorts the four smallest x on y and the two
  // smallest y of those on z, where (1, 0) has no coordinate. (Each range
  // takes its coordinate count from its first point, (0, 1, 1) and then
  // (1, 0): the short point must not lead the range it is split in.)
  EXPECT_THROW(PointKDTree({{5, 5, 5}, {1, 0}, {6, 6, 6}, {0, 1, 1}, {7, 7, 7}, {2, 2, 2}, {8, 8, 8}, {3, 3, 3}}),
               std::out_of_range);

  // (1) ends left of (5,2,3) without being sorted; the query splits it on y.
  const PointKDTree shortLeaf({{5, 2, 3}, {1}});
  EXPECT_THROW(shortLeaf.QueryRadiusIndices({0, 0, 0}, 10.0), std::out_of_range);

  const PointKDTree tree({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  EXPECT_THROW(tree.QueryRadiusIndices({0, 0}, 1.0), std::out_of_range);
  EXPECT_THROW(tree.QueryRadiusPoints({}, 1.0), std::out_of_range);
  // A full query on the same tree is fine.
  EXPECT_EQ(Sorted(tree.QueryRadiusIndices({0, 0, 0}, 2.0)), (Indices{0, 1}));
}

}  // namespace
