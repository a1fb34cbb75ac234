// Keeping the mask octree consistent on a real GL context over a 128^3
// project of 16^3 bricks and mask files written by
// scripts/mask_downsample_oracle.py: ancestors rebuilt on the GPU and read
// back against the script's numpy mode model, the rebuilt bricks saved and
// parsed again by the script, descendants marked against its breadth-first
// model, and dropping mask bricks without losing painting.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "maskscriptrun.h"
#include "octreedriveranalysisaccess.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/testproject.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using MaskScripts::ParseLines;
using MaskScripts::ReadBytes;
using MaskScripts::RunScript;

constexpr int k_edge = 16;
// Holds the same edge (16), 3 and 1 that Open passes to WriteProject, followed by the tree's K of
// 8. The scripts know the project through this string, so a change to one must be made in the
// other.
const std::string k_geometry = "16 16 16 1 3 8";

// Gives the comma-separated form the scripts take as one argument: {73, 74} becomes "73,74". An
// empty list gives an empty text, which on a command line is no argument at all.
std::string Join(const std::vector<int>& nodes) {
  std::string text;
  for (const int n : nodes) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// Each test starts with Open, apart from the one that writes a spoilt record. Before it m_driver
// is null, and the helpers below work on whatever driver and project file the latest setup left
// behind.
class MaskDownSampleTest : public MaskScripts::MaskGlTest {
 protected:
  void Open(const std::string& blocks) {
    // A fresh folder for each call lets a test open several projects in a loop without one case
    // reading the bricks or mask files of another.
    m_folder = m_dir.Path() / ("run" + std::to_string(m_runs++));
    std::filesystem::create_directories(m_folder);
    m_project = OctreeTesting::WriteProject(m_folder, glm::ivec3(k_edge), 3, 1);
    m_vxk = std::string(m_project.GetPathToVxkFile());
    RunScript("mask_downsample_oracle.py", "write " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " " + blocks);
    m_before = (m_folder / "before.vxk").string();
    // The copy is taken after the script wrote the masks and before a driver opens the project, so
    // it is the untouched state that later comparisons start from.
    std::filesystem::copy_file(m_vxk, m_before);
    m_base.SetROIManager(&m_roi);
    m_core.SetProject(&m_base);
    m_roi.SetCore(&m_core);
    m_roi.SetRenderer(&m_renderer);
    // The assignment destroys the driver of an earlier Open, so the ROI manager has to receive the
    // new pointer before it is used again.
    m_driver = std::make_unique<OctreeDriver>();
    m_roi.SetOctreeDriver(m_driver.get());
    m_driver->Init(m_project, &m_transformation, nullptr, &m_renderer, &m_core, false, &m_roi);
    m_renderer.SetMaskOctreePreview(true);
  }

  // Writes the node's mask brick to a file named after the node and returns the path. A second
  // call for the same node in the same run writes to the same path, so a caller that needs both
  // states must move the first file away.
  std::string ReadBack(int node) {
    const BrickTexture brick = m_driver->GetMaskOctreeVoxelGrid(node);
    EXPECT_EQ(brick.GetSize(), glm::ivec3(k_edge)) << "node " << node;
    const std::string path = (m_folder / ("node" + std::to_string(node) + ".raw")).string();
    MaskScripts::WriteMaskBrick(brick, k_edge, path);
    return path;
  }

  // Asks the script which ancestors a changed set should rebuild. It works on the project file as
  // it is now, so the tests call it before the driver saves anything. Output that isn't exactly
  // one line gives an empty list.
  std::vector<int> Plan(const std::vector<int>& changed) {
    const std::vector<Json::Value> plan = ParseLines(RunScript(
        "mask_downsample_oracle.py", "plan " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " " + Join(changed)));
    std::vector<int> parents;
    if (plan.size() == 1)
      for (const Json::Value& p : plan[0]["parents"]) parents.push_back(p.asInt());
    return parents;
  }

  // Collects the nodes whose entry has its lowest bit set, meaning outdated. A missing record is 0
  // and therefore not listed. The result is in ascending order, which matters because it is
  // compared as a vector with ModelOdd.
  std::vector<int> Odd() {
    OctreeDriverMaskEditTestAccess access(*m_driver);
    std::vector<int> odd;
    for (int n = 0; n < access.NodeCount(); ++n)
      if ((access.Entry(n) & 1u) != 0) odd.push_back(n);
    return odd;
  }

  // The test text is appended unquoted on purpose: it holds several arguments, such as "stroke x y
  // z half", which the shell has to split.
  std::vector<int> ModelOdd(const std::vector<int>& changed, const std::string& test) {
    const std::vector<Json::Value> result = ParseLines(RunScript(
        "mask_downsample_oracle.py",
        "descend " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " " + Join(changed) + " " + test));
    std::vector<int> odd;
    if (result.size() == 1)
      for (const Json::Value& n : result[0]["odd"]) odd.push_back(n.asInt());
    return odd;
  }

  // Declared first and so destroyed last: the folder outlives the driver and everything else that
  // may still have files in it.
  TestSupport::TempDir m_dir;
  std::filesystem::path m_folder;
  int m_runs = 0;
  ProjectIO::Project m_project;
  std::string m_vxk;
  std::string m_before;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  TestSupport::TestProject m_base;
  ROIManager m_roi;
  DenseVoxelRenderer m_renderer;
  // Declared last and so destroyed first, while the project, transformation, core, ROI manager and
  // renderer handed to Init by reference or pointer still exist.
  std::unique_ptr<OctreeDriver> m_driver;
};

// Depth 3: 73..584, depth 2: 9..72, depth 1: 1..8. Nodes 73, 74 and 80 are
// children of 9; 75 (a child of 9 in the set) has no record; 200 is a child
// of 24, which has no record; 10 and 30 are depth-2 nodes; 3 (30's parent)
// is outdated below a current root, so its octants without a changed child
// must show the root's mask.
TEST_F(MaskDownSampleTest, AncestorsAreRebuiltLevelByLevelAsTheModeOfTheirChangedChildrenAndSaved) {
  Open("0:0 0:1 0:9 0:73 0:74 0:80 0:200 0:10 0:30 0:3:outdated");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  // The parent of node n is (n - 1) / 8, so 73 leads to 9, 1 and 0, while 200 leads to 24, 2 and
  // 0. Branches therefore meet at different depths, and a level has to be finished before the one
  // above reads it.
  const std::vector<int> changed = {73, 74, 75, 80, 200, 10, 30};
  for (const int n : changed) m_driver->LoadMaskBrick(n);
  EXPECT_FALSE(access.HasMaskData(75));
  const std::vector<int> parents = Plan(changed);
  // With an empty plan the loops below would check nothing and the test would pass.
  ASSERT_FALSE(parents.empty());

  m_driver->DownSampleMaskBlocks(std::unordered_set<int>(changed.begin(), changed.end()));
  std::string arguments = "compare " + TestSupport::ShellQuote(m_before) + " " + TestSupport::ShellQuote(m_vxk) + " " +
                          k_geometry + " " + Join(changed);
  for (const int p : parents) {
    EXPECT_TRUE(access.QueuedForSaving(p)) << "node " << p;
    EXPECT_EQ(access.Entry(p) & 1u, 0u) << "node " << p;
    // An entry of 0 means no record and an odd one means outdated, so even and at least 2 is a
    // current record. Node 24 had none before and must have gained one.
    EXPECT_GE(access.Entry(p), 2u) << "node " << p << " has a record";
    arguments += " " + std::to_string(p) + ":" + TestSupport::ShellQuote(ReadBack(p));
  }
  m_driver->SaveUpdatedMaskBlocks(false);
  // Saving hands the records over to be appended, so the script may read the file only after this
  // wait.
  m_roi.WaitForMaskAppends();
  const std::vector<Json::Value> results = ParseLines(RunScript("mask_downsample_oracle.py", arguments));
  // Stops here if the script failed or printed too few lines, as the loop would then skip parents
  // unnoticed.
  ASSERT_EQ(results.size(), parents.size());
  for (const Json::Value& result : results) {
    EXPECT_TRUE(result["model"].asBool()) << result;
    EXPECT_TRUE(result["stored"].asBool()) << result;
  }
}

// The root has no parent to rebuild. A set that contains it is turned down as a whole: with {0, 9}
// not even node 1, the parent of 9, gets a brick or a place in the save queue.
TEST_F(MaskDownSampleTest, ASetHoldingTheRootChangesNothing) {
  Open("0:0 0:1 0:9");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  for (const std::unordered_set<int>& nodes :
       {std::unordered_set<int>{0}, std::unordered_set<int>{0, 9}, std::unordered_set<int>{}}) {
    m_driver->DownSampleMaskBlocks(nodes);
    EXPECT_EQ(access.SaveQueueSize(), 0u);
    EXPECT_FALSE(access.HasMaskData(0));
    EXPECT_FALSE(access.HasMaskData(1));
  }
  EXPECT_EQ(ReadBytes(m_vxk), ReadBytes(m_before));
}

TEST_F(MaskDownSampleTest, ATreeOfAnotherKIsRefusedWithoutTouchingBricks) {
  Open("0:0 0:1 0:9");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  m_driver->LoadMaskBrick(9);
  access.SetTreeK(3);
  m_driver->DownSampleMaskBlocks({9});
  EXPECT_EQ(access.SaveQueueSize(), 0u);
  EXPECT_FALSE(access.HasMaskData(1));
  // Splitting a box halves each axis here even when 3 is passed: the first child of -1..1 still
  // ends at 0.
  EXPECT_EQ(OctreeDriver::GetChildBox(OctreeBox{glm::vec3(-1.0f), glm::vec3(1.0f)}, 0, 3).max, glm::vec3(0.0f));
  // Restored so that the driver is torn down with the K it was set up with.
  access.SetTreeK(8);
}

struct DescendCase {
  const char* name;
  // Chooses both the region built for the driver and the flag given to HandleUpdatedMaskBlocks.
  // For a stroke, a is the centre.
  bool strokeTest;
  glm::vec3 a;
  glm::vec3 b;  // ROI maximum, or (half edge, -, -) of the stroke
};

// Records at every kind of entry the marking meets: stored (even), already
// outdated (odd), missing (0).
TEST_F(MaskDownSampleTest, DescendantsAreMarkedOutdatedAsTheBreadthFirstModelSays) {
  // Node 1 spans -1..0 on each axis, so the third ROI meets it only in the plane x = 0. The small
  // stroke reaches 0.08 * 1.414 = 0.113 from its centre, covering x from -0.663 to -0.437 and so
  // crossing the split at -0.5, but no split in y or z at that depth. The last stroke is centred
  // on the corner shared by all eight children of node 1.
  const DescendCase cases[] = {
      {"whole ROI", false, glm::vec3(-1.0f), glm::vec3(1.0f)},
      {"corner ROI", false, glm::vec3(-1.0f), glm::vec3(-0.6f, -0.3f, -0.9f)},
      {"ROI touching only at a face", false, glm::vec3(0.0f, -1.0f, -1.0f), glm::vec3(1.0f)},
      {"small stroke", true, glm::vec3(-0.55f, -0.8f, -0.7f), glm::vec3(0.08f, 0.0f, 0.0f)},
      {"stroke on a boundary", true, glm::vec3(-0.5f, -0.5f, -0.5f), glm::vec3(0.2f, 0.0f, 0.0f)},
  };
  for (const DescendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open("0:0 0:1 0:9 0:73 0:74:outdated 0:10 0:81 0:82");
    // Open has just replaced the driver, so the access object must be made anew in each round.
    OctreeDriverMaskEditTestAccess access(*m_driver);
    // Node 10 is a child of 1, so the walk down from one changed node meets another. Its own
    // children 81 and 82 are stored, while 73 and 74 hang below the unchanged node 9.
    const std::vector<int> changed = {1, 10};
    for (const int n : changed) {
      m_driver->LoadMaskBrick(n);
      access.MarkChanged(n);
    }
    std::string test;
    if (c.strokeTest) {
      // The region's transform is the identity: the stroke's cube grows by
      // the square root of two.
      m_renderer.RequestMaskPaint(c.a, c.b.x, false, 0);
      const float half = c.b.x * 1.4142135f;
      // std::to_string keeps six decimals, so a half edge of 0.2828427 reaches the script as
      // 0.282843. The stroke edges lie far enough from the box faces for this not to matter, and
      // the ROI face at 0 is printed exactly.
      test = "stroke " + std::to_string(c.a.x) + " " + std::to_string(c.a.y) + " " + std::to_string(c.a.z) + " " +
             std::to_string(half);
    } else {
      m_driver->SetRoi(c.a, c.b);
      test = "roi " + std::to_string(c.a.x) + " " + std::to_string(c.a.y) + " " + std::to_string(c.a.z) + " " +
             std::to_string(c.b.x) + " " + std::to_string(c.b.y) + " " + std::to_string(c.b.z);
    }
    m_driver->HandleUpdatedMaskBlocks(c.strokeTest);
    // Compares the whole tree, so a node marked without need fails as well as one that was missed.
    // Node 74 was odd from the start.
    EXPECT_EQ(Odd(), ModelOdd(changed, test));
    EXPECT_TRUE(access.ChangeListEmpty());
    for (const int n : changed) {
      EXPECT_TRUE(access.QueuedForSaving(n));
      EXPECT_TRUE(access.QueuedForDownSampling(n));
    }
  }
}

TEST_F(MaskDownSampleTest, DemoModeOnlyEmptiesTheChangeList) {
  Open("0:0 0:1 0:9");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  m_driver->LoadMaskBrick(1);
  access.MarkChanged(1);
  // The ROI covers the whole volume and stored node 9 lies below node 1, so an ordinary call would
  // have something to mark. That gives the empty Odd() below its meaning.
  m_driver->SetRoi(glm::vec3(-1.0f), glm::vec3(1.0f));
  ConfigManager::SetBoolVariable("demoMode", true);
  m_driver->HandleUpdatedMaskBlocks(false);
  // Switched back before the checks, because the setting is shared through ConfigManager and would
  // otherwise carry over into later tests.
  ConfigManager::SetBoolVariable("demoMode", false);
  EXPECT_TRUE(access.ChangeListEmpty());
  EXPECT_FALSE(access.QueuedForSaving(1));
  EXPECT_TRUE(Odd().empty());
}

// The mask bricks go; with (true, true) the root and the stored blocks stay;
// the loaded count is 0 in every case.
TEST_F(MaskDownSampleTest, ClearMaskNodesOverItsTable) {
  const struct {
    bool keepRoot;
    bool keepStored;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.keepRoot) + std::to_string(c.keepStored));
    Open("0:0 0:1 0:9");
    OctreeDriverMaskEditTestAccess access(*m_driver);
    for (const int n : {0, 1, 9}) m_driver->LoadMaskBrick(n);
    EXPECT_EQ(access.LoadedCount(), 3);
    m_driver->ClearMaskNodes(c.keepRoot, c.keepStored);
    EXPECT_EQ(access.HasMaskData(0), c.keepRoot);
    EXPECT_FALSE(access.HasMaskData(1));
    EXPECT_FALSE(access.HasMaskData(9));
    EXPECT_EQ(access.LoadedCount(), 0);
    // A node without mask data answers with a 4^3 brick instead of a 16^3 one, so the size shows
    // that the brick is gone.
    EXPECT_EQ(m_driver->GetMaskOctreeVoxelGrid(9).GetSize(), glm::ivec3(4));
  }
}

