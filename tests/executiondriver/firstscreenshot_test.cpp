// The first screenshot: a stack written by tifffile and converted by the
// built voxmira tool, opened in a manual-mode driver with the room hidden,
// no sky box and nothing but the volume in the picture, seen by a fixed
// camera. The camera's matrices are checked against a numpy look-at and
// perspective; the 128 x 128 off-screen render against the volume pass's
// numpy caster fed the project's own transform and that camera, its
// levels as they are (the volume is written with sRGB encoding off); and
// voxmira render of the same pose writes the same PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "openprojectsupport.h"
#include "screenshotsupport.h"
#include "foundation/voxels/octree/itransformation.h"
#include "roommanager/roommanager.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {
namespace {

constexpr int k_size = k_screenshotSize;
// The pictures the numpy caster checks: it casts one ray per pixel, so they
// stay small; the box and its balls still span most of them.
constexpr int k_casterSize = 128;
constexpr float k_fieldOfView = k_screenshotFieldOfView;

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

// The caster reads the nearest voxel and does not fade.
class CasterScreenshotSettings : public ScreenshotSettings {
 public:
  CasterScreenshotSettings() {
    SetBool("interpolateVoxels", false);
    SetBool("distanceFade", false);
  }
};

// voxmira render of `path` into `png`, seen from `eye` towards `target`
// with +z up and the screenshot's field of view and clip planes, `size`
// pixels a side.
std::string RenderCommandAtPose(const std::string& path, const fs::path& png, const glm::vec3& eye,
                                const glm::vec3& target, int size) {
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
  return command + " --up 0 0 1 --fov 60 --clip 0.07 100 --size " + std::to_string(size) + " 2>&1";
}

// The screenshot check's case: the capture of `path` (`size` pixels a side)
// by the camera at `eye` looking at `target`, the box of the project's
// transformation, windowed from 0 to 60000; with `planes` (voxel
// coordinates, a voxel with n.p + d < 0 is cut away) for the caster too.
std::string PictureCase(const std::string& path, VF::Camera& camera, ITransformation& transformation,
                        const glm::vec3& eye, const glm::vec3& target, int size,
                        const std::vector<glm::vec4>& planes = {}) {
  const auto [boxMin, boxMax] = transformation.GetBoundingBox();
  std::ostringstream out;
  out << "{\"eye\": " << JsonVector(eye) << ", \"target\": " << JsonVector(target) << ", \"up\": [0, 0, 1]"
      << ", \"fov\": " << k_fieldOfView << ", \"near\": 0.07, \"far\": 100, \"size\": " << size
      << ", \"view\": " << JsonMatrix(camera.GetView()) << ", \"projection\": " << JsonMatrix(camera.GetProjection())
      << ", \"corrected\": " << JsonMatrix(transformation.GetCorrectedTransform())
      << ", \"boxMin\": " << JsonVector(boxMin) << ", \"boxMax\": " << JsonVector(boxMax) << ", \"volume\": \""
      << path << "\", \"window\": 60000, \"windowBottom\": 0, \"tolerance\": 2, \"voxelPlanes\": [";
  for (std::size_t i = 0; i < planes.size(); ++i)
    out << (i ? ", " : "") << "[" << planes[i].x << ", " << planes[i].y << ", " << planes[i].z << ", " << planes[i].w
        << "]";
  out << "]}";
  return out.str();
}

class FirstScreenshotTest : public OpenProjectsTest {
 protected:
  // `path` opened with the room hidden and its first render current with
  // "MAXPROJECTION": maximum intensity, the grey palette, no jitter. The project, or null with a
  // failure.
  VoxelProject* OpenForScreenshot(const std::string& path) {
    EXPECT_TRUE(m_driver->GetApp().OpenProjectByPath(path)) << m_log.Text();
    if (!RunUntilOpen(false)) return nullptr;
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
    if (schemes == nullptr) {
      ADD_FAILURE() << "no voxel project with render schemes is open";
      return nullptr;
    }
    m_core->GetRoom()->SetRoomVisibleState(false);
    schemes->ActivateRender(0);
    schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    if (render == nullptr) {
      ADD_FAILURE() << "the project has no current render";
      return nullptr;
    }
    render->EnableOption("JITTER", false, false);
    // Maximum intensity: render 0 with "MAXPROJECTION".
    render->EnableOption("MAXPROJECTION", true, true);
    return project;
  }

