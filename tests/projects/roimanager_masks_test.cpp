// The masks of an opened project's region manager: names read from a store
// and a mask file that Python wrote (plyvel, tests/projectfileio's
// mask_oracle.py), the next free id, demo mode and a guest, the reset of the
// current mask, and masks filled from closed meshes (skimage's marching
// cubes) against numpy's count of ray crossings, with the completion's box,
// saved region record and uploaded raster.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "openedprojectgltest.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfopengl.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

std::string RunScript(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script) + " " +
                                                 arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

std::string Oracle(const std::string& arguments) {
  return RunScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mask_edit_oracle.py", arguments);
}

// The mask brick the renderer holds on the GPU, read back.
std::string ReadBack(const DenseVoxelRenderer& renderer) {
  const BrickTexture brick = renderer.GetMaskBrick();
  const glm::ivec3 size = brick.GetSize();
  std::string bytes(static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) *
                        static_cast<std::size_t>(size.z) * 2u,
                    '\0');
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(bytes.size()),
                    bytes.data());
  return bytes;
}

class RoiMaskTest : public OpenedProjectGlTest {
 protected:
  // A converted side^3 UINT16 project of one block; its mask file holds a
  // root record of `ids` (repeated over the voxels) when `ids` is not
  // empty, and its store `spec` (mask_edit_oracle.py put).
  VoxelProject* OpenWith(int side, const std::vector<int>& ids, const std::string& spec) {
    const fs::path parent = m_dir / ("masks" + std::to_string(m_written++));
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(side), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(side));
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    m_store = fs::path(file.GetDBAccessor().GetPath());
    file.GetDBAccessor().Close();
    file.Close();
    std::string vxk;
    {
      ProjectIO::Project opened = ProjectIO::OpenProject(parent / "volume");
      vxk = std::string(opened.GetPathToVxkFile());
      opened.GetDBAccessor().Close();
      opened.Close();
    }
    if (!ids.empty()) {
      std::string list;
      for (const int id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
      const std::string s = std::to_string(side);
      TestSupport::WriteFileBytes(parent / "mask.json", "{\"out\": \"" + vxk + "\", \"block\": [" + s + ", " + s +
                                                            ", " + s + "], \"frames\": 1, \"levels\": 0, "
                                                            "\"records\": [{\"frame\": 0, \"path\": 0, \"ids\": [" +
                                                            list + "]}]}");
      RunScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../projectfileio/scripts/mask_oracle.py",
          "write " + ShellQuote((parent / "mask.json").string()));
    }
    TestSupport::WriteFileBytes(parent / "spec.txt", spec);
    Oracle("put " + ShellQuote(m_store.string()) + " " + ShellQuote((parent / "spec.txt").string()));
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    m_core.SetCurrentProject(project);
    if (!project->OpenProjectFile((parent / "volume").string().c_str(), false)) {
      ADD_FAILURE() << "the project does not open";
      return nullptr;
    }
    return project;
  }

  // Whether the store holds `key`, asked of plyvel with the store closed.
  bool Stored(VoxelProject& project, const std::string& key) {
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    database.Close();
    const std::string answer = Oracle("has " + ShellQuote(m_store.string()) + " " + ShellQuote(key));
    EXPECT_TRUE(database.Open(false, false));
    return answer.rfind("yes", 0) == 0;
  }

  std::string RoiRecords(VoxelProject& project) {
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    database.Close();
    const std::string text =
        RunScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_oracle.py", "dump " + ShellQuote(m_store.string()));
    EXPECT_TRUE(database.Open(false, false));
    return text;
  }

  void TearDown() override {
    m_core.GetMultiplayerClient()->SetState(0);
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  fs::path m_store;
  TestSupport::SettingsScope m_settings;
};

const char* const k_namesAndColours =
    "name default 3 nucleus\n"
    "name default 5 axon\n"
    "name default 9 not in the file\n"
    "colours default 0:ffffffff 3:0080ffff 5:ff000080\n";

