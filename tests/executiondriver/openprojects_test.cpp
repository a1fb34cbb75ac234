// Projects opened through the application as a host opens them: a driver in
// manual mode on the fixture's X server, images written by numpy and
// tifffile (or zarr, for a voxel depth of its own) converted by the built
// voxmira tool, then OpenProjectByPath and frames until the project has
// arrived. What is open is checked against what the images hold: channels,
// time frames, voxel size, the menus' stack and the name from the file's
// stem. Paths that are not projects, non-ASCII paths and damaged projects
// must leave nothing installed and nothing crashed. Each test is a process
// of its own (one driver per process).
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "openprojectsupport.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "hud/scalebar.h"
#include "foundation/voxels/octree/itransformation.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vrwidgets/vrselector.h"
#include "support/narrationplayerprobe.h"

namespace DriverTest {
namespace {

struct ImageCase {
  std::string kind;
  int channels;
  int frames;
  int voxelZ;
};

TEST_F(OpenProjectsTest, ConvertedImagesOpenWithTheirChannelsFramesAndName) {
  const std::vector<ImageCase> cases = {
      {"spheres", 1, 1, 1}, {"gradient", 1, 3, 1}, {"spheres", 3, 1, 1}, {"gradient", 3, 3, 5},
      {"spheres", 4, 3, 1}, {"gradient", 4, 1, 5}, {"spheres", 1, 3, 5},
  };
  vxApplication& app = m_driver->GetApp();
  for (const ImageCase& c : cases) {
    const std::string name = c.kind + "-" + std::to_string(c.channels) + "ch-" + std::to_string(c.frames) + "t-z" +
                             std::to_string(c.voxelZ);
    SCOPED_TRACE(name);
    const std::string path = Make(c.kind, c.channels, c.frames, c.voxelZ, m_dir / "projects", name);
    app.CloseOpenedProject();
    ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
    // The card manager opens on a frame of its own, never in the call.
    EXPECT_EQ(m_core->GetProject(), nullptr);
    ASSERT_TRUE(RunUntilOpen(false));
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetChannelCount(), c.channels);
    EXPECT_EQ(project->GetFrameCount(), c.frames);
    EXPECT_EQ(project->GetProjectName(), name);
    EXPECT_EQ(project->GetProjectFile().GetVoxelSize(), glm::vec3(1.0f, 1.0f, static_cast<float>(c.voxelZ)));
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    // Root, the project's viewer and its volume actions.
    EXPECT_EQ(Menus(), (std::vector<std::uint8_t>{0, 7, 3}));
  }
  app.CloseOpenedProject();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(Menus(), std::vector<std::uint8_t>{0});
  EXPECT_TRUE(m_boxes.Take().empty());
}

TEST_F(OpenProjectsTest, AnAttachedProjectOpensBesideTheMainOne) {
  const std::string main = Make("spheres", 3, 3, 1, m_dir / "projects", "cells");
  const std::string second = Make("gradient", 1, 1, 5, m_dir / "projects", "reference");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(main, second));
  ASSERT_TRUE(RunUntilOpen(true));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(project, nullptr);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(project->GetProjectName(), "cells");
  EXPECT_EQ(attached->GetProjectName(), "reference");
  EXPECT_EQ(project->GetChannelCount(), 3);
  EXPECT_EQ(attached->GetChannelCount(), 1);
  EXPECT_EQ(attached->GetFrameCount(), 1);
  EXPECT_TRUE(attached->GetIsBound());
  EXPECT_FALSE(attached->GetIsCurrent());
  EXPECT_EQ(m_core->GetCurrentProject(), project);
  app.CloseOpenedProject();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
}