// Painting waiting to be down-sampled when the bricks go (changing the
// frame with the preview on) reaches the file first.
TEST_F(MaskDownSampleTest, ClearingMaskNodesSavesThePaintingStillWaiting) {
  Open("0:0 0:1 0:9");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  m_driver->LoadMaskBrick(9);
  access.QueueForDownSampling(9);
  // Planned before the clear, since the clear itself writes the rebuilt parents to the file.
  const std::vector<int> parents = Plan({9});
  m_driver->ClearMaskNodes(false, true);
  EXPECT_FALSE(access.HasMaskData(1));
  EXPECT_EQ(access.SaveQueueSize(), 0u);
  // Read the saved parents back from the file into bricks again.
  std::string arguments = "compare " + TestSupport::ShellQuote(m_before) + " " + TestSupport::ShellQuote(m_vxk) + " " +
                          k_geometry + " 9";
  for (const int p : parents) {
    // The clear dropped the bricks, so ReadBack has a 16^3 brick to read only after the parent is
    // loaded again. This also shows that the saved record can be parsed by the driver.
    m_driver->LoadMaskBrick(p);
    arguments += " " + std::to_string(p) + ":" + TestSupport::ShellQuote(ReadBack(p));
  }
  const std::vector<Json::Value> results = ParseLines(RunScript("mask_downsample_oracle.py", arguments));
  ASSERT_EQ(results.size(), parents.size());
  for (const Json::Value& result : results) {
    EXPECT_TRUE(result["model"].asBool()) << result;
    EXPECT_TRUE(result["stored"].asBool()) << result;
  }
}