  // A settled capture of `project` (the file at `path`) seen from the front,
  // a little from the right and above, and the screenshot check's verdict
  // on it against the caster with each set of voxel planes in turn: "ok\n"
  // or what differs.
  std::vector<std::string> CheckFrontCapture(VoxelProject& project, const std::string& path,
                                             const std::vector<std::vector<glm::vec4>>& planeSets) {
    ITransformation* transformation = project.GetTransformation();
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    const glm::vec3 eye = target + glm::vec3(0.35f, -1.1f, 0.3f);
    VF::Camera* camera = m_core->GetCamera();
    Raster picture;
    const ::testing::AssertionResult settled = CaptureSettled(
        project,
        [&] {
          camera->SetEye(eye);
          camera->LookAt(target);
        },
        picture, k_casterSize, k_fieldOfView);
    if (!settled) return {settled.message()};
    const fs::path rgb = m_dir / "front.rgb";
    WriteRgb(picture, rgb);
    const fs::path json = m_dir / "front.json";
    const std::string script = std::string(VOXMIRA_PYTHON) + " " + Quote(Script("screenshot_check.py"));
    std::vector<std::string> verdicts;
    for (const std::vector<glm::vec4>& planes : planeSets) {
      TestSupport::WriteFileBytes(json,
                                  PictureCase(path, *camera, *transformation, eye, target, k_casterSize, planes));
      std::string verdict;
      if (RunCommand(script + " picture " + Quote(json.string()) + " " + Quote(rgb.string()) + " 2>&1", &verdict) != 0)
        verdict = "the check failed: " + verdict;
      verdicts.push_back(verdict);
    }
    return verdicts;
  }
};

TEST_F(FirstScreenshotTest, TheOffScreenRenderOfAConvertedStackEqualsTheNumpyCaster) {
  CasterScreenshotSettings settings;
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "shot");
  vxApplication& app = m_driver->GetApp();
  VoxelProject* project = OpenForScreenshot(path);
  ASSERT_NE(project, nullptr);
  // A window from 0 to the largest sample (the balls' 60000): the ground of
  // 200 stays black and the balls white, as under voxmira render's window
  // from the data.
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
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
    Raster picture;
    ASSERT_TRUE(CaptureSettled(*project, placeCamera, picture, k_casterSize, k_fieldOfView));
    ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
    ASSERT_EQ(picture.GetSize().x, k_casterSize);
    ASSERT_EQ(picture.GetSize().y, k_casterSize);

    const fs::path rgb = m_dir / "shot.rgb";
    WriteRgb(picture, rgb);
    const fs::path json = m_dir / "shot.json";
    {
      std::ofstream out(json);
      out << "{\"eye\": " << JsonVector(eye) << ", \"target\": " << JsonVector(target) << ", \"up\": [0, 0, 1]"
          << ", \"fov\": " << k_fieldOfView << ", \"near\": 0.07, \"far\": 100, \"size\": " << k_casterSize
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
    std::string output;
    ASSERT_EQ(RunCommand(RenderCommandAtPose(path, png, eye, target, k_casterSize), &output), 0) << output;
    EXPECT_EQ(RunCommand(script + " png " + Quote(json.string()) + " " + Quote(png.string()) + " " +
                             Quote(rgb.string()) + " 2>&1",
                         &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n");
  }
  app.CloseOpenedProject();
}

// A slab the application sets (two planes through the project, at the
// current slot and the next) cuts the volume where the numpy caster with
// the same two planes cuts it: a band of the balls stays.
TEST_F(FirstScreenshotTest, TheSlabOfTheApplicationCutsTheVolumeAsTheCasterWithItsTwoPlanes) {
  CasterScreenshotSettings settings;
  settings.SetBool("useMSAA", false);
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "slab");
  vxApplication& app = m_driver->GetApp();
  VoxelProject* project = OpenForScreenshot(path);
  ASSERT_NE(project, nullptr);
  project->GetRenderSchemes()->GetCurrentRender()->GetVec2Uniform("Window")->value =
      glm::vec2(0.0f, 60000.0f / 65535.0f);
  const auto [boxMin, boxMax] = project->GetTransformation()->GetBoundingBox();
  const glm::vec3 centre = 0.5f * (boxMin + boxMax);
  const float width = boxMax.x - boxMin.x;
  // A band through the ball at the centre (radius 20 of 128), x from
  // centre - 0.1 width to centre + 0.05 width, tilted a little in y.
  const std::vector<glm::vec4> planes = {
      glm::vec4(1.0f, 0.2f, 0.0f, -(centre.x + 0.2f * centre.y) + 0.1f * width),
      glm::vec4(-1.0f, 0.0f, 0.0f, centre.x + 0.05f * width)};
  project->SetSlab(planes[0], planes[1]);
  EXPECT_TRUE(project->IsSlab());
  // Without the planes the caster sees more of the ball than the capture.
  const std::vector<std::string> verdicts = CheckFrontCapture(*project, path, {planes, {}});
  ASSERT_EQ(verdicts.size(), 2u) << verdicts[0];
  EXPECT_EQ(verdicts[0], "ok\n");
  EXPECT_NE(verdicts[1], "ok\n");
  app.CloseOpenedProject();
}

// What a user sees of a saved preset: a project whose preset 0 was saved
// with maximum intensity, the grey palette and a window opens again with
// that look, the first settled frame the numpy caster's picture, with
// nothing chosen after opening.
TEST_F(FirstScreenshotTest, AProjectOpensWithTheLookItsPresetStored) {
  CasterScreenshotSettings settings;
  settings.SetBool("useMSAA", false);
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "preset");
  vxApplication& app = m_driver->GetApp();
  {
    VoxelProject* project = OpenForScreenshot(path);
    ASSERT_NE(project, nullptr);
    RenderSchemes* schemes = project->GetRenderSchemes();
    schemes->GetCurrentRender()->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 60000.0f / 65535.0f);
    project->SaveShaderSettings();
    app.CloseOpenedProject();
    RunFrames(2);
  }
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  m_core->GetRoom()->SetRoomVisibleState(false);
  RenderSchemes* schemes = project->GetRenderSchemes();
  EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
  // Sliders are stored as text of six digits.
  const glm::vec2 window = schemes->GetCurrentRender()->GetVec2Uniform("Window")->value;
  EXPECT_EQ(window.x, 0.0f);
  EXPECT_NEAR(window.y, 60000.0f / 65535.0f, 1e-5f);
  EXPECT_EQ(CheckFrontCapture(*project, path, {{}}), std::vector<std::string>{"ok\n"});
  app.CloseOpenedProject();
}

