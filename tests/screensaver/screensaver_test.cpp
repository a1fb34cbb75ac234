// The exhibit-mode screensaver inside the application's own frames, with a
// head set whose position and worn state each frame scripts: 15 s of
// stillness in a head-set mode start it, a move over 0.05 ends it, jitter
// under 0.005 keeps the count and a larger move restarts it, lost tracking
// pauses it, the desktop modes never start it and putting the head set on
// resets the key frames' camera. While it runs it opens the library's
// tagged projects in library order (real project files, opened by the card
// manager a frame later), at once when none is loaded and every 38 s
// otherwise, and never asks again for an opening still on its way for 30 s.
// The expectations are the screensaver's rules written out frame by frame,
// not computed; what it drives is Core's recorded stand-ins (key frames,
// drone, toolchain) and the real projects, display, card manager and
// library.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/scriptedheadset.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "support/watchdog.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

const std::string k_introOn = "KeyFrameManager::SetPlayIntroSequence(1)";
const std::string k_introOff = "KeyFrameManager::SetPlayIntroSequence(0)";
const std::string k_droneOff = "DroneCamera::SetDroneEnabled(0)";
const std::string k_cameraReset = "KeyFrameManager::ResetCameraTransformation";
const std::string k_toolReset = "Toolchain::ResetToDefaultTools";
// "vxgl", little-endian, as the volume file starts: passes the check for a
// project file, and the opening fails on it.
const std::string k_volumeMagic("\x76\x78\x67\x6C", 4);

const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();

// What the screensaver asks of the others, as the shell's trace records it.
Calls ScreenSaverCalls() {
  Calls calls;
  for (const std::string& entry : ShellTrace::Entries())
    if (entry == k_introOn || entry == k_introOff || entry == k_droneOff || entry == k_cameraReset ||
        entry == k_toolReset)
      calls.push_back(entry);
  return calls;
}

// One frame: its step, the head set's state during it, and what must hold
// after it.
struct Frame {
  float dt;
  glm::vec3 head;
  bool on;
  Calls calls = {};
  bool worn = false;
};

// The head still at `head` for `seconds` (in steps of `step`), the
// screensaver off throughout.
std::vector<Frame> Still(float seconds, glm::vec3 head = glm::vec3(0.0f), float step = 1.0f) {
  std::vector<Frame> frames;
  for (float t = 0.0f; t < seconds; t += step) frames.push_back({step, head, false});
  return frames;
}
// The frames that start it from a fresh count at `head`.
std::vector<Frame> StartAt(glm::vec3 head = glm::vec3(0.0f)) {
  std::vector<Frame> frames = Still(14.5f, head, 0.5f);
  frames.push_back({0.5f, head, true, {k_droneOff, k_introOn}});
  return frames;
}
std::vector<Frame> Join(std::vector<std::vector<Frame>> parts) {
  std::vector<Frame> frames;
  for (auto& part : parts) frames.insert(frames.end(), part.begin(), part.end());
  return frames;
}

class ScreenSaverTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    vxApplication::SetLastTrackingOrigin(1);
    m_app = std::make_unique<vxApplication>();
    m_app->SetDPI(72, 72);
    m_app->SetHasGlfw(true);
    ASSERT_EQ(m_app->Init(), 0);
    m_core = m_app->GetCore();
    ASSERT_NE(m_core, nullptr);
    m_saver = m_core->GetScreenSaver();
    ASSERT_NE(m_saver, nullptr);
    // The index outlives the test: entries of an earlier test name its
    // projects, which are gone.
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    m_settings.SetString("exhibitModeKeywords", "tagA, tagB");
    m_headset = std::make_shared<TestSupport::ScriptedHeadset>();
    m_core->GetVRSelector()->SetVR(m_headset);
    SetMode(2);
    // Jobs left queued by an earlier test belong to a card manager that is
    // gone; they must do nothing here.
    m_app->Update(1.0f / 60.0f);
  }
  void TearDown() override {
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    GlTest::TearDown();
  }

  void SetMode(int state) { m_core->GetVRSelector()->SetState(state); }

  // "<name>/<name>.vxg" in the test's folder, a project of one 16^3 brick
  // that opens; the path is the project's folder.
  std::string WriteProject(const std::string& name) {
    constexpr int k_brick = 16;
    ProjectIO::Project file = ProjectIO::CreateProject(m_dir.Path(), name);
    file.SetUnpaddedImageDimensions(glm::ivec3(k_brick));
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 0);
    file.SetVoxelSize(glm::vec3(1.0f));
    file.SetVoxelUnit("um");
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel), glm::ivec3(k_brick));
    std::memset(raster.GetData(), 200, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true)) << name;
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    const std::string path = (m_dir.Path() / name).string();
    EXPECT_TRUE(ProjectIO::IsAProjectFile(VF::Path(path))) << path;
    return path;
  }
  // A file that starts as a volume file and holds nothing else.
  std::string WriteBrokenProject(const std::string& name) {
    fs::create_directories(m_dir.Path() / name);
    const fs::path file = m_dir.Path() / name / (name + ".vxg");
    TestSupport::WriteFileBytes(file, k_volumeMagic + std::string(60, '\0'));
    return file.string();
  }
  std::string WriteText(const std::string& name) {
    const fs::path file = m_dir.Path() / (name + ".txt");
    TestSupport::WriteFileBytes(file, "tagA tagB\n");
    return file.string();
  }
  void Put(const std::string& name, const std::string& path, const std::string& notes) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    entry.notes = notes;
    m_core->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
  }

  std::string Loaded() const {
    const BaseProject* project = m_core->GetProject();
    return project != nullptr ? project->GetProjectName() : std::string();
  }
  // Opens the library's entry as the host's card would, a frame later.
  void Open(const std::string& name) {
    CardRecord card;
    card.m_projectName = name;
    m_core->GetCardManager()->RestoreState(card);
    m_app->Update(1.0f / 60.0f);
    ASSERT_EQ(Loaded(), name);
  }

  // Runs the frames through the application, each checked against its row.
  void Play(const std::vector<Frame>& frames, const std::string& what) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      SCOPED_TRACE(what + ", frame " + std::to_string(i));
      m_headset->head = f.head;
      m_headset->worn = f.worn;
      ShellTrace::Clear();
      m_app->Update(f.dt);
      EXPECT_EQ(ScreenSaverCalls(), f.calls);
      EXPECT_EQ(m_saver->GetIsScreenSaverOn(), f.on);
    }
  }

  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
  ScreenSaver* m_saver = nullptr;
  std::shared_ptr<TestSupport::ScriptedHeadset> m_headset;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};

// One script of head-set frames from a fresh screensaver in exhibit mode,
// with no project and an empty library.
struct Script {
  std::string what;
  int mode;
  std::vector<Frame> frames;
};

class ScreenSaverScriptTest : public ScreenSaverTest, public testing::WithParamInterface<int> {};