// Does the setup without Open, because the record must already be spoilt when the file is written,
// and a different script does that. Loading has to leave node 9 without data and with the 4^3
// brick.
TEST_F(MaskDownSampleTest, AMaskRecordOfTheWrongSizeOrNodeLeavesTheBrickAlone) {
  for (const char* spoil : {"bodysize", "node"}) {
    SCOPED_TRACE(spoil);
    m_folder = m_dir.Path() / ("run" + std::to_string(m_runs++));
    std::filesystem::create_directories(m_folder);
    m_folder = m_dir.Path() / ("run" + std::to_string(m_runs++));
    std::filesystem::create_directories(m_folder);
    m_project = OctreeTesting::WriteProject(m_folder, glm::ivec3(k_edge), 3, 1);
    m_vxk = std::string(m_project.GetPathToVxkFile());
    // The spoilt record is the first one written: node 9's.
    RunScript("vxk_oracle.py", "write " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " --break " + spoil +
                                   " 0:9 0:0");
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, nullptr, &m_renderer, &m_core, false, &m_roi);
    OctreeDriverMaskEditTestAccess access(*m_driver);
    m_driver->LoadMaskBrick(9);
    EXPECT_FALSE(access.HasMaskData(9));
    EXPECT_EQ(m_driver->GetMaskOctreeVoxelGrid(9).GetSize(), glm::ivec3(4));
  }
}

