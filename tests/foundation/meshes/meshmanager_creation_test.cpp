// The surface request of the mesh manager without a renderer: the rasters it
// queues (a breadth-first box model, scripts of the marching-cubes tests;
// a tree of four children makes one raster of the root),
// the pending count that must always come back to 0 (rasters outside the
// region, blocks that never read, a renderer that is gone, rasters that
// cannot hold labels), the label 0, bad frames and voxel sizes, and closing
// the manager while its rasters load.
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/marchingcubes/rasterneighbours.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// The store read as a tree that does not split z.
class QuadTreeStore : public ProjectIO::ProjectImplStandard {
 public:
  int GetTreeK() override { return 4; }
};

ProjectIO::Project OpenAsQuadTree(const fs::path& folder, const std::string& name) {
  auto store = std::make_shared<QuadTreeStore>();
  store->SetPointer(store);
  store->InitMemoryReservation();
  store->SetPaths(folder, name);
  EXPECT_TRUE(store->OpenVolumeFile(VF::IFile::FILE_READ)) << folder;
  store->CreateIndex();
  return ProjectIO::Project(store);
}

Json::Value BoxModel(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_RASTER_BOXES_MODEL) + " " +
                                                 arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0 ? TestSupport::ParseJson(output) : Json::Value();
}

