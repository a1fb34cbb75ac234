// The project viewer state on the application's own full Core in the real
// window (xdotool on the one X server): pushing it makes a new project
// current and resets the camera only when nothing else owns it; opening by
// path pushes it before the file opens into its project; comma and period
// step through the time frames of a project `voxmira convert` made (the
// frame id and the ball's size in the picture, whose radius grows with the
// frame), and do nothing while a menu covers the viewer; held keypad keys
// turn the project about its own axes (against scripts/turn_model.py, a
// numpy model); popping it empties the wrist menu before the projects
// close; a viewer left without a project goes back to the main menu within
// a frame; keys it does not bind change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelprojecttestaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "support/gldepthtarget.h"
#include "support/scriptedheadset.h"
#include "support/settingsscope.h"
#include "support/volumelibrarysupport.h"
#include "convertedfixture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vxapplication/vxapplication.h"
// Last: it brings Xlib's macros.
#include "glfwcallbacks/windowinputsupport.h"
#include "support/narrationplayerprobe.h"

namespace InputTest {
namespace {

constexpr float k_frame = 1.0f / 60.0f;

// A pose that counts its writes.
class CountingPose final : public UserCoordinateFrameTransformation {
 public:
  void SetMatrix(const glm::mat4& matrix) override {
    ++writes;
    UserCoordinateFrameTransformation::SetMatrix(matrix);
  }
  int writes = 0;
};

// A project whose pose counts its writes, and that notes, as it goes,
// whether the wrist menu was already empty.
class PoseProbeProject final : public VoxelProject {
 public:
  PoseProbeProject(Core* core, bool* wristEmptyAtClose) : VoxelProject(core), m_wristEmptyAtClose(wristEmptyAtClose) {
    delete m_transformation;
    m_pose = new CountingPose();
    m_transformation = m_pose;
  }
  ~PoseProbeProject() override {
    if (m_wristEmptyAtClose != nullptr)
      *m_wristEmptyAtClose = GetCore()->GetMenuStateMachine()->GetWristMenuRoot() == nullptr;
  }
  CountingPose& Pose() { return *m_pose; }

 private:
  CountingPose* m_pose;
  bool* m_wristEmptyAtClose;
};

std::size_t IndexOf(const std::vector<std::string>& trace, const std::string& entry, std::size_t from = 0) {
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i] == entry) return i;
  return trace.size();
}

class ProjectViewerTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    // The application makes its own full Core in the window's context, as a
    // host starts it.
    s_driver->GetApp().SetCore(nullptr);
    s_driver->GetApp().SetHasGlfw(true);
    s_driver->GetApp().Init();
    s_fullCore = s_driver->GetApp().GetCore();
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
  }
  static void TearDownTestSuite() {
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_fullCore = nullptr;
    WindowInputTest::TearDownTestSuite();
  }
  void SetUp() override {
    WindowInputTest::SetUp();
    ASSERT_NE(s_fullCore, nullptr) << "no data.vf or no window";
    m_machine = s_fullCore->GetMenuStateMachine();
    ASSERT_NE(m_machine, nullptr);
    m_machine->Reset();
    s_fullCore->CloseProjects();
    m_machine->SetIsMenuOpen(false, false);
    m_machine->PushState<RootMenuState>();
    NarrationPlayerProbe::SetState(s_fullCore->GetNarrationPlayer(), 0);
    s_fullCore->GetNarrationPlayer()->SetIsRestoringState(false);
    s_fullCore->GetScreenSaver()->SetIsExhibitMode(false);
    // Entries of an earlier test name its projects, which are gone.
    TestSupport::EmptyVolumeLibrary(*s_fullCore->GetVolumeLibrary());
    // The keys as the application's own Core gets them.
    m_keys = std::make_unique<Recorder>();
    m_keys->SubscribeAll(*s_fullCore->GetEventManager());
  }
  void TearDown() override {
    m_keys.reset();
    if (s_fullCore != nullptr) {
      m_machine->Reset();
      s_fullCore->CloseProjects();
      m_machine->PushState<RootMenuState>();
    }
    m_framesFile.Close();
    WindowInputTest::TearDown();
  }

  ProjectViewerState* PushViewer() {
    m_machine->PushState<ProjectViewerState>();
    return dynamic_cast<ProjectViewerState*>(m_machine->GetFrontState());
  }
  // The viewer's project replaced by one whose pose counts its writes,
  // placed off the identity so that a turn about the room's axes differs
  // from one about the project's.
  PoseProbeProject* InstallProbe(bool* wristEmptyAtClose = nullptr) {
    auto* probe = new PoseProbeProject(s_fullCore, wristEmptyAtClose);
    s_fullCore->SetProject(probe);
    CountingPose& pose = probe->Pose();
    pose.SetPosition(glm::vec3(0.3f, -0.2f, 1.1f));
    pose.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f))));
    pose.SetScale(0.8f);
    pose.writes = 0;
    return probe;
  }

  // Converts three frames of growing balls (radius 20 + 6 t voxels in a
  // 128-voxel cube) with the built host; returns the volume file.
  std::string ConvertThreeFrames() { return MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 3, "balls"); }

  // Application frames until the card manager's job has opened the main
  // project and its first frame has arrived.
  VoxelProject* RunUntilOpen() {
    for (int i = 0; i < 600; ++i) {
      s_driver->GetApp().Update(k_frame);
      VoxelProject* project = BaseProject::ToVoxelProject(s_fullCore->GetProject());
      if (project != nullptr && project->GetFrameCount() > 0 && !project->IsBusy()) return project;
    }
    return nullptr;
  }

  // The numpy model's matrix after `dts` with these hold masks.
  static glm::mat4 Modelled(const glm::mat4& start, const std::vector<int>& held, const std::vector<float>& dts) {
    std::ostringstream json;
    json.precision(9);
    json << "{\"matrix\": [";
    for (int i = 0; i < 16; ++i) json << (i ? ", " : "") << start[i / 4][i % 4];
    json << "], \"held\": [" << held[0] << ", " << held[1] << ", " << held[2] << "], \"dts\": [";
    for (std::size_t i = 0; i < dts.size(); ++i) json << (i ? ", " : "") << dts[i];
    json << "]}";
    std::string said;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/turn_model.py") + " " +
            TestSupport::ShellQuote(json.str()) + " 2>&1",
        &said);
    EXPECT_EQ(status, 0) << said;
    std::istringstream numbers(said);
    glm::mat4 result(0.0f);
    for (int i = 0; i < 16; ++i) numbers >> result[i / 4][i % 4];
    EXPECT_FALSE(numbers.fail()) << said;
    return result;
  }
  static void ExpectNear(const glm::mat4& seen, const glm::mat4& wanted, float tolerance) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(seen[c][r], wanted[c][r], tolerance) << "column " << c << " row " << r;
  }

  MenuStateMachine* m_machine = nullptr;
  std::unique_ptr<Recorder> m_keys;
  TestSupport::TempDir m_dir;
  // What a probe shows its frames from; closed after the projects.
  ProjectIO::Project m_framesFile;
  static Core* s_fullCore;
};

Core* ProjectViewerTest::s_fullCore = nullptr;

struct InitCase {
  const char* what;
  bool screenSaver;
  int narration;
  bool restoring;
  bool cameraReset;
};

