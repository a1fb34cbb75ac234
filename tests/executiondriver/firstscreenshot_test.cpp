// The first screenshot: a stack written by tifffile and converted by the
// built voxmira tool, opened in a manual-mode driver with the room hidden,
// no sky box and nothing but the volume in the picture, seen by a fixed
// camera. The camera's matrices are checked against a numpy look-at and
// perspective; the 512 x 512 off-screen render against the volume pass's
// numpy caster fed the project's own transform and that camera, its
// levels as they are (the volume is written with sRGB encoding off); and
// voxmira render of the same pose writes the same PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "openprojectsupport.h"
#include "foundation/voxels/octree/itransformation.h"
#include "roommanager/roommanager.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {
namespace {

constexpr int k_size = 512;
constexpr float k_fieldOfView = 60.0f;

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

// Settings the screenshot is taken with, put back afterwards.
class ScreenshotSettings : public TestSupport::SettingsScope {
 public:
  ScreenshotSettings() {
    SetInt("skyboxID", -1);
    SetBool("RenderToolsForScreenshot", false);
    SetBool("FXAA", false);
    SetBool("scaleBar", false);
    // The caster reads the nearest voxel and does not fade.
    SetBool("interpolateVoxels", false);
    SetBool("distanceFade", false);
  }
};

class FirstScreenshotTest : public OpenProjectsTest {};

TEST_F(FirstScreenshotTest, TheOffScreenRenderOfAConvertedStackEqualsTheNumpyCaster) {
  ScreenshotSettings settings;
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "shot");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  m_core->GetRoom()->SetRoomVisibleState(false);

  // Maximum intensity, the grey palette, no jitter, and the window voxmira
  // render takes: from 0 to the largest sample (the balls' 60000).
  RenderSchemes* schemes = project->GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);
  schemes->ActivateRender(0);
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("JITTER", false, false);
  auto* window = render->GetVec2Uniform("Window");
  ASSERT_NE(window, nullptr);
  window->value = glm::vec2(0.0f, 60000.0f / 65535.0f);

  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  const auto [boxMin, boxMax] = transformation->GetBoundingBox();
  // The box's centre seen from the front, a little from the right and above.
  const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
  const glm::vec3 eye = target + glm::vec3(0.35f, -1.1f, 0.3f);
  VF::Camera* camera = m_core->GetCamera();
  const auto placeCamera = [&] {
    camera->SetEye(eye);
    camera->LookAt(target);
  };

  // A card carries no pose: the stack takes its default place from its own
  // box, its largest side one room unit with its centre at (0, 0.25, 1.4).
  const glm::vec3 roomMin = transformation->VoxelToRoom(boxMin);
  const glm::vec3 roomMax = transformation->VoxelToRoom(boxMax);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(roomMax[axis] - roomMin[axis], 1.0f, 1e-5f) << "axis " << axis;
    EXPECT_NEAR(0.5f * (roomMin[axis] + roomMax[axis]), glm::vec3(0.0f, 0.25f, 1.4f)[axis], 1e-5f) << "axis " << axis;
  }

  const std::string script = std::string(VOXMIRA_PYTHON) + " " + Quote(Script("screenshot_check.py"));
  for (bool msaa : {false, true}) {
    SCOPED_TRACE(msaa ? "multisampled" : "single-sampled");
    settings.SetBool("useMSAA", msaa);
    // Frames with captures until no brick of the view is missing: before
    // the first capture has drawn, nothing is wanted and nothing is
    // missing, so the capture must also have drawn something, two rounds
    // in a row.
    Raster picture;
    int missing = -1;
    int quietRounds = 0;
    for (int frame = 0; frame < k_frameBudget && quietRounds < 2; ++frame) {
      m_driver->Update();
      placeCamera();
      picture = app.OffScreenRender({k_size, k_size}, false, k_fieldOfView, false);
      OctreeDriver* octree = project->GetOctree();
      missing = octree->GetMissingBlockCount();
      quietRounds = missing == 0 && !octree->GetDrawList().empty() ? quietRounds + 1 : 0;
    }
    ASSERT_EQ(quietRounds, 2) << missing << " bricks missing; log:\n" << m_log.Text();
    ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
    ASSERT_EQ(picture.GetSize().x, k_size);
    ASSERT_EQ(picture.GetSize().y, k_size);

    const fs::path rgb = m_dir / "shot.rgb";
    {
      std::ofstream out(rgb, std::ios::binary);
      out.write(reinterpret_cast<const char*>(picture.GetData()),
                static_cast<std::streamsize>(picture.GetDataSize()));
    }
    const fs::path json = m_dir / "shot.json";
    {
      std::ofstream out(json);
      out << "{\"eye\": " << JsonVector(eye) << ", \"target\": " << JsonVector(target) << ", \"up\": [0, 0, 1]"
          << ", \"fov\": " << k_fieldOfView << ", \"near\": 0.07, \"far\": 100, \"size\": " << k_size
          << ", \"direction\": " << JsonVector(camera->GetDirection())
          << ", \"view\": " << JsonMatrix(camera->GetView())
          << ", \"projection\": " << JsonMatrix(camera->GetProjection())
          << ", \"corrected\": " << JsonMatrix(transformation->GetCorrectedTransform())
          << ", \"boxMin\": " << JsonVector(boxMin) << ", \"boxMax\": " << JsonVector(boxMax)
          << ", \"volume\": \"" << path
          << "\", \"window\": 60000, \"windowBottom\": 0, \"tolerance\": 2}";
    }
    std::string verdict;
    EXPECT_EQ(RunCommand(script + " camera " + Quote(json.string()) + " 2>&1", &verdict), 0) << verdict;
    EXPECT_EQ(verdict, "ok\n");
    EXPECT_EQ(
        RunCommand(script + " picture " + Quote(json.string()) + " " + Quote(rgb.string()) + " 2>&1", &verdict), 0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n");
    if (msaa) continue;

    // The command line's render of the same pose: the project at its
    // default place, the same camera; PIL reads its PNG.
    const fs::path png = m_dir / "shot.png";
    const auto number = [](float value) {
      std::ostringstream text;
      text.precision(9);
      text << value;
      return text.str();
    };
    std::string command = Quote(VOXMIRA_HOST_TOOL) + " render " + Quote(path) + " " + Quote(png.string()) + " --eye";
    for (int axis = 0; axis < 3; ++axis) command += " " + number(eye[axis]);
    command += " --target";
    for (int axis = 0; axis < 3; ++axis) command += " " + number(target[axis]);
    command += " --up 0 0 1 --fov 60 --clip 0.07 100 --size " + std::to_string(k_size) + " 2>&1";
    std::string output;
    ASSERT_EQ(RunCommand(command, &output), 0) << output;
    EXPECT_EQ(RunCommand(script + " png " + Quote(json.string()) + " " + Quote(png.string()) + " " +
                             Quote(rgb.string()) + " 2>&1",
                         &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n");
  }
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