// One dilation request over the bricks of the last draw: the bricks that
// overlap the ROI grow, the one outside stays, the request ends and the
// grown bricks are queued for saving and down-sampling.
TEST_F(MaskDownSampleTest, DilationGrowsTheCurrentIdByOneVoxelAsScipySays) {
  Open("0:0 0:1 0:9 0:10 0:30 0:72");
  m_renderer.Init(4, 4);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  // Node 72 is the last child of the last depth-1 node and fills the far corner, 0.5..1 on each
  // axis. The ROI ends at x = -0.3, so it cannot reach it.
  const std::vector<int> drawn = {9, 10, 30, 72};
  const glm::vec3 roiMin(-1.0f, -1.0f, -1.0f);
  const glm::vec3 roiMax(-0.3f, 0.55f, 0.9f);
  // These repeat the settings made below: mask id 7, window 0.2 to 0.8, the ROI and the brick
  // edge. The script takes the ROI in 0..1, so -0.3, 0.55 and 0.9 become 0.35, 0.775 and 0.95
  // through (x + 1) / 2. Change both places together.
  std::string arguments = "check 7 0.2 0.8 0 0 0 0.35 0.775 0.95 16";
  std::vector<std::string> before;
  for (const int n : drawn) {
    m_driver->LoadMaskBrick(n);
    ASSERT_TRUE(access.HasMaskData(n));
    Raster data = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    auto* samples = reinterpret_cast<std::uint16_t*>(data.GetData());
    // A xorshift generator with a fixed seed per node: the data differs between bricks but is the
    // same in every run. The state must not start at 0, from which it would never move.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < data.GetDataSize() / 2; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      samples[i] = static_cast<std::uint16_t>(state >> 16);
    }
    const std::string dataPath = (m_folder / ("data" + std::to_string(n) + ".raw")).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script reads it. It has to be written before the raster is moved into UploadData.
    std::ofstream(dataPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.GetData()), static_cast<std::streamsize>(data.GetDataSize()));
    access.UploadData(n, std::move(data));
    const std::string beforePath = (m_folder / ("before" + std::to_string(n) + ".raw")).string();
    // ReadBack uses the same path again after the dilation, which would overwrite this earlier
    // state.
    std::filesystem::rename(ReadBack(n), beforePath);
    before.push_back(dataPath + ":" + beforePath);
  }
  access.SetDrawList(drawn);
  m_driver->SetRoi(roiMin, roiMax);
  m_renderer.SetMaskID(7);
  m_renderer.AllowMaskDilation(true);
  m_renderer.RequestDilation(0, glm::vec2(0.2f, 0.8f));
  m_renderer.BeginDilationGathering();
  // The request must have been allowed, made and moved on to gathering, in that order, before the
  // run. The run then takes the state from 2 back to 0.
  ASSERT_EQ(m_renderer.GetDilationState(), 2);
  m_driver->RunMaskDilation();
  EXPECT_EQ(m_renderer.GetDilationState(), 0);
  EXPECT_EQ(m_renderer.GetDilationBricks().size(), 3u) << "node 72 lies outside the ROI";
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const OctreeBox box = access.BoxOf(drawn[i]);
    // Maps the box from -1..1 to the 0..1 space of the script, so node 72 goes out as 0.75..1 on
    // each axis.
    const glm::vec3 lo = (box.min + 1.0f) / 2.0f;
    const glm::vec3 hi = (box.max + 1.0f) / 2.0f;
    // The pair was stored as data path, colon, mask path, and is split at the first colon. The
    // data path must therefore not contain one itself. The script wants the mask first, hence the
    // swapped order below.
    const std::size_t colon = before[i].find(':');
    arguments += " " + std::to_string(lo.x) + "," + std::to_string(lo.y) + "," + std::to_string(lo.z) + "," +
                 std::to_string(hi.x) + "," + std::to_string(hi.y) + "," + std::to_string(hi.z) + ":" +
                 TestSupport::ShellQuote(before[i].substr(colon + 1)) + ":" +
                 TestSupport::ShellQuote(before[i].substr(0, colon)) + ":" + TestSupport::ShellQuote(ReadBack(drawn[i]));
    EXPECT_EQ(access.QueuedForDownSampling(drawn[i]), drawn[i] != 72) << "node " << drawn[i];
  }
  const std::vector<Json::Value> results = ParseLines(RunScript("mask_dilation_oracle.py", arguments));
  // Results are matched to nodes by position, so there must be one line for each brick drawn.
  ASSERT_EQ(results.size(), drawn.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_TRUE(results[i]["equal"].asBool()) << results[i];
    if (drawn[i] == 72)
      EXPECT_EQ(results[i]["grown"].asInt(), 0) << results[i];
    else
      EXPECT_GT(results[i]["grown"].asInt(), 0) << "a fixture where nothing grows shows nothing " << results[i];
  }
}

