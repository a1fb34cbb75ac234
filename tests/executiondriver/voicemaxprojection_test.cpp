// A spoken "enable maximum projection" in the running application: a stack
// written by tifffile and converted by the built voxmira tool is opened with
// the room hidden and its volume drawn without maximum intensity; the
// phrase goes through the Core's voice commands with every handler
// registered, and the settled off-screen render of the frame afterwards
// holds the bytes of `voxmira render` of the same project and pose, read by
// PIL (an independent path through the same project: its own renderer,
// shaders and look, without the Core). Before the phrase the two differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "openprojectsupport.h"
#include "roommanager/roommanager.h"
#include "screenshotsupport.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {
namespace {

// As small as the comparison allows: the two balls still span many pixels.
constexpr int k_size = 96;
constexpr float k_fieldOfView = k_screenshotFieldOfView;

std::string Number(float value) {
  std::ostringstream text;
  text.precision(9);
  text << value;
  return text.str();
}

class VoiceMaxProjectionTest : public OpenProjectsTest {
 protected:
  // screenshot_check.py's verdict on the PNG against the capture's bytes.
  std::string Compare(const fs::path& png, const Raster& picture, const std::string& name) {
    const fs::path rgb = m_dir / (name + ".rgb");
    WriteRgb(picture, rgb);
    const fs::path json = m_dir / (name + ".json");
    {
      std::ofstream out(json);
      out << "{\"size\": " << k_size << "}";
    }
    std::string verdict;
    const std::string script = std::string(VOXMIRA_PYTHON) + " " + Quote(Script("screenshot_check.py"));
    if (RunCommand(script + " png " + Quote(json.string()) + " " + Quote(png.string()) + " " + Quote(rgb.string()) +
                       " 2>&1",
                   &verdict) != 0 &&
        verdict.rfind("the PNG differs", 0) != 0)
      return "the check failed: " + verdict;
    return verdict;
  }
};

TEST_F(VoiceMaxProjectionTest, AfterTheSpokenCommandTheWindowIsVoxmiraRenderOfTheSameView) {
  ScreenshotSettings settings;
  settings.SetBool("interpolateVoxels", false);
  settings.SetBool("distanceFade", false);
  settings.SetBool("useMSAA", false);
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "spoken");
  ASSERT_TRUE(m_driver->GetApp().OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  m_core->GetRoom()->SetRoomVisibleState(false);
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->ActivateRender(0);
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("JITTER", false, false);
  render->EnableOption("MAXPROJECTION", false, true);
  // voxmira render's window of this data: from 0 to the balls' 60000.
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 60000.0f / 65535.0f);

  ITransformation* transformation = project->GetTransformation();
  const auto [boxMin, boxMax] = transformation->GetBoundingBox();
  const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
  const glm::vec3 eye = target + glm::vec3(0.35f, -1.1f, 0.3f);
  VF::Camera* camera = m_core->GetCamera();
  const auto placeCamera = [&] {
    camera->SetEye(eye);
    camera->LookAt(target);
  };

  // voxmira render of the same pose: the project at its default place in
  // the room, +z up, the same field of view and clip planes.
  const fs::path png = m_dir / "render.png";
  std::string command = Quote(VOXMIRA_HOST_TOOL) + " render " + Quote(path) + " " + Quote(png.string()) + " --eye";
  for (int axis = 0; axis < 3; ++axis) command += " " + Number(eye[axis]);
  command += " --target";
  for (int axis = 0; axis < 3; ++axis) command += " " + Number(target[axis]);
  command += " --up 0 0 1 --fov " + Number(k_fieldOfView) + " --clip 0.07 100 --size " + std::to_string(k_size) +
             " 2>&1";
  std::string output;
  ASSERT_EQ(RunCommand(command, &output), 0) << output;

  // Without maximum intensity the window is not render's picture: the
  // comparison below can tell the two apart.
  Raster before;
  ASSERT_TRUE(CaptureSettled(*project, placeCamera, before, k_size, k_fieldOfView));
  EXPECT_NE(Compare(png, before, "before"), "ok\n");

  HUD* hud = m_core->GetHUD();
  hud->DisplayText("", 0, 1);
  m_core->GetVoiceCommandManager()->ProcessCommand(m_core->GetEventManager(), "enable maximum projection");
  // As the display wraps it: the words, with a blank after the last.
  std::string said = hud->GetText();
  while (!said.empty() && said.back() == ' ') said.pop_back();
  EXPECT_EQ(said, "Maximum Projection enabled");
  EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
  EXPECT_TRUE(schemes->GetCurrentRender()->IsOptionEnabled("MAXPROJECTION"));
  // The answer is read; the picture holds the volume alone.
  hud->DisplayText("", 0, 1);

  Raster after;
  ASSERT_TRUE(CaptureSettled(*project, placeCamera, after, k_size, k_fieldOfView));
  EXPECT_EQ(Compare(png, after, "after"), "ok\n");
  // The balls are in the picture: equal blank pictures would prove nothing.
  const std::uint8_t* rgb = after.GetData();
  int lit = 0;
  for (int i = 0; i < k_size * k_size; ++i) lit += rgb[3 * i] > 100 ? 1 : 0;
  EXPECT_GT(lit, k_size * k_size / 50);
  EXPECT_LT(lit, k_size * k_size / 2);
  m_driver->GetApp().CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
