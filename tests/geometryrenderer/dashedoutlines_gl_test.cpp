// The box outlines of an opened project in its frames, with GL, judged by
// scripts/outline_pictures.py with a numpy camera of its own: with
// "showSubBoundBoxs" the drawn bricks are outlined at their projected edges
// (and not without it); the project's own box, shown while it fades after
// the project opens, is dashed from each corner in its colour and gone once
// it has faded.
// The frames are left as PNGs in the build tree to be looked at.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/openedprojectgltest.h"
#include "support/glprojectframe.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

constexpr int k_size = 512;
constexpr float k_frame = 1.0f / 60.0f;

std::string Judge(const std::string& mode, const std::filesystem::path& json) {
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/outline_pictures.py") +
                              " " + mode + " " + TestSupport::ShellQuote(json.string()) + " 2>&1",
                          &output);
  return output;
}

// A 16^3 volume of 2 mm voxels in 8^3 bricks (a root and its eight
// children) holding a small bright cube in the middle of every brick and
// nothing at the bricks' edges, so that no brick is empty and its outline
// lies over the background.
void WriteDottedBricks(const std::filesystem::path& parent) {
  constexpr int k_brick = 8;
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(2 * k_brick));
  file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 1);
  file.SetVoxelSize(glm::vec3(2.0f));
  file.SetVoxelUnit("mm");
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
  for (int node = 0; node < 9; ++node) {
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_brick));
    std::memset(raster.GetData(), 0, raster.GetDataSize());
    // The root holds the children's cubes at half size, one per octant.
    const std::vector<int> lit = node == 0 ? std::vector<int>{1, 2, 5, 6} : std::vector<int>{3, 4};
    for (int z : lit)
      for (int y : lit)
        for (int x : lit) raster.GetScanLinePtr(y, z)[x] = 220;
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
  }
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
}

class DashedOutlinesGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    // Where the palettes' textures are, before the render schemes load
    // them: the data shows in grey.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showSubBoundBoxs", false);
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("interpolateVoxels", false);
    m_settings.SetBool("distanceFade", false);
    m_settings.SetInt("maxLevel", 0);
    m_settings.SetFloat("blockStop", 1.0f);
    WriteDottedBricks(m_dir / "dotted");
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    m_project = m_projects.back().get();
    m_project->Init();
    ASSERT_TRUE(m_project->OpenProjectFile((m_dir / "dotted" / "volume").string().c_str(), false));
    m_core.SetCurrentProject(m_project);
    m_project->SetIsCurrent(true);
    m_project->GetRenderSchemes()->SetCurrentPalette(0);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  // The project about the room's origin at `scale` room units per mm, seen
  // from `eye`, its bricks streamed for that view.
  void Show(float scale, const glm::vec3& eye) {
    TestSupport::PlaceAtRoomOrigin(*m_project, scale);
    m_eye = eye;
    TestSupport::Aim(m_camera, m_eye, glm::vec3(0.0f), m_up);
    OctreeDriver* octree = m_project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_eye);
    m_project->LoadFirstFrame();
  }

  // Frames until every brick of the view has arrived, two in a row; the
  // last one.
  std::vector<std::uint8_t> Settle() {
    std::vector<std::uint8_t> pixels;
    OctreeDriver* octree = m_project->GetOctree();
    int quiet = 0;
    for (int i = 0; i < 300 && quiet < 2; ++i) {
      pixels = NextFrame();
      quiet = !m_project->IsBusy() && octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty()
                  ? quiet + 1
                  : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    return pixels;
  }

  std::vector<std::uint8_t> NextFrame(float dt = k_frame) {
    m_project->Update(dt);
    return TestSupport::RenderFrame(*m_project, m_camera, k_size);
  }

  std::filesystem::path Keep(const std::string& stem, const std::vector<std::uint8_t>& pixels) {
    const std::filesystem::path raw = m_dir / (stem + ".rgba");
    TestSupport::WriteRgba(raw, pixels);
    return raw;
  }

  std::string CameraJson() const {
    std::ostringstream out;
    out << "\"size\": " << k_size << ", \"eye\": " << JsonVector(m_eye) << ", \"target\": [0, 0, 0], \"up\": "
        << JsonVector(m_up) << ", \"fov\": 60, \"near\": 0.01, \"far\": 10, \"model\": "
        << JsonMatrix(m_project->GetTransformation()->GetCorrectedTransform());
    return out.str();
  }
  static std::string Png(const std::string& stem) {
    return (std::filesystem::path(VOXMIRA_TEST_OUTPUT_DIR) / (stem + ".png")).string();
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  VF::Camera m_camera;
  glm::vec3 m_eye{0.0f};
  const glm::vec3 m_up{0.0f, 0.0f, 1.0f};
};

TEST_F(DashedOutlinesGlTest, ShowSubBoundBoxsOutlinesTheDrawnBricksAtTheirProjectedEdges) {
  // 32 mm across at 0.004 room units per mm, seen from about 0.3 away:
  // close enough for the eight bricks, not their root, to be drawn.
  Show(0.004f, glm::vec3(0.13f, -0.22f, 0.16f));
  m_settings.SetBool("showSubBoundBoxs", true);
  const std::vector<std::uint8_t> on = Settle();
  const std::vector<DrawItem> drawn = m_project->GetOctree()->GetDrawList();
  ASSERT_EQ(drawn.size(), 8u) << "the view does not draw the eight bricks";

  m_settings.SetBool("showSubBoundBoxs", false);
  const std::vector<std::uint8_t> off = NextFrame();
  m_settings.SetBool("showSubBoundBoxs", true);
  EXPECT_TRUE(NextFrame() == on) << "switched on again, the outlines are not as they were";

  std::ostringstream json;
  json << "{" << CameraJson() << ", \"boxes\": [";
  for (std::size_t i = 0; i < drawn.size(); ++i)
    json << (i ? ", " : "") << "[" << JsonVector(drawn[i].min) << ", " << JsonVector(drawn[i].max) << "]";
  // The data: the middle two voxels of each brick's eight along every axis.
  json << "], \"cube\": [0.375, 0.625], \"on\": \"" << Keep("on", on).string() << "\", \"off\": \""
       << Keep("off", off).string() << "\", \"png\": \"" << Png("brick_outlines") << "\"}";
  const std::filesystem::path file = m_dir / "bricks.json";
  TestSupport::WriteFileBytes(file, json.str());
  EXPECT_EQ(Judge("bricks", file), "ok\n");
}

// An opened project shows its box while the box fades (BaseProject's
// frames), dashed in room units of 0.1 from every corner.
TEST_F(DashedOutlinesGlTest, TheOpenedProjectsBoxIsDashedInItsColourUntilItHasFaded) {
  m_settings.SetBool("showBoundingBox", true);
  // 0.32 room units across, seen from about 0.9 away.
  Show(0.01f, glm::vec3(0.38f, -0.66f, 0.45f));
  m_project->FadeBoundingBox();
  const std::vector<std::uint8_t> shown = Settle();
  ASSERT_TRUE(m_project->GetBoundingBoxFading());
  ASSERT_GT(m_project->GetBoundingBoxColor().w, 200) << "the test's frames took too long";
  const auto [lo, hi] = m_project->GetTransformation()->GetBoundingBox();
  const glm::ivec4 colour = BaseProject::k_defaultBoundingBoxColor;
  const auto judge = [&](const std::string& stem, const std::vector<std::uint8_t>& pixels, bool drawn) {
    std::ostringstream json;
    json << "{" << CameraJson() << ", \"box\": [" << JsonVector(lo) << ", " << JsonVector(hi)
         << "], \"dash\": 0.1, \"colour\": [" << colour.x << ", " << colour.y << ", " << colour.z
         << "], \"frame\": \"" << Keep(stem, pixels).string() << "\", \"png\": \"" << Png(stem)
         << "\", \"drawn\": " << (drawn ? "true" : "false") << "}";
    const std::filesystem::path file = m_dir / (stem + ".json");
    TestSupport::WriteFileBytes(file, json.str());
    return Judge("dashes", file);
  };
  EXPECT_EQ(judge("bounding_box", shown, true), "ok\n");

  // Five seconds on, the box is gone. The box fades by the dt of the
  // project's update and is put into its geometry there: only the last
  // frame, the one judged, is drawn.
  for (int i = 0; i < 51; ++i) m_project->Update(0.1f);
  const std::vector<std::uint8_t> faded = NextFrame(0.1f);
  EXPECT_FALSE(m_project->GetBoundingBoxEnabled());
  EXPECT_EQ(judge("bounding_box_faded", faded, false), "ok\n");
}

}  // namespace
