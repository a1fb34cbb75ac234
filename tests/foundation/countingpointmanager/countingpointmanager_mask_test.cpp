// Counting points written into the volume renderer's mask brick by
// "Inject.cs" in a real context, read back as R16 and compared with numpy's
// scatter of the points strictly inside the region of interest
// (scripts/display_mask.py): K = 0, 1, 1,000 and 300,000, with points on the
// box's faces and outside it left out; in several dispatches when one
// storage block would not hold them. The brick is reset first, the mask
// update is pending afterwards, and no buffer object is left behind. The
// work grid and its dispatch, and the program's own contract (a point
// index past the count does nothing) are checked on their own.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingmaskinjection.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/maskbrickreadback.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

namespace Injection = CountingMaskInjection;

TEST(CountingMaskGrid, TheGridAndItsWorkGroupsFollowThePointCount) {
  struct Case {
    std::int64_t count;
    glm::ivec3 grid, groups;
  };
  const Case cases[] = {
      {0, {0, 1, 1}, {0, 1, 1}},
      {1, {1, 1, 1}, {1, 1, 1}},
      {4, {4, 1, 1}, {1, 1, 1}},
      {5, {5, 1, 1}, {2, 1, 1}},
      {512, {512, 1, 1}, {128, 1, 1}},
      {513, {512, 2, 1}, {128, 1, 1}},
      {1000, {512, 2, 1}, {128, 1, 1}},
      {512 * 512, {512, 512, 1}, {128, 128, 1}},
      {512 * 512 + 1, {512, 512, 2}, {128, 128, 1}},
      {300000, {512, 512, 2}, {128, 128, 1}},
      {Injection::k_maxPoints, {512, 512, 512}, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const glm::ivec3 grid = Injection::Grid(c.count);
    EXPECT_EQ(grid, c.grid);
    EXPECT_EQ(Injection::Groups(grid), c.groups);
    EXPECT_GE(static_cast<std::int64_t>(grid.x) * grid.y * grid.z, c.count);
  }
}

TEST(CountingMaskGrid, PointsBeyondOneStorageBlockGoInBatchesAndBeyondOneGridAreRefused) {
  using Batches = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(Injection::Batches(0, 1 << 20), (Batches{{0, 0}}));
  EXPECT_EQ(Injection::Batches(10, 1 << 20), (Batches{{0, 10}}));
  EXPECT_EQ(Injection::Batches(10, 48), (Batches{{0, 4}, {4, 4}, {8, 2}}));
  EXPECT_EQ(Injection::Batches(8, 48), (Batches{{0, 4}, {4, 4}}));
  // Less than one point's bytes still moves one point at a time.
  EXPECT_EQ(Injection::Batches(2, 5), (Batches{{0, 1}, {1, 1}}));
  // llvmpipe's 128 MiB hold 11,184,810 points.
  const Batches big = Injection::Batches(30000000, 128ll << 20);
  ASSERT_EQ(big.size(), 3u);
  EXPECT_EQ(big[1], std::make_pair(std::int64_t{11184810}, std::int64_t{11184810}));
  EXPECT_TRUE(Injection::Batches(Injection::k_maxPoints + 1, 1ll << 40).empty());
  EXPECT_EQ(Injection::Batches(Injection::k_maxPoints, 1ll << 40).size(), 1u);
}

std::string Triple(const glm::vec3& v) {
  return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}
std::string Triple(const glm::ivec3& v) {
  return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

std::string Mask(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/display_mask.py") + " " + arguments +
          " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

// The buffer object names in use among the first few hundred.
std::set<GLuint> Buffers() {
  std::set<GLuint> names;
  for (GLuint name = 1; name < 512; ++name) {
    if (glIsBuffer(name) == GL_TRUE) names.insert(name);
  }
  return names;
}

// A voxel project opened from one block of size k_block (not a multiple of
// 4 along x: the brick is 64 x 40 x 24), in a context with the archive.
class CountingMask : public ProjectGlTest {
 protected:
  const glm::ivec3 k_block{62, 40, 24};

  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    static const bool schemes = RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    ASSERT_TRUE(schemes);
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_core.GetWorldState()->Reset();
    const std::filesystem::path parent = m_dir / "project";
    std::filesystem::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(k_block);
    file.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1), k_block, 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R8, k_block);
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    ASSERT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    m_project = std::make_unique<VoxelProject>(&m_core);
    m_project->Init();
    ASSERT_TRUE(m_project->OpenProjectFile((parent / "volume").string().c_str(), false));
    ASSERT_EQ(m_project->GetProjectFile().GetBlockSize(), k_block);
    m_dvr = m_project->GetDVR().lock();
    ASSERT_NE(m_dvr, nullptr);
    m_project->GetROIManager()->SetRoiBB(k_min, k_max, false);
  }
  void TearDown() override {
    Injection::LimitBlockBytesForTests(0);
    m_dvr.reset();
    m_project.reset();
    ProjectGlTest::TearDown();
  }

  // Fills the brick with 7s, so that a missing reset shows.
  void Dirty() {
    m_dvr->UploadMaskRaster(false);
    std::shared_ptr<Raster> raster = m_dvr->GetMaskRaster();
    ASSERT_NE(raster, nullptr);
    auto* voxels = reinterpret_cast<std::uint16_t*>(raster->GetData());
    for (std::size_t i = 0; i < raster->GetDataSize() / 2; ++i) voxels[i] = 7;
    m_dvr->UploadMaskRaster(true);
    m_dvr->SetMaskUpdatePending(false);
  }

  // Injects `k` points inside the box (and the rejected ones) and returns
  // the oracle's verdict.
  std::string Inject(int k, unsigned seed) {
    const std::filesystem::path points = m_dir / ("points" + std::to_string(k) + ".bin");
    Mask("points " + std::to_string(k) + " " + std::to_string(seed) + " " + Triple(k_min) + " " + Triple(k_max) +
         " " + Triple(k_block) + " " + TestSupport::ShellQuote(points.string()));
    const std::string bytes = TestSupport::ReadFileBytes(points);
    std::vector<glm::vec3> positions(bytes.size() / sizeof(glm::vec3));
    std::memcpy(positions.data(), bytes.data(), positions.size() * sizeof(glm::vec3));
    CountingPointManager manager;
    for (const glm::vec3& p : positions) manager.InsertPoint(p, static_cast<int>(p.x > 0));
    Dirty();
    const std::set<GLuint> before = Buffers();
    manager.CreateMaskRasterWithPoints(m_project.get());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(m_dvr->IsMaskUpdatePending());
    EXPECT_EQ(Buffers(), before) << "the storage buffer is released after the dispatch";
    const BrickTexture brick = m_dvr->GetMaskBrick();
    EXPECT_EQ(brick.GetSize(), glm::ivec3(64, 40, 24));
    const std::vector<std::uint16_t> voxels = TestSupport::ReadMaskBrick(brick);
    const std::filesystem::path raw = m_dir / ("brick" + std::to_string(k) + ".raw");
    TestSupport::WriteFileBytes(raw, std::string(reinterpret_cast<const char*>(voxels.data()), voxels.size() * 2));
    return Mask("check " + TestSupport::ShellQuote(points.string()) + " " + Triple(k_min) + " " + Triple(k_max) +
                " " + Triple(k_block) + " " + Triple(brick.GetSize()) + " " + TestSupport::ShellQuote(raw.string()));
  }

  const glm::vec3 k_min{-5.0f, -3.0f, -2.0f};
  const glm::vec3 k_max{7.4f, 5.0f, 2.8f};
  TestSupport::TempDir m_dir;
  std::unique_ptr<VoxelProject> m_project;
  std::shared_ptr<DenseVoxelRenderer> m_dvr;
};

