// Bad input for surfaces made from the voxels of an opened project, also
// run under ASan: the three labelled ellipsoids stored in every sample type
// (one 16-bit channel of two, half floats, 32-bit integers and floats; two
// half-float channels cannot become labels and are left out with a line),
// labels beyond the mask's ids up to 65535, an empty list with
// "positiveMask" off (one classified surface of every masked voxel),
// regions upside down, beyond the unit cube or not finite (clamped; nothing
// marched when empty), and a block whose record is damaged (its raster is
// given back with a line naming it, the others still make their surfaces).
// Surfaces are checked against scikit-image's marching cubes of the same
// labels (scripts/mesh_creation_model.py).
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "meshcreationgltest.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/settingsscope.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

class MeshCreationBadInputTest : public MeshCreationGlTest {
 protected:
  void SetUp() override {
    MeshCreationGlTest::SetUp();
    m_settings.SetBool("positiveMask", true);
    m_settings.SetBool("mcConnectedComponents", false);
    m_settings.SetBool("mcSimpl", false);
    m_settings.SetBool("watertight", false);
  }

  // The model's surface of `label`, asked once per label.
  const Json::Value& Expected(int label, const glm::vec3& voxel) {
    auto found = m_models.find(label);
    if (found == m_models.end()) found = m_models.emplace(label, ModelSurface(label, voxel)).first;
    return found->second;
  }

  // The surface `name` of the project's set has the model's vertices and
  // triangles of `label`.
  void ExpectModelSurface(VoxelProject& project, const std::string& name, int label) {
    SCOPED_TRACE(name);
    const std::shared_ptr<SurfaceMesh> mesh = project.GetMeshSetPtr()->GetMeshByName(name);
    ASSERT_NE(mesh, nullptr);
    const Json::Value& expected = Expected(label, project.GetProjectFile().GetVoxelSize());
    ASSERT_TRUE(expected.isObject());
    const std::vector<std::array<double, 3>> ours = SortedPositions(*mesh);
    EXPECT_EQ(ours.size(), expected["vertices"].size());
    EXPECT_LT(FarthestFromNearest(ours, expected["vertices"]), 1e-4);
    EXPECT_EQ(mesh->GetIndexCount(), 3 * expected["triangles"].asInt());
  }

  std::map<int, Json::Value> m_models;
};

TEST_F(MeshCreationBadInputTest, EverySampleTypeMakesTheSurfacesOfTheMasksOrIsLeftOutWithALine) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    bool made;
  };
  const Case cases[] = {
      {"u8", ProjectIO::UINT8, ProjectIO::SingleChannel, true},
      {"u16", ProjectIO::UINT16, ProjectIO::SingleChannel, true},
      {"u16x2", ProjectIO::UINT16, ProjectIO::TwoChannels, true},
      {"u32", ProjectIO::UINT32, ProjectIO::SingleChannel, true},
      {"half", ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, true},
      {"halfx2", ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, false},
      {"f32", ProjectIO::FLOAT, ProjectIO::SingleChannel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelProject* project = OpenShowingMasks(Write(0, c.type, c.channels, c.name));
    ASSERT_NE(project, nullptr);
    MeshManager& meshes = *project->GetMeshManager();
    meshes.SetMeshCreationDepth(0);
    meshes.SetMeshSmoothingIterations(0);
    TestSupport::LogCapture log;
    project->CreateMesh();
    ASSERT_TRUE(Created(project)) << log.Text();
    EXPECT_EQ(MeshManagerProbe::PendingTasks(meshes), 0);
    for (const int label : {3, 7, 12}) {
      const std::string name = std::string(c.name) + "_" + k_stamp + "_" + std::to_string(label) + ".obj";
      if (c.made) {
        ExpectModelSurface(*project, name, label);
      } else {
        EXPECT_EQ(project->GetMeshSetPtr()->GetMeshByName(name), nullptr) << name;
      }
    }
    if (!c.made) {
      EXPECT_EQ(log.Count("several half-float channels"), 1u) << log.Text();
      EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
    }
    m_app.CloseOpenedProject();
    Frame();
  }
}

