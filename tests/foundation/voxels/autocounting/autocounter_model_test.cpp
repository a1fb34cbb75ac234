// How the automatic counter cuts its region into tiles and where it reads
// each tile: every tile, its node, and the node's ancestors down to the root
// with the region of each brick, against the float32 model of
// scripts/autocounting_counter_oracle.py, which computes each ancestor's
// corners from that ancestor's own box rather than by stepping. No GL: the
// counter is built without an octree, counting points or workers.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

Json::Value Triple(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int a = 0; a < 3; ++a) out.append(static_cast<double>(v[a]));
  return out;
}

Json::Value Triple(const glm::ivec3& v) {
  Json::Value out(Json::arrayValue);
  for (int a = 0; a < 3; ++a) out.append(v[a]);
  return out;
}

struct Case {
  const char* name;
  CountingGeometry geometry;
  glm::vec3 regionMin;
  glm::vec3 regionMax;
};

// A counter over `c` with nothing behind it: tiling and the node search
// read only the geometry and the region.
AutoCounterDisField CounterOf(const Case& c) {
  return AutoCounterDisField(nullptr, nullptr, nullptr, c.geometry, c.regionMin, c.regionMax, 0.1f, true);
}

CountingGeometry Geometry(glm::ivec3 block, int height, int k, glm::vec3 voxelSize) {
  CountingGeometry g;
  g.blockSize = block;
  g.height = height;
  g.treeK = k;
  g.voxelSize = voxelSize;
  const float factor = static_cast<float>(1 << height);
  g.dims = glm::vec3(block) * glm::vec3(factor, factor, k == 8 ? factor : 1.0f) * voxelSize;
  return g;
}

// What the engine made of one case, in the model's manifest form.
Json::Value Dump(const Case& c) {
  const AutoCounterDisField counter = CounterOf(c);
  Json::Value out;
  out["name"] = c.name;
  out["geometry"]["blockSize"] = Triple(c.geometry.blockSize);
  out["geometry"]["dims"] = Triple(c.geometry.dims);
  out["geometry"]["voxelSize"] = Triple(c.geometry.voxelSize);
  out["geometry"]["height"] = c.geometry.height;
  out["geometry"]["k"] = c.geometry.treeK;
  out["regionMin"] = Triple(c.regionMin);
  out["regionMax"] = Triple(c.regionMax);
  out["tiles"] = Json::Value(Json::arrayValue);
  for (const CountingTile& tile : counter.MakeTiles()) {
    Json::Value t;
    t["a"] = Triple(tile.a);
    t["b"] = Triple(tile.b);
    t["lo"] = Triple(tile.lo);
    t["hi"] = Triple(tile.hi);
    t["centre"] = Triple(tile.centre);
    int depth = -1;
    NodeLocation location = counter.FindContainingNode(tile.lo, tile.hi, depth);
    t["node"]["id"] = location.id;
    t["node"]["depth"] = depth;
    t["node"]["lo"] = Triple(location.lo);
    t["node"]["hi"] = Triple(location.hi);
    t["chain"] = Json::Value(Json::arrayValue);
    for (int d = depth; d >= 0; --d) {
      const TileRegion region = counter.RegionOf(location, d);
      Json::Value step;
      step["id"] = location.id;
      step["lo"] = Triple(location.lo);
      step["hi"] = Triple(location.hi);
      step["offset"] = Triple(region.offset);
      step["size"] = Triple(region.size);
      step["scale"] = Triple(region.scale);
      t["chain"].append(step);
      if (d > 0) counter.StepToParentNode(location);
    }
    out["tiles"].append(t);
  }
  return out;
}

std::map<std::string, std::string> Verdicts(const std::vector<Case>& cases) {
  Json::Value manifest;
  manifest["cases"] = Json::Value(Json::arrayValue);
  for (const Case& c : cases) manifest["cases"].append(Dump(c));
  TestSupport::TempDir dir;
  const std::filesystem::path path = dir / "tiles.json";
  TestSupport::WriteFileBytes(path, TestSupport::CompactJson(manifest));
  return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/autocounting_counter_oracle.py",
                                       path);
}

// The x spans of the tiles whose y and z start at the region's start.
std::vector<std::pair<int, int>> XSpans(const std::vector<CountingTile>& tiles) {
  std::vector<std::pair<int, int>> spans;
  for (const CountingTile& tile : tiles)
    if (tile.a.y == tiles.front().a.y && tile.a.z == tiles.front().a.z) spans.emplace_back(tile.a.x, tile.b.x);
  return spans;
}

class AutoCounterModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigManager::m_variables.SetFloat("autoCountKernel", 8.0f); }
};

// Voxel v of a volume of `edge` voxels per axis (voxel size 1) as a
// physical, centred coordinate.
float At(int v, int edge) { return static_cast<float>(v) - static_cast<float>(edge) / 2.0f; }