TEST_F(ProjectViewerTest, PushingItMakesANewProjectCurrentAndResetsTheCameraOnlyWhenNothingElseOwnsIt) {
  const InitCase cases[] = {
      {"nothing plays", false, NarrationPlayer::k_idle, false, true},
      {"the screensaver is on", true, NarrationPlayer::k_idle, false, false},
      {"a narration records", false, NarrationPlayer::k_recording, false, false},
      {"a narration plays", false, NarrationPlayer::k_playing, false, false},
      {"a paused narration does not own the camera", false, NarrationPlayer::k_paused, false, true},
      {"a narration restores its state", false, NarrationPlayer::k_idle, true, false},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    auto* old = new VoxelProject(s_fullCore);
    s_fullCore->SetProject(old);
    s_fullCore->SetAttachedProject(new VoxelProject(s_fullCore, true));
    std::optional<TestSupport::RunningScreenSaver> screenSaver;
    if (c.screenSaver) screenSaver.emplace(*s_fullCore);
    ASSERT_EQ(s_fullCore->GetScreenSaver()->GetIsScreenSaverOn(), c.screenSaver);
    NarrationPlayerProbe::SetState(s_fullCore->GetNarrationPlayer(), c.narration);
    s_fullCore->GetNarrationPlayer()->SetIsRestoringState(c.restoring);
    ShellTrace::Clear();

    ProjectViewerState* viewer = PushViewer();

    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetType(), IState::ProjectViewer);
    EXPECT_TRUE(viewer->RendersNonUI());
    EXPECT_TRUE(m_machine->IsProjectViewerState());
    VoxelProject* made = BaseProject::ToVoxelProject(s_fullCore->GetProject());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, old) << "the project that was open is still the main one";
    EXPECT_EQ(s_fullCore->GetAttachedProject(), nullptr) << "the attached project stayed";
    EXPECT_EQ(s_fullCore->GetCurrentProject(), made);
    EXPECT_FALSE(made->GetIsAttached());
    EXPECT_NE(made->GetRenderSchemes(), nullptr) << "the new project was not initialised";
    EXPECT_EQ(made->GetFrameHzIndex(), 5);
    const std::vector<std::string> trace = ShellTrace::Entries();
    EXPECT_LT(IndexOf(trace, "MultiplayerClient::UpdateFrameHz(5)"), trace.size())
        << "the new project's rate was not shared";
    const std::size_t resets = static_cast<std::size_t>(
        std::count(trace.begin(), trace.end(), std::string("KeyFrameManager::ResetCameraTransformation")));
    EXPECT_EQ(resets, c.cameraReset ? 1u : 0u);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(viewer->GetRotateKeys(axis), 0u) << axis;
  }
}

// The host's opening: the viewer goes on first, the file opens into the
// project it made, then the volume action menu goes on. With the file
// damaged, the viewer goes again in the same job and the menus end at the
// root with nothing open.
TEST_F(ProjectViewerTest, OpeningByPathPushesTheViewerFirstAndOpensTheFileIntoItsProject) {
  const std::string path = ConvertThreeFrames();
  ASSERT_FALSE(HasFailure());
  ShellTrace::Clear();
  ASSERT_TRUE(s_driver->GetApp().OpenProjectByPath(path));
  VoxelProject* project = RunUntilOpen();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetFrameCount(), 3);
  EXPECT_EQ(project->GetProjectName(), "balls");
  EXPECT_EQ(project->GetPathToProjectFile().string(), path);
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer,
                                                                     IState::ProjectBase}));
  const std::vector<std::string> trace = ShellTrace::Entries();
  const std::size_t viewer = IndexOf(trace, "MenuStateMachine::PushState(ProjectViewerState)");
  const std::size_t opened = IndexOf(trace, "NarrationPlayer::InjectDB", viewer);
  const std::size_t actions = IndexOf(trace, "MenuStateMachine::PushState(DenseVoxelActionMenuState)", opened);
  EXPECT_LT(viewer, trace.size());
  EXPECT_LT(opened, trace.size()) << "the file was not opened after the viewer went on";
  EXPECT_LT(actions, trace.size());
  EXPECT_EQ(IndexOf(trace, "MenuStateMachine::PushState(ProjectViewerState)", viewer + 1), trace.size())
      << "a second viewer replaced the opened project";

  // Cut after its magic number: the check at the door passes, the opening fails.
  const std::filesystem::path damaged = m_dir / "damaged" / "damaged.vxg";
  std::filesystem::create_directories(damaged.parent_path());
  std::filesystem::copy_file(path, damaged);
  std::filesystem::resize_file(damaged, 4);
  ShellTrace::Clear();
  ASSERT_TRUE(s_driver->GetApp().OpenProjectByPath(damaged.string()));
  for (int i = 0; i < 3; ++i) s_driver->GetApp().Update(k_frame);
  EXPECT_EQ(s_fullCore->GetProject(), nullptr);
  EXPECT_EQ(m_machine->GetStateTypes(), std::vector<std::uint8_t>{IState::Root});
  const std::vector<std::string> failed = ShellTrace::Entries();
  const std::size_t pushed = IndexOf(failed, "MenuStateMachine::PushState(ProjectViewerState)");
  EXPECT_LT(IndexOf(failed, "MenuStateMachine::PopState", pushed), failed.size());
  EXPECT_EQ(IndexOf(failed, "MenuStateMachine::PushState(DenseVoxelActionMenuState)"), failed.size());
}