TEST_F(MeshCreationBadInputTest, LabelsListsRegionsAndDamagedBlocksEndTheRequestWithWhatCanBeMade) {
  VoxelProject* project = OpenShowingMasks(Write(1));
  ASSERT_NE(project, nullptr);
  MeshManager& meshes = *project->GetMeshManager();
  meshes.SetMeshCreationDepth(1);
  meshes.SetMeshSmoothingIterations(0);
  // The voxel project's own request sets the program's uniforms as the
  // render shows the volume; the requests below reuse them.
  project->CreateMesh();
  ASSERT_TRUE(Created(project));
  VF::Shader* shader = project->GetDVR().lock()->GetMaskShader();
  ASSERT_NE(shader, nullptr);
  ProjectIO::Project file = project->GetProjectFile();
  const auto request = [&](const char* stamp, std::vector<std::uint16_t> labels) {
    MeshManager::SetCreationClockForTests([stamp] { return std::string(stamp); });
    shader->Use();
    meshes.CreateMeshFromMask(project->GetMeshSetPtr().get(), file, shader, std::move(labels),
                              project->GetCurrentFrameId(), 0);
  };
  const auto surface = [&](const std::string& name) { return project->GetMeshSetPtr()->GetMeshByName(name); };
  {
    SCOPED_TRACE("labels beyond the mask's ids");
    TestSupport::LogCapture log;
    request("beyond", {3, 4000, 65535});
    ASSERT_TRUE(Created(project)) << log.Text();
    ExpectModelSurface(*project, "Brain_beyond_3.obj", 3);
    EXPECT_EQ(surface("Brain_beyond_4000.obj"), nullptr);
    EXPECT_EQ(surface("Brain_beyond_65535.obj"), nullptr);
  }
  {
    SCOPED_TRACE("an empty list without positiveMask");
    ConfigManager::SetBoolVariable("positiveMask", false);
    TestSupport::LogCapture log;
    request("any", {});
    ASSERT_TRUE(Created(project)) << log.Text();
    ConfigManager::SetBoolVariable("positiveMask", true);
    // Every masked voxel classified: one surface of all three ellipsoids.
    ExpectModelSurface(*project, "Brain_any_1.obj", -1);
    EXPECT_EQ(surface("Brain_any_0.obj"), nullptr);
    EXPECT_EQ(surface("Brain_any_2.obj"), nullptr);
  }
  {
    SCOPED_TRACE("regions");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Region {
      const char* stamp;
      glm::vec3 min, max;
      bool whole;  // clamped to the whole volume; else nothing is in it
    };
    const Region regions[] = {
        {"upside", glm::vec3(0.8f), glm::vec3(0.2f), false},
        {"beyond", glm::vec3(-1.0f), glm::vec3(2.0f), true},
        {"notfinite", glm::vec3(nan, -inf, -1.0f), glm::vec3(inf, nan, 2.0f), true},
        {"above", glm::vec3(1.5f), glm::vec3(3.0f), false},
        {"below", glm::vec3(-2.0f), glm::vec3(-1.0f), false},
    };
    for (const Region& r : regions) {
      SCOPED_TRACE(r.stamp);
      meshes.SetMeshCreationRegion({r.min, r.max});
      TestSupport::LogCapture log;
      request(r.stamp, {3, 12});
      ASSERT_TRUE(Created(project)) << log.Text();
      const std::string name = std::string("Brain_") + r.stamp + "_";
      if (r.whole) {
        ExpectModelSurface(*project, name + "3.obj", 3);
        ExpectModelSurface(*project, name + "12.obj", 12);
      } else {
        EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
        EXPECT_EQ(log.Count("has been loaded."), 0u) << "nothing is marched: " << log.Text();
        EXPECT_EQ(surface(name + "3.obj"), nullptr);
      }
    }
    meshes.SetMeshCreationRegion({glm::vec3(0.0f), glm::vec3(1.0f)});
  }
  m_app.CloseOpenedProject();
  Frame();

  {
    SCOPED_TRACE("a damaged block");
    const std::string path = Write(1, ProjectIO::UINT8, ProjectIO::SingleChannel, "Damaged");
    // Block 1, the lower corner child, is no raster's upper neighbour:
    // only its own raster is given up. Label 12 lies wholly outside it.
    const std::string oracle = std::string(VOXMIRA_PYTHON) + " " +
                               TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                       "/../../projectfileio/scripts/volume_oracle.py");
    std::string listing;
    ASSERT_EQ(TestSupport::RunCommand(oracle + " records " + TestSupport::ShellQuote(path) + " 2>&1", &listing), 0)
        << listing;
    std::istringstream lines(listing);
    long long entry = 0, frame = -1, node = -1, offset = -1, c = 0, u = 0;
    while (lines >> entry >> frame >> node >> offset >> c >> u && !(frame == 0 && node == 1)) {
    }
    ASSERT_TRUE(frame == 0 && node == 1) << listing;
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(oracle + " corrupt " + TestSupport::ShellQuote(path) + " " +
                                          std::to_string(offset) + " start 2>&1",
                                      &output),
              0)
        << output;
    VoxelProject* damaged = OpenShowingMasks(path);
    ASSERT_NE(damaged, nullptr);
    damaged->GetMeshManager()->SetMeshCreationDepth(1);
    damaged->GetMeshManager()->SetMeshSmoothingIterations(0);
    MeshManager::SetCreationClockForTests([] { return std::string(k_stamp); });
    TestSupport::LogCapture log;
    damaged->CreateMesh();
    ASSERT_TRUE(Created(damaged)) << log.Text();
    EXPECT_EQ(log.Count("the raster of block 1 is left out of the surface"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("cannot be read")) << log.Text();
    EXPECT_EQ(log.Count("has been loaded."), 7u) << log.Text();
    ExpectModelSurface(*damaged, std::string("Damaged_") + k_stamp + "_12.obj", 12);
    // 3 and 7 reach into the cubes of block 1 (7 by its voxels at x 16,
    // whose cubes from x 15 are that raster's): the rest of them is made.
    for (const int label : {3, 7}) {
      const std::shared_ptr<SurfaceMesh> part =
          damaged->GetMeshSetPtr()->GetMeshByName(std::string("Damaged_") + k_stamp + "_" + std::to_string(label) +
                                                  ".obj");
      ASSERT_NE(part, nullptr) << label;
      EXPECT_GT(part->GetIndexCount(), 0) << label;
      const Json::Value& whole = Expected(label, damaged->GetProjectFile().GetVoxelSize());
      EXPECT_LT(part->GetIndexCount(), 3 * whole["triangles"].asInt()) << label;
    }
  }
}

}  // namespace
