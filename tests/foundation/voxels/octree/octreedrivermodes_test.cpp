// The fixed-level mode against scripts/fixed_level_model.py: which bricks
// the traversal asks the store for and marks as leaves, the bound on the
// level from the ROI and the budget; and forced high resolution switching
// the mode, the level and the store's cache on and back.
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/glcontext.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

// Nine significant digits bring a float through decimal text unchanged, so the model computes with
// the very values the driver was given. The result is a JSON array.
std::string Triple(const glm::vec3& v) {
  std::ostringstream out;
  out.precision(9);
  out << "[" << v.x << "," << v.y << "," << v.z << "]";
  return out.str();
}

// The driver gets no render schemes, renderer or ROI manager here: these tests watch what Update
// asks for and marks, and draw nothing. Each test calls Open first, since the driver does not
// exist before it.
class OctreeModesTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The configuration variables are static and outlive the test, so the old value is kept for
    // TearDown to put back.
    m_savedMaxLevel = ConfigManager::m_variables.GetInt("maxLevel");
    ConfigManager::m_variables.SetInt("maxLevel", 0);
    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetPixelsPerRadian(500.0f);
  }
  void TearDown() override {
    // The driver goes before the base class tears down, as its GL objects need the context.
    m_driver.reset();
    ConfigManager::m_variables.SetInt("maxLevel", m_savedMaxLevel);
    GlTest::TearDown();
  }
  // Writes the project, closes it and opens it again through a back end that records reads, so
  // that a test can compare the bricks fetched from the store with those the model expects.
  void Open(int height, glm::ivec3 block = glm::ivec3(8)) {
    OctreeTesting::WriteProject(m_dir.Path(), block, height, 1).Close();
    m_project = OctreeTesting::OpenRecording(m_dir.Path() / "octree", "octree", m_backEnd);
    ASSERT_EQ(m_project.GetPyramidHeight(), height);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
    // The eye now comes from SetFakeHeadPosition, which the tests set to the camera's eye.
    m_driver->SetUseFakeHeadPosition(true);
  }
  // Runs the Python model on one case and parses its answer. The case file is overwritten by each
  // call. Standard error is merged into the output, so a Python traceback shows up in the failure
  // message.
  Json::Value Model(const std::string& json) {
    const std::filesystem::path path = m_dir / "case.json";
    // EXPECT is used below and not ASSERT, because gtest's ASSERT macros need a function that
    // returns void. After a failure the caller still gets a value, and its own comparisons fail or
    // pass on that.
    TestSupport::WriteFileBytes(path, json);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/fixed_level_model.py") +
                                          " " + TestSupport::ShellQuote(path.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    Json::Value value;
    std::istringstream in(output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << output;
    return value;
  }

  int m_savedMaxLevel = 0;
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  std::shared_ptr<OctreeTesting::RecordingBackEnd> m_backEnd;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  std::unique_ptr<OctreeDriver> m_driver;
  VF::Camera m_camera;
};

// Height 2 gives levels 0 to 2 with 1 + 8 + 64 = 73 nodes. The steps share one driver, so bricks
// loaded in one step are still there for the next, and the model is told of them.
TEST_F(OctreeModesTest, FixedLevelTraversalAsksForExactlyTheVisibleBricksOfItsLevel) {
  Open(2);
  OctreeDriverTestAccess access(*m_driver);
  m_driver->SetResolutionMode(1);
  // One view with its level and cuts. Levels -1 and 3 lie outside the tree's 0 to 2 on purpose:
  // the traversal must agree with the model there too.
  struct Step {
    glm::vec3 eye;
    int level;
    std::vector<glm::vec4> planes;
    bool roi;
  };
  const glm::vec4 slanted(glm::normalize(glm::vec3(1.0f, 0.5f, -0.2f)), 0.1f);
  const std::vector<Step> path = {
      {{0.3f, 0.2f, 3.0f}, 2, {}, false},
      {{1.5f, 0.4f, 2.0f}, 2, {slanted}, false},
      // A zero plane ends the list: the plane after it cuts nothing.
      {{2.0f, 1.0f, 1.0f}, 2, {glm::vec4(0.0f), glm::vec4(-1, 0, 0, -0.5f)}, true},
      {{0.0f, 2.5f, 1.5f}, 1, {glm::vec4(0, 1, 0, 0.2f)}, false},
      {{0.0f, 0.0f, 3.0f}, 2, {}, false},
      {{0.1f, 0.0f, 3.0f}, -1, {}, false},
      {{0.1f, 0.0f, 3.0f}, 3, {}, false},
  };
  const glm::vec3 roiMin(-0.9f, -0.2f, -0.7f), roiMax(0.1f, 0.6f, 0.05f);
  for (std::size_t s = 0; s < path.size(); ++s) {
    const Step& step = path[s];
    SCOPED_TRACE("step " + std::to_string(s));
    m_camera.SetEye(step.eye);
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.Update();
    m_driver->SetFakeHeadPosition(step.eye);
    access.TakeView(m_camera, step.eye);
    // Without clamping, so that -1 and 3 reach the traversal as they are.
    m_driver->UpdateFixedLevel(step.level, false);
    access.SetCutPlanes(step.planes, static_cast<int>(step.planes.size()));
    if (step.roi) m_driver->SetRoi(roiMin, roiMax);
    // The loaded bricks are listed before Update runs, because the model must start from the state
    // the traversal starts from.
    std::string loaded;
    for (int node = 0; node < access.NodeCount(); ++node)
      if (access.Loaded(node)) loaded += (loaded.empty() ? "" : ",") + std::to_string(node);
    std::string planes;
    // std::to_string writes six decimals, so the slanted plane reaches the model rounded by up to
    // 5e-7, where Triple keeps every digit that matters.
    for (const glm::vec4& p : step.planes)
      planes += (planes.empty() ? "[" : ",[") + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
                std::to_string(p.z) + "," + std::to_string(p.w) + "]";
    // The eye is the one the driver holds in its local frame, not step.eye, so the model needs no
    // transformation of its own.
    const Json::Value model = Model(
        "{\"traverse\":{\"height\":2,\"level\":" + std::to_string(step.level) + ",\"planes\":[" + planes +
        "],\"roi\":" + (step.roi ? "[" + Triple(roiMin) + "," + Triple(roiMax) + "]" : std::string("null")) +
        ",\"eye\":" + Triple(access.EyeLocal()) + ",\"loaded\":[" + loaded + "]}}");
    // Takes away the reads recorded in earlier steps, so that those taken after Update belong to
    // this step.
    m_backEnd->TakeReads();
    m_driver->Update();

    std::vector<int> requested;
    for (const OctreeDriver::BlockRequest& r : access.Requests()) requested.push_back(r.node);
    std::vector<int> expected;
    for (const Json::Value& n : model["requests"]) expected.push_back(n.asInt());
    // Compared as sets, because bricks at equal distance may come in either order. The loop after
    // it checks that the list runs from near to far.
    EXPECT_EQ(std::set<int>(requested.begin(), requested.end()), std::set<int>(expected.begin(), expected.end()));
    for (std::size_t i = 1; i < access.Requests().size(); ++i)
      EXPECT_LE(access.Requests()[i - 1].distance, access.Requests()[i].distance);
    // Nodes below the level are not visited: their bits are the last
    // traversal's that reached them.
    std::set<int> leaves;
    // The parent of node n is (n - 1) / 8, so counting steps to 0 gives the depth: 72 goes to 8
    // and then 0, depth 2. At level -1 no node passes the depth test and the set stays empty.
    for (int node = 0; node < access.NodeCount(); ++node) {
      int depth = 0;
      for (int n = node; n > 0; n = (n - 1) / 8) ++depth;
      if (depth <= step.level && access.Leaf(node)) leaves.insert(node);
    }
    std::set<int> expectedLeaves;
    for (const Json::Value& n : model["leaves"]) expectedLeaves.insert(n.asInt());
    EXPECT_EQ(leaves, expectedLeaves);
    // The store is asked for those bricks only: never one above or below
    // the level.
    std::set<int> read;
    for (const auto& r : m_backEnd->TakeReads()) read.insert(r.second);
    EXPECT_EQ(read, std::set<int>(expected.begin(), expected.end()));
    // Gives the requested bricks time to arrive. The outcome does not hang on how many do, since
    // the next step lists the loaded ones afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The second argument of UpdateFixedLevel decides whether the level is held to the bound that
// UpdateMaxFixedLevelByRoi worked out last.
TEST_F(OctreeModesTest, FixedLevelIsClampedOnlyWhenAsked) {
  Open(1);
  OctreeDriverTestAccess access(*m_driver);
  access.SetMaxCachedWithMasks(1);
  m_driver->SetResolutionMode(1);
  // A budget of one brick fits no level below the root.
  m_driver->UpdateMaxFixedLevelByRoi(glm::vec3(-1.0f), glm::vec3(1.0f));
  EXPECT_EQ(m_driver->GetMaxFixedLevel(), 0);
  // Height 1 has nine bricks in all, so 1000 leaves the tree's depth as the only bound.
  access.SetMaxCachedWithMasks(1000);
  m_driver->UpdateMaxFixedLevelByRoi(glm::vec3(-1.0f), glm::vec3(1.0f));
  EXPECT_EQ(m_driver->GetMaxFixedLevel(), 1);
  m_driver->UpdateFixedLevel(5, true);
  EXPECT_EQ(m_driver->GetFixedLevel(), 1);
  m_driver->UpdateFixedLevel(5, false);
  EXPECT_EQ(m_driver->GetFixedLevel(), 5);
  // The clamp works from above only: -1 stays -1 even when clamping is asked for.
  m_driver->UpdateFixedLevel(-1, true);
  EXPECT_EQ(m_driver->GetFixedLevel(), -1);
}

// Levels 0 to 3 hold 1, 8, 64 and 512 bricks, 585 in all. A budget of 600 has room for everything,
// while 100 takes level 2 but not level 3.
TEST_F(OctreeModesTest, MaximumFixedLevelByRoiEqualsTheModel) {
  Open(3, glm::ivec3(4));
  OctreeDriverTestAccess access(*m_driver);
  // fixedLevel is the level set before the bound is computed. It is compared again afterwards,
  // because computing the bound may change it.
  struct Case {
    const char* name;
    int mode;
    int budget;
    glm::vec3 boxMin, boxMax;
    glm::vec3 roiMin, roiMax;
    int fixedLevel;
  };
  const glm::vec3 lo(-1.0f), hi(1.0f);
  // The tiny ROI from 0.51 to 0.52 stays within one brick on each level: level 3 cuts the range -1
  // to 1 into steps of 0.25, and both ends fall between 0.5 and 0.75.
  const Case cases[] = {
      {"fixed, whole volume, room for all", 1, 600, lo, hi, lo, hi, 3},
      {"fixed, whole volume, room for level 2", 1, 100, lo, hi, lo, hi, 3},
      {"fixed, small box", 1, 30, lo, hi, glm::vec3(-0.3f, -0.1f, 0.2f), glm::vec3(0.2f, 0.4f, 0.5f), 3},
      {"fixed, budget fits no level", 1, 0, lo, hi, lo, hi, 3},
      {"fixed, zero-size ROI", 1, 1, lo, hi, glm::vec3(0.1f), glm::vec3(0.1f), 2},
      {"view-dependent, whole ROI", 0, 80, lo, hi, lo, hi, 3},
      {"view-dependent, tiny ROI inside one brick per level", 0, 5, lo, hi, glm::vec3(0.51f), glm::vec3(0.52f), 3},
      {"view-dependent, root alone exceeds", 0, 0, lo, hi, lo, hi, 3},
      {"view-dependent, one level fits", 0, 9, lo, hi, lo, hi, 1},
      {"zero thickness", 1, 600, lo, glm::vec3(1.0f, 1.0f, -1.0f), lo, hi, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_transformation.SetBoundingBox(c.boxMin, c.boxMax);
    // Set anew for each case, since a box without thickness makes the driver leave the fixed mode.
    m_driver->SetResolutionMode(c.mode);
    m_driver->UpdateFixedLevel(c.fixedLevel, false);
    access.SetMaxCachedWithMasks(c.budget);
    // The view-dependent count reads the stored ROI, not the arguments.
    m_driver->SetRoi(c.roiMin, c.roiMax);
    // In mode 0 the arguments name a box outside the volume, so a count that used them instead of
    // the stored ROI would differ from the model's.
    const glm::vec3 argMin = c.mode == 0 ? glm::vec3(5.0f) : c.roiMin;
    const glm::vec3 argMax = c.mode == 0 ? glm::vec3(6.0f) : c.roiMax;
    m_driver->UpdateMaxFixedLevelByRoi(argMin, argMax);
    const Json::Value model =
        Model("{\"maxlevel\":{\"box\":[" + Triple(c.boxMin) + "," + Triple(c.boxMax) + "],\"height\":3,\"k\":8,\"mode\":" +
              std::to_string(c.mode) + ",\"budget\":" + std::to_string(c.budget) + ",\"roi\":[" + Triple(argMin) +
              "," + Triple(argMax) + "],\"storedRoi\":[" + Triple(c.roiMin) + "," + Triple(c.roiMax) +
              "],\"fixedLevel\":" + std::to_string(c.fixedLevel) + "}}");
    EXPECT_EQ(m_driver->GetResolutionMode(), model["mode"].asInt());
    EXPECT_EQ(m_driver->GetMaxFixedLevel(), model["maxLevel"].asInt());
    EXPECT_EQ(m_driver->GetFixedLevel(), model["fixedLevel"].asInt());
  }
  // The last case left the box flat, so the whole volume is put back first.
  m_transformation.SetBoundingBox(lo, hi);
  // A tiny region: more than H + 1 bricks of budget, the count
  // reaches H and stops there.
  m_driver->SetResolutionMode(0);
  access.SetMaxCachedWithMasks(5);
  m_driver->SetRoi(glm::vec3(0.51f), glm::vec3(0.52f));
  m_driver->UpdateMaxFixedLevelByRoi(glm::vec3(0.0f), glm::vec3(0.0f));
  EXPECT_EQ(m_driver->GetMaxFixedLevel(), 3);
  // A zero-thickness box switches the fixed level off.
  m_driver->SetResolutionMode(1);
  m_transformation.SetBoundingBox(lo, glm::vec3(1.0f, -1.0f, 1.0f));
  m_driver->UpdateMaxFixedLevelByRoi(lo, hi);
  EXPECT_EQ(m_driver->GetResolutionMode(), 0);
  EXPECT_EQ(m_driver->GetMaxFixedLevel(), 0);
  EXPECT_EQ(m_driver->GetFixedLevel(), 0);
}

TEST_F(OctreeModesTest, ForcedHighResolutionSwitchesTheLevelAndTheCacheAndBack) {
  Open(2);
  OctreeDriverTestAccess access(*m_driver);
  // level is what forcing must select: maxLevel less one, held to the deepest level, so 1 gives 0,
  // and 7 would give 6 but stops at 2.
  struct Case {
    int maxLevel;
    int level;
  };
  // H = 2: "maxLevel" 2 draws level 1, 0 and 3 or more the deepest level.
  for (const Case c : {Case{2, 1}, Case{0, 2}, Case{3, 2}, Case{7, 2}, Case{1, 0}}) {
    SCOPED_TRACE("maxLevel " + std::to_string(c.maxLevel));
    ConfigManager::m_variables.SetInt("maxLevel", c.maxLevel);
    m_driver->SetResolutionMode(0);
    m_driver->UpdateFixedLevel(1, false);
    // The maximum is 64 MiB and the size in use 8 MiB, so both the rise when forcing starts and
    // the return when it ends can be seen.
    m_project.SetMaxCacheSize(64ull << 20);
    m_project.SetCacheSize(8ull << 20);
    m_driver->SetForceHighRes(true);
    EXPECT_TRUE(m_driver->GetForceHighRes());
    EXPECT_EQ(m_driver->GetResolutionMode(), 1);
    EXPECT_EQ(m_driver->GetFixedLevel(), c.level);
    EXPECT_EQ(m_project.GetCacheSize(), 64ull << 20);
    m_driver->SetForceHighRes(false);
    EXPECT_EQ(m_driver->GetResolutionMode(), 0);
    EXPECT_EQ(m_driver->GetFixedLevel(), 1);
    EXPECT_EQ(m_project.GetCacheSize(), 8ull << 20);
  }
  // A cache already at its maximum is left as it is.
  m_project.SetCacheSize(64ull << 20);
  m_driver->SetForceHighRes(true);
  // A saved size of 0 marks that there is nothing to restore, so switching off leaves the cache at
  // 64 MiB.
  EXPECT_EQ(access.SavedProjectCacheSize(), 0u);
  m_driver->SetForceHighRes(false);
  EXPECT_EQ(m_project.GetCacheSize(), 64ull << 20);
}

TEST_F(OctreeModesTest, SwitchingForcedModeOffWithoutOnKeepsTheModeButFreesEveryBrick) {
  Open(1);
  OctreeDriverTestAccess access(*m_driver);
  m_driver->SetResolutionMode(3);
  m_driver->UpdateFixedLevel(1, false);
  m_camera.SetEye(glm::vec3(0.2f, 0.1f, 3.0f));
  m_camera.LookAt(glm::vec3(0.0f));
  m_camera.Update();
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  // Bricks arrive in the background, so this polls for up to 200 rounds of 5 ms, about a second.
  // The assertion after the loop tells a timeout from success.
  for (int i = 0; i < 200 && access.LoadedCount() < 8; ++i) {
    access.TakeView(m_camera, m_camera.GetEye());
    m_driver->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(access.LoadedCount(), 8u);
  // Nothing was saved by an earlier switch on, so the mode and level must stay at 3 and 1, yet the
  // loaded bricks are dropped all the same.
  m_driver->SetForceHighRes(false);
  EXPECT_EQ(m_driver->GetResolutionMode(), 3);
  EXPECT_EQ(m_driver->GetFixedLevel(), 1);
  EXPECT_EQ(access.LoadedCount(), 0u);
  for (int node = 0; node < access.NodeCount(); ++node) EXPECT_FALSE(access.Loaded(node)) << node;
}

}  // namespace