// The ball's radius in pixels seen from `distance` in front of its centre
// with a vertical field of view of `fov` degrees over `size` pixels.
double ProjectedRadius(double radius, double distance, double fov, int size) {
  const double focal = 0.5 * size / std::tan(0.5 * fov * M_PI / 180.0);
  return focal * std::tan(std::asin(radius / distance));
}

TEST_F(ProjectViewerTest, CommaAndPeriodStepThroughTheFramesOnlyWhileNoMenuCoversTheViewer) {
  constexpr int k_size = 128;
  constexpr double k_fov = 60.0;
  constexpr float k_distance = 1.1f;
  TestSupport::SettingsScope settings;
  settings.SetBool("interpolateVoxels", false);
  settings.SetBool("distanceFade", false);
  const std::string path = ConvertThreeFrames();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(s_driver->GetApp().OpenProjectByPath(path));
  VoxelProject* project = RunUntilOpen();
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->GetFrameCount(), 3);
  ASSERT_EQ(project->GetCurrentFrameId(), 0);

  // Only the volume: the fading box's far edges would be counted as lit.
  // One frame more takes the box drawn in the last one out of the project's
  // geometry.
  project->StopFadingBoundingBox();
  project->SetBoundingBoxEnabled(false);
  s_driver->GetApp().Update(k_frame);
  // The camera looks at the ball's centre (the cube's) from in front.
  const glm::mat4 model = project->GetTransformation()->GetCorrectedTransform();
  const glm::vec3 centre(model * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const double voxel = glm::length(glm::vec3(model[0]));
  VF::Camera camera;
  camera.SetFieldOfView(static_cast<float>(k_fov), 1.0f);
  camera.SetClipPlanes(0.01f, 100.0f);
  camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera.SetEye(centre + glm::vec3(0.0f, 0.0f, k_distance));
  camera.LookAt(centre);
  camera.Update();
  OctreeDriver* octree = project->GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  // The radius of the lit disc in the settled picture.
  const auto seenRadius = [&]() {
    std::vector<std::uint8_t> picture;
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      TestSupport::GlDepthTarget target(k_size);
      EXPECT_TRUE(target.Complete());
      target.BindCleared();
      project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
      picture = target.ReadAndUnbind();
      octree->Update();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    std::size_t lit = 0;
    for (std::size_t i = 0; i < picture.size(); i += 4)
      if (std::max({picture[i], picture[i + 1], picture[i + 2]}) > 60) ++lit;
    return std::sqrt(static_cast<double>(lit) / M_PI);
  };
  const auto expectFrame = [&](int frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    EXPECT_EQ(project->GetCurrentFrameId(), frame);
    const double wanted = ProjectedRadius((20.0 + 6.0 * frame) * voxel, k_distance, k_fov, k_size);
    EXPECT_NEAR(seenRadius(), wanted, 1.5) << "the picture shows another frame";
  };
  expectFrame(0);

  // The volume action menu covers the viewer after an opening.
  ASSERT_EQ(m_machine->GetFrontState()->GetType(), IState::ProjectBase);
  // Apart in time: a release and a press of one key at the same server
  // time reach the window as a repeat.
  Xdo("key --delay 60 period period comma");
  Drain();
  ASSERT_GE(m_keys->keys.size(), 6u) << "the window did not get the keys";
  EXPECT_EQ(project->GetCurrentFrameId(), 0) << "a covered viewer stepped";

  m_machine->PopState();
  m_machine->OnTick(k_frame);
  const struct {
    const char* key;
    int frame;
  } steps[] = {{"period", 1}, {"period", 2}, {"comma", 1}, {"comma", 0}, {"period", 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    Xdo(std::string("key --delay 0 ") + step.key);
    Drain();
    expectFrame(step.frame);
  }

  // Covered again by a menu the user opens: nothing; popped: it steps.
  m_machine->PushState<HelpMenuState>();
  Xdo("key --delay 0 comma");
  Drain();
  EXPECT_EQ(project->GetCurrentFrameId(), 1);
  m_machine->PopState();
  Xdo("key --delay 0 comma");
  Drain();
  EXPECT_EQ(project->GetCurrentFrameId(), 0);
}

struct TurnCase {
  const char* keys;  // xdotool's names
  std::vector<int> held;
};

TEST_F(ProjectViewerTest, HeldKeypadKeysTurnTheProjectAboutItsOwnAxes) {
  ProjectViewerState* viewer = PushViewer();
  ASSERT_NE(viewer, nullptr);
  PoseProbeProject* probe = InstallProbe();
  CountingPose& pose = probe->Pose();
  const std::vector<float> dts = {0.016f, 0.033f, 0.05f, 0.1f, 0.011f, 0.25f};

  {
    SCOPED_TRACE("no key held");
    const glm::mat4 before = pose.GetMatrix();
    for (float dt : dts) m_machine->OnTick(dt);
    EXPECT_EQ(pose.writes, 0) << "the pose was written with no key held";
    EXPECT_EQ(pose.GetMatrix(), before);
  }

  const std::vector<TurnCase> cases = {
      {"KP_4", {1, 0, 0}}, {"KP_6", {2, 0, 0}}, {"KP_2", {0, 1, 0}},       {"KP_8", {0, 2, 0}},
      {"KP_1", {0, 0, 1}}, {"KP_7", {0, 0, 2}}, {"KP_4 KP_6", {3, 0, 0}}, {"KP_4 KP_8 KP_7", {1, 2, 2}},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.keys);
    const glm::mat4 start = pose.GetMatrix();
    pose.writes = 0;
    Xdo(std::string("keydown --delay 0 ") + c.keys);
    Drain();
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(viewer->GetRotateKeys(axis), static_cast<std::uint32_t>(c.held[axis])) << "axis " << axis;
    for (float dt : dts) m_machine->OnTick(dt);
    Xdo(std::string("keyup --delay 0 ") + c.keys);
    Drain();
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(viewer->GetRotateKeys(axis), 0u) << "axis " << axis;
    EXPECT_EQ(pose.writes, static_cast<int>(dts.size())) << "one write per frame while held";
    const glm::mat4 turned = pose.GetMatrix();
    ExpectNear(turned, Modelled(start, c.held, dts), 2e-5f);
    if (c.held[0] == 3) ExpectNear(turned, start, 2e-5f);
    // Let go: the next frames leave the pose alone.
    for (float dt : dts) m_machine->OnTick(dt);
    EXPECT_EQ(pose.writes, static_cast<int>(dts.size()));
    EXPECT_EQ(pose.GetMatrix(), turned);
  }

  // Covered by a menu, a held key does not reach the viewer.
  m_machine->PushState<HelpMenuState>();
  pose.writes = 0;
  Xdo("keydown --delay 0 KP_4");
  Drain();
  m_machine->GetFrontState()->OnTick(k_frame);
  viewer->OnTick(k_frame);
  Xdo("keyup --delay 0 KP_4");
  Drain();
  EXPECT_EQ(viewer->GetRotateKeys(0), 0u);
  EXPECT_EQ(pose.writes, 0);
  m_machine->PopState();

  // Held when a menu covers it and let go under the menu: once the menu
  // goes, the project stands still.
  Xdo("keydown --delay 0 KP_6");
  Drain();
  ASSERT_EQ(viewer->GetRotateKeys(0), ProjectViewerState::k_turnOn);
  m_machine->PushState<HelpMenuState>();
  Xdo("keyup --delay 0 KP_6");
  Drain();
  m_machine->PopState();
  const glm::mat4 before = pose.GetMatrix();
  for (float dt : dts) m_machine->OnTick(dt);
  EXPECT_EQ(viewer->GetRotateKeys(0), 0u);
  EXPECT_EQ(pose.writes, 0) << "the project kept turning after the key was let go";
  EXPECT_EQ(pose.GetMatrix(), before);
}