// Names of the ids in the mask file and the colour table come with the
// store; an id without a name is its number; demo mode and a guest in
// another user's room load neither.
TEST_F(RoiMaskTest, NamesAndColoursLoadWithTheProjectUnlessInDemoModeOrAsAGuest) {
  struct Case {
    const char* name;
    bool demo;
    int clientState;
    bool loads;
  };
  for (const Case& c : {Case{"normal", false, 0, true}, Case{"demo mode", true, 0, false},
                        Case{"a guest", false, 2, false}, Case{"the room's host", false, 3, true}}) {
    SCOPED_TRACE(c.name);
    m_settings.SetBool("demoMode", c.demo);
    m_core.GetMultiplayerClient()->SetState(c.clientState);
    VoxelProject* project = OpenWith(16, {0, 3, 5}, k_namesAndColours);
    ASSERT_NE(project, nullptr);
    const ROIManager* roi = project->GetROIManager();
    EXPECT_EQ(roi->GetMaskNameByID(3), c.loads ? "nucleus" : "3");
    EXPECT_EQ(roi->GetMaskNameByID(5), c.loads ? "axon" : "5");
    // Only the ids the file holds are named.
    EXPECT_EQ(roi->GetMaskNameByID(9), "9");
    EXPECT_EQ(roi->GetMaskNameByID(7), "7");
    EXPECT_EQ(roi->GetMaskColorHexStringByID(3), c.loads ? "0080ffff" : "");
    EXPECT_EQ(roi->GetMaskColorHexStringByID(5), c.loads ? "ff0000ff" : "");
    EXPECT_EQ(roi->GetMaskColorByID(0), 0u);
    m_core.GetMultiplayerClient()->SetState(0);
  }
}

// A name record cut at any byte reads as no name.
TEST_F(RoiMaskTest, ACutNameRecordNamesTheIdByItsNumber) {
  m_settings.SetBool("demoMode", false);
  VoxelProject* project = OpenWith(16, {0, 3}, k_namesAndColours);
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
  std::string whole;
  ASSERT_TRUE(database.GetRaw("default::mask::3", whole));
  ASSERT_EQ(whole.size(), 11u);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(database.PutRaw("default::mask::3", whole.substr(0, n)));
    roi->UpdateExistingMaskName(3, "held");
    roi->InjectDB(database);
    EXPECT_EQ(roi->GetMaskNameByID(3), "3");
  }
  ASSERT_TRUE(database.PutRaw("default::mask::3", whole));
  roi->InjectDB(database);
  EXPECT_EQ(roi->GetMaskNameByID(3), "nucleus");
}

// The next id is the first one after `current` that the file's root block
// does not hold; a name kept for it from a deleted mask goes from memory
// and from the store.
TEST_F(RoiMaskTest, TheNextUnusedIdDropsAStaleName) {
  m_settings.SetBool("demoMode", false);
  VoxelProject* project = OpenWith(16, {0, 3, 4, 6}, k_namesAndColours + std::string("name default 5 gone\n"));
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  ASSERT_TRUE(Stored(*project, "default::mask::5"));
  roi->UpdateExistingMaskName(5, "gone");
  EXPECT_EQ(roi->GetNextUnusedMaskID(2), 2 + 3);
  EXPECT_EQ(roi->GetMaskNameByID(5), "5");
  EXPECT_FALSE(Stored(*project, "default::mask::5"));
  EXPECT_TRUE(Stored(*project, "default::mask::3"));
  EXPECT_EQ(roi->GetNextUnusedMaskID(6), 7);
  EXPECT_EQ(roi->GetMaskNameByID(3), "nucleus");
}

// The reset empties the renderer's mask raster (a new one: a fill that
// took the old one keeps it) and clears the pending mask update.
TEST_F(RoiMaskTest, ResettingTheCurrentMaskEmptiesTheRenderersRaster) {
  VoxelProject* project = OpenWith(16, {}, "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  renderer->UploadMaskRaster(false);
  const std::shared_ptr<Raster> before = renderer->GetMaskRaster();
  std::memset(before->GetData(), 0x5a, before->GetDataSize());
  renderer->UploadMaskRaster(true);
  renderer->SetMaskUpdatePending(true);
  roi->ResetCurrentMask();
  EXPECT_FALSE(renderer->IsMaskUpdatePending());
  ASSERT_NE(renderer->GetMaskRaster(), nullptr);
  EXPECT_NE(renderer->GetMaskRaster(), before);
  EXPECT_EQ(ReadBack(*renderer), std::string(before->GetDataSize(), '\0'));
}

struct Mesh {
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
};

Mesh LoadMesh(const fs::path& stem) {
  Mesh mesh;
  const std::string v = TestSupport::ReadFileBytes(stem.string() + ".v");
  const std::string i = TestSupport::ReadFileBytes(stem.string() + ".i");
  mesh.vertices.resize(v.size() / 4);
  mesh.indices.resize(i.size() / 4);
  std::memcpy(mesh.vertices.data(), v.data(), mesh.vertices.size() * 4);
  std::memcpy(mesh.indices.data(), i.data(), mesh.indices.size() * 4);
  return mesh;
}

std::string Floats(const glm::mat4& m) {
  std::string text;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) text += " " + std::to_string(m[c][r]);
  return text;
}

