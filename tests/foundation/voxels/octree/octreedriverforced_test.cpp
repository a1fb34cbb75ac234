// Forced high resolution and the renderer's own mask, drawn with the shipped
// render schemes over stores that deliver slowly, never or not at all: each
// brick of the level drawn once (counted in primitives against the settled
// fixed-level draw), the progress lines, bricks out of reach, unreadable
// bricks; the renderer-mask path against scripts/ray_caster.py; and the
// switch itself (mask blocks saved, checked with scripts/vxk_oracle.py).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/roimanager/roimanager.h"
#include "maskscriptrun.h"
#include "octreecasterfixture.h"
#include "controlledbackend.h"
#include "support/sessioncore.h"
#include "support/testproject.h"

class OctreeDriverForcedTestAccess {
 public:
  explicit OctreeDriverForcedTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  glm::mat4 Placement(int node) const { return m_driver.PlacementInVolume(node); }
  void LoadMaskBrick(int node) { m_driver.LoadMaskBricksIntoTextures({node}); }
  bool HasMaskData(int node) const { return m_driver.m_maskBricks[static_cast<std::size_t>(node)].hasData; }
  std::uint32_t MaskTexture(int node) const {
    return m_driver.m_maskBricks[static_cast<std::size_t>(node)].texture.GetTextureID();
  }
  void QueueForSaving(int node) { m_driver.m_maskBlocksToSave.insert(node); }
  int NodeCount() const { return m_driver.m_blockCountPerFrame; }

 private:
  OctreeDriver& m_driver;
};

namespace {

using OctreeTesting::ControlledBackEnd;
using OctreeTesting::OpenOn;
using OctreeTesting::QuadTreeBackEnd;

// The lines "N blocks drawn for this frame so far; total of M blocks
// expected." of a log, as (N, M).
std::vector<std::pair<int, int>> ProgressLines(const std::string& text) {
  std::vector<std::pair<int, int>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find(" blocks drawn for this frame so far; total of ");
    if (at == std::string::npos) continue;
    std::size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
    int drawn = 0, expected = 0;
    if (std::sscanf(line.c_str() + start, "%d blocks drawn for this frame so far; total of %d blocks expected.",
                    &drawn, &expected) == 2)
      lines.emplace_back(drawn, expected);
  }
  return lines;
}

class OctreeForcedTest : public OctreeCasterTesting::OctreeCasterTest {
 protected:
  // The fixture's 128^3 project (node n holds n + 1) on a controlled store.
  void OpenControlled() {
    OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1).Close();
    m_backEnd = std::make_shared<ControlledBackEnd>();
    m_project = OpenOn(m_backEnd, m_dir.Path() / "octree", "octree");
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
  }

  // Fixed level 2 drawn and updated until its list holds `count` bricks.
  void SettleFixed(std::size_t count) {
    m_driver->SetResolutionMode(1);
    m_driver->UpdateFixedLevel(2, false);
    for (int i = 0; i < 1500; ++i) {
      Draw();
      m_driver->Update();
      if (m_driver->GetMissingBlockCount() == 0 && m_driver->GetDrawList().size() == count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Draw();
    ASSERT_EQ(m_driver->GetDrawList().size(), count) << "the fixed level never settled";
  }

  // The picture of one draw and the primitives it sent down the pipeline:
  // every brick pass sends the same number, so equal counts mean equally
  // many brick passes. The capture draws brick by brick; so does the
  // settled view here, rather than as instances over the atlas (twelve
  // triangles a brick, not the two of a brick pass).
  std::vector<std::uint8_t> RenderCounting(std::uint64_t& primitives) {
    OctreeDriverTestAccess access(*m_driver);
    const bool read = access.BricksReadTarget();
    access.SetBricksReadTarget(true);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    std::vector<std::uint8_t> picture = Render(1.0f);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    access.SetBricksReadTarget(read);
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    primitives = count;
    return picture;
  }

  static std::size_t Differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[i + c]) - int(b[i + c])) > 2) {
          ++differing;
          break;
        }
    return differing;
  }
  static std::size_t Lit(const std::vector<std::uint8_t>& a) {
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) lit += a[i] != 0 || a[i + 1] != 0 || a[i + 2] != 0;
    return lit;
  }

  // The level-2 node whose box starts at brick (x, y, z) of the 4^3 grid.
  static int LeafNode(int x, int y, int z) {
    const int top = (x >> 1) | ((y >> 1) << 1) | ((z >> 1) << 2);
    const int low = (x & 1) | ((y & 1) << 1) | ((z & 1) << 2);
    return (top + 1) * 8 + low + 1;
  }

  void PrepareMip() {
    Case c;
    Prepare(c);
  }

  std::shared_ptr<ControlledBackEnd> m_backEnd;
};

