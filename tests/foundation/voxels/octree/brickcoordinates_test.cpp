// Brick coordinates within a level and back: the documented cases, and every
// node of trees with K = 4 and 8 up to level 4 against a walk down the tree
// in Python.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/voxels/octree/brickcoordinates.h"
#include "support/testfiles.h"
#include "vfframework/vfcommon.h"

namespace {

// The two directions count differently: a node number runs through the whole tree from the root at
// 0, while BrickCoordinatesToIndex starts at 0 within the level.
TEST(BrickCoordinates, DocumentedCases) {
  EXPECT_EQ(BrickIndexToCoordinates(8, 8, 1), glm::ivec3(1, 1, 1));
  EXPECT_EQ(BrickIndexToCoordinates(1, 8, 1), glm::ivec3(0, 0, 0));
  EXPECT_EQ(BrickCoordinatesToIndex(glm::ivec3(1, 1, 1), 8, 1), 7);
  EXPECT_EQ(BrickCoordinatesToIndex(glm::ivec3(2, 0, 0), 8, 2), 8);
  // The bits of x and y interleave, x lowest: x = 3 gives 1 + 4, y = 1 gives 2, in all 7.
  EXPECT_EQ(BrickCoordinatesToIndex(glm::ivec3(3, 1, 0), 4, 2), 7);
  // Level 2 of a tree with K = 4 starts at node 1 + 4 = 5, so node 12 is index 7 of its level.
  EXPECT_EQ(BrickIndexToCoordinates(12, 4, 2), glm::ivec3(3, 1, 0));
}

TEST(BrickCoordinates, LevelZeroAndBelowIsTheOrigin) {
  EXPECT_EQ(BrickCoordinatesToIndex(glm::ivec3(5, 6, 7), 8, 0), 0);
  EXPECT_EQ(BrickCoordinatesToIndex(glm::ivec3(5, 6, 7), 8, -2), 0);
  EXPECT_EQ(BrickIndexToCoordinates(0, 8, 0), glm::ivec3(0));
  EXPECT_EQ(BrickIndexToCoordinates(9, 4, -1), glm::ivec3(0));
}

// The first node of a level, (K^level - 1) / (K - 1), has no value at K = 1.
TEST(BrickCoordinates, ABranchingFactorBelowTwoGivesTheOrigin) {
  EXPECT_EQ(BrickIndexToCoordinates(3, 1, 2), glm::ivec3(0));
  EXPECT_EQ(BrickIndexToCoordinates(3, 0, 2), glm::ivec3(0));
}

TEST(BrickCoordinates, EveryNodeRoundTripsAsTheTreeWalkSays) {
  TestSupport::TempDir folder;
  const auto table = folder / "nodes.txt";
  {
    // The inner scope closes the stream, so the whole table is on disk before the script reads it.
    std::ofstream out(table);
    for (int K : {4, 8}) {
      for (int level = 0; level <= 4; ++level) {
        // Sums the levels above: for K = 8 and level 2 it is 63 / 7 = 9, the root and its 8
        // children.
        const int first = (ipow(K, level) - 1) / (K - 1);
        for (int node = first; node < first + ipow(K, level); ++node) {
          const glm::ivec3 c = BrickIndexToCoordinates(node, K, level);
          out << K << ' ' << level << ' ' << node << ' ' << c.x << ' ' << c.y << ' ' << c.z << ' '
              << BrickCoordinatesToIndex(c, K, level) << '\n';
        }
      }
    }
  }
  std::string output;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/brick_index_oracle.py";
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                        TestSupport::ShellQuote(table.string()),
                                    &output),
            0)
      << output;
}

}  // namespace
