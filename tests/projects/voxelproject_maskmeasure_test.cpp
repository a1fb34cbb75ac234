// Measurements of the volume end to end: a project written through the
// store with a mask file written by Python, opened by path in the
// application. The counting pass finds the mask ids, the statistics plot's
// queue takes them all, the frames measure them one per histogram pass, and
// the table then holds per id what numpy computes over the labels and the
// samples; an intensity surface is asked of the mesh manager once the
// driver has listed the intensities drawn (scripts/mask_measure_model.py).
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "applicationgltest.h"
#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "support/meshmanagerprobe.h"
#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

using TestSupport::ParseJson;

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

constexpr int k_edge = 8;
// What the frames draw is not looked at: a small viewport keeps them quick.
constexpr int k_viewport = 64;

std::string Model() {
  return std::string(VOXMIRA_PYTHON) + " " +
         ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mask_measure_model.py");
}

class MaskMeasureTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(k_viewport);
  }

  // One brick of random 8-bit samples through the store, its samples also
  // in "samples.raw", and the mask file beside it from Python. Returns the
  // volume file.
  std::string Write() {
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), "measured");
    project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_edge), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(k_edge));
    std::mt19937 random(76);
    std::uniform_int_distribution<int> level(0, 255);
    for (std::size_t i = 0; i < raster.GetDataSize(); ++i) raster.GetData()[i] = static_cast<std::uint8_t>(level(random));
    std::ofstream(m_raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(raster.GetData()), static_cast<std::streamsize>(raster.GetDataSize()));
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    ProjectIO::Project opened = ProjectIO::OpenProject(m_dir / "measured");
    m_vxk = std::string(opened.GetPathToVxkFile());
    opened.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Model() + " write " + ShellQuote(m_vxk) + " " + std::to_string(k_edge) + " 2>&1",
                                      &output),
              0)
        << output;
    const fs::path file = m_dir / "measured" / "measured.vxg";
    EXPECT_TRUE(fs::exists(file)) << file;
    return file.string();
  }

  // Frames until the project's bricks have all arrived and are drawn.
  ::testing::AssertionResult Settle(VoxelProject* project) {
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      if (!project->IsBusy() && project->GetOctree()->GetMissingBlockCount() == 0 &&
          !project->GetOctree()->GetDrawList().empty())
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not settled after " << k_frameBudget << " frames: busy "
                                         << project->IsBusy() << ", missing "
                                         << project->GetOctree()->GetMissingBlockCount() << ", drawn "
                                         << project->GetOctree()->GetDrawList().size();
  }

  VoxelProject* OpenAndSettle(const std::string& path) {
    VoxelProject* project = ApplicationGlTest::OpenAndSettle(path, [](VoxelProject&) { return true; });
    if (project != nullptr) EXPECT_TRUE(Settle(project));
    return project;
  }

  TestSupport::TempDir m_dir;
  std::string m_raw = (m_dir / "samples.raw").string();
  std::string m_vxk;
};

// Neutral sliders: a sample's level is its 8-bit value.
void NeutralLook(RenderSchemes::Render& render) {
  if (auto* slider = render.GetFloatUniform("Brightness")) slider->value = 0.0f;
  if (auto* slider = render.GetFloatUniform("Contrast")) slider->value = 1.0f;
  if (auto* slider = render.GetVec2Uniform("Threshold")) slider->value = glm::vec2(0.0f, 1.0f);
  if (auto* slider = render.GetVec2Uniform("Window")) slider->value = glm::vec2(0.0f, 1.0f);
}