TEST_F(AutoCounterModelTest, TilesNodesAndAncestorsEqualTheModel) {
  const glm::vec3 one(1.0f);
  const std::vector<Case> cases = {
      // 600 voxels from voxel 100 in bricks of 256 (1024 voxels a side).
      {"600 voxels from 100, bricks of 256", Geometry(glm::ivec3(256), 2, 8, one),
       glm::vec3(At(100, 1024), At(300, 1024), At(600, 1024)), glm::vec3(At(700, 1024), At(310, 1024), At(604, 1024))},
      // A tile would cross three boundaries of 64-voxel bricks.
      {"bricks of 64 from voxel 100", Geometry(glm::ivec3(64), 2, 8, one),
       glm::vec3(At(100, 256), At(0, 256), At(40, 256)), glm::vec3(At(256, 256), At(20, 256), At(200, 256))},
      {"32^3 bricks, no region", Geometry(glm::ivec3(32), 2, 8, one), glm::vec3(0.0f), glm::vec3(0.0f)},
      {"32^3 bricks, the whole volume", Geometry(glm::ivec3(32), 2, 8, one), glm::vec3(-64.0f), glm::vec3(64.0f)},
      // Tiles of 256 inside bricks of 512.
      {"one brick of 512", Geometry(glm::ivec3(512), 1, 8, one), glm::vec3(-500.0f, -10.0f, -3.0f),
       glm::vec3(200.0f, 10.0f, 3.0f)},
      // A quadtree: z is never halved and its scale stays 1.
      {"quadtree, bricks of 64x64x16", Geometry(glm::ivec3(64, 64, 16), 3, 4, one),
       glm::vec3(-200.0f, 30.0f, -8.0f), glm::vec3(90.0f, 250.0f, 5.0f)},
      {"quadtree, no region", Geometry(glm::ivec3(32, 32, 8), 2, 4, one), glm::vec3(0.0f), glm::vec3(0.0f)},
      // Corners that fall between voxels are truncated.
      {"anisotropic voxels, fractional corners", Geometry(glm::ivec3(32), 3, 8, glm::vec3(0.5f, 0.5f, 2.0f)),
       glm::vec3(-20.3f, -3.1f, -100.7f), glm::vec3(33.3f, 40.0f, 130.1f)},
      {"anisotropic quadtree", Geometry(glm::ivec3(32, 32, 16), 2, 4, glm::vec3(0.25f, 0.25f, 3.0f)),
       glm::vec3(-15.9f, -1.0f, -20.0f), glm::vec3(3.3f, 16.0f, 23.9f)},
      // Part of the region lies beyond the volume: its tiles fit no child.
      {"region beyond the volume", Geometry(glm::ivec3(32), 2, 8, one), glm::vec3(-80.0f, -10.0f, 50.0f),
       glm::vec3(-20.0f, 10.0f, 70.0f)},
      {"a deep octree of small bricks", Geometry(glm::ivec3(16), 4, 8, one), glm::vec3(-37.0f, 5.0f, -128.0f),
       glm::vec3(41.0f, 70.0f, -60.0f)},
      {"thinner than a voxel", Geometry(glm::ivec3(32), 2, 8, one), glm::vec3(-10.0f, -10.0f, 3.2f),
       glm::vec3(10.0f, 10.0f, 3.9f)},
  };
  const std::map<std::string, std::string> verdicts = Verdicts(cases);
  for (const Case& c : cases) {
    const auto found = verdicts.find(c.name);
    ASSERT_NE(found, verdicts.end()) << c.name << " got no verdict; the model said:\n"
                                     << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(found->second, "OK") << c.name;
  }
}

TEST_F(AutoCounterModelTest, TheDocumentedCutsHold) {
  // The engine's own numbers for the cases the model also sees, so that a
  // fault shared with the model still shows.
  const Case spec{"600 voxels", Geometry(glm::ivec3(256), 2, 8, glm::vec3(1.0f)),
                  glm::vec3(At(100, 1024), At(300, 1024), At(600, 1024)),
                  glm::vec3(At(700, 1024), At(310, 1024), At(604, 1024))};
  EXPECT_EQ(XSpans(CounterOf(spec).MakeTiles()),
            (std::vector<std::pair<int, int>>{{100, 256}, {256, 512}, {512, 700}}));

  const Case crossing{"64", Geometry(glm::ivec3(64), 2, 8, glm::vec3(1.0f)),
                      glm::vec3(At(100, 256), At(0, 256), At(40, 256)),
                      glm::vec3(At(256, 256), At(20, 256), At(200, 256))};
  EXPECT_EQ(XSpans(CounterOf(crossing).MakeTiles()),
            (std::vector<std::pair<int, int>>{{100, 128}, {128, 192}, {192, 256}}));

  // No region and the whole volume give the same 64 bricks.
  const std::vector<CountingTile> none =
      CounterOf({"none", Geometry(glm::ivec3(32), 2, 8, glm::vec3(1.0f)), glm::vec3(0.0f), glm::vec3(0.0f)})
          .MakeTiles();
  const std::vector<CountingTile> whole =
      CounterOf({"whole", Geometry(glm::ivec3(32), 2, 8, glm::vec3(1.0f)), glm::vec3(-64.0f), glm::vec3(64.0f)})
          .MakeTiles();
  ASSERT_EQ(none.size(), 64u);
  ASSERT_EQ(whole.size(), none.size());
  for (std::size_t i = 0; i < none.size(); ++i) {
    EXPECT_EQ(none[i].a, whole[i].a) << i;
    EXPECT_EQ(none[i].b, whole[i].b) << i;
    EXPECT_EQ(none[i].b - none[i].a, glm::ivec3(32)) << i;
  }
}