TEST_F(OctreeForcedTest, ASlowStoreIsWaitedForAndEveryBrickIsDrawnOnce) {
  OpenControlled();
  PrepareMip();
  m_size = 64;
  // From an empty store whose reads each take a while: the loop streams
  // between sweeps.
  m_backEnd->SetDelay(std::chrono::milliseconds(12));
  m_driver->SetForceHighRes(true);
  ASSERT_EQ(m_driver->GetFixedLevel(), 2);
  // The frame's update comes first, as in the shell: it finds the level.
  m_driver->Update();
  TestSupport::LogCapture log;
  std::uint64_t forcedPrimitives = 0;
  const std::vector<std::uint8_t> forced = RenderCounting(forcedPrimitives);
  const std::vector<std::pair<int, int>> progress = ProgressLines(log.Text());
  EXPECT_FALSE(log.Has("left out")) << log.Text();
  // A line only after a sweep that drew: the counts rise with every line,
  // over several sweeps, to the whole level.
  ASSERT_GE(progress.size(), 2u) << log.Text();
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].second, 64);
    if (i > 0) EXPECT_GT(progress[i].first, progress[i - 1].first) << log.Text();
  }
  EXPECT_EQ(progress.back().first, 64);
  m_driver->SetForceHighRes(false);
  EXPECT_EQ(m_driver->GetResolutionMode(), 0);

  // The same level settled without forcing.
  m_backEnd->SetDelay(std::chrono::milliseconds(0));
  SettleFixed(64);
  std::uint64_t settledPrimitives = 0;
  const std::vector<std::uint8_t> settled = RenderCounting(settledPrimitives);
  EXPECT_GT(Lit(settled), 100u);
  EXPECT_EQ(Differing(forced, settled), 0u);
  EXPECT_EQ(forcedPrimitives, settledPrimitives) << "a brick was drawn more or less often than once";
  // The settled view as the engine draws it by default, over the atlas.
  OctreeDriverTestAccess(*m_driver).SetBricksReadTarget(false);
  EXPECT_EQ(Differing(forced, Render(1.0f)), 0u);
}

TEST_F(OctreeForcedTest, BricksOutOfReachCountAsFinishedWithoutArriving) {
  // From 7.6 along x only the bricks of the last x layer (6.6 away) are
  // within 7.0; the store never delivers any other brick of the level.
  Look(glm::vec3(7.6f, 0.0f, 0.0f));
  OpenControlled();
  PrepareMip();
  m_size = 64;
  std::set<int> away;
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 3; ++x) away.insert(LeafNode(x, y, z));
  ASSERT_EQ(away.size(), 48u);
  m_backEnd->SetNeverArriving(away);
  m_driver->SetResolutionMode(1);
  m_driver->UpdateFixedLevel(2, false);
  for (int i = 0; i < 1500 && m_driver->GetDrawList().size() != 16; ++i) {
    Draw();
    m_driver->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Draw();
  ASSERT_EQ(m_driver->GetDrawList().size(), 16u);
  std::uint64_t settledPrimitives = 0;
  const std::vector<std::uint8_t> settled = RenderCounting(settledPrimitives);

  m_driver->SetResolutionMode(0);
  m_driver->SetForceHighRes(true);
  m_driver->Update();
  TestSupport::LogCapture log;
  std::uint64_t forcedPrimitives = 0;
  const std::vector<std::uint8_t> forced = RenderCounting(forcedPrimitives);
  EXPECT_EQ(ProgressLines(log.Text()), (std::vector<std::pair<int, int>>{{64, 64}})) << log.Text();
  EXPECT_FALSE(log.Has("did not arrive")) << log.Text();
  EXPECT_GT(Lit(settled), 100u);
  EXPECT_EQ(Differing(forced, settled), 0u);
  EXPECT_EQ(forcedPrimitives, settledPrimitives);
  m_driver->SetForceHighRes(false);
}