// A sphere and a torus: the fill holds the mask id exactly where numpy
// counts an odd number of crossings along column 0, and agrees with the
// analytic inside away from the surface. The completion makes the mesh's
// box the region, saves it, locks it and uploads the filled raster; a
// second fill asked while one runs changes nothing.
TEST_F(RoiMaskTest, AFillFromAClosedMeshHoldsTheVoxelsWhoseRayCrossesItOddly) {
  m_settings.SetBool("demoMode", false);
  constexpr int k_side = 24;
  VoxelProject* project = OpenWith(k_side, {}, "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  const ROIManager::aabbf projectBox(lo, hi);
  // Voxel centres in the mesh's unit cube, the rays tilted a little off the
  // axis so that none runs along a triangle's edge.
  glm::mat4 voxelToMesh(1.0f);
  voxelToMesh[0] = glm::vec4(1.0f / k_side, 0.0013f, 0.0007f, 0.0f);
  voxelToMesh[1] = glm::vec4(0.0f, 1.0f / k_side, 0.0f, 0.0f);
  voxelToMesh[2] = glm::vec4(0.0f, 0.0f, 1.0f / k_side, 0.0f);
  voxelToMesh[3] = glm::vec4(0.5f / k_side, 0.5f / k_side, 0.5f / k_side, 1.0f);
  int saved = 0;
  for (const char* shape : {"sphere", "torus"}) {
    SCOPED_TRACE(shape);
    const fs::path stem = m_dir / shape;
    Oracle(std::string("mesh ") + shape + " 41 " + ShellQuote(stem.string()));
    Mesh triangles = LoadMesh(stem);
    VF::MeshCollider mesh;
    mesh.SetTriangles(triangles.vertices, triangles.indices);
    VF::MeshCollider other;
    std::vector<float> box = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<std::uint32_t> one = {0, 1, 2};
    other.SetTriangles(box, one);
    const std::string inside = Oracle(std::string("inside ") + shape + " 41 " + ShellQuote(stem.string()) + " " +
                                      std::to_string(k_side) + " " + std::to_string(k_side) + " " +
                                      std::to_string(k_side) + Floats(voxelToMesh) + " " +
                                      ShellQuote((m_dir / "inside.raw").string()));
    EXPECT_NE(inside.find("analytic-wrong 0\n"), std::string::npos) << inside;
    const std::string odd = TestSupport::ReadFileBytes(m_dir / "inside.raw");
    ASSERT_EQ(odd.size(), static_cast<std::size_t>(k_side * k_side * k_side));

    const std::uint16_t id = shape[0] == 's' ? 4 : 9;
    roi->SetMaskID(id);
    const ROIManager::aabbf meshBox(lo + 0.2f * (hi - lo), lo + 0.8f * (hi - lo));
    roi->MeshToMask(meshBox, projectBox, voxelToMesh, renderer.get(), &mesh);
    EXPECT_TRUE(roi->GetHasRunningTasks());
    // Ignored while the first runs: another mesh, another id.
    roi->SetMaskID(2);
    roi->MeshToMask(projectBox, projectBox, voxelToMesh, renderer.get(), &other);
    roi->SetMaskID(id);
    const std::shared_ptr<Raster> filling = renderer->GetMaskRaster();
    // A reset on the frame thread while the fill runs replaces the
    // renderer's raster; the fill's completion still shows what it filled.
    roi->ResetCurrentMask();
    EXPECT_NE(renderer->GetMaskRaster(), filling);
    for (int frame = 0; frame < 2000 && roi->GetHasRunningTasks(); ++frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      roi->Update(nullptr, project);
    }
    ASSERT_FALSE(roi->GetHasRunningTasks());
    ++saved;
    EXPECT_EQ(renderer->GetMaskRaster(), filling);
    int mismatches = 0;
    int filled = 0;
    for (int z = 0; z < k_side; ++z)
      for (int y = 0; y < k_side; ++y) {
        const std::uint8_t* row = filling->GetScanLinePtr(y, z);
        for (int x = 0; x < k_side; ++x) {
          std::uint16_t value = 0;
          std::memcpy(&value, row + 2 * x, 2);
          const bool in = odd[static_cast<std::size_t>((z * k_side + y) * k_side + x)] != 0;
          mismatches += (value == (in ? id : 0)) ? 0 : 1;
          filled += value != 0 ? 1 : 0;
        }
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(filled, 50);
    // What the GPU holds is the filled raster.
    EXPECT_TRUE(ReadBack(*renderer) ==
                std::string(reinterpret_cast<const char*>(filling->GetData()), filling->GetDataSize()));
    EXPECT_EQ(roi->GetMin(), meshBox.first);
    EXPECT_EQ(roi->GetMax(), meshBox.second);
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_TRUE(roi->GetShowRoi());
    EXPECT_TRUE(roi->ResetNeedRunCountShader());
    EXPECT_EQ(roi->GetROICount(), saved);
  }
  // Both boxes went to the store as regions 1 and 2 (voxel units).
  const std::string records = RoiRecords(*project);
  EXPECT_NE(records.find("default::roiMeta::1 1 "), std::string::npos) << records;
  EXPECT_NE(records.find("default::roiMeta::2 2 "), std::string::npos) << records;
}

// A mesh whose box lies outside the volume fills nothing and saves no
// region; open and non-finite triangles are dropped and the fill ends.
TEST_F(RoiMaskTest, AMeshOutsideTheVolumeOrWithBadTrianglesFillsWhatItCan) {
  m_settings.SetBool("demoMode", false);
  VoxelProject* project = OpenWith(16, {}, "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  glm::mat4 voxelToMesh(1.0f / 16.0f);
  voxelToMesh[3] = glm::vec4(0.5f / 16.0f, 0.5f / 16.0f, 0.5f / 16.0f, 1.0f);
  // One open triangle, one with a NaN corner, one whose index runs past
  // the vertices, and a degenerate one.
  const float nan = std::nanf("");
  std::vector<float> vertices = {0.2f, 0.2f, 0.5f, 0.8f, 0.2f, 0.5f, 0.5f, 0.8f, 0.5f, nan, 0.3f, 0.3f, 0.4f, 0.4f,
                                 0.4f};
  std::vector<std::uint32_t> indices = {0, 1, 2, 3, 0, 1, 0, 1, 99, 4, 4, 4};
  VF::MeshCollider mesh;
  TestSupport::LogCapture log;
  mesh.SetTriangles(vertices, indices);
  struct Case {
    const char* name;
    ROIManager::aabbf box;
    int regions;
  };
  const glm::vec3 beyond = hi + (hi - lo);
  for (const Case& c : {Case{"outside", {hi + 1.0f, beyond}, 0}, Case{"inside", {lo, hi}, 1}}) {
    SCOPED_TRACE(c.name);
    roi->MeshToMask(c.box, ROIManager::aabbf(lo, hi), voxelToMesh, renderer.get(), &mesh);
    for (int frame = 0; frame < 2000 && roi->GetHasRunningTasks(); ++frame) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      roi->Update(nullptr, project);
    }
    ASSERT_FALSE(roi->GetHasRunningTasks());
    EXPECT_EQ(ReadBack(*renderer), std::string(renderer->GetMaskRaster()->GetDataSize(), '\0'));
    EXPECT_EQ(roi->GetROICount(), c.regions);
  }
  EXPECT_TRUE(log.Has("outside the volume")) << log.Text();
}

// A manager destroyed while a fill of a 256^3 raster runs stops the fill at
// its next voxel instead of finishing it first.
TEST_F(RoiMaskTest, DestroyingTheManagerStopsARunningFill) {
  DenseVoxelRenderer renderer;
  renderer.SetMaskBrickSize(glm::ivec3(256));
  // A closed box around the whole volume: every voxel is inside.
  std::vector<float> vertices;
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) vertices.push_back(((i >> axis) & 1) != 0 ? 1.5f : -0.5f);
  std::vector<std::uint32_t> indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  VF::MeshCollider mesh;
  mesh.SetTriangles(vertices, indices);
  glm::mat4 voxelToMesh(1.0f / 256.0f);
  voxelToMesh[3] = glm::vec4(0.5f / 256.0f, 0.5f / 256.0f, 0.5f / 256.0f, 1.0f);
  std::shared_ptr<Raster> filling;
  {
    auto roi = std::make_unique<ROIManager>();
    const ROIManager::aabbf box(glm::vec3(0.0f), glm::vec3(1.0f));
    roi->MeshToMask(box, box, voxelToMesh, &renderer, &mesh);
    filling = renderer.GetMaskRaster();
    ASSERT_TRUE(roi->GetHasRunningTasks());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(filling, nullptr);
  ASSERT_EQ(filling->GetSize(), glm::ivec3(256));
  // One of the last voxels the fill reaches (x outermost), off the
  // diagonal where the far face's two triangles meet.
  std::uint16_t late = 0;
  std::memcpy(&late, filling->GetScanLinePtr(200, 100) + 2 * 255, 2);
  EXPECT_EQ(late, 0) << "the fill ran to its end";
}

}  // namespace