TEST_F(AutoCounterModelTest, ATileInALeafStepsToTheRootOverItsParent) {
  // 128^3 in 32^3 bricks: the brick at voxels [96, 128) x [0, 32) x [32, 64)
  // is child 1 (upper x) of the root, then child 1 + 4 (upper x, upper z)
  // inside it: node (1 + 1) x 8 + 1 + 5.
  const Case c{"leaf", Geometry(glm::ivec3(32), 2, 8, glm::vec3(1.0f)), glm::vec3(0.0f), glm::vec3(0.0f)};
  const AutoCounterDisField counter = CounterOf(c);
  const glm::vec3 lo(32.0f, -64.0f, -32.0f);
  const glm::vec3 hi(64.0f, -32.0f, 0.0f);
  int depth = -1;
  NodeLocation location = counter.FindContainingNode(lo, hi, depth);
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(location.id, (1 + 1) * 8 + 1 + 5);
  const TileRegion leaf = counter.RegionOf(location, depth);
  EXPECT_EQ(leaf.offset, glm::ivec3(0));
  EXPECT_EQ(leaf.size, glm::ivec3(32));
  EXPECT_EQ(leaf.scale, glm::vec3(1.0f));
  counter.StepToParentNode(location);
  EXPECT_EQ(location.id, 2);
  const TileRegion parent = counter.RegionOf(location, 1);
  // The brick is the parent's upper x and upper z half, at half resolution.
  EXPECT_EQ(parent.offset, glm::ivec3(16, 0, 16));
  EXPECT_EQ(parent.size, glm::ivec3(16));
  EXPECT_EQ(parent.scale, glm::vec3(2.0f));
  counter.StepToParentNode(location);
  EXPECT_EQ(location.id, 0);
  const TileRegion root = counter.RegionOf(location, 0);
  EXPECT_EQ(root.offset, glm::ivec3(24, 0, 8));
  EXPECT_EQ(root.size, glm::ivec3(8));
  EXPECT_EQ(root.scale, glm::vec3(4.0f));
}

TEST_F(AutoCounterModelTest, ARunWithoutTilesCompletesAtOnce) {
  // A region thinner than one voxel on z: no tile, so no brick, job or task
  // is needed (there is no octree and no pool behind the counter).
  struct Case {
    const char* what;
    bool async;
    bool lastList;  // a discarded result exists
    bool showLast;  // "showLastCountResult"
    bool drawLast;
  };
  const Case cases[] = {
      {"asynchronous, nothing discarded before", true, false, true, false},
      {"asynchronous, a discarded result shown", true, true, true, true},
      {"asynchronous, a discarded result not shown", true, true, false, false},
      {"synchronous, a discarded result shown", false, true, true, true},
  };
  const bool showLast = ConfigManager::m_variables.GetBool("showLastCountResult");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingPointManager points;
    if (c.lastList) {
      points.InsertTempPoints({glm::vec3(1.0f, 2.0f, 3.0f)}, glm::vec3(-10.0f), glm::vec3(10.0f));
      points.ClearTempPoints(false);
      ASSERT_EQ(points.GetLastTempPoints().size(), 1u);
    }
    ConfigManager::m_variables.SetBool("showLastCountResult", c.showLast);
    const auto counter = std::make_shared<AutoCounterDisField>(
        nullptr, &points, nullptr, Geometry(glm::ivec3(32), 2, 8, glm::vec3(1.0f)), glm::vec3(-10.0f, -10.0f, 3.2f),
        glm::vec3(10.0f, 10.0f, 3.9f), 0.1f, c.async);
    ASSERT_TRUE(counter->MakeTiles().empty());
    EXPECT_FALSE(points.GetDrawTempPoints());
    counter->Run();
    EXPECT_EQ(counter->GetProgress(), 1.0f);
    EXPECT_TRUE(points.GetDrawTempPoints());
    EXPECT_EQ(points.GetDrawLastTempPoints(), c.drawLast);
    EXPECT_TRUE(points.GetTempPoints().empty());
  }
  ConfigManager::m_variables.SetBool("showLastCountResult", showLast);
}

}  // namespace