std::vector<Script> Scripts() {
  using F = Frame;
  const glm::vec3 o(0.0f);
  std::vector<Script> scripts;
  scripts.push_back({"fifteen still seconds start it, not fourteen and a half", 2,
                     {F{5.0f, o, false}, F{5.0f, o, false}, F{4.5f, o, false}, F{0.5f, o, true, {k_droneOff, k_introOn}},
                      F{5.0f, o, true}}});
  scripts.push_back({"the second head-set mode starts it too", 3,
                     {F{10.0f, o, false}, F{5.0f, o, true, {k_droneOff, k_introOn}}}});
  scripts.push_back({"jitter under 0.005 from the reference keeps the count", 2,
                     {F{5.0f, {0.004f, 0.0f, 0.0f}, false}, F{5.0f, {0.0f, -0.0049f, 0.0f}, false},
                      F{4.5f, {0.0f, 0.0f, 0.0045f}, false},
                      F{0.5f, {0.003f, 0.003f, 0.002f}, true, {k_droneOff, k_introOn}}}});
  {
    const glm::vec3 moved(0.006f, 0.0f, 0.0f);
    scripts.push_back({"one move over 0.005 restarts the count from there", 2,
                       Join({Still(10.0f), {F{1.0f, moved, false}}, Still(14.5f, moved, 0.5f),
                             {F{0.5f, moved, true, {k_droneOff, k_introOn}}}})});
  }
  {
    // 0.003 a frame: under the threshold from frame to frame, over it from
    // the reference every second frame.
    std::vector<Frame> drift;
    for (int i = 1; i <= 40; ++i) drift.push_back({1.0f, {0.003f * static_cast<float>(i), 0.0f, 0.0f}, false});
    scripts.push_back({"a slow drift is measured from the reference, not from the last frame", 2, drift});
  }
  scripts.push_back({"the desktop mode never starts it", 0, Still(120.0f, o, 10.0f)});
  scripts.push_back({"device selection never starts it", 1, Still(120.0f, o, 10.0f)});
  scripts.push_back({"lost tracking pauses the count: no start, no reset", 2,
                     Join({Still(10.0f),
                           {F{10.0f, {k_nan, 0.0f, 0.0f}, false}, F{10.0f, {k_nan, k_nan, k_nan}, false},
                            F{10.0f, {0.0f, k_inf, 0.0f}, false}, F{10.0f, {0.0f, 0.0f, -k_inf}, false}},
                           Still(4.5f, o, 0.5f), {F{0.5f, o, true, {k_droneOff, k_introOn}}}})});
  {
    // Still from the origin; where it starts is the new reference: 0.049
    // from there (0.053 from the origin) is not a move.
    const glm::vec3 start(0.004f, 0.0f, 0.0f);
    const glm::vec3 near(0.053f, 0.0f, 0.0f);
    const glm::vec3 away(0.004f, 0.0f, 0.0511f);
    std::vector<Frame> frames = Still(14.0f, start);
    frames.push_back({1.0f, start, true, {k_droneOff, k_introOn}});
    frames.push_back({30.0f, near, true});
    frames.push_back({1.0f, {k_nan, 0.0f, 0.0f}, true});
    frames.push_back({1.0f, away, false, {k_introOff}});
    // The count starts again from 0 at the new reference.
    for (int i = 0; i < 29; ++i) frames.push_back({0.5f, away, false});
    frames.push_back({0.5f, away, true, {k_droneOff, k_introOn}});
    scripts.push_back({"a move over 0.05 from where it started ends it, a smaller one does not", 2, frames});
  }
  scripts.push_back({"putting the head set on resets the camera, in any mode", 0,
                     {F{1.0f, o, false, {k_cameraReset}, true}, F{1.0f, o, false, {}, true}, F{1.0f, o, false, {}, false},
                      F{1.0f, o, false, {k_cameraReset}, true}, F{1.0f, o, false, {}, true}}});
  scripts.push_back({"taking it off and on while it runs resets the camera and does not end it", 2,
                     Join({Still(14.0f), {F{1.0f, o, true, {k_droneOff, k_introOn}}, F{1.0f, o, true, {}, false},
                                          F{1.0f, o, true, {k_cameraReset}, true}}})});
  return scripts;
}

TEST_P(ScreenSaverScriptTest, FramesOfTheHeadSet) {
  const Script script = Scripts()[static_cast<std::size_t>(GetParam())];
  SetMode(script.mode);
  m_saver->SetIsExhibitMode(true);
  ASSERT_TRUE(m_saver->GetIsExhibitMode());
  Play(script.frames, script.what);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScreenSaverScriptTest, testing::Range(0, static_cast<int>(Scripts().size())),
                         [](const testing::TestParamInfo<int>& info) {
                           const std::string what = Scripts()[static_cast<std::size_t>(info.param)].what;
                           std::string name;
                           bool upper = true;
                           for (char ch : what) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) {
                               name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
                               upper = false;
                             } else {
                               upper = true;
                             }
                           }
                           return name;
                         });