TEST_F(MaskDownSampleTest, ADilationOfAChannelTheProjectLacksIsRefusedAndEnds) {
  Open("0:0 0:9");
  m_renderer.Init(4, 4);
  OctreeDriverMaskEditTestAccess access(*m_driver);
  m_driver->LoadMaskBrick(9);
  access.SetDrawList({9});
  m_driver->SetRoi(glm::vec3(-1.0f), glm::vec3(1.0f));
  m_renderer.AllowMaskDilation(true);
  // The window spans the full range and the ROI the whole volume, so neither can be what keeps
  // node 9 out of the save queue.
  m_renderer.RequestDilation(2, glm::vec2(0.0f, 1.0f));
  m_renderer.BeginDilationGathering();
  m_driver->RunMaskDilation();
  // A refused request has to end as well, or it would stay pending.
  EXPECT_EQ(m_renderer.GetDilationState(), 0);
  EXPECT_FALSE(access.QueuedForSaving(9));
}

TEST_F(MaskDownSampleTest, MaskedTagsListTheIdsWithVolumeAndNeverZero) {
  Open("0:0");
  OctreeDriverMaskEditTestAccess access(*m_driver);
  access.SetMaskedVolume(0, 5.0f);
  EXPECT_TRUE(m_driver->GetMaskedTags().empty());
  // 65535 is the largest 16-bit id. A loop over the ids with a 16-bit counter would wrap to 0
  // there, or miss it by stopping one short.
  access.SetMaskedVolume(65535, 0.25f);
  EXPECT_EQ(m_driver->GetMaskedTags(), std::vector<std::uint16_t>{65535});
  EXPECT_FLOAT_EQ(m_driver->GetMaskedVolumeByID(65535), 0.25f);
  // An id whose volume was not set reads as 0.
  EXPECT_FLOAT_EQ(m_driver->GetMaskedVolumeByID(3), 0.0f);
}

}  // namespace