TEST_F(ProjectViewerTest, PoppingItEmptiesTheWristMenuBeforeTheProjectsClose) {
  PushViewer();
  bool wristEmptyAtClose = false;
  InstallProbe(&wristEmptyAtClose);
  m_machine->ReloadWristMenu(3, false);
  ASSERT_NE(m_machine->GetWristMenuRoot(), nullptr);
  ShellTrace::Clear();

  m_machine->PopState();

  EXPECT_TRUE(wristEmptyAtClose) << "the project closed while the wrist menu still showed its channels";
  EXPECT_EQ(m_machine->GetWristMenuRoot(), nullptr);
  EXPECT_EQ(s_fullCore->GetProject(), nullptr);
  EXPECT_EQ(s_fullCore->GetAttachedProject(), nullptr);
  const std::vector<std::string> trace = ShellTrace::Entries();
  const std::size_t wrist = IndexOf(trace, "MenuStateMachine::ReloadWristMenu(0,0)");
  // A closing project tells the session it no longer shows a placement.
  const std::size_t closed = IndexOf(trace, "MultiplayerClient::UpdateProjectTransform");
  EXPECT_LT(wrist, trace.size());
  EXPECT_LT(closed, trace.size()) << "no project closed";
  EXPECT_LT(wrist, closed);
  m_machine->OnTick(k_frame);
}