// With exhibit mode off the frames never reach the screensaver: no timers,
// no projects, whatever the head set does.
TEST_F(ScreenSaverTest, WithExhibitModeOffNothingRuns) {
  Put("P1", WriteProject("P1"), "tagA");
  std::vector<Frame> frames = Still(120.0f, glm::vec3(0.0f), 10.0f);
  frames.push_back({1.0f, glm::vec3(1.0f), false, {}, true});
  frames.push_back({1.0f, glm::vec3(0.0f), false, {}, false});
  frames.push_back({1.0f, glm::vec3(0.0f), false, {}, true});
  bool updated = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Play({frames[i]}, "exhibit mode off");
    for (const std::string& entry : ShellTrace::Entries()) updated = updated || entry == "ScreenSaver::Update";
  }
  EXPECT_FALSE(updated) << "the application stepped the screensaver outside exhibit mode";
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount(), 0);

  // Switched on, the very next frames are its.
  m_saver->SetIsExhibitMode(true);
  ShellTrace::Clear();
  m_app->Update(1.0f);
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), std::string("ScreenSaver::Update")), 1);
  // The count starts now, not with the two minutes before.
  Play(Join({Still(13.5f, glm::vec3(0.0f), 0.5f), {Frame{0.5f, glm::vec3(0.0f), true, {k_droneOff, k_introOn}}}}),
       "switched on");
  // Without a project it opens the tagged one at once.
  Play({{0.25f, glm::vec3(0.0f), true, {k_introOn}}, {0.25f, glm::vec3(0.0f), true}}, "first project");
  EXPECT_EQ(Loaded(), "P1");
}

// Switching on puts the tools back and clears the hands' and side views;
// without a toolchain it is refused. Switching off ends a running
// screensaver.
TEST_F(ScreenSaverTest, SwitchingExhibitModeOnResetsTheToolsAndHidesViewsTwoToFive) {
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  for (int view = 0; view <= 7; ++view) display->SetViewVisible(view, true);
  ShellTrace::Clear();
  m_saver->SetIsExhibitMode(true);
  EXPECT_TRUE(m_saver->GetIsExhibitMode());
  EXPECT_EQ(ScreenSaverCalls(), Calls{k_toolReset});
  for (int view = 0; view <= 7; ++view)
    EXPECT_EQ(display->IsViewVisible(view), view < 2 || view > 5) << "view " << view;
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());

  // Off again: no tools reset, and the screensaver still needs its 15 s.
  ShellTrace::Clear();
  m_saver->SetIsExhibitMode(false);
  EXPECT_FALSE(m_saver->GetIsExhibitMode());
  EXPECT_EQ(ScreenSaverCalls(), Calls{});

  // A screensaver that has no toolchain yet stays out of exhibit mode and
  // touches nothing.
  for (int view = 0; view <= 7; ++view) display->SetViewVisible(view, true);
  ShellTrace::Clear();
  {
    TestSupport::LogCapture log;
    ScreenSaver lone(m_core);
    lone.SetIsExhibitMode(true);
    EXPECT_FALSE(lone.GetIsExhibitMode());
    EXPECT_EQ(log.Count("Exhibit mode cannot be switched on before the toolchain is set"), 1u) << log.Text();
  }
  EXPECT_EQ(ScreenSaverCalls(), Calls{});
  for (int view = 0; view <= 7; ++view) EXPECT_TRUE(display->IsViewVisible(view)) << "view " << view;

  // Switched off while it runs, it ends as a move would end it.
  Put("P1", WriteProject("P1"), "tagA");
  Open("P1");
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  m_saver->SetIsExhibitMode(true);
  Play(StartAt(), "start");
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
  ShellTrace::Clear();
  m_saver->SetIsExhibitMode(false);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
  EXPECT_EQ(ScreenSaverCalls(), Calls{k_introOff});
  EXPECT_TRUE(project->GetIsFoveatedEnabled());
}