TEST_F(OctreeForcedTest, AnUnreadableBrickIsLeftOutWithAWarningAndTheCaptureEnds) {
  OpenControlled();
  PrepareMip();
  m_size = 64;
  // The brick nearest the eye, in the upper corner on every axis.
  const int broken = LeafNode(3, 3, 3);
  ASSERT_EQ(broken, 72);
  m_backEnd->SetFailing({broken});
  m_driver->SetForceHighRes(true);
  m_driver->Update();
  TestSupport::LogCapture log;
  std::uint64_t forcedPrimitives = 0;
  const std::vector<std::uint8_t> forced = RenderCounting(forcedPrimitives);
  EXPECT_TRUE(log.Has("could not be read and is left out")) << log.Text();
  EXPECT_TRUE(log.Has("block 72 of frame 0 of the test store: the record is damaged")) << log.Text();
  EXPECT_FALSE(log.Has("did not arrive")) << log.Text();
  const std::vector<std::pair<int, int>> progress = ProgressLines(log.Text());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(64, 64));
  EXPECT_EQ(m_driver->GetReadFailure(), "block 72 of frame 0 of the test store: the record is damaged");

  // The value of a voxel in that brick: 0, at once, with the reason; one
  // in a sound brick beside it: the brick's own value.
  log.Clear();
  glm::vec3 inBroken(48.0f, 48.0f, 48.0f);
  EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, inBroken), 0);
  EXPECT_TRUE(log.Has("the record is damaged")) << log.Text();
  glm::vec3 inSound(16.0f, 48.0f, 48.0f);
  EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, inSound), LeafNode(2, 3, 3) + 1);
  m_driver->SetForceHighRes(false);

  // What the fixed level shows once settled without the broken brick.
  SettleFixed(63);
  std::uint64_t settledPrimitives = 0;
  const std::vector<std::uint8_t> settled = RenderCounting(settledPrimitives);
  EXPECT_GT(Lit(settled), 100u);
  EXPECT_EQ(Differing(forced, settled), 0u);
  EXPECT_EQ(forcedPrimitives, settledPrimitives);
}

TEST_F(OctreeForcedTest, EachBrickSamplesItsOwnPartOfTheRenderersMask) {
  // The placement against the boxes the tree gives its nodes: the root the
  // whole cube, a node three levels down an eighth of it.
  Open(1);
  OctreeDriverForcedTestAccess access(*m_driver);
  EXPECT_EQ(access.Placement(0), glm::mat4(1.0f));
  const int k = 8;
  std::vector<int> path = {5, 2, 7};  // child indices from the root down
  int node = 0;
  OctreeBox box{glm::vec3(0.0f), glm::vec3(1.0f)};
  for (int i : path) {
    node = node * k + i + 1;
    box = OctreeDriver::GetChildBox(box, i, k);
  }
  const glm::mat4 expected = glm::scale(glm::translate(glm::mat4(1.0f), box.min), box.max - box.min);
  const glm::mat4 placement = access.Placement(node);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(placement[c][r], expected[c][r]) << c << " " << r;
  EXPECT_FLOAT_EQ(placement[0][0], 0.125f);

  // The picture: a mask over the upper x half of the volume with masked
  // voxels hidden shows what a cut plane at x = 0 leaves.
  PrepareMip();
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  m_renderer.UploadMaskRaster(false);
  std::shared_ptr<Raster> mask = m_renderer.GetMaskRaster();
  ASSERT_TRUE(mask && mask->Valid());
  const glm::ivec3 size = mask->GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(mask->GetScanLinePtr(y, z));
      for (int x = 0; x < size.x; ++x) row[x] = x >= size.x / 2 ? 3 : 0;
    }
  m_renderer.UploadMaskRaster(true);
  m_renderer.SetShowMaskedVoxels(false);
  m_driver->SetIgnoreMaskOctree(true);
  const std::vector<std::uint8_t> picture = Render(1.0f);
  EXPECT_EQ(m_driver->GetDrawList().size(), 64u);
  Case c;
  c.planes = {glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f)};
  const std::string verdict = Cast(c, picture);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  m_renderer.SetShowMaskedVoxels(true);

  // A pick runs on that mask once per draw.
  m_renderer.RequestMaskProbe(glm::vec3(0.5f, 0.0f, 0.0f), 0.2f, 0);
  Render(1.0f);
  EXPECT_FALSE(m_renderer.IsMaskProbeRequested());
  EXPECT_EQ(m_renderer.GetPendingMaskID(), 3);
}

