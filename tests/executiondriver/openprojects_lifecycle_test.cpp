// An opened project's whole life under the sanitizers: open, 500 frames of
// playback drawn into the real window, close, open again; and 300 drawn
// frames with every kind of capture taken between them while the window is
// iconified and restored.
#include <chrono>
#include <set>
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/voxels/raster/raster.h"

#include "openprojectsupport.h"

namespace DriverTest {
namespace {

TEST_F(OpenProjectsTest, OpenPlayCloseReopen) {
  vxApplication& app = m_driver->GetApp();
  WithoutDesktopDrawing();
  const std::string path = Make("spheres", 3, 3, 1, m_dir / "projects", "movie");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first opening" : "reopened");
    ASSERT_TRUE(app.OpenProjectByPath(path));
    ASSERT_TRUE(RunUntilOpen(false));
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    ASSERT_NE(project, nullptr);
    project->SetFrameHzIndex(VoxelProject::k_frameHzCount - 1, false);
    project->SetPlayState(true, false);
    std::set<int> shown;
    // A time point is shown once its bricks have arrived, which a loaded
    // machine (or a sanitizer build) can delay past 500 frames: play on
    // until all three were shown or 30 s have passed.
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 500 || (shown.size() < 3 && std::chrono::steady_clock::now() - start <
                                                               std::chrono::seconds(30));
         ++frame) {
      m_driver->Update();
      shown.insert(project->GetCurrentFrameId());
    }
    EXPECT_EQ(m_core->GetProject(), project);
    // At the fastest rate 500 frames play the three time points over.
    EXPECT_EQ(shown, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(project->GetFrameCount(), 3);
    app.CloseOpenedProject();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    RunFrames(2);
  }
}

TEST_F(OpenProjectsTest, ThreeHundredFramesWithEveryCaptureKindWhileIconifiedAndRestored) {
  vxApplication& app = m_driver->GetApp();
  WithoutDesktopDrawing();
  const std::string path = Make("spheres", 3, 3, 1, m_dir / "projects", "captures");
  ASSERT_TRUE(app.OpenProjectByPath(path));
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  // Playing, so that bricks stream in while the captures draw.
  project->SetPlayState(true, false);

  struct Kind {
    const char* name;
    glm::ivec2 size;  // the size the capture is expected to have
  };
  const Kind kinds[] = {{"single", {96, 64}}, {"anaglyph", {96, 64}}, {"mono 360", {64, 32}},
                        {"stereo 360", {64, 64}}, {"screen", {64, 48}}, {"cube map", {0, 0}}};
  const std::filesystem::path cubeFolder = m_dir / "cube";
  std::filesystem::create_directories(cubeFolder);
  const std::filesystem::path saved = std::filesystem::current_path();
  int captures = 0;
  for (int frame = 0; frame < 300; ++frame) {
    // Iconified for frames 20-39 of every 60: the window draws nothing then
    // while the application keeps updating.
    if (frame % 60 == 20) app.OnIconifyEvent(true);
    if (frame % 60 == 40) app.OnIconifyEvent(false);
    m_driver->Update();
    if (frame % 10 != 5) continue;
    const Kind& kind = kinds[captures++ % (sizeof kinds / sizeof kinds[0])];
    const bool iconified = frame % 60 >= 20 && frame % 60 < 40;
    SCOPED_TRACE(std::string(kind.name) + " after frame " + std::to_string(frame) + (iconified ? ", iconified" : ""));
    const std::string name = kind.name;
    Raster picture;
    if (name == "single") {
      picture = app.OffScreenRender(kind.size, false, 60.0f, false);
    } else if (name == "anaglyph") {
      picture = app.OffScreenRender(kind.size, false, 60.0f, true);
    } else if (name == "mono 360") {
      ConfigManager::SetStringVariable("videoCaptureMode", "Mono 360");
      picture = app.OffScreenRenderMonoVR(kind.size, false);
    } else if (name == "stereo 360") {
      ConfigManager::SetStringVariable("videoCaptureMode", "Stereo 360");
      picture = app.OffScreenRenderStereoVR(kind.size, false);
    } else if (name == "screen") {
      picture = app.GrabScreen(kind.size, false);
    } else {
      std::filesystem::current_path(cubeFolder);
      const bool written = app.GenerateCubeMap();
      std::filesystem::current_path(saved);
      EXPECT_TRUE(written);
      EXPECT_TRUE(std::filesystem::is_regular_file(cubeFolder / "zn.tga"));
      continue;
    }
    ASSERT_TRUE(picture.Valid());
    EXPECT_EQ(picture.GetSize().x, kind.size.x);
    EXPECT_EQ(picture.GetSize().y, kind.size.y);
    EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
  }
  EXPECT_EQ(m_core->GetProject(), project);
  app.CloseOpenedProject();
  RunFrames(2);
}

}  // namespace
}  // namespace DriverTest