// Starting takes the drone away, puts the project back at its place in the
// room, starts the introduction and switches foveation off; asking for the
// next project puts the loaded one back in its place and starts the
// introduction again; ending plays the introduction no more and switches
// foveation back on.
TEST_F(ScreenSaverTest, StartingAndEndingSetTheProjectsPlaceIntroductionAndFoveation) {
  Put("P1", WriteProject("P1"), "tagA");
  Put("P2", WriteProject("P2"), "tagB");
  Open("P1");
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  ASSERT_NE(project, nullptr);
  // Its default place, where the opening put it.
  const glm::vec3 home = project->GetTransformation()->GetPosition();
  const float homeScale = project->GetTransformation()->GetScale();
  project->GetTransformation()->SetPosition(home + glm::vec3(3.0f, -2.0f, 1.0f));
  project->GetTransformation()->SetScale(homeScale * 4.0f);
  project->SetFoveated(true);
  DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), true);
  m_saver->SetIsExhibitMode(true);

  const glm::vec3 head(0.2f, 1.6f, -0.3f);
  Play(Join({{Frame{1.0f, head, false}}, StartAt(head)}), "start");
  EXPECT_FALSE(m_core->GetDroneCamera()->GetIsDroneEnabled());
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
  EXPECT_EQ(project->GetTransformation()->GetPosition(), home);
  EXPECT_EQ(project->GetTransformation()->GetScale(), homeScale);
  EXPECT_EQ(Loaded(), "P1");
  // The reference is where the head was when it started.
  m_headset->head = head + glm::vec3(0.0f, 0.03f, 0.0f);
  EXPECT_NEAR(m_saver->GetHeadMovement(), 0.03f, 1e-6f);

  // A loaded project is shown for 38 s. A participant's request waits for
  // the session, so the loaded project stays to be looked at.
  Play({{37.0f, head, true}, {0.5f, head, true}}, "showing");
  project->GetTransformation()->SetPosition(home + glm::vec3(-1.0f, 0.0f, 2.0f));
  m_core->GetMultiplayerClient()->SetState(2);
  m_core->GetWorldState()->Reset();
  Play({{0.5f, head, true, {k_introOn}}}, "next");
  const auto& sent = m_core->GetMultiplayerClient()->GetSentProjectNames();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].name, "P2");
  EXPECT_FALSE(sent[sent.size() - 2].attached);
  EXPECT_EQ(m_core->GetProject(), project);
  EXPECT_EQ(project->GetTransformation()->GetPosition(), home);

  Play({{1.0f, head + glm::vec3(0.06f, 0.0f, 0.0f), false, {k_introOff}}}, "end");
  EXPECT_TRUE(project->GetIsFoveatedEnabled());
  EXPECT_EQ(m_core->GetProject(), project);
  m_core->GetMultiplayerClient()->SetState(0);
}

// With P1, P2 and P3 tagged in library order and P2 loaded, the projects
// come as P3, P1, P2, P3, every 38 s; untagged entries, entries tagged only
// in another case and an entry that is no project are passed over, and one
// tagged with both keywords comes once per round.
TEST_F(ScreenSaverTest, EveryThirtyEightSecondsTheNextTaggedProjectOpensInLibraryOrder) {
  Put("A", WriteProject("A"), "nothing to see");
  Put("P1", WriteProject("P1"), "tagA");
  Put("P1c", WriteProject("P1c"), "TAGA taga TagB");
  Put("P2", WriteProject("P2"), "shown at tagB events");
  Put("P2x", WriteText("P2x"), "tagA");
  Put("P3", WriteProject("P3"), "tagA, tagB");
  Put("Z", WriteProject("Z"), "");
  Open("P2");
  m_saver->SetIsExhibitMode(true);
  Play(StartAt(), "start");
  ASSERT_EQ(Loaded(), "P2");

  struct Step {
    float dt;
    glm::vec3 head;
    Calls calls;
    std::string loaded;  // after the frame
  };
  const glm::vec3 o(0.0f);
  const glm::vec3 lost(k_nan, 0.0f, 0.0f);
  const std::vector<Step> steps = {
      {19.0f, o, {}, "P2"},
      {18.5f, o, {}, "P2"},
      // 38 s: asked for; the card manager opens it in the next frame.
      {0.5f, o, {k_introOn}, "P2"},
      {19.0f, o, {}, "P3"},
      // Lost tracking stops the clock at 19 s.
      {30.0f, lost, {}, "P3"},
      {30.0f, lost, {}, "P3"},
      {18.5f, o, {}, "P3"},
      {0.5f, o, {k_introOn}, "P3"},
      {1.0f, o, {}, "P1"},
      {37.0f, o, {k_introOn}, "P1"},
      {1.0f, o, {}, "P2"},
      {40.0f, o, {k_introOn}, "P2"},
      {1.0f, o, {}, "P3"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Play({{steps[i].dt, steps[i].head, true, steps[i].calls}}, "step " + std::to_string(i));
    EXPECT_EQ(Loaded(), steps[i].loaded) << "step " << i;
  }
  EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount(), 0);
}

