// The size arithmetic of a conversion and the octree walks, without any
// reading or writing.
#include "foundation/voxels/conversion/conversionlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "foundation/voxels/conversion/filltable.h"
#include "support/logcapture.h"
#include "vfframework/vfcommon.h"

namespace {

using ConversionLayout::BlockLayout;
using ConversionLayout::ComputeBlockLayout;

constexpr std::uint64_t k_gib = 1024ull * 1024ull * 1024ull;

TEST(ConversionLayout, BlockSizeAndHeightFollowTheHalvingRule) {
  struct Case {
    glm::ivec3 image;
    glm::ivec3 block;
    int height;
    glm::ivec3 padded;
    int blocks;
  };
  const std::vector<Case> cases = {
      {{2048, 2048, 500}, {512, 512, 128}, 2, {2048, 2048, 512}, 73},
      {{100, 100, 1}, {100, 100, 4}, 0, {100, 100, 4}, 1},
      {{4096, 4096, 5}, {2048, 2048, 4}, 1, {4096, 4096, 8}, 9},
      {{4097, 4096, 4}, {2052, 2048, 4}, 1, {4104, 4096, 8}, 9},
      // Exactly the limit stays one block.
      {{4096, 4096, 4}, {4096, 4096, 4}, 0, {4096, 4096, 4}, 1},
      {{100000, 1, 1}, {100000, 4, 4}, 0, {100000, 4, 4}, 1},
      {{5000, 5000, 1}, {5000, 5000, 4}, 0, {5000, 5000, 4}, 1},
      // A thin axis stays 1 (then 4) while the others halve.
      {{70000000, 1, 1}, {35000000, 4, 4}, 1, {70000000, 8, 8}, 9},
      {{2048, 2048, 2048}, {256, 256, 256}, 3, {2048, 2048, 2048}, 585},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.x << " x " << c.image.y << " x " << c.image.z);
    BlockLayout layout;
    ASSERT_TRUE(ComputeBlockLayout(c.image, layout));
    EXPECT_EQ(layout.blockSize, c.block);
    EXPECT_EQ(layout.pyramidHeight, c.height);
    EXPECT_EQ(layout.paddedSize, c.padded);
    EXPECT_EQ(layout.blockCountPerFrame, c.blocks);
  }
}

TEST(ConversionLayout, SourcesTooLargeOrEmptyHaveNoLayout) {
  BlockLayout layout;
  EXPECT_FALSE(ComputeBlockLayout({0, 10, 10}, layout));
  EXPECT_FALSE(ComputeBlockLayout({10, -1, 10}, layout));
  // The padded extent would pass INT_MAX.
  EXPECT_FALSE(ComputeBlockLayout({INT_MAX, 1, 1}, layout));
  // Ten levels: more blocks per frame than a project's int32 paths hold.
  EXPECT_FALSE(ComputeBlockLayout({INT_MAX / 2, INT_MAX / 2, INT_MAX / 2}, layout));
}

TEST(ConversionLayout, MinimalNeededRamKeepsThinAxesAtOne) {
  struct Case {
    glm::ivec3 image;
    std::uint64_t bytesPerVoxel;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {{100, 100, 1}, 1, 3 * 10000},
      {{2048, 2048, 500}, 2, 24ull * 512 * 512 * 125 * 2},
      // Halved with truncation: 4096 x 4096 x 5 -> 2048 x 2048 x 2.
      {{4096, 4096, 5}, 1, 24ull * 2048 * 2048 * 2},
      // Without the floor of 1 these would be estimated at 0.
      {{200000000, 1, 1}, 2, 24ull * 50000000 * 2},
      {{1, 70000, 1000}, 1, 24ull * 1 * 35000 * 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionLayout::MinimalNeededRAM(c.image, c.bytesPerVoxel), c.expected)
        << c.image.x << " x " << c.image.y << " x " << c.image.z;
  }
}

TEST(ConversionLayout, TaskReservationsCountBlocksAsTheirLz4Bound) {
  EXPECT_EQ(ConversionLayout::Lz4Bound(255), 255u + 1u + 16u);
  // Rows padded to 4 voxels.
  EXPECT_EQ(ConversionLayout::RawBlockBytes({5, 2, 3}, 2), 8u * 2u * 3u * 2u);
  const std::uint64_t raw = 1000000;
  EXPECT_EQ(ConversionLayout::LeafTaskBytes(raw, false), 2 * (raw + raw / 255 + 16));
  EXPECT_EQ(ConversionLayout::LeafTaskBytes(raw, true), 2 * raw);
  EXPECT_EQ(ConversionLayout::ParentTaskBytes(raw, false), 17 * (raw + raw / 255 + 16));
  EXPECT_EQ(ConversionLayout::ParentTaskBytes(raw, true), 17 * raw);

  BlockLayout layout;
  ASSERT_TRUE(ComputeBlockLayout({4096, 4096, 5}, layout));
  const std::uint64_t block = 2048ull * 2048ull * 4ull;
  // One level: the parent task is the largest.
  EXPECT_EQ(ConversionLayout::RequiredBudget(layout, 1, false, false), ConversionLayout::ParentTaskBytes(block, false));
  ASSERT_TRUE(ComputeBlockLayout({64, 64, 64}, layout));
  // Only a root: a leaf task; the plane path adds its slab beside a plane
  // task.
  EXPECT_EQ(ConversionLayout::RequiredBudget(layout, 2, false, false),
            ConversionLayout::LeafTaskBytes(64ull * 64 * 64 * 2, false));
  EXPECT_EQ(ConversionLayout::RequiredBudget(layout, 2, true, true), 64ull * 64 * 64 * 2 + 2 * 64ull * 64 * 64 * 2);
}

