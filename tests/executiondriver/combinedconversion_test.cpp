// What a user gets of the combined volume reader: handed to the conversion
// it makes a project whose finest level, read by the independent volume
// parser, equals numpy's resampling of the two placed projects; opened in
// the application at its default placement, that project's off-screen
// render equals the volume pass's numpy caster
// (tests/foundation/voxels/scripts/ray_caster.py).
#include <cstdint>
#include <sstream>
#include <string>

#include "combinedreadersupport.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "roommanager/roommanager.h"
#include "screenshotsupport.h"
#include "support/jsonnumbers.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {
namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

constexpr int k_casterSize = 128;

// The caster reads the nearest voxel and does not fade.
class CasterSettings : public ScreenshotSettings {
 public:
  CasterSettings() {
    SetBool("interpolateVoxels", false);
    SetBool("distanceFade", false);
  }
};

TEST_F(CombinedReaderTest, AConvertedCombinationHoldsTheResamplingAndRendersAsTheCasterSees) {
  CasterSettings settings;
  const Volume main = MakeVolume("ball", "{\"shape\": [20, 16, 12], \"channels\": 1, \"frames\": 1, "
                                         "\"dtype\": \"uint16\", \"seed\": 31, \"pattern\": \"ball\"}");
  const Volume attached = MakeVolume("other", "{\"shape\": [12, 12, 8], \"channels\": 1, \"frames\": 1, "
                                              "\"dtype\": \"uint16\", \"seed\": 32, \"pattern\": \"ball\"}");
  ASSERT_TRUE(OpenPair(main, attached));
  Place(false, Placement{});
  Place(true, Placement{glm::vec3(0.35f, 0.15f, 0.1f), 35.0f});

  const fs::path parent = m_dir / "combined";
  fs::create_directories(parent);
  const std::string vxg = (parent / "combined" / "combined.vxg").string();
  {
    DataProvider reader = GetCombinedDataProvider(m_core);
    reader.SetStitchMode(true);
    ProjectIO::Project output = ProjectIO::CreateProject(VF::Path(parent.string()), "combined");
    ASSERT_FALSE(output.GetPathToVxgFile().empty());
    ASSERT_NO_FATAL_FAILURE(ConvertAsHostsDo(reader, output));
    output.Close();
    Json::Value root = ModelCase(reader, main, attached, true, std::nullopt);
    root["vxg"] = vxg;
    const std::string verdict = RunModel("project", root, "combined");
    EXPECT_TRUE(verdict.rfind("ok", 0) == 0) << verdict;
  }

  // Opened as a user opens it: its own default place in the room.
  vxApplication& app = m_driver->GetApp();
  app.CloseOpenedProject();
  ASSERT_TRUE(app.OpenProjectByPath(vxg)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = Project(false);
  m_core->GetRoom()->SetRoomVisibleState(false);
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->ActivateRender(0);
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("JITTER", false, false);
  render->EnableOption("MAXPROJECTION", true, true);
  auto* window = render->GetVec2Uniform("Window");
  ASSERT_NE(window, nullptr);
  window->value = glm::vec2(0.0f, 60000.0f / 65535.0f);

  ITransformation* transformation = project->GetTransformation();
  const auto [boxMin, boxMax] = transformation->GetBoundingBox();
  const Raster picture = SettledPicture(glm::vec3(0.35f, -1.1f, 0.3f), k_casterSize);
  ASSERT_TRUE(picture.Valid());
  VF::Camera* camera = m_core->GetCamera();
  // The caster's picture: RGBA8, bottom row first.
  ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
  std::string rgba;
  for (int y = 0; y < k_casterSize; ++y) {
    const std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < k_casterSize; ++x) {
      rgba.append(reinterpret_cast<const char*>(row + 3 * x), 3);
      rgba.push_back(static_cast<char>(255));
    }
  }
  const fs::path rgbaFile = m_dir / "combined.rgba";
  TestSupport::WriteFileBytes(rgbaFile, rgba);
  // Rays run in the project's voxel space, through its box (not a cube),
  // placed in the room by its corrected transform.
  const glm::vec3 half = 0.5f * (boxMax - boxMin);
  ASSERT_EQ(-boxMin, boxMax);
  const fs::path json = m_dir / "combined-picture.json";
  std::ostringstream out;
  out << "{\"size\": " << k_casterSize << ", \"fov\": " << k_screenshotFieldOfView
      << ", \"near\": 0.07, \"far\": 100, \"view\": " << JsonMatrix(camera->GetView())
      << ", \"model\": " << JsonMatrix(transformation->GetCorrectedTransform()) << ", \"box\": " << JsonVector(half)
      << ", \"volume\": \"" << vxg << "\", \"mode\": \"mip\", \"window\": 60000, \"windowBottom\": 0, "
      << "\"tolerance\": 2}";
  TestSupport::WriteFileBytes(json, out.str());
  std::string verdict;
  RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(std::string(VOXMIRA_RAY_CASTER)) + " " +
                 Quote(json.string()) + " " + Quote(rgbaFile.string()) + " 2>&1",
             &verdict);
  EXPECT_EQ(verdict, "ok\n");
}

}  // namespace
}  // namespace DriverTest
