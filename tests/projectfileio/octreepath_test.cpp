// Octree path numbering and the in-memory block index.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/logcapture.h"
#include "projectfileio/index.h"
#include "projectfileio/octreepath.h"

namespace {

// Checks the arithmetic that numbers octree blocks and the table that keeps one offset per block.
// Paths count the blocks of a frame from the root down, and a position adds the frame number times
// the blocks per frame. The path tests compare the functions with closed formulas and with each
// other. The index tests call Reserve first, because it sizes the table that SetOffset and
// GetOffset address by position, and read the log to tell refusals from results.
struct LevelCase {
  int levels;
  std::uint64_t blocksPerFrame;
};

}  // namespace

TEST(OctreePath, BlocksPerFrameFollowsTheGeometricSeries) {
  // The figures the container's description lists for heights 0 to 7.
  const LevelCase cases[] = {{0, 1},    {1, 9},     {2, 73},     {3, 585},
                             {4, 4681}, {5, 37449}, {6, 299593}, {7, 2396745}};
  for (const LevelCase& c : cases) {
    EXPECT_EQ(ProjectIO::BlocksPerFrame(c.levels), c.blocksPerFrame) << "height " << c.levels;
    // Level l holds 8^l paths, from (8^l - 1) / 7 on.
    const std::uint64_t first = ProjectIO::FirstPathOfLevel(c.levels);
    // A level starts right after all blocks of the tree one level lower: level 2 starts at path 9,
    // since heights 0 and 1 hold 1 + 8 blocks.
    EXPECT_EQ(first, c.levels == 0 ? 0u : ProjectIO::BlocksPerFrame(c.levels - 1));
    EXPECT_EQ(ProjectIO::LevelOfPath(first), c.levels);
    EXPECT_EQ(ProjectIO::LevelOfPath(c.blocksPerFrame - 1), c.levels);
    // The count is also the first path one level deeper. For height 2, path 72 is still on level 2
    // and path 73 is on level 3.
    EXPECT_EQ(ProjectIO::LevelOfPath(c.blocksPerFrame), c.levels + 1);
  }
  EXPECT_EQ(ProjectIO::BlocksPerFrame(-1), 0u);
}

TEST(OctreePath, ChildrenOfPathNAreEightNPlusOneToEightNPlusEight) {
  // Parents at the edges of their levels, where an error of one would change the level: 1 and 8
  // bound level 1, 9 and 72 bound level 2, and 4680 is the last path of level 4.
  const std::uint64_t parents[] = {0, 1, 8, 9, 72, 4680};
  for (std::uint64_t n : parents) {
    for (int c = 0; c < 8; ++c) {
      const std::uint64_t child = ProjectIO::ChildPath(n, c);
      EXPECT_EQ(child, 8 * n + 1 + c);
      EXPECT_EQ(ProjectIO::ParentPath(child), n);
      EXPECT_EQ(ProjectIO::ChildIndex(child), c);
      EXPECT_EQ(ProjectIO::LevelOfPath(child), ProjectIO::LevelOfPath(n) + 1);
    }
  }
}

TEST(OctreePath, PositionIsPathPlusFrameTimesBlocksPerFrame) {
  EXPECT_EQ(ProjectIO::BlockPosition(0, 0, 73), 0u);
  EXPECT_EQ(ProjectIO::BlockPosition(0, 72, 73), 72u);
  EXPECT_EQ(ProjectIO::BlockPosition(1, 0, 73), 73u);
  EXPECT_EQ(ProjectIO::BlockPosition(2, 5, 73), 151u);
  EXPECT_EQ(ProjectIO::BlockPosition(223, 2396744, 2396745), 224ull * 2396745 - 1);
}