// The Core loses its projects under the viewer (a host closed them): the
// next frame pops to the root and shows the main menu; the viewer's own
// going then closes nothing more.
TEST_F(ProjectViewerTest, WithNoProjectLeftTheNextFrameGoesBackToTheMainMenu) {
  PushViewer();
  ASSERT_NE(s_fullCore->GetCurrentProject(), nullptr);
  s_fullCore->CloseProjects();
  ShellTrace::Clear();
  m_machine->OnTick(k_frame);
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_LT(IndexOf(trace, "MenuStateMachine::ReloadWristMenu(0,0)"), trace.size());
  EXPECT_EQ(s_fullCore->GetProject(), nullptr);
  m_machine->OnTick(k_frame);
}

// Every other code, and the kinds the bound keys do not answer, through
// the input manager; a few unbound keys through the window as well. Last,
// the bound keys on the same project: they do reach it.
TEST_F(ProjectViewerTest, KeysTheViewerDoesNotBindChangeNothing) {
  ProjectViewerState* viewer = PushViewer();
  ASSERT_NE(viewer, nullptr);
  PoseProbeProject* probe = InstallProbe();
  std::filesystem::create_directories(m_dir / "frames");
  m_framesFile = VoxelProjectTesting::FramesProject(m_dir / "frames", 3);
  VoxelProjectTestAccess(*probe).OpenWithStandIns(m_framesFile);
  probe->LoadFirstFrame();
  ASSERT_EQ(probe->GetCurrentFrameId(), 0);
  InputManager* input = s_fullCore->GetInputManager();
  const std::vector<int> bound = {39, 40, 56, 57, 59, 61, 62, 63};
  const auto unchanged = [&](const std::string& what) {
    SCOPED_TRACE(what);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(viewer->GetRotateKeys(axis), 0u) << axis;
    m_machine->OnTick(k_frame);
    EXPECT_EQ(probe->Pose().writes, 0);
    EXPECT_EQ(probe->GetCurrentFrameId(), 0);
    EXPECT_EQ(s_fullCore->GetProject(), probe);
    EXPECT_EQ(m_machine->GetFrontState(), viewer);
  };
  // Codes of keys the desktop has (the menu and room keys are the menus'
  // and the application's own; they do not reach the viewer).
  for (int code = 0; code < 80; ++code) {
    if (std::find(bound.begin(), bound.end(), code) != bound.end()) continue;
    if (code == 27 || code == 36 || code == 37) continue;
    for (int kind : {InputManager::k_press, InputManager::k_release, InputManager::k_repeat})
      input->Dispatch(code, kind);
  }
  unchanged("every unbound code");
  for (int code : {39, 40}) {
    input->Dispatch(code, InputManager::k_press);
    input->Dispatch(code, InputManager::k_repeat);
  }
  for (int code : {56, 57, 59, 61, 62, 63}) input->Dispatch(code, InputManager::k_repeat);
  unchanged("the kinds the bound keys do not answer");
  Xdo("key --delay 60 KP_5 KP_3 KP_9 slash minus F2");
  Drain();
  EXPECT_FALSE(m_keys->keys.empty()) << "the window did not get the keys";
  unchanged("unbound keys in the window");

  input->Dispatch(40, InputManager::k_release);
  EXPECT_EQ(probe->GetCurrentFrameId(), 1) << "period";
  input->Dispatch(59, InputManager::k_press);
  EXPECT_EQ(viewer->GetRotateKeys(0), ProjectViewerState::k_turnBack) << "keypad 4";
  m_machine->OnTick(k_frame);
  EXPECT_EQ(probe->Pose().writes, 1);
  input->Dispatch(59, InputManager::k_release);
}

}  // namespace
}  // namespace InputTest