TEST_F(OctreeForcedTest, AClearOfTheRenderersMaskGoesToTheOtherUsersOnce) {
  // Connected as a user: the mask octree is ignored and the renderer's own
  // mask is drawn.
  TestSupport::SessionCore core;
  core.GetMultiplayerClient()->SetState(2);
  OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1).Close();
  m_project = ProjectIO::OpenProject(m_dir.Path() / "octree");
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &core, false, nullptr);
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  PrepareMip();
  m_renderer.UploadMaskRaster(false);
  m_driver->Update();
  EXPECT_TRUE(m_driver->GetIgnoreMaskOctree());
  m_renderer.RequestMaskOperation(7);
  Draw();
  const auto& sent = core.GetMultiplayerClient()->GetSentMaskStrokes();
  ASSERT_EQ(sent.size(), 1u);
  std::uint32_t flags = 0;
  float radius = -1.0f;
  std::memcpy(&radius, sent[0].data() + 12, 4);
  std::memcpy(&flags, sent[0].data() + 16, 4);
  EXPECT_EQ(flags, 0x40000u + 7u);
  EXPECT_EQ(radius, 0.0f);
  EXPECT_EQ(m_renderer.GetMaskOperationID(), 0);
  // Nothing further to tell: no id pair was picked.
  m_driver->Update();
  Draw();
  EXPECT_EQ(core.GetMultiplayerClient()->GetSentMaskStrokes().size(), 1u);
  m_driver.reset();
}