// Three channels: the application opens the project with its channels in
// their colours (the colour matrix of the opening), and with each channel
// windowed as voxmira render windows it, a capture at render's pose holds
// the bytes of render's PNG: red, green and blue balls, not washed out.
TEST_F(FirstScreenshotTest, ThreeChannelsOpenInTheirColoursAsVoxmiraRenderDrawsThem) {
  CasterScreenshotSettings settings;
  settings.SetBool("useMSAA", false);
  const std::string path = Make("spheres", 3, 1, 1, m_dir / "projects", "cells");
  vxApplication& app = m_driver->GetApp();
  VoxelProject* project = OpenForScreenshot(path);
  ASSERT_NE(project, nullptr);
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  render->EnableOption("COLORRGB", true, false);
  // render's window of each channel, over 256 bins up to its ball's value
  // (60000 - 5000 c): the ground of 200 falls in bin 0 for channels 1 and 2,
  // which leaves the ball's bin alone as the window; in channel 3 it falls
  // in bin 1 and holds more than 30 % of the samples there and above, so
  // that window starts at 0.
  glm::vec4 low(0.0f);
  glm::vec4 high(1.0f);
  for (int c = 0; c < 3; ++c) {
    const float largest = static_cast<float>(60000 - 5000 * c) / 65535.0f;
    low[c] = c < 2 ? static_cast<float>(static_cast<double>(largest) * 254 / 255.0) : 0.0f;
    high[c] = static_cast<float>(static_cast<double>(largest) * 255 / 255.0);
  }
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 1.0f);
  render->GetVec4Uniform("RGBA Window Low")->value = low;
  render->GetVec4Uniform("RGBA Window High")->value = high;

  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  const auto [boxMin, boxMax] = transformation->GetBoundingBox();
  const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
  const glm::vec3 eye = target + glm::vec3(0.0f, -1.6f, 0.0f);
  VF::Camera* camera = m_core->GetCamera();
  Raster picture;
  ASSERT_TRUE(CaptureSettled(
      *project,
      [&] {
        camera->SetEye(eye);
        camera->LookAt(target);
      },
      picture, k_size, k_fieldOfView));
  const fs::path rgb = m_dir / "cells.rgb";
  WriteRgb(picture, rgb);
  const fs::path json = m_dir / "cells.json";
  {
    std::ofstream out(json);
    out << "{\"size\": " << k_size << "}";
  }
  const fs::path png = m_dir / "cells.png";
  std::string output;
  ASSERT_EQ(RunCommand(RenderCommandAtPose(path, png, eye, target, k_size), &output), 0) << output;
  const std::string script = std::string(VOXMIRA_PYTHON) + " " + Quote(Script("screenshot_check.py"));
  std::string verdict;
  EXPECT_EQ(RunCommand(script + " png " + Quote(json.string()) + " " + Quote(png.string()) + " " +
                           Quote(rgb.string()) + " 2>&1",
                       &verdict),
            0)
      << verdict;
  EXPECT_EQ(verdict, "ok\n");
  // What the eye sees: each ball in its channel's own colour.
  EXPECT_EQ(RunCommand(script + " colours " + Quote(json.string()) + " " + Quote(png.string()) + " 2>&1", &verdict),
            0)
      << verdict;
  EXPECT_EQ(verdict, "ok\n");
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
