// Mask editing on the driver over a real project, a mask file written by
// scripts/vxk_oracle.py and a real GL context: rebuilding stale mask bricks
// from their stored ancestor (checked against a numpy model), saving them
// when the preview goes off (file bodies parsed in Python), the id
// queries against numpy.unique, and labels of a box written into the drawn
// bricks (scripts/mask_labels_model.py).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "support/testproject.h"
#include "support/sessioncore.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "maskscriptrun.h"
#include "octreedrivertestaccess.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  // What streaming does when a brick arrives with the preview on.
  void LoadMaskBrick(int node) { m_driver.LoadMaskBricksIntoTextures({node}); }
  bool HasMaskData(int node) const { return m_driver.m_maskBricks[static_cast<std::size_t>(node)].hasData; }
  std::uint64_t Entry(int node) { return m_driver.MaskEntryOf(node); }
  bool QueuedForSaving(int node) const { return m_driver.m_maskBlocksToSave.count(node) != 0; }
  void QueueForSaving(int node) { m_driver.m_maskBlocksToSave.insert(node); }
  bool BrickProcessed(int node) const { return m_driver.m_maskBlockUpdated[static_cast<std::size_t>(node)]; }
  // What a tool does when it asks for an edit: every brick may be edited again.
  void AllowEdits() { m_driver.ResetMaskRasterUpdated(false); }

 private:
  OctreeDriver& m_driver;
};

namespace {

const std::string k_geometry = "32 32 32 1 2 8";

using MaskScripts::ParseLines;
using MaskScripts::ReadBytes;
using MaskScripts::RunScript;

class MaskEditTest : public MaskScripts::MaskGlTest {
 protected:
  // `blocks` as vxk_oracle.py's writer takes them (FRAME:NODE[:outdated]).
  void Open(const std::string& blocks) {
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    m_vxk = std::string(m_project.GetPathToVxkFile());
    RunScript("vxk_oracle.py", "write " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " --mib " + blocks);
    m_base.SetROIManager(&m_roi);
    m_core.SetProject(&m_base);
    m_roi.SetCore(&m_core);
    m_roi.SetRenderer(&m_renderer);
    m_roi.SetOctreeDriver(&m_driver);
    m_driver.Init(m_project, &m_transformation, nullptr, &m_renderer, &m_core, false, &m_roi);
    m_renderer.SetMaskOctreePreview(true);
  }