TEST_F(OctreeForcedTest, AQuadtreeBrickSamplesItsPartWithZUnscaled) {
  // A quadtree's nodes as the same rule places them: z always whole.
  OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1).Close();
  m_project = OpenOn(std::make_shared<QuadTreeBackEnd>(), m_dir.Path() / "octree", "octree");
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
  OctreeDriverForcedTestAccess access(*m_driver);
  // Child 3 (upper x and y), then its child 1 (upper x): 4 * 4 + 2.
  const glm::mat4 placement = access.Placement(18);
  EXPECT_EQ(placement[0], glm::vec4(0.25f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(placement[1], glm::vec4(0.0f, 0.25f, 0.0f, 0.0f));
  EXPECT_EQ(placement[2], glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(placement[3], glm::vec4(0.75f, 0.5f, 0.0f, 1.0f));
}

// Switching forced high resolution on and off: the mask blocks waiting to be
// saved go into the file first, the mode, the level and the store's cache
// are set and given back.
class ForcedSwitchTest : public MaskScripts::MaskGlTest {
 protected:
  void SetUp() override {
    MaskGlTest::SetUp();
    m_savedMaxLevel = ConfigManager::m_variables.GetInt("maxLevel");
  }
  void TearDown() override {
    ConfigManager::m_variables.SetInt("maxLevel", m_savedMaxLevel);
    MaskGlTest::TearDown();
  }
  int m_savedMaxLevel = 0;
  TestSupport::TempDir m_dir;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
};

TEST_F(ForcedSwitchTest, WaitingMaskBlocksAreSavedBeforeTheCaptureAndEveryBrickGoesAfterIt) {
  ConfigManager::m_variables.SetInt("maxLevel", 0);
  ProjectIO::Project project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
  const std::string vxk = std::string(project.GetPathToVxkFile());
  const std::string geometry = "32 32 32 1 2 8";
  MaskScripts::RunScript("vxk_oracle.py",
                         "write " + TestSupport::ShellQuote(vxk) + " " + geometry + " --mib 0:0 0:8 0:9");
  TestSupport::TestProject base;
  ROIManager roi;
  DenseVoxelRenderer renderer;
  OctreeDriver driver;
  base.SetROIManager(&roi);
  m_core.SetProject(&base);
  roi.SetCore(&m_core);
  roi.SetRenderer(&renderer);
  roi.SetOctreeDriver(&driver);
  driver.Init(project, &m_transformation, nullptr, &renderer, &m_core, false, &roi);
  renderer.SetMaskOctreePreview(true);
  OctreeDriverForcedTestAccess access(driver);

  // Bricks 8 and 9 read from the file and both repainted; only 8 waits to
  // be saved.
  access.LoadMaskBrick(8);
  access.LoadMaskBrick(9);
  ASSERT_TRUE(access.HasMaskData(8));
  ASSERT_TRUE(access.HasMaskData(9));
  const std::uint16_t zero = 0;
  glClearTexImage(access.MaskTexture(8), 0, GL_RED, GL_UNSIGNED_SHORT, &zero);
  glClearTexImage(access.MaskTexture(9), 0, GL_RED, GL_UNSIGNED_SHORT, &zero);
  access.QueueForSaving(8);
  project.SetMaxCacheSize(64ull << 20);
  project.SetCacheSize(8ull << 20);

  driver.SetForceHighRes(true);
  EXPECT_FALSE(driver.HasMaskBlocksToSave());
  EXPECT_EQ(driver.GetResolutionMode(), 1);
  EXPECT_EQ(driver.GetFixedLevel(), 2);
  EXPECT_EQ(project.GetCacheSize(), 64ull << 20);
  // Written before the call returned.
  const std::vector<Json::Value> checked = MaskScripts::ParseLines(
      MaskScripts::RunScript("vxk_oracle.py", "check " + TestSupport::ShellQuote(vxk) + " " + geometry));
  ASSERT_EQ(checked.size(), 1u);
  ASSERT_TRUE(checked[0]["ok"].asBool()) << checked[0];
  std::set<int> seen;
  for (const Json::Value& record : checked[0]["records"]) {
    const int node = record["node"].asInt();
    seen.insert(node);
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_EQ(record["zero"].asBool(), node == 8) << checked[0];
    EXPECT_EQ(record["pattern"].asBool(), node != 8) << checked[0];
    EXPECT_EQ(record["outdated"].asInt(), 0);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 8, 9}));

  // Off: mode, level and cache back, every brick and mask brick freed.
  driver.SetForceHighRes(false);
  EXPECT_EQ(driver.GetResolutionMode(), 0);
  EXPECT_EQ(driver.GetFixedLevel(), 2);
  EXPECT_EQ(project.GetCacheSize(), 8ull << 20);
  for (int node = 0; node < access.NodeCount(); ++node) EXPECT_FALSE(access.HasMaskData(node)) << node;
  EXPECT_EQ(OctreeDriverTestAccess(driver).LoadedCount(), 0u);
  roi.WaitForMaskAppends();
  renderer.SetMaskOctreePreview(false);
  m_core.SetProject(nullptr);
}

TEST_F(ForcedSwitchTest, TheConfiguredDepthLimitChoosesTheLevelOfADeepTree) {
  // Five levels below the root as a quadtree (1,365 nodes), only the root
  // stored: enough for the level choice.
  {
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), "deep");
    project.SetUnpaddedImageDimensions(glm::ivec3(4 * 32, 4 * 32, 4));
    project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, 5);
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true);
    project.FinilizeConversion();
    project.Close();
  }
  ProjectIO::Project project = OpenOn(std::make_shared<QuadTreeBackEnd>(), m_dir.Path() / "deep", "deep");
  ASSERT_EQ(project.GetPyramidHeight(), 5);
  OctreeDriver driver;
  driver.Init(project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  struct Case {
    int maxLevel;
    int level;
  };
  for (const Case c : {Case{3, 2}, Case{0, 5}, Case{5, 4}, Case{6, 5}, Case{1, 0}}) {
    SCOPED_TRACE("maxLevel " + std::to_string(c.maxLevel));
    ConfigManager::m_variables.SetInt("maxLevel", c.maxLevel);
    driver.SetResolutionMode(2);
    driver.UpdateFixedLevel(3, false);
    driver.SetForceHighRes(true);
    EXPECT_EQ(driver.GetResolutionMode(), 1);
    EXPECT_EQ(driver.GetFixedLevel(), c.level);
    driver.SetForceHighRes(false);
    EXPECT_EQ(driver.GetResolutionMode(), 2);
    EXPECT_EQ(driver.GetFixedLevel(), 3);
  }
}

}  // namespace