TEST(BlockIndex, ReserveRoundsTheBlockCountUpToAPowerOfTwo) {
  struct Case {
    int frames;
    int levels;
    std::int32_t size;
    std::int32_t blocksPerFrame;
  };
  // Three frames of 73 blocks make 219, rounded up to 256. Two blocks are a power of two already
  // and stay 2, and no frames give an empty table that still knows its 585 blocks per frame.
  const Case cases[] = {{1, 0, 1, 1},    {3, 2, 256, 73},  {1, 4, 8192, 4681},
                        {0, 3, 0, 585},  {2, 0, 2, 1},     {1, 1, 16, 9}};
  for (const Case& c : cases) {
    BlockIndex index;
    EXPECT_TRUE(index.Reserve(8, c.frames, c.levels));
    EXPECT_EQ(index.size, c.size) << c.frames << " frames of height " << c.levels;
    EXPECT_EQ(index.blocksPerFrame, c.blocksPerFrame);
    EXPECT_EQ(index.offsets.size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(index.accessStamps.size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(index.cachedRasters.size(), static_cast<std::size_t>(c.size));
    for (std::int64_t stamp : index.accessStamps) EXPECT_EQ(stamp, INT64_MAX);
    EXPECT_EQ(index.index_magicword, ProjectIO::IO_INDEX_TABLE_DONE);
  }
}

TEST(BlockIndex, ReserveNeverShrinksAndKeepsOffsets) {
  TestSupport::LogCapture log;
  BlockIndex index;
  ASSERT_TRUE(index.Reserve(8, 3, 2));
  EXPECT_TRUE(log.Has("Creating index table sized for 256 blocks."));
  ASSERT_TRUE(index.SetOffset(2, 5, 4096));
  log.Clear();
  // One frame of 73 blocks would fit in 128 entries, but the table keeps its 256 and logs no new
  // creation.
  ASSERT_TRUE(index.Reserve(8, 1, 2));
  EXPECT_EQ(index.size, 256);
  EXPECT_FALSE(log.Has("Creating index table"));
  ASSERT_TRUE(index.Reserve(8, 4, 2));  // 292 blocks
  EXPECT_EQ(index.size, 512);
  // Position 2 * 73 + 5 = 151 must hold its offset after growing; entry 300 lies in the added half
  // and must start unstamped.
  EXPECT_EQ(index.GetOffset(2, 5), 4096u);
  EXPECT_EQ(index.accessStamps[300], INT64_MAX);
}

TEST(BlockIndex, ReserveRefusesTablesOfTwoToTheThirtyEntriesWithoutGrowing) {
  TestSupport::LogCapture log;
  BlockIndex index;
  ASSERT_TRUE(index.Reserve(8, 1, 2));
  // 224 frames of height 7 are the most that fit; 225 need 2^30 entries.
  EXPECT_FALSE(index.Reserve(8, 225, 7));
  EXPECT_TRUE(log.Has("Something went wrong, index is too big."));
  // The refused call must leave the table of the first Reserve whole, blocks per frame included,
  // or positions would no longer match the stored offsets.
  EXPECT_EQ(index.size, 128);
  EXPECT_EQ(index.blocksPerFrame, 73);
  EXPECT_EQ(index.offsets.size(), 128u);
  // A tree so deep that one frame alone overflows.
  EXPECT_FALSE(index.Reserve(8, 1, 11));
  EXPECT_EQ(index.size, 128);
}

TEST(BlockIndex, OffsetsAreFoundAtPathPlusFrameTimesBlocksPerFrame) {
  TestSupport::LogCapture log;
  BlockIndex index;
  ASSERT_TRUE(index.Reserve(8, 2, 1));  // 18 blocks, 32 entries
  ASSERT_TRUE(index.SetOffset(1, 3, 777));
  EXPECT_TRUE(log.Has("Offset for block 12 set to 777."));
  EXPECT_EQ(index.offsets[12], 777u);
  EXPECT_EQ(index.GetOffset(1, 3), 777u);
  EXPECT_EQ(index.GetOffset(0, 12), 777u);  // the same position

  log.Clear();
  // Zero stands for an offset not set yet, so an entry inside the table is answered with zero and
  // a message of its own, not with "Out of index."
  EXPECT_EQ(index.GetOffset(0, 4), 0u);
  EXPECT_TRUE(log.Has("Out of order block processing: tried to get offset of block at path 4, but it was zero."));
}

TEST(BlockIndex, PositionsOutsideTheTableAreReportedAndNeverTouched) {
  TestSupport::LogCapture log;
  BlockIndex index;
  ASSERT_TRUE(index.Reserve(8, 2, 1));
  const struct {
    int frame;
    int path;
  } outside[] = {{0, 32}, {3, 5}, {-1, 0}, {0, -1}, {2147483647, 2147483647}};
  // Both 0/32 and 3/5 give position 32, the first past the 32 entries. The last pair gives a
  // position beyond 32 bits, which must not wrap round into the table.
  for (const auto& p : outside) {
    log.Clear();
    EXPECT_FALSE(index.SetOffset(p.frame, p.path, 1));
    EXPECT_TRUE(log.Has("Out of index.")) << p.frame << "/" << p.path;
    log.Clear();
    EXPECT_EQ(index.GetOffset(p.frame, p.path), 0u);
    EXPECT_TRUE(log.Has("Out of index."));
  }
  for (std::uint64_t offset : index.offsets) EXPECT_EQ(offset, 0u);
  // Without Reserve there are no entries, so even position 0 is outside.
  BlockIndex empty;
  EXPECT_EQ(empty.GetOffset(0, 0), 0u);
}

TEST(BlockIndex, MaskEntriesKeepTheEditorFlagInBitZero) {
  EXPECT_EQ(ProjectIO::MaskRecordOffset(0x1001), 0x1000u);
  EXPECT_EQ(ProjectIO::MaskRecordOffset(0x1000), 0x1000u);
  // An entry of 1 has the flag set but no record, so its offset is 0.
  EXPECT_EQ(ProjectIO::MaskRecordOffset(1), 0u);
  EXPECT_EQ(ProjectIO::MaskRecordOffset(0), 0u);
}
