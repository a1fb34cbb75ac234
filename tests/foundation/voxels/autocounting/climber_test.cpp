// Climber's CPU climb and its merge against Python ports in
// scripts/autocounting_climbing_oracle.py (bit-exact points, in order), the
// overlap weight against a numerical integration of two balls, and small
// hand-made fixtures for the rules a port would share with the code: the
// peak floor, the step limit, the score order of groups, members shared by
// two groups, the physical object size and the progress of merges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "autocounting/climbingtestkit.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/raster/raster.h"
#include "support/testfiles.h"

namespace {

using ClimbingTests::RunOracle;
using ClimbingTests::SamePoints;

// An 8-bit raster of packed bytes (x fastest); the rows' padding holds
// 0xFF so that a climb reading it would find false peaks.
Raster RasterOf(const std::string& packed, const glm::ivec3& size) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, size);
  const std::size_t row = static_cast<std::size_t>(size.x);
  const std::size_t padded = raster.GetScanLineSizeAligned();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* line = raster.GetScanLinePtr(y, z);
      std::memcpy(line, packed.data() + (static_cast<std::size_t>(z) * size.y + y) * row, row);
      std::memset(line + row, 0xFF, padded - row);
    }
  return raster;
}

std::string Words(const glm::vec3& v) {
  std::ostringstream out;
  out.precision(9);
  out << v.x << " " << v.y << " " << v.z;
  return out.str();
}