  std::string ReadBack(int node) {
    const BrickTexture brick = m_driver.GetMaskOctreeVoxelGrid(node);
    std::vector<char> bytes(2u * 32 * 32 * 32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(bytes.size()),
                      bytes.data());
    const std::string path = (m_dir.Path() / ("node" + std::to_string(node) + ".raw")).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  std::string m_vxk;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  TestSupport::TestProject m_base;
  ROIManager m_roi;
  DenseVoxelRenderer m_renderer;
  OctreeDriver m_driver;
};

// Where a brick has no mask, editing reads a stand-in that labels every
// voxel 0xFFFF, one mask block in size. It is made when first asked for, so
// it must come whole then, and for the next project at that one's size.
TEST_F(MaskEditTest, TheStandInMaskLabelsEveryVoxelAtEachProjectsBlockSize) {
  Open("0:0");
  const TestSupport::TempDir other;
  for (const glm::ivec3 block : {glm::ivec3(32), glm::ivec3(16, 16, 8)}) {
    SCOPED_TRACE("block " + std::to_string(block.x) + " x " + std::to_string(block.y) + " x " +
                 std::to_string(block.z));
    if (block != glm::ivec3(32)) {
      ProjectIO::Project second = OctreeTesting::WriteProject(other.Path(), block, 1, 1);
      m_driver.Init(second, &m_transformation, nullptr, &m_renderer, &m_core, false, &m_roi);
    }
    const BrickTexture standIn = m_driver.GetMaskOctreeVoxelGrid(-1);
    ASSERT_NE(standIn.GetTextureID(), 0u);
    ASSERT_EQ(standIn.GetSize(), block);
    std::vector<std::uint16_t> labels(static_cast<std::size_t>(block.x) * block.y * block.z, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTextureImage(standIn.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                      static_cast<GLsizei>(labels.size() * sizeof(std::uint16_t)), labels.data());
    EXPECT_EQ(std::count(labels.begin(), labels.end(), std::uint16_t{0xFFFF}),
              static_cast<std::ptrdiff_t>(labels.size()));
  }
}

TEST_F(MaskEditTest, StaleChildIsRebuiltFromItsParentAndSavedWhenThePreviewGoesOff) {
  // Node 8 is the root's upper octant in x, y and z; node 72 is node 8's.
  Open("0:0 0:8:outdated 0:72:outdated");
  OctreeDriverMaskEditTestAccess access(m_driver);
  access.LoadMaskBrick(8);
  m_driver.PrepareMaskBrick(8);
  EXPECT_TRUE(access.HasMaskData(0)) << "the ancestor is read from the file";
  EXPECT_EQ(access.Entry(8) & 1u, 0u);
  EXPECT_TRUE(access.QueuedForSaving(8));
  const std::string raw8 = ReadBack(8);

  // A member two levels below the group's head keeps its own depth.
  access.LoadMaskBrick(72);
  EXPECT_EQ(access.Entry(72) & 1u, 1u);
  m_driver.UpSampleMaskBlocks({72});
  const std::string raw72 = ReadBack(72);

  m_driver.ToggleMaskPreviewMode(false);
  m_roi.WaitForMaskAppends();
  const std::vector<Json::Value> results =
      ParseLines(RunScript("mask_upsample_oracle.py", "compare " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry +
                                                    " 0 8:" + TestSupport::ShellQuote(raw8) +
                                                    " 72:" + TestSupport::ShellQuote(raw72)));
  ASSERT_EQ(results.size(), 2u);
  for (const Json::Value& result : results) {
    EXPECT_TRUE(result["upsampled"].asBool()) << result;
    EXPECT_TRUE(result["stored"].asBool()) << result;
    EXPECT_EQ(result["outdated"].asInt(), 0) << result;
  }
}

TEST_F(MaskEditTest, MembersOfOneGroupAtDifferentDepthsAreEachPlacedByTheirOwnPath) {
  Open("0:0 0:8:outdated 0:72:outdated");
  OctreeDriverMaskEditTestAccess access(m_driver);
  access.LoadMaskBrick(0);
  access.LoadMaskBrick(8);
  access.LoadMaskBrick(72);
  // Both stale: the root heads one group holding a child and a grandchild.
  m_driver.UpSampleMaskBlocks({8, 72});
  const std::string raw8 = ReadBack(8);
  const std::string raw72 = ReadBack(72);
  m_driver.ToggleMaskPreviewMode(false);
  m_roi.WaitForMaskAppends();
  const std::vector<Json::Value> results =
      ParseLines(RunScript("mask_upsample_oracle.py", "compare " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry +
                                                    " 0 8:" + TestSupport::ShellQuote(raw8) +
                                                    " 72:" + TestSupport::ShellQuote(raw72)));
  ASSERT_EQ(results.size(), 2u);
  for (const Json::Value& result : results) EXPECT_TRUE(result["upsampled"].asBool()) << result;
}

TEST_F(MaskEditTest, RebuildWaitsForTheBrickAndKeepsTheStaleMarkUntilItRuns) {
  Open("0:0 0:8:outdated");
  OctreeDriverMaskEditTestAccess access(m_driver);
  m_driver.PrepareMaskBrick(8);
  EXPECT_EQ(access.Entry(8) & 1u, 1u) << "no brick yet: the node stays stale";
  EXPECT_FALSE(access.QueuedForSaving(8));
  access.LoadMaskBrick(8);
  m_driver.PrepareMaskBrick(8);
  EXPECT_EQ(access.Entry(8) & 1u, 0u);
  EXPECT_TRUE(access.QueuedForSaving(8));
}

// A probe must see every brick its brush touches before it chooses: the
// first counted brick neither ends the probe nor stops the frame's other
// bricks from being counted.
TEST_F(MaskEditTest, AProbeInTheDrawingPassCountsEveryTouchedBrickBeforeItChooses) {
  Open("0:0 0:1 0:2");
  m_renderer.Init(4, 4);
  OctreeDriverMaskEditTestAccess access(m_driver);
  access.LoadMaskBrick(1);
  access.LoadMaskBrick(2);
  // Nodes 1 and 2 are the root's lower and upper halves in x (lower y, z);
  // the brush sits on the face between them.
  m_renderer.RequestMaskProbe(glm::vec3(0.0f, -0.5f, -0.5f), 0.25f, 0);
  access.AllowEdits();
  const float lower[6] = {-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f};
  const float upper[6] = {0.0f, -1.0f, -1.0f, 1.0f, 0.0f, 0.0f};
  const float volume[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  m_driver.PaintBrickMask(1, lower, volume, volume);
  EXPECT_TRUE(m_renderer.IsMaskProbeRequested()) << "one brick ended the probe";
  EXPECT_FALSE(access.BrickProcessed(2));
  m_driver.PaintBrickMask(2, upper, volume, volume);
  EXPECT_TRUE(access.BrickProcessed(2));
  EXPECT_TRUE(m_renderer.IsMaskProbeRequested());
  m_driver.FinishMaskProbePass();
  EXPECT_FALSE(m_renderer.IsMaskProbeRequested()) << "the probe chose once both bricks were counted";
}

TEST_F(MaskEditTest, IdCountAndNextUnusedIdMatchNumpy) {
  Open("0:0");
  OctreeDriverMaskEditTestAccess(m_driver).LoadMaskBrick(0);
  const std::vector<int> froms = {0, 5, 278, 279, 65535};
  std::string arguments = "ids " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry;
  for (const int from : froms) arguments += " " + std::to_string(from);
  const std::vector<Json::Value> results = ParseLines(RunScript("mask_upsample_oracle.py", arguments));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(m_driver.GetMaskIDCount(), results[0]["count"].asInt());
  for (std::size_t i = 0; i < froms.size(); ++i)
    EXPECT_EQ(m_driver.GetNextUnusedMaskID(static_cast<std::uint16_t>(froms[i])), results[0]["next"][static_cast<int>(i)].asInt())
        << "from " << froms[i];
}

TEST_F(MaskEditTest, NextUnusedIdWrapsPastZero) {
  Open("0:8");  // no root record: the mask is not looked at
  EXPECT_EQ(m_driver.GetNextUnusedMaskID(65535), 1);
  EXPECT_EQ(m_driver.GetNextUnusedMaskID(7), 8);
  m_core.GetMultiplayerClient()->SetState(2);
  EXPECT_EQ(m_driver.GetNextUnusedMaskID(65535), 1);
  EXPECT_EQ(m_driver.GetNextUnusedMaskID(41), 42);
  m_core.GetMultiplayerClient()->SetState(0);
}

TEST_F(MaskEditTest, SavesWithoutARecordOrWithAShortBodyAreRefusedAndChangeNothing) {
  Open("0:0 0:8");
  OctreeDriverMaskEditTestAccess(m_driver).LoadMaskBrick(8);
  m_roi.WaitForMaskAppends();
  const std::string before = ReadBytes(m_vxk);
  m_roi.SaveMaskBlock(3u, false);  // node 3 has no record: offset 0
  EXPECT_EQ(ReadBytes(m_vxk), before);
  m_roi.SaveMaskBlock(Raster::ConstructEmpty(Raster::R16, glm::ivec3(32, 32, 16)), 8u, false);
  EXPECT_EQ(ReadBytes(m_vxk), before);
  m_roi.SaveMaskBlock(8u, false);  // the whole body goes through
  EXPECT_EQ(ReadBytes(m_vxk).size(), before.size());
}

TEST_F(MaskEditTest, OnlyOutdatedNodesQueuedWritesNothing) {
  Open("0:0 0:8:outdated");
  OctreeDriverMaskEditTestAccess(m_driver).QueueForSaving(8);
  const std::string before = ReadBytes(m_vxk);
  m_driver.SaveUpdatedMaskBlocks(false);
  EXPECT_FALSE(m_driver.HasMaskBlocksToSave());
  EXPECT_EQ(ReadBytes(m_vxk), before);
}


// Labels of a box written into the drawn bricks of level 1 (all eight, each
// only partly inside the box): numpy places every mask voxel and the label
// cell it falls in, keeps the stored pattern outside (also in a brick whose
// mask had not been read yet), and finds each brick's new content in its
// record once the preview goes off.
class MaskLabelsTest : public MaskEditTest {
 protected:
  // The eight level-1 bricks drawn, their mask bricks read from the file
  // but those of `unread`.
  std::vector<DrawItem> DrawLevelOne(const std::vector<int>& unread = {}) {
    OctreeDriverMaskEditTestAccess access(m_driver);
    const auto [low, high] = m_transformation.GetBoundingBox();
    std::vector<DrawItem> items;
    for (int child = 0; child < 8; ++child) {
      const OctreeBox box = OctreeDriver::GetChildBox(OctreeBox{low, high}, child, 8);
      items.push_back(DrawItem{box.min, box.max, child + 1});
      if (std::find(unread.begin(), unread.end(), child + 1) == unread.end()) access.LoadMaskBrick(child + 1);
    }
    OctreeDriverTestAccess(m_driver).SetDrawList(items);
    return items;
  }

  // 8 x 8 x 8 labels 1 + x + 8 y + 64 z.
  static Raster Labels() {
    Raster labels = Raster::ConstructEmpty(Raster::R16, glm::ivec3(8));
    for (int z = 0; z < 8; ++z)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const auto id = static_cast<std::uint16_t>(1 + x + 8 * y + 64 * z);
          std::memcpy(labels.GetScanLinePtr(y, z) + 2 * x, &id, 2);
        }
    return labels;
  }

  // The box: off every brick edge and voxel centre, inside the volume.
  std::pair<glm::vec3, glm::vec3> Box() const {
    const auto [low, high] = m_transformation.GetBoundingBox();
    const glm::vec3 span = high - low;
    return {low + glm::vec3(0.3037f, 0.1013f, 0.0f) * span, low + glm::vec3(0.7021f, 0.8989f, 0.6007f) * span};
  }
};

TEST_F(MaskLabelsTest, LabelsReplaceTheBoxInTheDrawnBricksKeepTheRestAndAreSaved) {
  Open("0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8");
  const std::vector<DrawItem> items = DrawLevelOne({3});
  const Raster labels = Labels();
  const auto [boxMin, boxMax] = Box();
  // Only the first 5 x 6 x 7 labels span the box.
  const glm::ivec3 extent(5, 6, 7);
  ASSERT_TRUE(m_driver.WriteLabelsIntoMaskOctree(labels, extent, boxMin, boxMax));
  OctreeDriverMaskEditTestAccess access(m_driver);
  std::vector<std::string> raws;
  for (const DrawItem& item : items) {
    EXPECT_TRUE(access.QueuedForSaving(item.node)) << item.node;
    raws.push_back(ReadBack(item.node));
  }
  m_driver.ToggleMaskPreviewMode(false);
  m_roi.WaitForMaskAppends();

  const std::string labelsPath = (m_dir.Path() / "labels.raw").string();
  TestSupport::WriteFileBytes(labelsPath, std::string(reinterpret_cast<const char*>(labels.GetData()),
                                                      labels.GetDataSize()));
  const auto number = [](float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return std::string(text);
  };
  const auto triple = [&](const glm::vec3& v, const char* between) {
    return number(v.x) + between + number(v.y) + between + number(v.z);
  };
  std::string arguments = "compare " + TestSupport::ShellQuote(m_vxk) + " " + k_geometry + " " +
                          TestSupport::ShellQuote(labelsPath) + " 8 8 8 5 6 7 " + triple(boxMin, " ") + " " +
                          triple(boxMax, " ");
  for (std::size_t i = 0; i < items.size(); ++i)
    arguments += " " + TestSupport::ShellQuote(std::to_string(items[i].node) + ":" + triple(items[i].min, ",") + "," +
                                               triple(items[i].max, ",") + ":" + raws[i]);
  const std::vector<Json::Value> results = ParseLines(RunScript("mask_labels_model.py", arguments));
  ASSERT_EQ(results.size(), items.size());
  for (const Json::Value& result : results) {
    EXPECT_GT(result["inside"].asInt(), 0) << result;
    EXPECT_LT(result["inside"].asInt(), 32 * 32 * 32) << "every brick lies partly outside the box: " << result;
    EXPECT_EQ(result["nearEdge"].asInt(), 0) << "the box must keep off voxel and cell edges: " << result;
    EXPECT_EQ(result["wrongInside"].asInt(), 0) << result;
    EXPECT_EQ(result["wrongOutside"].asInt(), 0) << result;
    EXPECT_TRUE(result["stored"].asBool()) << result;
  }
}

TEST_F(MaskLabelsTest, RefusedLabelsChangeNoBrick) {
  Open("0:0 0:1 0:2 0:3 0:4 0:5 0:6 0:7 0:8");
  const std::vector<DrawItem> items = DrawLevelOne();
  const auto [boxMin, boxMax] = Box();
  const glm::vec3 high = m_transformation.GetBoundingBox().second;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Raster labels;
    glm::ivec3 extent;
    glm::vec3 min;
    glm::vec3 max;
    bool preview;
  };
  const std::vector<Case> cases = {
      {"preview off", Labels(), glm::ivec3(8), boxMin, boxMax, false},
      {"8-bit labels", Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)), glm::ivec3(8), boxMin, boxMax, true},
      {"no labels", Raster(), glm::ivec3(8), boxMin, boxMax, true},
      {"extent beyond the labels", Labels(), glm::ivec3(9, 8, 8), boxMin, boxMax, true},
      {"empty extent", Labels(), glm::ivec3(0, 8, 8), boxMin, boxMax, true},
      {"flat box", Labels(), glm::ivec3(8), boxMin, glm::vec3(boxMax.x, boxMin.y, boxMax.z), true},
      {"NaN corner", Labels(), glm::ivec3(8), glm::vec3(nan, boxMin.y, boxMin.z), boxMax, true},
      {"box beside the volume", Labels(), glm::ivec3(8), high + 1.0f, high + 2.0f, true},
  };
  std::vector<std::string> before;
  for (const DrawItem& item : items) before.push_back(TestSupport::ReadFileBytes(ReadBack(item.node)));
  OctreeDriverMaskEditTestAccess access(m_driver);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_renderer.SetMaskOctreePreview(c.preview);
    EXPECT_FALSE(m_driver.WriteLabelsIntoMaskOctree(c.labels, c.extent, c.min, c.max));
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_FALSE(access.QueuedForSaving(items[i].node));
      EXPECT_EQ(TestSupport::ReadFileBytes(ReadBack(items[i].node)), before[i]) << "brick " << items[i].node;
    }
  }
}

}  // namespace
