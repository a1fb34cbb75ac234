// A recording made with a project open: the first scene's items in the
// order a replay applies them, the drone camera as the viewer, a seek
// index whose snapshots match what the saved recording replays to up to
// each snapshot's offset, and the preview and seek thumbnails as the
// capture manager's pictures. The saved file is read by the independent
// narration readers (scripts/narration_file.py, scripts/recording_replay.py).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/offscreenrenderer.h"
#include "datalibraries/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "recordtesthelpers.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

class NarrationRecordingSceneTest : public FullCoreTest {
 protected:
  void BeforeCore() override { ASSERT_TRUE(TestSupport::UseProgramHome()); }
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_project = new VoxelProject(m_core.get());
    // Opened on a small file with the renderer and render schemes it draws
    // with, so that it has a palette and mask switches to send.
    VoxelProjectTestAccess(*m_project).OpenWithStandIns(VoxelProjectTesting::FramesProject(m_dir.Path(), 1));
    m_project->SetProjectName("cells");
    // The core owns it from here.
    m_core->SetProject(m_project);
  }
  void ReleaseProjects() override {
    Player()->DiscardRecording();
    Client()->Deinit();
    m_core->CloseProjects();
  }
  TestSupport::TempDir m_dir;
  NarrationPlayer* Player() { return m_core->GetNarrationPlayer(); }
  MultiplayerClient* Client() { return m_core->GetMultiplayerClient(); }
  // One frame as the application runs it: the player first, then what the
  // user's tools send, then the client, which flushes what was sent.
  void Frame(float dt, const std::function<void()>& tools = {}) {
    Player()->Update(dt);
    if (tools) tools();
    Client()->Update(dt);
  }
  void Start(const std::string& name) {
    Player()->RecordWithCountdown(name);
    Player()->Update(3.0f);
    ASSERT_EQ(Player()->GetState(), NarrationPlayer::Recording);
  }
  // Stops, saves and gives the saved file's absolute path.
  fs::path StopAndSave(const std::string& name) {
    EXPECT_TRUE(Player()->StopRecording());
    Player()->AnswerSave();
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    const VF::Path path = m_core->GetNarrationLibrary()->GetPathFromFilename(name + ".vxn");
    EXPECT_FALSE(path.empty());
    return VF::FileSystem::GetAbsolutePath(path, VF::Location::ProgramData);
  }
  VoxelProject* m_project = nullptr;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names of the recording's items in order, as the oracle read them.
std::vector<std::string> ItemNames(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(listing)) {
    std::istringstream fields(line);
    std::string record, id, name;
    if (fields >> record >> id >> name && record != "items") names.push_back(name);
  }
  return names;
}