std::string Words(const glm::ivec3& v) {
  return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

struct ClimbCase {
  const char* kind;
  int seed;
  glm::ivec3 size;
  glm::vec3 kernel;
  glm::vec3 scale;
  glm::vec3 voxel;
  glm::vec3 centre;
};

// Widths that are not multiples of 4 (padded rows), strides from 1 to 6 and
// uneven per axis, scales above 1, non-unit voxels and a tile centre away
// from the origin.
const ClimbCase k_climbCases[] = {
    {"noise", 1, {13, 11, 7}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"noise", 2, {23, 19, 17}, {2, 2, 2}, {1, 1, 1}, {1, 1, 1}, {3, -4, 5}},
    {"noise", 3, {9, 5, 3}, {6, 6, 6}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"smooth", 4, {30, 26, 22}, {5, 5, 5}, {2, 2, 2}, {0.5f, 0.5f, 2}, {10, -20, 30}},
    {"smooth", 5, {21, 18, 15}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"plateau", 6, {27, 21, 18}, {3, 3, 3}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"plateau", 7, {25, 22, 9}, {2.9f, 2, 1}, {1, 1, 1}, {0.7f, 0.7f, 3}, {-1.5f, 2.5f, 0}},
    {"blobs", 8, {41, 35, 29}, {7, 5, 9}, {2, 2, 4}, {0.3f, 0.3f, 1.2f}, {1, 2, 3}},
    {"blobs", 9, {33, 30, 26}, {3, 3, 3}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"border", 10, {19, 17, 15}, {4, 4, 4}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"border", 11, {18, 14, 11}, {10, 10, 10}, {3, 3, 3}, {1, 1, 1}, {0, 0, 0}},
    {"ramp", 12, {250, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {"noise", 13, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    // The mean is sum x (1 / count) in float, not sum / count: here a mean
    // of exactly 3.5 comes out just below and rounds down.
    {"halves", 14, {8, 41, 1}, {4, 20, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
};

TEST(Climber, ClimbOnCPUMatchesThePortOnRasters) {
  for (const ClimbCase& c : k_climbCases) {
    SCOPED_TRACE(std::string(c.kind) + " seed " + std::to_string(c.seed));
    TestSupport::TempDir dir;
    RunOracle("climb " + std::string(c.kind) + " " + std::to_string(c.seed) + " " + Words(c.size) + " " +
              Words(c.kernel) + " " + Words(c.scale) + " " + Words(c.voxel) + " " + Words(c.centre) + " " +
              TestSupport::ShellQuote(dir.Path().string()));
    const std::string packed = TestSupport::ReadFileBytes(dir / "raster.u8");
    ASSERT_EQ(packed.size(), static_cast<std::size_t>(c.size.x) * c.size.y * c.size.z);
    const Raster raster = RasterOf(packed, c.size);
    const Climber climber(c.voxel, c.kernel);
    const std::vector<glm::vec3> expected = ClimbingTests::ReadPoints(dir / "expected.f32");
    EXPECT_TRUE(SamePoints(climber.ClimbOnCPU(raster, c.centre, c.scale), expected));
    // Each case finds something, except the single voxel of noise, which
    // may or may not be a peak.
    if (c.size.x > 1) {
      EXPECT_FALSE(expected.empty());
    }
  }
}

// One bright voxel in a dark tile: the climbers that see it end on it, and
// it is a candidate only from 128 on.
TEST(Climber, APeakIsACandidateFrom128On) {
  const glm::ivec3 size(9, 7, 5);
  const glm::ivec3 peak(4, 3, 2);
  const glm::vec3 voxel(0.5f, 1, 2);
  const glm::vec3 centre(10, 20, 30);
  for (const int value : {1, 127, 128, 255}) {
    SCOPED_TRACE(value);
    std::string packed(static_cast<std::size_t>(size.x * size.y * size.z), '\0');
    packed[static_cast<std::size_t>((peak.z * size.y + peak.y) * size.x + peak.x)] = static_cast<char>(value);
    const Climber climber(voxel, glm::vec3(3));
    const std::vector<glm::vec3> points = climber.ClimbOnCPU(RasterOf(packed, size), centre, glm::vec3(1));
    if (value < 128) {
      EXPECT_TRUE(points.empty());
      continue;
    }
    // Stride 3: climbers start at x 0, 3, 6, y 0, 3, 6 and z 0, 3. Those at
    // x 0 see only dark voxels at first, move to their window's middle and
    // see the peak from there: every climber ends on it.
    EXPECT_EQ(points.size(), 3u * 3u * 2u);
    // The voxel's centre relative to the tile's: (x + 0.5 - n / 2) voxels.
    const glm::vec3 expected((4.5f - 4.5f) * 0.5f + 10.0f, (3.5f - 3.5f) * 1.0f + 20.0f, (2.5f - 2.5f) * 2.0f + 30.0f);
    for (const glm::vec3& p : points) EXPECT_EQ(p, expected);
  }
}

// A road uphill along x, one value higher per voxel: a climber moves one
// voxel a step and stops after its 201st step, wherever it is.
TEST(Climber, AClimberStopsAfter201Steps) {
  const glm::ivec3 size(250, 1, 1);
  std::string packed(static_cast<std::size_t>(size.x), '\0');
  for (int x = 0; x < size.x; ++x) packed[static_cast<std::size_t>(x)] = static_cast<char>(x);
  const Climber climber(glm::vec3(1), glm::vec3(1));
  const std::vector<glm::vec3> points = climber.ClimbOnCPU(RasterOf(packed, size), glm::vec3(0), glm::vec3(1));
  ASSERT_EQ(points.size(), static_cast<std::size_t>(size.x));
  for (int start = 0; start < size.x; ++start) {
    SCOPED_TRACE(start);
    // The top (249) is reached from 48 on; from below it the climber is
    // judged at start + 201, still inside the object.
    const int end = std::min(start + 201, size.x - 1);
    EXPECT_EQ(points[static_cast<std::size_t>(start)], glm::vec3(static_cast<float>(end) + 0.5f - 125.0f, 0, 0));
  }
}

TEST(Climber, ClimbersStartTheObjectSizeApartInVoxelsOfTheLevel) {
  struct StrideCase {
    glm::vec3 kernel;
    glm::vec3 scale;
    glm::ivec3 stride;
  };
  const StrideCase cases[] = {
      {{10, 10, 10}, {1, 1, 1}, {10, 10, 10}},
      // Truncated, not rounded.
      {{2.9f, 10, 10}, {1, 3, 4}, {2, 3, 2}},
      // An object smaller than a voxel of the level: every voxel.
      {{0.5f, 3, 1}, {1, 4, 2}, {1, 1, 1}},
      {{7, 5, 9}, {2, 2, 4}, {3, 2, 2}},
  };
  for (const StrideCase& c : cases) {
    SCOPED_TRACE(Words(c.kernel) + " at " + Words(c.scale));
    EXPECT_EQ(Climber(glm::vec3(1), c.kernel).StrideFor(c.scale), c.stride);
  }
}

struct FilterCase {
  const char* kind;
  int seed;
  int candidates;
  float kernel;
  glm::vec3 voxel;
};

// Random and clustered candidates with repeats, at unit and non-unit voxel
// sizes (the object size is kernel x voxel size x), and candidates mixed
// with points that are not finite.
const FilterCase k_filterCases[] = {
    {"random", 1, 1, 5, {1, 1, 1}},
    {"random", 2, 60, 5, {1, 1, 1}},
    {"random", 3, 1500, 5, {1, 1, 1}},
    {"clustered", 4, 40, 5, {1, 1, 1}},
    {"clustered", 5, 2000, 5, {1, 1, 1}},
    {"clustered", 6, 1200, 10, {0.5f, 0.5f, 2}},
    {"clustered", 7, 800, 3, {2, 2, 2}},
    {"nan", 8, 600, 5, {1, 1, 1}},
};

TEST(Climber, FilterPointsMatchesThePortOfTheMerge) {
  for (const FilterCase& c : k_filterCases) {
    SCOPED_TRACE(std::string(c.kind) + " seed " + std::to_string(c.seed));
    TestSupport::TempDir dir;
    std::ostringstream kernel;
    kernel.precision(9);
    kernel << c.kernel;
    RunOracle("filter " + std::string(c.kind) + " " + std::to_string(c.seed) + " " + std::to_string(c.candidates) +
              " " + kernel.str() + " " + Words(c.voxel) + " " + TestSupport::ShellQuote(dir.Path().string()));
    const std::vector<glm::vec3> candidates = ClimbingTests::ReadPoints(dir / "candidates.f32");
    const std::vector<glm::vec3> expected = ClimbingTests::ReadPoints(dir / "expected.f32");
    Climber climber(c.voxel, glm::vec3(c.kernel));
    const std::vector<glm::vec3> merged = climber.FilterPoints(candidates);
    EXPECT_TRUE(SamePoints(merged, expected));
    // Clustered candidates do merge: far fewer points than candidates.
    if (std::string(c.kind) != "random") {
      EXPECT_LT(expected.size() * 2, candidates.size());
    }
    EXPECT_FLOAT_EQ(climber.GetProgress(), 1.0f);
  }
}

TEST(Climber, OverlapWeightIsTheSharedShareOfTheUnionOfTwoBalls) {
  const float h = 5.0f;
  const std::vector<float> distances{0.0f, 0.5f, 2.5f, 5.0f, 7.5f, 9.0f, 9.9f, 10.0f, 12.0f};
  std::string arguments = "weights 5";
  for (const float d : distances) arguments += " " + std::to_string(d);
  std::istringstream integrated(RunOracle(arguments));
  for (const float d : distances) {
    SCOPED_TRACE(d);
    double expected = -1.0;
    ASSERT_TRUE(integrated >> expected);
    EXPECT_NEAR(Climber::OverlapWeight(d, h), expected, 2e-6);
  }
  EXPECT_NEAR(Climber::OverlapWeight(5.0f, 5.0f), 0.1852f, 5e-5f);
}

// Two points and nothing else, object size h: whether they merge.
struct PairCase {
  const char* name;
  glm::vec3 voxel;
  float kernel;
  glm::vec3 a;
  int countA;
  glm::vec3 b;
  int countB;
  std::vector<glm::vec3> expected;
};

std::vector<glm::vec3> Repeated(const glm::vec3& a, int countA, const glm::vec3& b, int countB) {
  std::vector<glm::vec3> points;
  // Interleaved, so that the grouping of duplicates is not helped by the
  // input's order.
  for (int i = 0; i < std::max(countA, countB); ++i) {
    if (i < countA) points.push_back(a);
    if (i < countB) points.push_back(b);
  }
  return points;
}

TEST(Climber, PairsMergeOnlyWhenTheyOverlapEnough) {
  const glm::vec3 one(1);
  const PairCase cases[] = {
      {"identical points are one", one, 5, {2, 3, 4}, 1, {2, 3, 4}, 1, {{2, 3, 4}}},
      // w(5) = 0.1852 at h = 5: one group, opened by the point with more
      // votes, at the vote-weighted mean.
      {"d = h, more votes left", one, 5, {0, 0, 0}, 3, {5, 0, 0}, 1, {{1.25f, 0, 0}}},
      {"d = h, more votes right", one, 5, {0, 0, 0}, 1, {5, 0, 0}, 3, {{3.75f, 0, 0}}},
      // w(9.9) is far below 0.1; w(10) is 0 and 10 is the search radius.
      {"just below 2h stays apart", one, 5, {0, 0, 0}, 1, {0, 9.9f, 0}, 1, {{0, 0, 0}, {0, 9.9f, 0}}},
      {"at 2h stays apart", one, 5, {0, 0, 0}, 1, {0, 0, 10}, 1, {{0, 0, 0}, {0, 0, 10}}},
      // Groups come in the order of their scores, not of their positions.
      {"far apart, more votes first", one, 5, {0, 0, 0}, 1, {100, 0, 0}, 3, {{100, 0, 0}, {0, 0, 0}}},
      {"far apart, more votes first again", one, 5, {0, 0, 0}, 3, {100, 0, 0}, 1, {{0, 0, 0}, {100, 0, 0}}},
      // The object size is physical: kernel 10 voxels of 0.5 is h = 5, so
      // points 8 apart (0.8 of ten voxels, 1.6 of h) stay apart, on any
      // axis whatever its voxel size ...
      {"voxels of 0.5: 8 apart on x", {0.5f, 0.5f, 2}, 10, {0, 0, 0}, 1, {8, 0, 0}, 1, {{0, 0, 0}, {8, 0, 0}}},
      {"voxels of 0.5: 8 apart on z", {0.5f, 0.5f, 2}, 10, {0, 0, 0}, 1, {0, 0, 8}, 1, {{0, 0, 0}, {0, 0, 8}}},
      // ... and with voxels of 2, h = 20: points 20 apart (two object
      // sizes in voxels) merge.
      {"voxels of 2: 20 apart", {2, 2, 2}, 10, {0, 0, 0}, 1, {20, 0, 0}, 1, {{10, 0, 0}}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    Climber climber(c.voxel, glm::vec3(c.kernel));
    const std::vector<glm::vec3> merged = climber.FilterPoints(Repeated(c.a, c.countA, c.b, c.countB));
    ASSERT_EQ(merged.size(), c.expected.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_NEAR(merged[i].x, c.expected[i].x, 1e-5f) << i;
      EXPECT_NEAR(merged[i].y, c.expected[i].y, 1e-5f) << i;
      EXPECT_NEAR(merged[i].z, c.expected[i].z, 1e-5f) << i;
    }
  }
}

// For h = 5 no float distance has a weight of exactly 0.1; for h = 6 one
// has. At that distance the pair has no edge and stays apart; one float
// closer it merges.
TEST(Climber, AWeightOfExactlyOneTenthMakesNoEdge) {
  EXPECT_EQ(RunOracle("threshold 5"), "none\n");
  std::istringstream found(RunOracle("threshold 6"));
  float d = 0.0f;
  float closer = 0.0f;
  ASSERT_TRUE(found >> d >> closer);
  ASSERT_EQ(Climber::OverlapWeight(d, 6.0f), 0.1f);
  ASSERT_GT(Climber::OverlapWeight(closer, 6.0f), 0.1f);

  Climber climber(glm::vec3(1), glm::vec3(6));
  EXPECT_EQ(climber.FilterPoints({{0, 0, 0}, {d, 0, 0}}).size(), 2u);
  const std::vector<glm::vec3> merged = climber.FilterPoints({{0, 0, 0}, {0, closer, 0}});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0], glm::vec3(0, closer * 0.5f, 0));

  // No edge means no votes either, which shows in the order of the groups:
  // A (1 vote) lies d from B (2 votes); Z and Y (1 vote each) overlap at
  // w(6) = 0.185 and score 1.37. An edge of 0.1 would lift A to 1.4,
  // ahead of them.
  const glm::vec3 a(0, 0, 0), b(d, 0, 0), z(100, 0, 0), y(106, 0, 0);
  Climber voting(glm::vec3(1), glm::vec3(6));
  const std::vector<glm::vec3> groups = voting.FilterPoints({z, b, a, y, b});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], b);
  EXPECT_NEAR(groups[1].x, 103.0f, 1e-4f);
  EXPECT_EQ(groups[2], a);
}

// Three points in a row, 5 apart, h = 5: neighbours overlap (w = 0.185),
// the two ends do not (10 apart).
TEST(Climber, TheBestScoredPointOpensAGroupAndSharedMembersJoinBoth) {
  const glm::vec3 a(0, 0, 0), b(5, 0, 0), c(10, 0, 0);
  {
    SCOPED_TRACE("equal votes: the middle scores highest and takes both ends");
    Climber climber(glm::vec3(1), glm::vec3(5));
    const std::vector<glm::vec3> merged = climber.FilterPoints({c, a, b});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0].x, 5.0f, 1e-5f);
  }
  {
    SCOPED_TRACE("ten votes on one end: it takes the middle, the other end still shares it");
    Climber climber(glm::vec3(1), glm::vec3(5));
    std::vector<glm::vec3> points(10, a);
    points.push_back(b);
    points.push_back(c);
    const std::vector<glm::vec3> merged = climber.FilterPoints(points);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_NEAR(merged[0].x, 5.0f / 11.0f, 1e-5f);
    // The middle was taken by the first group, yet it is a member of the
    // far end's group too.
    EXPECT_NEAR(merged[1].x, 7.5f, 1e-5f);
    for (const glm::vec3& p : merged) EXPECT_EQ(p.y, 0.0f);
  }
}

TEST(Climber, PointsThatAreNotFiniteAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<glm::vec3> good{{0, 0, 0}, {3, 0, 0}, {40, 0, 0}, {40, 0, 0}, {-30, 2, 2}};
  std::vector<glm::vec3> mixed;
  const std::vector<glm::vec3> bad{{nan, 0, 0}, {0, inf, 0}, {3, 0, -inf}, {nan, nan, nan}, {-inf, 0, 0}};
  for (std::size_t i = 0; i < good.size(); ++i) {
    mixed.push_back(bad[i]);
    mixed.push_back(good[i]);
  }
  Climber reference(glm::vec3(1), glm::vec3(5));
  const std::vector<glm::vec3> expected = reference.FilterPoints(good);
  Climber climber(glm::vec3(1), glm::vec3(5));
  const std::vector<glm::vec3> merged = climber.FilterPoints(mixed);
  EXPECT_TRUE(SamePoints(merged, expected));
  EXPECT_EQ(merged.size(), 3u);

  Climber onlyBad(glm::vec3(1), glm::vec3(5));
  EXPECT_TRUE(onlyBad.FilterPoints(bad).empty());
  EXPECT_FLOAT_EQ(onlyBad.GetProgress(), 1.0f);
}

// Every merge adds 0.8 to the progress, and the last stage's share (0.2)
// is full once it returned; a fresh climber has done nothing.
TEST(Climber, ProgressAccumulatesOverMerges) {
  const std::vector<glm::vec3> some{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {30, 0, 0}, {60, 5, 5}};
  struct Sequence {
    const char* name;
    std::vector<std::vector<glm::vec3>> merges;
  };
  const Sequence sequences[] = {
      {"points", {some, some, some}},
      {"nothing first", {{}, some, {}}},
      {"one point", {{{7, 7, 7}}, {{7, 7, 7}}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    Climber climber(glm::vec3(1), glm::vec3(5));
    EXPECT_EQ(climber.GetProgress(), 0.0f);
    float expected = 0.2f;
    for (std::size_t m = 0; m < s.merges.size(); ++m) {
      SCOPED_TRACE("merge " + std::to_string(m + 1));
      const std::vector<glm::vec3> merged = climber.FilterPoints(s.merges[m]);
      EXPECT_EQ(merged.empty(), s.merges[m].empty());
      expected += 0.8f;
      EXPECT_NEAR(climber.GetProgress(), expected, 1e-5f);
      // The project closes its progress bar from 1 on: the first merge
      // must reach it, not stop a rounding error short.
      if (m == 0) {
        EXPECT_GE(climber.GetProgress(), 1.0f);
      }
    }
  }
}

}  // namespace
