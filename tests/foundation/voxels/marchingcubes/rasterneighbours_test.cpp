// The rasters' neighbours and regions against scripts/raster_boxes_model.py,
// which finds each block's upper neighbours by box adjacency in a
// breadth-first model of the tree's levels, and computes the region inside
// each raster box with numpy.
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/marchingcubes/rasterneighbours.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

// Runs one mode of the Python model and parses what it prints. The arguments go to the shell
// unquoted, so "neighbours 8 3" arrives as three words. Error output is merged in, so a Python
// traceback shows up in the failed expectation. A failed run returns a null value, which counts as
// empty, and the callers check for that before they loop.
Json::Value Model(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_RASTER_BOXES_MODEL) + " " +
                                                 arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0 ? TestSupport::ParseJson(output) : Json::Value();
}

glm::vec3 Vec3(const Json::Value& value) {
  return glm::vec3(value[0].asFloat(), value[1].asFloat(), value[2].asFloat());
}

TEST(RasterNeighbours, EveryBlockOfDepthsOneToThreeFindsTheNeighboursOfTheBoxModel) {
  for (const int k : {8, 4}) {
    for (int depth = 1; depth <= 3; ++depth) {
      SCOPED_TRACE("K " + std::to_string(k) + ", depth " + std::to_string(depth));
      const Json::Value rows = Model("neighbours " + std::to_string(k) + " " + std::to_string(depth));
      ASSERT_FALSE(rows.empty());
      int found = 0;
      for (const Json::Value& row : rows) {
        const int block = row[0].asInt();
        const int direction = row[1].asInt();
        const int expected = row[2].asInt();
        EXPECT_EQ(FindOctreeNeighbour(block, direction, k), expected)
            << "block " << block << ", direction " << direction;
        // Rows where the model expects -1 are compared as well. The count proves that the table
        // also holds real neighbours, since a model answering -1 everywhere could otherwise agree
        // with a function that does the same.
        if (expected >= 0) ++found;
      }
      EXPECT_GT(found, 0) << "the model found no neighbour at all";
    }
  }
}

TEST(RasterNeighbours, TheRootAndDirectionsOutsideTheSevenHaveNoNeighbour) {
  for (const int k : {8, 4}) {
    for (int direction = 0; direction < k_neighbourDirections; ++direction) {
      EXPECT_EQ(FindOctreeNeighbour(0, direction, k), -1);
      // A negative block number is treated like the root and gets -1 in every direction.
      EXPECT_EQ(FindOctreeNeighbour(-3, direction, k), -1);
    }
    EXPECT_EQ(FindOctreeNeighbour(1, -1, k), -1);
    EXPECT_EQ(FindOctreeNeighbour(1, 7, k), -1);
  }
  EXPECT_EQ(FindOctreeNeighbour(1, 0, 2), -1) << "only trees of 8 or 4 children";
}

TEST(RasterNeighbours, TheSlabsPadTheUpperFacesEdgesAndCorner) {
  const glm::ivec3 size(5, 6, 7);
  struct Row {
    glm::ivec3 slab, placement;
  };
  // Directions 0 to 2 are the x, y and z faces, 3 to 5 the xy, xz and yz edges, and 6 is the
  // corner. The slab is one voxel thick on each padded axis and is placed at the block's size
  // there: direction 3 of a 5 x 6 x 7 block gives a 1 x 1 x 7 slab at (5, 6, 0).
  const Row table[k_neighbourDirections] = {
      {{1, 6, 7}, {5, 0, 0}}, {{5, 1, 7}, {0, 6, 0}}, {{5, 6, 1}, {0, 0, 7}}, {{1, 1, 7}, {5, 6, 0}},
      {{1, 6, 1}, {5, 0, 7}}, {{5, 1, 1}, {0, 6, 7}}, {{1, 1, 1}, {5, 6, 7}},
  };
  for (int direction = 0; direction < k_neighbourDirections; ++direction) {
    const auto [slab, placement] = GetNeighbourSlab(size, direction);
    EXPECT_EQ(slab, table[direction].slab) << "direction " << direction;
    EXPECT_EQ(placement, table[direction].placement) << "direction " << direction;
  }
  // Directions run from 0 to 6, so 7 yields an empty slab.
  EXPECT_EQ(GetNeighbourSlab(size, 7).first, glm::ivec3(0));
}

TEST(RasterNeighbours, TheLocalRegionFacesAndOverlapFollowTheNumpyModel) {
  const Json::Value cases = Model("localroi");
  // A failed model run has size 0 and stops the test here instead of passing through an empty
  // loop.
  ASSERT_GT(cases.size(), 100u);
  int touching = 0;
  for (const Json::Value& c : cases) {
    const CreationBox region{Vec3(c["region"][0]), Vec3(c["region"][1])};
    const CreationBox box{Vec3(c["box"][0]), Vec3(c["box"][1])};
    WatertightFaces faces{};
    const CreationBox local = ComputeLocalRoi(region, box, c["edge"].asFloat(), c["watertight"].asBool(), faces);
    const std::string trace = TestSupport::CompactJson(c);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(local.min[axis], c["local"][0][axis].asFloat(), 1e-5f) << trace;
      EXPECT_NEAR(local.max[axis], c["local"][1][axis].asFloat(), 1e-5f) << trace;
    }
    for (int face = 0; face < 6; ++face) EXPECT_EQ(faces[face], c["faces"][face].asBool()) << trace;
    EXPECT_EQ(BoxesOverlap(box, region), c["overlap"].asBool()) << trace;
    // Counts each case without overlap, whether the boxes touch or lie apart, so that both answers
    // of BoxesOverlap are known to have been tried.
    if (!c["overlap"].asBool()) ++touching;
  }
  EXPECT_GT(touching, 0) << "no case left a box out";
}

TEST(RasterNeighbours, BoxesThatOnlyTouchOnAFaceDoNotOverlap) {
  const CreationBox box{glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(1.0f, 0.5f, 0.5f)};
  // The region ends at x = 0.5, exactly where the box begins, so the shared face has no volume.
  // The next line does the same on y, with the region above the box.
  EXPECT_FALSE(BoxesOverlap(box, CreationBox{glm::vec3(0.0f), glm::vec3(0.5f, 1.0f, 1.0f)}));
  EXPECT_FALSE(BoxesOverlap(box, CreationBox{glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(1.0f)}));
  // Reaching 0.0001 further in x is enough to count as an overlap.
  EXPECT_TRUE(BoxesOverlap(box, CreationBox{glm::vec3(0.0f), glm::vec3(0.5001f, 1.0f, 1.0f)}));
  // An empty region (min above max) reaches no box.
  EXPECT_FALSE(BoxesOverlap(box, CreationBox{glm::vec3(0.9f), glm::vec3(0.6f)}));
}

}  // namespace