// A loaded project that has only its name: nothing to open, nothing to step.
class NamedProject : public VoxelProject {
 public:
  NamedProject(Core* core, const std::string& name) : VoxelProject(core) { SetProjectName(name); }
  void Update(float) override {}
};

// Which entry PlayNextExhibitProject hands the card manager, for the
// keywords and the loaded project: the card the manager takes as current
// names it ("" for no request).
TEST_F(ScreenSaverTest, TheNextProjectIsTheFirstTaggedProjectFileAfterTheLoadedOne) {
  Put("A", WriteProject("A"), "untagged");
  Put("B", WriteText("B"), "tagA");
  Put("C", WriteProject("C"), "x tagB");
  Put("D", WriteProject("D"), "TAGA");
  Put("E", WriteProject("E"), "tagA");
  Put("F", (m_dir.Path() / "gone" / "gone.vxg").string(), "tagA tagB");
  struct Case {
    const char* what;
    std::string keywords;
    std::string loaded;  // "" for none
    std::string chosen;  // "" for no request
  };
  const Case cases[] = {
      {"none loaded: the first tagged project file", "tagA, tagB", "", "C"},
      {"after the loaded one", "tagA, tagB", "C", "E"},
      {"round the end, past a missing file and a text file", "tagA, tagB", "E", "C"},
      {"a project the library does not hold: from the first entry", "tagA, tagB", "Elsewhere", "C"},
      {"no candidate, none loaded", "nomatch", "", ""},
      {"no candidate, one loaded", "nomatch", "A", ""},
      {"the only candidate is the loaded one", "  tagB  ", "C", ""},
      {"the comparison is case-sensitive", "taga", "", ""},
      {"an empty keyword is in every text", "", "", "A"},
      {"an empty keyword among others", "tagA, ,tagB", "C", "D"},
      {"spaces are trimmed at both ends only", "x tagB", "A", "C"},
      {"a keyword is a substring", "ag", "D", "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_settings.SetString("exhibitModeKeywords", c.keywords);
    if (c.loaded.empty()) {
      m_core->CloseProjects();
    } else {
      m_core->SetProject(new NamedProject(m_core, c.loaded));
    }
    m_core->GetWorldState()->Reset();
    m_core->GetCardManager()->SetIsRestoringSharedCard(false);
    ShellTrace::Clear();

    m_saver->PlayNextExhibitProject();

    const auto [restoring, card] = m_core->GetCardManager()->GetIsRestoringSharedCard();
    EXPECT_EQ(restoring ? card.m_projectName : std::string(), c.chosen);
    if (restoring) {
      EXPECT_FALSE(card.m_has_2);
      EXPECT_EQ(card.m_projectName_2, "");
    }
    EXPECT_EQ(ScreenSaverCalls(), c.chosen.empty() ? Calls{} : Calls{k_introOn});
    // The opening itself: the chosen project, or still the one there was.
    m_app->Update(1.0f / 60.0f);
    EXPECT_EQ(Loaded(), c.chosen.empty() ? c.loaded : c.chosen);
  }
  EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount(), 0);
}