// A layer of P.x x P.y x b.z voxels halved in y until it fits the budget.
TEST(ConversionLayout, SlabPlansFollowTheHalvingRule) {
  struct Case {
    const char* name;
    glm::ivec3 padded;
    glm::ivec3 block;
    std::uint64_t bytesPerVoxel;
    std::uint64_t budget;
    int maxSplits;
    int splits;
    int height;
  };
  // 8192 x 8192 x 96 x 2 bytes = 12 GiB per layer.
  const glm::ivec3 padded{8192, 8192, 8192};
  const glm::ivec3 block{512, 512, 96};
  const std::vector<Case> cases = {
      {"fits", padded, block, 2, 13 * k_gib, 4, 0, 8192},
      // 12 GiB tested, then 6, then 3 (fits): three halvings, an eighth.
      {"12 GiB in 5", padded, block, 2, 5 * k_gib, 4, 3, 1024},
      {"12 GiB in 7", padded, block, 2, 7 * k_gib, 4, 2, 2048},
      // Never below one block row.
      {"no room", padded, block, 2, 0, 4, 4, 512},
      {"one level", {4104, 4096, 8}, {2052, 2048, 4}, 1, 1, 1, 1, 2048},
      {"root only", {100, 100, 4}, {100, 100, 4}, 1, 1, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConversionLayout::SlabPlan plan =
        ConversionLayout::PlanSlabs(c.padded, c.block, c.bytesPerVoxel, c.budget, c.maxSplits);
    EXPECT_EQ(plan.splits, c.splits);
    EXPECT_EQ(plan.height, c.height);
  }
}

TEST(FillTable, LeavesOfOneLevelMapToTheirPaths) {
  std::map<glm::ivec3, int, comparator> table;
  FillTable(8, table, 0, 0, glm::ivec3(0, 0, 0), 9, 2);
  const std::map<glm::ivec3, int, comparator> expected = {
      {{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 1, 0}, 3}, {{1, 1, 0}, 4},
      {{0, 0, 1}, 5}, {{1, 0, 1}, 6}, {{0, 1, 1}, 7}, {{1, 1, 1}, 8},
  };
  EXPECT_EQ(table, expected);
}

TEST(FillTable, TwoLevelsAndAQuadtreeCoverEveryLeafOnce) {
  std::map<glm::ivec3, int, comparator> octree;
  FillTable(8, octree, 0, 0, glm::ivec3(0, 0, 0), 73, 4);
  ASSERT_EQ(octree.size(), 64u);
  // Leaf (3, 2, 1): the root's child 3 (upper x and y) is path 4, whose
  // child 5 (upper x and z) is path 8 x 4 + 6.
  EXPECT_EQ((octree[{3, 2, 1}]), 38);
  std::vector<int> paths;
  for (const auto& [position, path] : octree) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(paths[static_cast<std::size_t>(i)], 9 + i);

  std::map<glm::ivec3, int, comparator> quadtree;
  FillTable(4, quadtree, 0, 0, glm::ivec3(0, 0, 0), 5, 2);
  const std::map<glm::ivec3, int, comparator> expected = {
      {{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 1, 0}, 3}, {{1, 1, 0}, 4}};
  EXPECT_EQ(quadtree, expected);
}

TEST(FillTable, PathTableListsEveryBlockWithItsLevel) {
  std::map<int, glm::ivec4> table;
  FillTable(8, table, 0, 0, glm::ivec3(0, 0, 0), 9);
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[0], glm::ivec4(0, 0, 0, 0));
  EXPECT_EQ(table[1], glm::ivec4(0, 0, 0, 1));
  EXPECT_EQ(table[2], glm::ivec4(1, 0, 0, 1));
  EXPECT_EQ(table[7], glm::ivec4(0, 1, 1, 1));
  EXPECT_EQ(table[8], glm::ivec4(1, 1, 1, 1));

  std::map<int, glm::ivec4> deeper;
  FillTable(8, deeper, 0, 0, glm::ivec3(0, 0, 0), 73);
  ASSERT_EQ(deeper.size(), 73u);
  EXPECT_EQ(deeper[38], glm::ivec4(3, 2, 1, 2));
  // No branching: the node alone.
  std::map<int, glm::ivec4> alone;
  FillTable(0, alone, 0, 0, glm::ivec3(0, 0, 0), 73);
  EXPECT_EQ(alone.size(), 1u);
}

TEST(Ipow, PowersWrapAndANegativeExponentIsReported) {
  EXPECT_EQ(ipow(7, 0), 1);
  EXPECT_EQ(ipow(0, 0), 1);
  EXPECT_EQ(ipow(3, 3), 27);
  EXPECT_EQ(ipow(2, 10), 1024);
  EXPECT_EQ(ipow(-2, 3), -8);
  EXPECT_EQ(ipow(2, 31), INT_MIN);
  EXPECT_EQ(ipow(2, 32), 0);
  TestSupport::LogCapture log;
  EXPECT_EQ(ipow(2, -1), 0);
  EXPECT_TRUE(log.Has("exp >= 0")) << log.Text();
  EXPECT_TRUE(log.Has("Exponent of ipow must be > 0")) << log.Text();
}

}  // namespace