TEST_F(NarrationRecordingSceneTest, TheFirstSceneWithAProjectComesInTheOrderAReplayApplies) {
  // The client set up already (setting it up resets the world state), and
  // the annotation plot the one the room shows.
  Client()->Init();
  m_core->GetWorldState()->SetMVDSource(MVD::Annotation);
  Start("scene");
  Frame(0.1f);
  const fs::path file = StopAndSave("scene");
  int status = 0;
  const std::string listing =
      RecordTest::RunOracle("recording_replay.py", "items " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << listing;
  const std::vector<std::string> items = ItemNames(listing);
  // The room, the project and the viewer, each in the order the recording
  // sends them; other items a manager shares on the way may come between.
  const std::vector<std::string> expected = {
      "SupplementalImage", "UserEmotions", "UserColors", "IsRoomOn", "SkyboxID", "NarrationMenuState",
      "RoomBrightness", "UseAutoBrightness", "FurnitureSettingID", "ChairCount", "UserAvatarURLs",
      "MeshCutDistance", "CutMeshes", "CutplaneAngleOffset", "HardwareType", "UseHighestTagOpacity",
      "AreMenusOpen", "OpenedProject", "ProjectTransformation", "MeshTransformation", "Cutplanes",
      "ArrowDecorations", "BoxDecorations", "MVDTransformation", "MVDAxisIndex", "PaletteRaster", "TimepointID",
      "IsMoviePlaying", "FrameHz", "SpinData", "Labels", "LengthMeasurements", "AngleMeasurements",
      "IsShowingMasks", "NarrationViewerPosition", "NarrationViewerLookDirection", "HeadTransform"};
  std::size_t at = 0;
  for (const std::string& name : items)
    if (at < expected.size() && name == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing or out of order from \"" << (at < expected.size() ? expected[at] : "")
                                 << "\" in:\n"
                                 << listing;
  // The recorded projects are the opened one, stored in the file's head.
  const std::string dump =
      RecordTest::RunOracle("narration_file.py", "read " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << dump;
  EXPECT_NE(dump.find("\nprojects 1 " + RecordTest::Hex("cells") + "\n"), std::string::npos) << dump;
}

TEST_F(NarrationRecordingSceneTest, AnAttachedProjectSendsItsOwnItemsAndLeavesTheMainProjectsRate) {
  auto* attached = new VoxelProject(m_core.get(), true);
  VoxelProjectTestAccess(*attached).OpenWithStandIns(VoxelProjectTesting::FramesProject(m_dir.Path() / "second", 1));
  attached->SetProjectName("beside");
  m_core->SetAttachedProject(attached);
  // The user works on the main project; the attached one sits beside it.
  attached->SetIsCurrent(false);
  m_project->SetIsCurrent(true);
  ASSERT_EQ(m_core->GetCurrentProject(), m_project);
  ASSERT_GE(m_project->GetFrameHzIndexEnd(), 3) << "too few frame rates to tell the two projects apart";
  m_project->SetFrameHzIndex(1, false);
  attached->SetFrameHzIndex(2, false);
  Client()->Init();
  Start("attached");
  Frame(0.1f);
  const fs::path file = StopAndSave("attached");
  int status = 0;
  const std::string listing =
      RecordTest::RunOracle("recording_replay.py", "items " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << listing;
  const std::vector<std::string> items = ItemNames(listing);
  // The main project's scene first, then the attached project's, each in
  // the order the recording sends them.
  const std::vector<std::string> expected = {
      "OpenedProject", "ProjectTransformation", "FrameHz", "AttachedProject", "AttachedProjectTransformation",
      "AttachedPaletteRaster", "AttachedTimepointID", "IsAttachedMoviePlaying", "AttachedFrameHz",
      "NarrationViewerPosition"};
  std::size_t at = 0;
  std::size_t frameRates = 0;
  for (const std::string& name : items) {
    if (at < expected.size() && name == expected[at]) ++at;
    if (name == "FrameHz") ++frameRates;
  }
  EXPECT_EQ(at, expected.size()) << "missing or out of order from \"" << (at < expected.size() ? expected[at] : "")
                                 << "\" in:\n"
                                 << listing;
  EXPECT_EQ(frameRates, 1u) << listing;
  // Replayed, each project keeps its own rate.
  const std::string replayed = RecordTest::RunOracle(
      "recording_replay.py",
      "replayed " + TestSupport::ShellQuote(file.string()) + " FrameHz AttachedFrameHz", &status);
  ASSERT_EQ(status, 0) << replayed;
  EXPECT_EQ(replayed.rfind("FrameHz 1\n", 0), 0u) << replayed;
  EXPECT_NE(replayed.find("AttachedFrameHz 2\n"), std::string::npos) << replayed;
}

TEST_F(NarrationRecordingSceneTest, TheDroneCameraIsTheViewerWhileItIsOn) {
  struct Case {
    glm::vec3 position;
    glm::vec3 focus;
    glm::vec3 look;
  };
  const float third = 1.0f / std::sqrt(3.0f);
  for (const Case& c : {Case{{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 8.0f}, {0.0f, 0.0f, 1.0f}},
                        Case{{0.0f, 0.0f, 0.0f}, {-2.0f, 2.0f, 2.0f}, {-third, third, third}},
                        // A focus on the drone itself has no direction.
                        Case{{4.0f, 4.0f, 4.0f}, {4.0f, 4.0f, 4.0f}, {0.0f, 0.0f, 0.0f}}}) {
    DroneCamera* drone = m_core->GetDroneCamera();
    drone->SetDroneEnabled(true);
    ASSERT_TRUE(drone->GetIsDroneEnabled());
    drone->SetDronePosition(c.position);
    drone->SetFocusPoint(c.focus);
    Start("drone");
    const auto& index = NarrationPlayerProbe::RecordedIndex(Player());
    ASSERT_EQ(index.count(-1.0), 1u);
    const StateSync::WorldState& start = index.at(-1.0).state;
    const glm::vec3 position = start.GetNarrationViewerPosition();
    const glm::vec3 look = start.GetNarrationViewerLookDirection();
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(position[k], c.position[k]) << k;
      EXPECT_NEAR(look[k], c.look[k], 1e-6f) << k;
    }
    Player()->DiscardRecording();
    Client()->Deinit();
    drone->SetDroneEnabled(false);
  }
}

TEST_F(NarrationRecordingSceneTest, EachSnapshotIsWhatTheRecordingReplaysToUpToItsOffset) {
  Start("turned");
  // The user turns the project and moves a cut plane every frame; the
  // camera walks, so the viewer changes too.
  for (int i = 0; i < 64; ++i) {
    const float step = static_cast<float>(i);
    Frame(0.1f, [this, step] {
      Client()->UpdateProjectTransform(glm::rotate(glm::mat4(1.0f), 0.05f * step, glm::vec3(0.0f, 0.0f, 1.0f)));
      Client()->UpdateCutplanes(std::vector<glm::vec4>{glm::vec4(0.0f, 0.0f, 1.0f, -0.01f * step)});
      Client()->UpdateNarrationViewerPosition(glm::vec3(0.0f, 0.1f * step, 1.0f));
    });
  }
  ASSERT_EQ(NarrationPlayerProbe::RecordedIndex(Player()).size(), 3u);
  const fs::path file = StopAndSave("turned");
  int status = 0;
  const std::string replay =
      RecordTest::RunOracle("recording_replay.py", "index " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << replay;
  const std::vector<std::string> lines = Lines(replay);
  ASSERT_EQ(lines.size(), 2u) << replay;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string word, time, offset, boundary, project, transform, planes, viewer;
    ASSERT_TRUE(fields >> word >> time >> offset >> boundary >> project >> transform >> planes >> viewer) << line;
    EXPECT_NE(offset, "0") << line;
    EXPECT_EQ(boundary, "1") << line;
    EXPECT_EQ(project + transform + planes + viewer, "samesamesamesame") << line;
  }
}

// Paints every picture asked of it with bytes of its own, and keeps them:
// what the capture manager hands its sinks.
class Painter final : public OffScreenRenderer {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float, bool) override {
    Raster picture = RecordTest::PatternRaster(alpha ? Raster::RGBA8 : Raster::RGB8, glm::ivec3(size, 1),
                                               static_cast<int>(painted.size()) + 1);
    painted.push_back(picture);
    return picture;
  }
  std::vector<Raster> painted;
};

// The rows of a picture in the other order, computed here byte by byte.
Raster UpsideDown(const Raster& picture) {
  Raster turned = Raster::ConstructEmpty(picture.GetDataType(), picture.GetSize());
  const std::size_t rows = static_cast<std::size_t>(picture.GetSize().y);
  const std::size_t row = picture.GetDataSize() / rows;
  for (std::size_t y = 0; y < rows; ++y)
    std::memcpy(turned.GetData() + y * row, picture.GetData() + (rows - 1 - y) * row, row);
  return turned;
}

TEST_F(NarrationRecordingSceneTest, ThePreviewAndTheSeekThumbnailsAreTheCapturedPicturesAsTheyArrived) {
  CaptureManager* captures = m_core->GetCaptureManager();
  ASSERT_NE(captures, nullptr);
  Painter painter;
  // The rest of an application frame after the player's update: the
  // capture manager's step, the client's flush, then the drawing.
  auto rest = [&](float dt) {
    captures->Update(dt);
    Client()->Update(dt);
    captures->DoOffScreenRender(&painter);
    captures->OnScreenRenderDone(&painter);
  };
  Start("pictures");
  rest(3.0f);
  ASSERT_EQ(painter.painted.size(), 1u);
  const Raster preview = painter.painted[0];
  // The thumbnails' pictures, by the elapsed time they arrived at.
  std::vector<std::pair<double, Raster>> arrivals;
  for (int i = 0; i < 29; ++i) {
    Player()->Update(0.1f);
    const std::size_t before = painter.painted.size();
    rest(0.1f);
    if (painter.painted.size() > before) {
      EXPECT_EQ(captures->GetLastRaster().GetData(), painter.painted.back().GetData());
      arrivals.emplace_back(Player()->GetElapsedSeconds(), painter.painted.back());
    }
  }
  // Stopped at 2.9 s: the pictures of 1 and 2 s.
  auto& thumbnails = NarrationPlayerProbe::RecordedSeekThumbnails(Player());
  ASSERT_EQ(arrivals.size(), 2u);
  ASSERT_EQ(thumbnails.size(), 2u);
  EXPECT_FALSE(captures->GetIsSeekThumbnailCapture());
  EXPECT_FALSE(captures->GetIsThumbnailCapture());

  const fs::path file = StopAndSave("pictures");
  int status = 0;
  const std::string dump =
      RecordTest::RunOracle("narration_file.py", "read " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << dump;
  const Raster expectedPreview = UpsideDown(preview);
  EXPECT_EQ(expectedPreview.GetSize(), glm::ivec3(160, 90, 1));
  EXPECT_EQ(expectedPreview.GetDataType(), Raster::RGB8);
  EXPECT_NE(dump.find("\npreviewraster " + RecordTest::RasterText(expectedPreview) + "\n"), std::string::npos);
  EXPECT_NE(dump.find("\nthumbnails 2\n"), std::string::npos);
  for (const auto& [seconds, picture] : arrivals) {
    SCOPED_TRACE(seconds);
    const std::string line =
        "\nthumb " + RecordTest::TimeHex(seconds) + " " + RecordTest::RasterText(picture) + "\n";
    EXPECT_NE(dump.find(line), std::string::npos);
  }
}

}  // namespace
