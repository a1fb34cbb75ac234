// The crosshair marker as the application draws it: a converted stack
// opened by path in a manual-mode driver with the room hidden, its marker
// shown in front of the volume, and the frame's off-screen render against
// the same frame without the marker: the pixels that differ are red and lie
// along numpy's projection of the marker's three segments, covering each to
// within 1 px (scripts/crosshair_check.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "openprojectsupport.h"
#include "screenshotsupport.h"
#include "roommanager/roommanager.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {
namespace {

constexpr int k_size = k_screenshotSize;
constexpr float k_fieldOfView = k_screenshotFieldOfView;

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

// As the first screenshot, single-sampled.
class CrosshairSettings : public ScreenshotSettings {
 public:
  CrosshairSettings() { SetBool("useMSAA", false); }
};

class CrosshairScreenshotTest : public OpenProjectsTest {};

TEST_F(CrosshairScreenshotTest, TheDrawnRedLinesCoverNumpysProjectionOfTheSegments) {
  CrosshairSettings settings;
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "marker");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->GetRenderSchemes(), nullptr);
  ASSERT_NE(project->GetCrosshair(), nullptr);
  m_core->GetRoom()->SetRoomVisibleState(false);
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->ActivateRender(0);
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("JITTER", false, false);
  // Maximum intensity: render 0 with "MAXPROJECTION".
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 60000.0f / 65535.0f);

  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  const auto [boxMin, boxMax] = transformation->GetBoundingBox();
  const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
  const glm::vec3 eye = target + glm::vec3(0.35f, -1.1f, 0.3f);
  VF::Camera* camera = m_core->GetCamera();
  const auto placeCamera = [&] {
    camera->SetEye(eye);
    camera->LookAt(target);
  };
  // The marker in front of the volume, a little more than half way from its
  // centre to the eye, given in the project's voxel coordinates.
  Crosshair& marker = *project->GetCrosshair();
  const glm::vec3 position = transformation->RoomToVoxel(target + 0.55f * (eye - target));
  marker.SetPosition(position);

  // Frames until the volume is settled (no brick of the view missing, twice
  // in a row), the marker hidden.
  marker.SetVisible(false);
  int quietRounds = 0;
  for (int frame = 0; frame < k_frameBudget && quietRounds < 2; ++frame) {
    m_driver->Update();
    placeCamera();
    (void)app.OffScreenRender({k_size, k_size}, false, k_fieldOfView, false);
    OctreeDriver* octree = project->GetOctree();
    quietRounds = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quietRounds + 1 : 0;
  }
  ASSERT_EQ(quietRounds, 2) << m_log.Text();

  // One frame as the driver runs it, captured between its update (which
  // queues the marker's segments) and the end of its step (which drops
  // what was queued).
  const auto capture = [&](bool shown) {
    marker.SetVisible(shown);
    app.Update(1.0f / 60.0f);
    placeCamera();
    Raster picture = app.OffScreenRender({k_size, k_size}, false, k_fieldOfView, false);
    app.EndFrameStep();
    return picture;
  };
  const Raster without = capture(false);
  const Raster with = capture(true);
  const Raster withoutAgain = capture(false);
  ASSERT_EQ(with.GetDataType(), Raster::RGB8);
  ASSERT_EQ(with.GetSize().x, k_size);
  ASSERT_EQ(with.GetSize().y, k_size);
  ASSERT_EQ(without.GetDataSize(), withoutAgain.GetDataSize());
  // Without the marker the frame is the same before and after: what differs
  // in between is the marker's.
  const std::uint8_t* a = without.GetData();
  const std::uint8_t* b = withoutAgain.GetData();
  ASSERT_TRUE(std::equal(a, a + without.GetDataSize(), b)) << "the frame without the marker changed";
  EXPECT_EQ(marker.GetPosition(), position);

  const fs::path withoutFile = m_dir / "without.rgb";
  const fs::path withFile = m_dir / "with.rgb";
  WriteRgb(without, withoutFile);
  WriteRgb(with, withFile);
  const fs::path json = m_dir / "crosshair.json";
  {
    std::ofstream out(json);
    out << "{\"eye\": " << JsonVector(eye) << ", \"target\": " << JsonVector(target) << ", \"up\": [0, 0, 1]"
        << ", \"fov\": " << k_fieldOfView << ", \"near\": 0.07, \"far\": 100, \"size\": " << k_size
        << ", \"corrected\": " << JsonMatrix(transformation->GetCorrectedTransform())
        << ", \"position\": " << JsonVector(position) << ", \"half\": " << Crosshair::k_halfLength
        << ", \"width\": " << Crosshair::k_vertexSize << "}";
  }
  std::string verdict;
  EXPECT_EQ(RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(Script("crosshair_check.py")) + " " +
                           Quote(json.string()) + " " + Quote(withoutFile.string()) + " " +
                           Quote(withFile.string()) + " 2>&1",
                       &verdict),
            0)
      << verdict;
  EXPECT_EQ(verdict, "ok\n");
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