// With the session check skipped, the project takes the name the session
// shows and the library entry it was opened by goes (the session's own
// placeholders); without a session naming a project, nothing is renamed.
TEST_F(OpenProjectsTest, SkippingTheSessionCheckTakesTheSessionsNameOnlyWhenItNamesOne) {
  vxApplication& app = m_driver->GetApp();
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "empty");
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  StateSync::WorldState* shared = m_core->GetWorldState();
  struct SessionCase {
    std::string what;
    std::string opened;
    std::string name;
    bool entryKept;
  };
  const std::vector<SessionCase> cases = {
      {"no session", "", "empty", true},
      {"a session without a project", "\n", "empty", true},
      {"a session showing a project this user lacks", "Remote brain", "Remote brain", false},
      {"a session showing this very project", "empty", "empty", true},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    app.CloseOpenedProject();
    shared->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string(c.opened));
    shared->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection, std::string("\n"));
    ASSERT_TRUE(app.OpenProjectByPath(path, "", true));
    ASSERT_TRUE(library->HasEntry("empty"));
    // Update's shared project selection runs too: it must not reopen.
    ASSERT_TRUE(RunUntilOpen(false));
    BaseProject* project = m_core->GetProject();
    RunFrames(5);
    EXPECT_EQ(m_core->GetProject(), project);
    EXPECT_EQ(project->GetProjectName(), c.name);
    EXPECT_EQ(library->HasEntry("empty"), c.entryKept);
  }
}

TEST_F(OpenProjectsTest, NonAsciiPathsOpen) {
  const std::string name = "Kugel-\xE6\x97\xA5\xC3\xBC";
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "Projekte \xC3\xA4 \xE2\x82\xAC", name);
  ASSERT_TRUE(m_driver->GetApp().OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), name);
}

TEST_F(OpenProjectsTest, PathsThatAreNotProjectsAreRefusedAtOnce) {
  vxApplication& app = m_driver->GetApp();
  const std::string good = Make("spheres", 1, 1, 1, m_dir / "projects", "good");
  fs::create_directories(m_dir / "folder");
  TestSupport::WriteFileBytes(m_dir / "image.tif", "II*\0");
  const std::vector<std::string> bad = {(m_dir / "nothing.vxg").string(), (m_dir / "folder").string(),
                                        (m_dir / "image.tif").string(), ""};
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(app.OpenProjectByPath(path));
    EXPECT_FALSE(app.OpenProjectByPath(good, path.empty() ? (m_dir / "nothing.vxg").string() : path));
    RunFrames(3);
    EXPECT_EQ(m_core->GetProject(), nullptr);
  }
  EXPECT_FALSE(m_log.Has("Card restore")) << m_log.Text();
}

// Damage that the project check at the door cannot see (the volume file
// still starts right) shows when the opening reads it: the project is not
// installed, the reason is logged, and the next project opens as usual.
TEST_F(OpenProjectsTest, ADamagedProjectIsNotInstalled) {
  vxApplication& app = m_driver->GetApp();
  const std::string good = Make("spheres", 1, 1, 1, m_dir / "projects", "good");
  struct Damage {
    std::string what;
    std::uintmax_t keep;  // bytes of the volume file kept
  };
  const std::vector<Damage> damages = {{"cut after the magic number", 4}, {"cut inside the header", 64},
                                       {"cut inside the bricks", 0}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string name = "damaged" + std::to_string(d.keep);
    const std::string path = Make("gradient", 1, 1, 1, m_dir / "projects", name);
    const std::uintmax_t size = fs::file_size(path);
    fs::resize_file(path, d.keep != 0 ? d.keep : size / 2);
    m_log.Clear();
    ASSERT_TRUE(app.OpenProjectByPath(path)) << "the check at the door sees only the magic number";
    RunFrames(3);
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_TRUE(m_log.Has("could not be opened")) << m_log.Text();
    EXPECT_EQ(Menus(), std::vector<std::uint8_t>{0});
  }
  m_boxes.Take();
  ASSERT_TRUE(app.OpenProjectByPath(good));
  ASSERT_TRUE(RunUntilOpen(false));
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "good");
}

}  // namespace
}  // namespace DriverTest

