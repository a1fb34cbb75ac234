// The brick cache of the octree driver over a real project and a real GL
// context: admission and eviction within the budget, the eviction order
// (least recently used first, children before parents, this update's bricks
// last), and the wholesale clearing operations.
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "support/sessioncore.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/glcontext.h"
#include "support/testfiles.h"

namespace {

// Exercises the octree driver's brick cache by opening a small generated project, running updates
// against a fixed camera and comparing loaded flags, stamps and heap order through a test access
// object. A test calls Open first with its assumed video memory, then Step for a single update or
// Settle to repeat updates until nothing is outstanding. The tests share the 73-node tree that
// Open builds, so their literal counts depend on it.
class OctreeCacheTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The configuration store is static and outlives the fixture, so the values changed here and
    // in Open are saved for TearDown to put back; otherwise they would leak into later tests.
    m_savedFallback = ConfigManager::m_variables.GetInt("fallbackVideoMemoryMB");
    m_savedMaxLevel = ConfigManager::m_variables.GetInt("maxLevel");
    m_savedBlockStop = ConfigManager::m_variables.GetFloat("blockStop");
    ConfigManager::m_variables.SetInt("maxLevel", 0);
    ConfigManager::m_variables.SetFloat("blockStop", 1.0f);
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(glm::vec3(0.2f, 0.1f, 3.0f));
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetPixelsPerRadian(500.0f);
    m_camera.Update();
  }
  void TearDown() override {
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", m_savedFallback);
    ConfigManager::m_variables.SetInt("maxLevel", m_savedMaxLevel);
    ConfigManager::m_variables.SetFloat("blockStop", m_savedBlockStop);
    GlTest::TearDown();
  }

  // 128^3 in 32^3 UINT16 bricks (64 KiB each), two levels below the root.
  void Open(int fallbackMB) {
    ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", fallbackMB);
    // Two levels below the root double the 32-voxel brick edge twice, to 128, and give 1 + 8 + 64
    // = 73 nodes. The height assertion guards that figure. One brick takes 32 * 32 * 32 * 2 =
    // 65536 bytes.
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    ASSERT_EQ(m_project.GetPyramidHeight(), 2);
    m_driver.Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
    m_driver.SetUseFakeHeadPosition(true);
    // The fake head position is a separate setting from the camera, so a test that moves the eye
    // has to set it again.
    m_driver.SetFakeHeadPosition(m_camera.GetEye());
  }

  void Step() {
    OctreeDriverTestAccess access(m_driver);
    access.TakeView(m_camera, m_camera.GetEye());
    m_driver.Update();
  }

  // Updates until a whole update requested nothing (every wanted brick
  // arrived) or the store took too long.
  void Settle() {
    OctreeDriverTestAccess access(m_driver);
    for (int i = 0; i < 400; ++i) {
      Step();
      // Both conditions are needed: an update may request nothing new while bricks it wants are
      // still missing. The pause between attempts gives the store time to deliver, and 400
      // attempts of 5 ms bound the wait to a little over two seconds of sleeping.
      if (access.Requests().empty() && access.MissingCount() == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the view never settled";
  }

  void ExpectHeapMatchesLoadedFlags() {
    OctreeDriverTestAccess access(m_driver);
    std::set<std::uint64_t> flagged;
    for (int node = 0; node < access.NodeCount(); ++node)
      if (access.Loaded(node)) flagged.insert(static_cast<std::uint64_t>(node));
    const std::vector<std::uint64_t> order = access.HeapOrder();
    EXPECT_EQ(std::set<std::uint64_t>(order.begin(), order.end()), flagged);
    // The set comparison above hides duplicates, so the raw length is compared too: an order of 0,
    // 3, 3 would equal the flagged set {0, 3} but have size 3 instead of 2.
    EXPECT_EQ(order.size(), flagged.size()) << "an id is in the heap twice";
    EXPECT_EQ(access.LoadedCount(), flagged.size());
    EXPECT_EQ(access.HeapSize(), flagged.size());
  }

  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  VF::Camera m_camera;
  // Declared after the project, transformation and core that Open hands to it, so it is destroyed
  // before them.
  OctreeDriver m_driver;
  int m_savedFallback = 0;
  int m_savedMaxLevel = 0;
  float m_savedBlockStop = 0.0f;
};

TEST_F(OctreeCacheTest, WithoutAMemoryQueryTheConfiguredBudgetLetsTheWholeViewLoad) {
  ASSERT_FALSE(Core::HasVRamQuery()) << "this context can be asked; the fallback is not exercised";
  Open(64);
  OctreeDriverTestAccess access(m_driver);
  EXPECT_EQ(access.FreeKB(), 64 * 1024);
  // Before the first update nothing is loaded, so the budget is simply 80 % of the assumed 64 MiB.
  EXPECT_EQ(access.VRamBudget(), std::uint64_t{64} * 1024 * 1024 * 8 / 10);
  Settle();
  // Every node is in the view at this distance: all 73 bricks load.
  EXPECT_EQ(access.LoadedCount(), 73u);
  ExpectHeapMatchesLoadedFlags();
  EXPECT_EQ(access.FreeKB(), 64 * 1024 - 73 * 64);
  // The budget covers bytes in use plus bytes free. Each loaded brick moves 64 KiB from one term
  // to the other, so the sum stays at 64 MiB and loading does not shrink the budget.
  EXPECT_EQ(access.MemoryBudget(), (std::uint64_t{73} * 65536 + std::uint64_t(64 * 1024 - 73 * 64) * 1024) * 80 / 100);
}

TEST_F(OctreeCacheTest, EvictionOrderIsLeastRecentlyUsedChildrenBeforeParentsThisUpdatesLast) {
  Open(64);
  Settle();
  OctreeDriverTestAccess access(m_driver);
  Step();
  const std::vector<std::uint64_t> order = access.HeapOrder();
  ASSERT_EQ(order.size(), 73u);
  std::vector<std::size_t> position(73);
  // Inverts the order, from rank to node into node to rank, so that a child and its parent can be
  // compared directly.
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  // The strict comparison means that no two bricks share a stamp, even within one update.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(access.Stamp(order[i - 1]), access.Stamp(order[i]));
  // Everything was visited in this update: every child goes before its parent.
  for (int node = 1; node < 73; ++node) EXPECT_LT(position[node], position[(node - 1) / 8]) << node;

  // From inside the upper corner, looking out of the volume: only that
  // octant stays wanted, so the other octants' children are not visited and
  // go first, before anything this update touched.
  m_camera.SetEye(glm::vec3(0.9f, 0.9f, 0.9f));
  m_camera.LookAt(glm::vec3(3.0f, 3.0f, 3.0f));
  m_camera.Update();
  m_driver.SetFakeHeadPosition(m_camera.GetEye());
  // The root came last in the order just checked, so its stamp is the highest so far; anything
  // above it must have been used by the next update.
  const std::int64_t before = access.Stamp(0);
  Step();
  const std::vector<std::uint64_t> after = access.HeapOrder();
  bool seenThisUpdate = false;
  for (std::uint64_t node : after) {
    const bool usedNow = access.Stamp(static_cast<int>(node)) > before;
    // Once a brick of this update has appeared, seenThisUpdate stays true, and any older brick
    // further along the order fails.
    EXPECT_FALSE(seenThisUpdate && !usedNow) << "brick " << node << " of an earlier update after one of this update";
    seenThisUpdate = seenThisUpdate || usedNow;
  }
  EXPECT_TRUE(seenThisUpdate);
  EXPECT_LT(access.Stamp(static_cast<int>(after.front())), before);
}

TEST_F(OctreeCacheTest, ASmallBudgetEvictsTheOldestBricksAndKeepsTheCountUnderIt) {
  // 1 MiB assumed: 80 % of it holds 12 bricks of 64 KiB.
  Open(1);
  OctreeDriverTestAccess access(m_driver);
  for (int i = 0; i < 60; ++i) {
    std::vector<bool> loadedBefore(73);
    for (int node = 0; node < 73; ++node) loadedBefore[node] = access.Loaded(node);
    Step();
    // 80 % of 1048576 bytes is about 838860, which is 12.8 bricks, hence the limit of 12 below.
    EXPECT_LE(access.LoadedCount() * 65536, access.MemoryBudget());
    EXPECT_LE(access.LoadedCount(), 12u);
    ExpectHeapMatchesLoadedFlags();
    // Starts at the maximum so that min picks the lowest stamp among the bricks still loaded. Each
    // brick that lost its flag during this step must have a stamp below that.
    std::int64_t oldestKept = INT64_MAX;
    for (int node = 0; node < 73; ++node)
      if (access.Loaded(node)) oldestKept = std::min(oldestKept, access.Stamp(node));
    for (int node = 0; node < 73; ++node) {
      if (loadedBefore[node] && !access.Loaded(node)) {
        EXPECT_LT(access.Stamp(node), oldestKept) << "evicted " << node << " while an older brick stayed";
      }
    }
    if (HasFailure()) return;
    // Leaves the store time to deliver bricks, so that later iterations have arrivals competing
    // for the 12 places.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_TRUE(access.Loaded(0)) << "the root is used twice per update and never the oldest";
  // Without this, a cache that held nothing but the root would pass every check above.
  EXPECT_GT(access.LoadedCount(), 1u);
}

TEST_F(OctreeCacheTest, ClearCacheFreesEveryBrickAndEmptiesTheHeapAndTheDrawList) {
  Open(64);
  Settle();
  OctreeDriverTestAccess access(m_driver);
  // Two entries are planted so that the draw list is known to be non-empty and its zero size
  // afterwards is the work of ClearCache.
  access.SetDrawList({DrawItem{glm::vec3(-1.0f), glm::vec3(0.0f), 1}, DrawItem{glm::vec3(0.0f), glm::vec3(1.0f), 8}});
  m_driver.ClearCache();
  EXPECT_EQ(access.LoadedCount(), 0u);
  EXPECT_EQ(access.HeapSize(), 0u);
  EXPECT_EQ(access.DrawListSize(), 0u);
  ExpectHeapMatchesLoadedFlags();
  // The cache fills again from the store's cache.
  Settle();
  EXPECT_EQ(access.LoadedCount(), 73u);
  ExpectHeapMatchesLoadedFlags();
}

TEST_F(OctreeCacheTest, ReduceCacheByIDsKeepsExactlyTheLoadedIdsItIsGiven) {
  Open(64);
  Settle();
  OctreeDriverTestAccess access(m_driver);
  struct Case {
    const char* name;
    std::set<std::uint64_t> keep;
    std::set<std::uint64_t> expected;
  };
  std::set<std::uint64_t> all;
  for (std::uint64_t node = 0; node < 73; ++node) all.insert(node);
  const std::vector<Case> cases = {
      {"all", all, all},
      {"some, and ids never loaded", {0, 3, 17, 40, 72, 500}, {0, 3, 17, 40, 72}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refills what the previous case dropped, so each case starts from all 73 bricks; otherwise
    // the last one would start with only five.
    Settle();
    m_driver.ReduceCacheByIDs(c.keep);
    const std::vector<std::uint64_t> order = access.HeapOrder();
    EXPECT_EQ(std::set<std::uint64_t>(order.begin(), order.end()), c.expected);
    ExpectHeapMatchesLoadedFlags();
  }
}

}  // namespace