TEST_F(CountingMask, ThePointsStrictlyInsideTheRegionAreTheBricksVoxelsAsNumpyScattersThem) {
  EXPECT_EQ(Inject(0, 1), "ok 0\n");
  EXPECT_EQ(Inject(1, 2), "ok 1\n");
  const std::string thousand = Inject(1000, 3);
  EXPECT_EQ(thousand.rfind("ok ", 0), 0u) << thousand;
  EXPECT_GT(std::stoi(thousand.substr(3)), 900);
  const std::string many = Inject(300000, 4);
  EXPECT_EQ(many.rfind("ok ", 0), 0u) << many;
}

TEST_F(CountingMask, MorePointsThanOneStorageBlockHoldsGoInSeveralDispatches) {
  GLint64 limit = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &limit);
  ASSERT_GT(limit, 12 * 1000);
  // Three blocks of 100,000 points, and one of 1,000 in pieces of 333.
  Injection::LimitBlockBytesForTests(12 * 100000);
  const std::string many = Inject(300000, 5);
  EXPECT_EQ(many.rfind("ok ", 0), 0u) << many;
  Injection::LimitBlockBytesForTests(12 * 333);
  const std::string thousand = Inject(1000, 6);
  EXPECT_EQ(thousand.rfind("ok ", 0), 0u) << thousand;
}

// The work launched, counted by the driver: 64 invocations per group.
TEST_F(CountingMask, TheDispatchLaunchesTheGroupsOfTheGrid) {
  if (!GLEW_ARB_pipeline_statistics_query) GTEST_SKIP() << "the driver counts no compute invocations";
  for (const auto& [k, groups] : {std::pair<int, int>{0, 0}, {1, 1}, {1000, 128}}) {
    SCOPED_TRACE(k);
    CountingPointManager manager;
    for (int i = 0; i < k; ++i) manager.InsertPoint(glm::vec3(0.01f * static_cast<float>(i % 100), 0.0f, 0.0f), 0);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB, query);
    manager.CreateMaskRasterWithPoints(m_project.get());
    glEndQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB);
    GLuint64 invocations = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &invocations);
    glDeleteQueries(1, &query);
    EXPECT_EQ(invocations, static_cast<GLuint64>(groups) * 64u);
  }
}

// The program's contract on its own: the buffer holds ten points, the
// count says five; only the first five voxels are written, with 1.
TEST_F(CountingMask, InvocationsAtOrPastThePointCountWriteNothing) {
  VF::Shader* program = ShaderManager::GetInstance().GetComputeShader("Inject.cs");
  ASSERT_TRUE(program->IsLinked());
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(16, 4, 4)));
  std::vector<float> points;
  for (int i = 0; i < 10; ++i) {
    points.push_back(static_cast<float>(i) + 0.5f);
    points.push_back(1.5f);
    points.push_back(2.5f);
  }
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(points.size() * 4), points.data(), GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffer);
  glBindImageTexture(2, brick.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
  program->Use();
  glUniform1i(program->GetUniform("u_pointCount").location, 5);
  const glm::mat4 identity(1.0f);
  glUniformMatrix4fv(program->GetUniform("u_iTransform").location, 1, GL_FALSE, &identity[0][0]);
  glDispatchCompute(3, 1, 1);
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, 0);
  glDeleteBuffers(1, &buffer);
  const std::vector<std::uint16_t> voxels = TestSupport::ReadMaskBrick(brick);
  std::vector<std::uint16_t> expected(voxels.size(), 0);
  for (int x = 0; x < 5; ++x) expected[static_cast<std::size_t>((2 * 4 + 1) * 16 + x)] = 1;
  EXPECT_EQ(voxels, expected);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