// An opening on its way is not asked for again: the one that fails (the
// file passes the check at the door, then does not open) and the one a
// connected participant waits for the session to switch to. After 30 s the
// screensaver asks once more.
TEST_F(ScreenSaverTest, AnOpeningOnItsWayIsNotAskedForAgainForThirtySeconds) {
  Put("Broken", WriteBrokenProject("Broken"), "tagA");
  Put("Good", WriteProject("Good"), "tagB");
  struct Case {
    const char* what;
    std::string keywords;
    int clientState;
    int failedPerRequest;
  };
  const Case cases[] = {
      {"the opening fails", "tagA", 0, 1},
      {"the session has not switched yet", "tagB", 2, 0},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.what);
    // Each case's head somewhere else: the count starts there.
    const glm::vec3 head(0.5f * static_cast<float>(index + 1), 0.0f, 0.0f);
    m_settings.SetString("exhibitModeKeywords", c.keywords);
    m_core->GetMultiplayerClient()->SetState(c.clientState);
    m_core->GetWorldState()->Reset();
    m_saver->SetIsExhibitMode(true);
    const int failedBefore = m_core->GetCardManager()->GetFailedRestoreCount();
    const std::size_t sentBefore = m_core->GetMultiplayerClient()->GetSentProjectNames().size();
    Play(Join({{Frame{0.25f, head, false}}, StartAt(head)}), "start");
    // The first frame without a project asks at once.
    Play({{0.25f, head, true, {k_introOn}}}, "asked");
    // 29.75 s later it is still waiting.
    Calls calls;
    for (int i = 0; i < 119; ++i) {
      ShellTrace::Clear();
      m_headset->head = head;
      m_app->Update(0.25f);
      const Calls frame = ScreenSaverCalls();
      calls.insert(calls.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(calls, Calls{}) << "asked again while the first opening was on its way";
    EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount() - failedBefore, c.failedPerRequest);
    EXPECT_EQ(m_core->GetProject(), nullptr);
    if (c.clientState == 2) {
      // Announced once: the main and the attached project's names.
      EXPECT_EQ(m_core->GetMultiplayerClient()->GetSentProjectNames().size() - sentBefore, 2u);
    }
    // At 30 s it gives up waiting and asks again.
    Play({{0.25f, head, true, {k_introOn}}, {0.25f, head, true}}, "asked again");
    EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount() - failedBefore, 2 * c.failedPerRequest);
    // A move ends it; exhibit mode off for the next case.
    Play({{0.25f, head + glm::vec3(0.0f, 1.0f, 0.0f), false, {k_introOff}}}, "end");
    m_saver->SetIsExhibitMode(false);
    m_core->GetMultiplayerClient()->SetState(0);
    m_app->Update(1.0f / 60.0f);
  }
}

// With neither a candidate nor a project, frame after frame asks for
// nothing and opens nothing.
TEST_F(ScreenSaverTest, NoCandidateAndNoProjectDoNothing) {
  Put("P1", WriteProject("P1"), "tagA");
  m_settings.SetString("exhibitModeKeywords", "tagC");
  m_saver->SetIsExhibitMode(true);
  Play(StartAt(), "start");
  std::vector<Frame> frames;
  for (int i = 0; i < 90; ++i) frames.push_back({1.0f, glm::vec3(0.0f), true});
  Play(frames, "running");
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_EQ(m_core->GetCardManager()->GetFailedRestoreCount(), 0);
}

// Ten thousand commas are ten thousand and one empty keywords: every entry
// is a candidate, and the choice takes no longer than one keyword's.
TEST_F(ScreenSaverTest, TenThousandCommasChooseAsOneEmptyKeywordWould) {
  constexpr int k_entries = 3000;
  for (int i = 0; i < k_entries; ++i) {
    const std::string name = "e" + std::to_string(10000 + i);
    Put(name, (m_dir.Path() / "absent" / (name + ".vxg")).string(), "notes " + std::to_string(i));
  }
  Put("zz", WriteProject("zz"), "");
  m_settings.SetString("exhibitModeKeywords", std::string(10000, ','));
  m_core->GetWorldState()->Reset();
  TestSupport::Watchdog watchdog(std::chrono::seconds(60), "choosing among ten thousand commas");
  const auto started = std::chrono::steady_clock::now();
  m_saver->PlayNextExhibitProject();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 5.0);
  const auto [restoring, card] = m_core->GetCardManager()->GetIsRestoringSharedCard();
  EXPECT_TRUE(restoring);
  EXPECT_EQ(card.m_projectName, "zz");
  m_app->Update(1.0f / 60.0f);
  EXPECT_EQ(Loaded(), "zz");
}

// A time step that is no time adds nothing to the count.
TEST_F(ScreenSaverTest, AStepThatIsNoTimeAddsNothing) {
  m_saver->SetIsExhibitMode(true);
  m_headset->head = glm::vec3(0.0f);
  for (const float dt : {10.0f, k_nan, -3.0f, k_inf, 4.5f}) m_saver->Update(dt);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
  m_saver->Update(0.5f);
  EXPECT_TRUE(m_saver->GetIsScreenSaverOn());
}

}  // namespace