namespace DriverTest {
namespace {

// The scale bar of an opened project: the stack of 128 x 128 x 128 voxels
// of 1 x 1 x 2 micrometres stands in the room with its largest side (256
// micrometres) one room unit long, so one room unit measures 2.56e-4 m; the
// bar of a capture grows with the camera's distance to the project over
// the near plane plus 0.01.
TEST_F(OpenProjectsTest, TheScaleBarOfAnOpenedProjectMeasuresItInItsUnit) {
  const std::string path = Make("gradient", 1, 1, 2, m_dir / "projects", "scaled");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetProjectFile().GetVoxelUnit(), "\xCE\xBCm");  // Greek mu, as the bar's units are
  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  const glm::vec3 position(transformation->GetMatrix()[3]);
  VF::Camera* camera = m_core->GetCamera();
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  // The labels the rounding rules give (the head-up display's model of
  // them) for what one room metre measures at each distance.
  const float distances[] = {0.3f, 0.8f, 2.5f, 7.0f};
  std::ostringstream lengths;
  lengths.precision(17);
  for (float distance : distances) {
    lengths << 2.56e-4 / (static_cast<double>(camera->GetNearPlane()) + 0.01) * distance << " 0\n";
  }
  TestSupport::WriteFileBytes(m_dir / "lengths.txt", lengths.str());
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        Quote(Script("../../hud/scripts/scalebar_model.py")) + " < " +
                                        Quote((m_dir / "lengths.txt").string()),
                                    &output),
            0)
      << output;
  const std::vector<std::string> expected = TestSupport::NonEmptyLines(output);
  ASSERT_EQ(expected.size(), std::size(distances));
  for (std::size_t i = 0; i < std::size(distances); ++i) {
    SCOPED_TRACE("camera " + std::to_string(distances[i]) + " from the project: " + expected[i]);
    camera->SetEye(position + glm::vec3(0.0f, -distances[i], 0.0f));
    hud->UpdateScaleBar();
    ASSERT_TRUE(hud->GetScaleBar().HasLabel());
    std::istringstream line(expected[i]);
    int value = 0;
    std::string unit;
    double ratio = 0.0;
    line >> value >> unit >> ratio;
    const ScaleBar::Label& label = hud->GetScaleBar().GetLabel();
    EXPECT_EQ(label.value, value);
    EXPECT_EQ(label.unit, unit == "um" ? "\xCE\xBCm" : unit == "-" ? "" : unit);
    EXPECT_NEAR(label.ratio, ratio, 1e-4 * ratio);
  }
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest

namespace DriverTest {
namespace {

// Mask painting dilates only for a user painting in the head set on their
// own: not on the desktop, not in a connected session, not while a
// narration plays.
TEST_F(OpenProjectsTest, MaskDilationIsAllowedOnlyInTheHeadSetOutsideSessionsAndNarrations) {
  const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "dilation");
  vxApplication& app = m_driver->GetApp();
  ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
  ASSERT_TRUE(RunUntilOpen(false));
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  const std::shared_ptr<DenseVoxelRenderer> volume = project->GetDVR().lock();
  ASSERT_NE(volume, nullptr);
  struct Case {
    int selectorState;  // 2: the head set shows the virtual display
    int clientState;    // 2: connected
    int narrationState; // 2 playing, 3 paused
    bool allowed;
  };
  const Case cases[] = {{1, 0, 0, false}, {2, 0, 0, true}, {2, 2, 0, false}, {2, 0, 2, false},
                        {2, 0, 3, false}, {2, 4, 0, true}};
  VRSelector* selector = m_core->GetVRSelector();
  const int savedState = selector->GetCurrentState();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.selectorState) + " " + std::to_string(c.clientState) + " " +
                 std::to_string(c.narrationState));
    selector->SetState(c.selectorState);
    m_core->GetMultiplayerClient()->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narrationState);
    volume->AllowMaskDilation(!c.allowed);
    app.NonGUIDraw(0, false, false, false, 60.0f);
    EXPECT_EQ(volume->IsMaskDilationAllowed(), c.allowed);
  }
  selector->SetState(savedState);
  m_core->GetMultiplayerClient()->SetState(0);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  app.CloseOpenedProject();
}

}  // namespace
}  // namespace DriverTest