TEST_F(MaskMeasureTest, EveryMaskIsMeasuredFrameByFrameAsNumpyCountsIt) {
  VoxelProject* project = OpenAndSettle(Write());
  ASSERT_NE(project, nullptr);
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  NeutralLook(*render);
  // The masks are shown: the bricks come again, each with its mask.
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(Settle(project));
  ROIManager* roi = project->GetROIManager();
  const glm::vec3 roiMin(-0.5f, -0.25f, -0.125f);
  const glm::vec3 roiMax(1.5f, 0.75f, 0.375f);
  roi->SetRoiBB(roiMin, roiMax, false);
  const glm::vec3 roiSize = roiMax - roiMin;
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  const glm::vec3 voxel = (hi - lo) / static_cast<float>(k_edge);

  // The statistics plot is the shown one: counting queues every mask id.
  m_core->GetWorldState()->SetMVDSource(static_cast<int>(MVD::MaskStatistics));
  project->GetOctree()->SetCountVolume(true);
  const auto& calls = project->GetCalls();
  const auto measured = [&calls] { return std::count(calls.begin(), calls.end(), VoxelProject::Call::UpdateMaskMVD); };
  int frames = 0;
  for (; frames < k_frameBudget && measured() < 63; ++frames) Frame();
  // A few more: nothing is measured twice.
  for (int more = 0; more < 5; ++more) Frame();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), VoxelProject::Call::CreateStackForMaskMVD), 1);
  EXPECT_EQ(measured(), 63) << "after " << frames << " frames";

  std::string output;
  char factors[96];
  std::snprintf(factors, sizeof factors, " %.9g %.9g", static_cast<double>(voxel.x * voxel.y * voxel.z),
                static_cast<double>(roiSize.x * roiSize.y * roiSize.z));
  ASSERT_EQ(TestSupport::RunCommand(Model() + " rows " + ShellQuote(m_vxk) + " " + std::to_string(k_edge) + " " +
                                        ShellQuote(m_raw) + factors + " 2>&1",
                                    &output),
            0)
      << output;
  const Json::Value expected = ParseJson(output);
  ASSERT_EQ(expected.size(), 63u) << "ids 1 to 63 label the brick";
  const MultivariateTable& table = project->GetMultivariateDataMap().at(MVD::MaskStatistics)->GetTable();
  ASSERT_EQ(table.GetColumns().size(), 7u);
  for (const std::string& id : expected.getMemberNames()) {
    SCOPED_TRACE("mask " + id);
    for (int column = 0; column < 7; ++column) {
      const MultivariateColumn& stored = *table.GetColumns()[static_cast<std::size_t>(column)];
      const auto& values = static_cast<const MultivariateFloatColumn&>(stored).GetValues();
      const auto cell = values.find(id);
      ASSERT_NE(cell, values.end()) << "column " << column;
      const double wanted = expected[id][column].asDouble();
      EXPECT_NEAR(cell->second, wanted, 2e-6 + 1e-5 * std::fabs(wanted)) << "column " << column;
    }
  }
}

TEST_F(MaskMeasureTest, TheIntensitySurfaceIsAskedForOnceTheDriverHasListedTheIntensities) {
  VoxelProject* project = OpenAndSettle(Write());
  ASSERT_NE(project, nullptr);
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  NeutralLook(*render);
  MeshManager* meshes = project->GetMeshManager();
  ASSERT_NE(meshes, nullptr);
  project->CreateMeshByIntensity();
  EXPECT_EQ(project->GetOctree()->GetHistogramMode(), 3);
  EXPECT_EQ(MeshManagerProbe::Creation(*meshes), nullptr) << "the list comes first";
  for (int frame = 0; frame < k_frameBudget && MeshManagerProbe::Creation(*meshes) == nullptr; ++frame) Frame();
  const std::shared_ptr<const MeshCreationRequest> asked = MeshManagerProbe::Creation(*meshes);
  ASSERT_NE(asked, nullptr);
  for (int more = 0; more < 5; ++more) Frame();
  EXPECT_EQ(MeshManagerProbe::Creation(*meshes), asked) << "one list, one surface";
  EXPECT_FALSE(project->GetOctree()->GetIsIntensityListReady());

  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Model() + " levels " + ShellQuote(m_raw) + " 2>&1", &output), 0) << output;
  const Json::Value expected = ParseJson(output);
  std::vector<std::uint16_t> wanted;
  for (const Json::Value& level : expected) wanted.push_back(static_cast<std::uint16_t>(level.asInt()));
  EXPECT_GT(wanted.size(), 100u);
  EXPECT_EQ(asked->labels, wanted);
  EXPECT_EQ(asked->frame, project->GetCurrentFrameId());
}

}  // namespace