// The raster indices of the "pushed to queue" lines, in order.
std::vector<int> Queued(const std::string& log) {
  std::vector<int> out;
  const std::regex line(R"(Raster (\d+) has been pushed to queue\.)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back(std::stoi((*it)[1]));
  return out;
}

class MeshCreationRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("positiveMask", true);
    m_settings.SetBool("mcConnectedComponents", false);
    m_settings.SetBool("watertight", false);
    m_settings.SetBool("mcSimpl", false);
    m_manager = std::make_unique<MeshManager>();
    m_set = std::make_shared<MeshSet>(nullptr, false);
  }
  void TearDown() override {
    m_manager.reset();
    MeshManager::SetBlockWaitTriesForTests(3000);
  }

  // An octree of `levels` below the root over blocks of 4 voxels; the
  // blocks listed are written (zeros), the others never are.
  ProjectIO::Project Write(const std::string& name, int levels, ProjectIO::DataType type,
                           ProjectIO::Channels channels, int writtenBlocks, glm::vec3 voxel = glm::vec3(1.0f)) {
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), name);
    const int edge = 4 << levels;
    project.SetUnpaddedImageDimensions(glm::ivec3(edge));
    project.Init(type, channels, glm::ivec3(4), 1, levels);
    for (int block = 0; block < writtenBlocks; ++block) {
      Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(type, channels), glm::ivec3(4));
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      EXPECT_TRUE(project.AddBlock(std::move(raster), 0, block, std::move(reservation), true));
    }
    project.FinilizeConversion();
    project.SetVoxelSize(voxel);
    project.Close();
    return ProjectIO::OpenProject(m_dir / name);
  }

  // Updates until the counter is 0; false when it never gets there.
  bool Settle() {
    for (int i = 0; i < 20000 && m_manager->HasPendingTasks(); ++i) {
      m_manager->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !m_manager->HasPendingTasks();
  }

  void Request(ProjectIO::Project& project, std::vector<std::uint16_t> labels, int frame = 0) {
    m_manager->CreateMeshFromMask(m_set.get(), project, nullptr, std::move(labels), frame, 0);
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  std::unique_ptr<MeshManager> m_manager;
  std::shared_ptr<MeshSet> m_set;
};

TEST_F(MeshCreationRequestTest, TheRastersAreTheBlocksOfTheDepthBreadthFirstAndEveryCountComesBack) {
  ProjectIO::Project project = Write("octree", 2, ProjectIO::UINT8, ProjectIO::SingleChannel, 73);
  const Json::Value model = BoxModel("boxes 8 2");
  ASSERT_EQ(model["first"].asInt(), 9);
  ASSERT_EQ(model["boxes"].size(), 64u);
  struct Case {
    int depth;
    glm::vec3 min, max;
  };
  const Case cases[] = {
      {0, glm::vec3(0.0f), glm::vec3(1.0f)},
      {2, glm::vec3(0.0f), glm::vec3(1.0f)},
      {7, glm::vec3(0.0f), glm::vec3(1.0f)},
      // Touches the rasters of x 0.25 to 0.5 on a face only.
      {2, glm::vec3(0.0f), glm::vec3(0.25f, 1.0f, 1.0f)},
      {2, glm::vec3(0.3f, 0.1f, 0.6f), glm::vec3(0.55f, 0.5f, 0.75f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    m_manager->SetMeshCreationDepth(c.depth);
    m_manager->SetMeshCreationRegion({c.min, c.max});
    TestSupport::LogCapture log;
    Request(project, {1, 2});
    const int depth = std::min(c.depth, 2);
    EXPECT_EQ(m_manager->GetMeshCreationDepth(), depth) << "the depth is clamped to the pyramid";
    EXPECT_FLOAT_EQ(m_manager->GetRasterBoxEdge(), depth == 0 ? 1.0f : 0.25f);
    std::vector<int> expected;
    if (depth == 0) {
      expected = {0};
    } else {
      for (int j = 0; j < 64; ++j) {
        const Json::Value& box = model["boxes"][j];
        bool overlap = true;
        for (int a = 0; a < 3; ++a) {
          if (box[a].asFloat() >= c.max[a] || box[a + 3].asFloat() <= c.min[a]) overlap = false;
        }
        if (overlap) expected.push_back(9 + j);
      }
    }
    EXPECT_EQ(Queued(log.Text()), expected);
    ASSERT_TRUE(Settle()) << "the counter is still " << MeshManagerProbe::PendingTasks(*m_manager);
    // No renderer classifies these rasters: each is given back, and the
    // request ends with nothing found.
    EXPECT_EQ(log.Count("is gone"), expected.size()) << log.Text();
    EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
  }
}

TEST_F(MeshCreationRequestTest, ATreeOfFourChildrenWithoutTheMaskOctreeIsOneRasterOfTheRoot) {
  Write("quad", 2, ProjectIO::UINT8, ProjectIO::SingleChannel, 73).Close();
  ProjectIO::Project project = OpenAsQuadTree(m_dir / "quad", "quad");
  ASSERT_EQ(project.GetTreeK(), 4);
  ASSERT_EQ(project.GetPyramidHeight(), 2);
  // The store is read without its metadata: voxels of 1.
  ASSERT_EQ(project.GetVoxelSize(), glm::vec3(1.0f));
  const Json::Value model = BoxModel("boxes 4 0");
  ASSERT_EQ(model["first"].asInt(), 0);
  ASSERT_EQ(model["boxes"].size(), 1u);
  for (const int depth : {0, 1, 2}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    m_manager->SetMeshCreationDepth(depth);
    m_manager->SetMeshCreationRegion({glm::vec3(0.0f), glm::vec3(1.0f)});
    TestSupport::LogCapture log;
    Request(project, {1});
    EXPECT_EQ(m_manager->GetMeshCreationDepth(), 0) << "the depth is written back";
    EXPECT_FLOAT_EQ(m_manager->GetRasterBoxEdge(), 1.0f);
    EXPECT_EQ(Queued(log.Text()), std::vector<int>({0}));
    const std::shared_ptr<const MeshCreationRequest> request = MeshManagerProbe::Creation(*m_manager);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->treeK, 4);
    // 2^(height - depth) level voxels per top voxel on x and y; z is never halved.
    EXPECT_FLOAT_EQ(request->scale[0][0], 4.0f);
    EXPECT_FLOAT_EQ(request->scale[1][1], 4.0f);
    EXPECT_FLOAT_EQ(request->scale[2][2], 1.0f);
    ASSERT_TRUE(Settle()) << "the counter is still " << MeshManagerProbe::PendingTasks(*m_manager);
    EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
  }
}

TEST_F(MeshCreationRequestTest, ABlockThatNeverReadsIsGivenUpWithALineNamingIt) {
  MeshManager::SetBlockWaitTriesForTests(3);
  // Only the root and the first child are written.
  ProjectIO::Project project = Write("holes", 1, ProjectIO::UINT16, ProjectIO::SingleChannel, 2);
  m_manager->SetMeshCreationDepth(1);
  TestSupport::LogCapture log;
  Request(project, {5});
  ASSERT_TRUE(Settle()) << "the counter is still " << MeshManagerProbe::PendingTasks(*m_manager) << "\n"
                        << log.Text();
  EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
  for (int block = 3; block <= 8; ++block) {
    EXPECT_TRUE(log.Has("block " + std::to_string(block))) << "block " << block << "\n" << log.Text();
  }
}

TEST_F(MeshCreationRequestTest, SeveralHalfFloatChannelsCannotBecomeLabels) {
  ProjectIO::Project project = Write("halves", 0, ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, 1);
  TestSupport::LogCapture log;
  Request(project, {1});
  ASSERT_TRUE(Settle());
  EXPECT_EQ(log.Count("several half-float channels"), 1u) << log.Text();
  EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
}

TEST_F(MeshCreationRequestTest, TheLabelZeroABadFrameAndABadVoxelSizeAreToldAndLoseNothing) {
  ProjectIO::Project project =
      Write("flat", 0, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, glm::vec3(0.0f, -2.0f, 1.0f));
  {
    TestSupport::LogCapture log;
    Request(project, {0});
    EXPECT_FALSE(m_manager->HasPendingTasks()) << "only the label 0: nothing to make";
    EXPECT_EQ(MeshManagerProbe::Creation(*m_manager), nullptr);
    EXPECT_EQ(log.Count("The label 0 names no surface"), 1u) << log.Text();
  }
  {
    TestSupport::LogCapture log;
    Request(project, {4}, 1);
    Request(project, {4}, -1);
    EXPECT_FALSE(m_manager->HasPendingTasks());
    EXPECT_EQ(log.Count("has no frame"), 2u) << log.Text();
  }
  {
    TestSupport::LogCapture log;
    Request(project, {0, 4});
    const auto request = MeshManagerProbe::Creation(*m_manager);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->labels, std::vector<std::uint16_t>({4}));
    EXPECT_EQ(log.Count("not a positive number"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\"flat\"")) << log.Text();
    // Axes of a size that is not positive scale by 1.
    EXPECT_EQ(glm::vec3(request->scale[0][0], request->scale[1][1], request->scale[2][2]), glm::vec3(1.0f));
    ASSERT_TRUE(Settle());
  }
  {
    // Nothing asked with positiveMask on: nothing happens.
    TestSupport::LogCapture log;
    Request(project, {});
    EXPECT_FALSE(m_manager->HasPendingTasks());
    EXPECT_FALSE(log.Has("pushed to queue"));
  }
}

TEST_F(MeshCreationRequestTest, ANeighbourIsTheNextBlockCroppedAtItsOriginAndZerosOnTheFarFaces) {
  // Blocks whose voxels hold 10 x block + x + 2 y + 3 z (16-bit).
  ProjectIO::Project created = ProjectIO::CreateProject(m_dir.Path(), "numbered");
  created.SetUnpaddedImageDimensions(glm::ivec3(8));
  created.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, 1);
  const auto value = [](int block, int x, int y, int z) {
    return static_cast<std::uint16_t>(10 * block + x + 2 * y + 3 * z);
  };
  for (int block = 0; block < 9; ++block) {
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          reinterpret_cast<std::uint16_t*>(raster.GetScanLinePtr(y, z))[x] = value(block, x, y, z);
    MemoryReservation reservation = created.GetReserver().MakeReservation(raster.GetDataSize());
    ASSERT_TRUE(created.AddBlock(std::move(raster), 0, block, std::move(reservation), true));
  }
  created.FinilizeConversion();
  created.Close();
  ProjectIO::Project project = ProjectIO::OpenProject(m_dir / "numbered");
  struct Case {
    int block, direction, neighbour;
  };
  // Block 1 is the lower corner: +x is 2, +y 3, +z 5, +x+y+z 8; block 8 is
  // the upper corner and has none.
  for (const Case c : {Case{1, 0, 2}, Case{1, 1, 3}, Case{1, 2, 5}, Case{1, 3, 4}, Case{1, 6, 8}, Case{2, 0, -1},
                       Case{8, 6, -1}, Case{0, 0, -1}}) {
    SCOPED_TRACE("block " + std::to_string(c.block) + ", direction " + std::to_string(c.direction));
    const auto [slab, placement] = GetNeighbourSlab(glm::ivec3(4), c.direction);
    const Raster read = m_manager->ReadNeighbourBlock(project, c.block, c.direction, 0, slab);
    ASSERT_TRUE(read.Valid());
    EXPECT_EQ(read.GetSize(), slab);
    EXPECT_EQ(read.GetDataType(), Raster::R16);
    for (int z = 0; z < slab.z; ++z)
      for (int y = 0; y < slab.y; ++y)
        for (int x = 0; x < slab.x; ++x) {
          const std::uint16_t got = reinterpret_cast<const std::uint16_t*>(read.GetScanLinePtr(y, z))[x];
          EXPECT_EQ(got, c.neighbour < 0 ? 0 : value(c.neighbour, x, y, z)) << x << "," << y << "," << z;
        }
  }
}

TEST_F(MeshCreationRequestTest, ClosingWhileRastersLoadEndsCleanly) {
  ProjectIO::Project project = Write("closing", 2, ProjectIO::UINT8, ProjectIO::SingleChannel, 73);
  for (int round = 0; round < 3; ++round) {
    m_manager->SetMeshCreationDepth(2);
    Request(project, {1});
    if (round > 0) m_manager->Update();
    // The manager goes with its rasters on their way: no completion may run
    // and no worker may touch it afterwards.
    m_manager = std::make_unique<MeshManager>();
  }
}

}  // namespace
