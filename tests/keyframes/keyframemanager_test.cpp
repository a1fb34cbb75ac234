// The key-frame manager over a session Core: the timeline's totals, playing
// with the carried fraction and the wrap, the rounding when playback or a
// capture stops, jumps and ripple moves, the projects' frames at the play
// head, the raised render quality of a capture, the rotation handle's pivot
// against a numpy model of the project's frame, the view reset, and the
// preview picture read back from its texture.
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactiveobject.h"
#include "keyframes/cameratrack.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "plyveldatabase.h"
#include "multiplayer/multiplayerclient.h"
#include "support/sessioncore.h"
#include "vfframework/shadertestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "statesync/worldstate.h"
#include "support/keyframemanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

// Each test gets its own session core and temporary folder, while the render schemes are shared by
// the whole program. Tests put projects that are local variables into the core by plain pointer,
// so they take them out again before those variables end.
class KeyFrameManagerTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    // An ASSERT that fails in the base class returns from the base SetUp alone, so it has to be
    // noticed here before the core is built on it.
    if (HasFatalFailure()) return;
    // The engine's renders, read once per program: their sliders are what a
    // capture lowers.
    static const bool schemes = RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    // The static keeps the result of the one read, so a failed read fails every test of this
    // fixture and not just the first.
    ASSERT_TRUE(schemes);
    // The scene and the captures first: the manager puts its handle in the
    // one and installs its preview sink in the other.
    m_core.AddObjectScene();
    m_core.AddLibraryAndCaptures();
    m_core.AddProjectManagers();
  }
  void TearDown() override {
    // A test that ends early through a failed ASSERT skips its own detaching, so the core is
    // cleared here as well. Outstanding tasks are then waited for while the base class's
    // environment still stands.
    m_core.SetProject(nullptr);
    m_core.SetAttachedProject(nullptr);
    TaskManager::GetInstance()->WaitForAll();
    DataVfGlTest::TearDown();
  }
  KeyFrameManager& Manager() { return *m_core.GetKeyFrameManager(); }
  // Maps each key frame's start to its duration, both in milliseconds, for the world-state track,
  // which has index 1.
  std::map<int, int> WorldStateKeyFrames() { return Manager().GetKeyFrameTrack(1)->GetKeyFrames(); }

  TestSupport::SessionCore m_core;
  TestSupport::TempDir m_dir;
};

TEST_F(KeyFrameManagerTest, ANewManagerHasTheDefaultTimelineAndTwoTracks) {
  KeyFrameManager& manager = Manager();
  EXPECT_EQ(manager.GetTotalTime(), 10000);
  EXPECT_EQ(manager.GetTime(), 0);
  EXPECT_EQ(manager.GetLastTime(), 0);
  EXPECT_EQ(manager.GetEndTime(), 0);
  EXPECT_FALSE(manager.GetPreviewTexture());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_EQ(manager.GetLastAddedCameraTransform(), glm::mat4(1.0f));
  EXPECT_NE(std::dynamic_pointer_cast<CameraTrack>(manager.GetKeyFrameTrack(0)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<WorldStateTrack>(manager.GetKeyFrameTrack(1)), nullptr);
  // Indices next to the two valid ones, below and above, give null instead of reading out of
  // range.
  for (int other : {-1, 2, 3}) EXPECT_EQ(manager.GetKeyFrameTrack(other), nullptr) << other;
  // The pair of -1 covers two cases: track 1 exists but holds no key frame, and track 5 does not
  // exist.
  EXPECT_EQ(manager.GetKeyFrameTime(1), std::make_pair(-1, -1));
  EXPECT_EQ(manager.GetKeyFrameTime(5), std::make_pair(-1, -1));
  ASSERT_NE(manager.GetRotationHandle(), nullptr);
  EXPECT_FALSE(manager.GetRotationHandle()->IsVisible());
  EXPECT_FLOAT_EQ(manager.GetRotationHandle()->GetRadius(), 0.1f);
  manager.SetShowRotationHandle(true);
  EXPECT_TRUE(manager.GetRotationHandle()->IsVisible());
  // Without a project there is no frame to map the handle's axis into.
  EXPECT_EQ(manager.GetRotationDirection(), glm::vec3(0.0f));
}

TEST_F(KeyFrameManagerTest, TheTimelineKeepsItsTotalsAndRoundsWhereItStops) {
  KeyFrameManager& manager = Manager();
  struct Case {
    const char* name;
    std::vector<int> keyFrames;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*act)(KeyFrameManager&);
    int time;
    int total;
  };
  // The expected totals equal the largest of 10000, the play head plus 500 and the track's end
  // plus 500, capped at INT_MAX. A time of 700 gives just 1200, so 10000 stands, while a key frame
  // at 20000 gives 20500. The total can shrink again: 9999 would need 10499, but after the reset
  // to 0 it is back at 10000.
  const Case cases[] = {
      {"9600 with a total of 10000 gives 9600 + 500", {}, [](KeyFrameManager& m) { m.SetTime(9600, false); }, 9600,
       10100},
      {"a negative time is ignored", {}, [](KeyFrameManager& m) { m.SetTime(700, false), m.SetTime(-1, true); }, 700,
       10000},
      {"the largest time overflows nothing", {}, [](KeyFrameManager& m) { m.SetTime(INT_MAX, true); }, INT_MAX,
       INT_MAX},
      {"the track's end with its margin", {20000}, [](KeyFrameManager& m) { m.SetTime(10, false); }, 10, 20500},
      {"stopping the sequence at 1234 leaves 1200", {},
       [](KeyFrameManager& m) { m.SetTime(1234, false), m.SetPlayKeyFrameSequence(true), m.SetPlayKeyFrameSequence(false); },
       1200, 10000},
      {"stopping a capture at 1234 leaves 1200", {},
       [](KeyFrameManager& m) { m.SetTime(1234, false), m.SetIsCapturing(true), m.SetIsCapturing(false); }, 1200,
       10000},
      {"ending the intro goes back to 0", {},
       [](KeyFrameManager& m) { m.SetTime(1234, false), m.SetPlayIntroSequence(false); }, 0, 10000},
      {"menus marked dirty recompute the total", {12000},
       [](KeyFrameManager& m) { m.SetAreMenusDirty(false, true); }, 0, 12500},
      {"resetting the user's key frames", {3000},
       [](KeyFrameManager& m) { m.SetTime(9999, false), m.ResetUserKeyFrames(); }, 0, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one manager. Without the reset, a play head or total left by one case would
    // leak into the next, and the case that marks the menus dirty expects time 0 without setting
    // it.
    KeyFrameManagerProbe::Reset(manager);
    KeyFrameManagerProbe::AddWorldStateKeyFrames(manager, {});
    for (int start : c.keyFrames) manager.GetKeyFrameTrack(1)->AddKeyFrame(start, 0, false);
    c.act(manager);
    EXPECT_EQ(manager.GetTime(), c.time);
    EXPECT_EQ(manager.GetTotalTime(), c.total);
    EXPECT_GE(manager.GetTotalTime(), 10000);
  }
  // The checks from here on look at what the last row of the table left behind, so the row that
  // resets the user's key frames must stay last.
  EXPECT_TRUE(WorldStateKeyFrames().empty()) << "the reset deletes the user's key frames";
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_FALSE(manager.GetPlayKeyFrameSequence());
}

// A project that goes takes its key frames off the timeline and keeps them
// in its store; the next binding brings them back.
TEST_F(KeyFrameManagerTest, ResettingTheUsersKeyFramesKeepsWhatTheProjectStored) {
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  PlyvelDatabase database;
  // The raw keys read below start with this experiment name, so another default would make them
  // miss.
  ASSERT_EQ(database.Accessor().GetExperimentName(), "default");
  // The store is bound before the key frames are added, so that adding them writes them through to
  // it.
  manager.InjectDB(database.Accessor());
  manager.GetKeyFrameTrack(1)->AddKeyFrame(400, 100, false);
  manager.GetKeyFrameTrack(1)->AddKeyFrame(900, 0, false);
  std::string stored;
  ASSERT_TRUE(database.Accessor().GetRaw("default::worldStateTrack", stored));
  manager.ResetUserKeyFrames();
  EXPECT_TRUE(WorldStateKeyFrames().empty());
  std::string kept;
  ASSERT_TRUE(database.Accessor().GetRaw("default::worldStateTrack", kept)) << "the stored key frames were erased";
  // The stored bytes are compared as a whole, so a rewrite with an emptied track would fail just
  // as an erased key does.
  EXPECT_EQ(kept, stored);
  // Binding the same store again loads the track: both key frames return with their durations.
  manager.InjectDB(database.Accessor());
  EXPECT_EQ(WorldStateKeyFrames(), (std::map<int, int>{{400, 100}, {900, 0}}));
  // Deleting them all is the user's choice: that one reaches the store.
  manager.DeleteAllKeyFrames();
  EXPECT_FALSE(database.Accessor().GetRaw("default::worldStateTrack", kept));
}

// Update takes seconds, so 0.0167 is a frame of 16.7 ms, while the play head holds whole
// milliseconds. The end lies at 2000 ms: frame 119 reaches 1987.3 ms and frame 120 would reach
// 2004 ms, so that one wraps to 0.
TEST_F(KeyFrameManagerTest, PlayingCarriesTheFractionAndWrapsInTheFirstFramePastTheEnd) {
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  KeyFrameManagerProbe::AddWorldStateKeyFrames(manager, {0, 2000});
  ASSERT_EQ(manager.GetEndTime(), 2000);
  manager.SetPlayKeyFrameSequence(true);
  ASSERT_TRUE(manager.GetAreKeyFramesActive()) << "playing makes key frames active";
  int frames = 0;
  int previous = manager.GetTime();
  bool wrapped = false;
  // The limit of 200 frames ends the loop if the play head never wraps.
  while (frames < 200 && !wrapped) {
    manager.Update(0.0167f);
    ++frames;
    const int now = manager.GetTime();
    // Zero can serve as the sign of the wrap because the first frame already moves the play head
    // to 16 or more.
    if (now == 0) {
      // The frame that passed 2000 (this one would have reached past it).
      EXPECT_GT(previous + 17, 2000) << "wrapped early, after " << previous;
      wrapped = true;
      break;
    }
    const int step = now - previous;
    // If the fraction were dropped, each step would be 16 and frame 100 would stand at 1600 ms
    // instead of 1670.
    EXPECT_TRUE(step == 16 || step == 17) << "frame " << frames << " stepped " << step;
    // The carried fraction keeps the play head on the frames' own clock.
    EXPECT_NEAR(now, frames * 16.7, 1.0) << "frame " << frames;
    previous = now;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(frames, 120) << "the first frame past 2000 ms at 16.7 ms a frame is the 120th";
  // Without active key frames nothing moves.
  manager.SetAreKeyFramesActive(false);
  manager.SetTime(500, false);
  // The test has not stopped the sequence yet, so it is the inactive key frames that must hold the
  // play head, even against a whole second.
  manager.Update(1.0f);
  EXPECT_EQ(manager.GetTime(), 500);
  manager.SetAreKeyFramesActive(true);
  // NaN added to a carried fraction would stay in every later sum, and converting it to an int is
  // undefined, so such a frame has to be dropped before either happens.
  manager.Update(std::nanf(""));
  EXPECT_EQ(manager.GetTime(), 500) << "a frame time that is no number moves nothing";
  // Stopping rounds the play head to whole hundreds; 500 is one already, so the check below sees
  // no change from that.
  manager.SetPlayKeyFrameSequence(false);
  manager.Update(1.0f);
  EXPECT_EQ(manager.GetTime(), 500) << "nothing plays: the play head stays";
}

// Jumps are tested from a play head that stands on a key frame, in both directions and across both
// ends. The moves after them need the play head on the key frame to be moved, because that is how
// SetTimeAndMoveKeyFrame finds it.
TEST_F(KeyFrameManagerTest, JumpsWrapAroundTheKeyFramesAndMovesRippleTheLaterOnes) {
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  manager.JumpTimeToKeyFrame(1, true);
  EXPECT_EQ(manager.GetTime(), 0) << "an empty track does nothing";
  KeyFrameManagerProbe::AddWorldStateKeyFrames(manager, {0, 1000, 2000});
  manager.SetTime(1000, false);
  manager.JumpTimeToKeyFrame(1, true);
  EXPECT_EQ(manager.GetTime(), 2000);
  manager.JumpTimeToKeyFrame(1, true);
  EXPECT_EQ(manager.GetTime(), 0) << "forward past the last wraps to the first";
  manager.JumpTimeToKeyFrame(1, false);
  EXPECT_EQ(manager.GetTime(), 2000) << "backward before the first wraps to the last";
  manager.JumpTimeToKeyFrame(1, false);
  EXPECT_EQ(manager.GetTime(), 1000);
  // The last key frame's start, not the play head, which stands at 1000 here.
  EXPECT_EQ(manager.GetLastTime(), 2000);
  // A jump looks at the named track alone: the world-state track's key frames do not stand in for
  // the empty camera track.
  manager.JumpTimeToKeyFrame(0, true);
  EXPECT_EQ(manager.GetTime(), 1000) << "the camera track has no key frames";
  manager.JumpTimeToKeyFrame(7, true);
  EXPECT_EQ(manager.GetTime(), 1000) << "no such track";

  struct Move {
    int to;
    std::map<int, int> keyFrames;
    int time;
  };
  // Moving the key frame at 1000 shifts the later one by the same amount: to 1010 is +10, so 2000
  // becomes 2010, and to 990 is -10, so it becomes 1990. The earlier key frame at 0 stays. The
  // play head goes along with the moved key frame, and stays at 1000 when the move is refused.
  const Move moves[] = {{1010, {{0, 0}, {1010, 0}, {2010, 0}}, 1010},
                        {990, {{0, 0}, {990, 0}, {1990, 0}}, 990},
                        {1000, {{0, 0}, {1000, 0}, {2000, 0}}, 1000},
                        // Into the key frame before: the track refuses and nothing moves.
                        {0, {{0, 0}, {1000, 0}, {2000, 0}}, 1000}};
  for (const Move& m : moves) {
    SCOPED_TRACE("to " + std::to_string(m.to));
    KeyFrameManagerProbe::Reset(manager);
    KeyFrameManagerProbe::AddWorldStateKeyFrames(manager, {0, 1000, 2000});
    manager.SetTime(1000, false);
    manager.SetTimeAndMoveKeyFrame(1, m.to);
    EXPECT_EQ(WorldStateKeyFrames(), m.keyFrames);
    EXPECT_EQ(manager.GetTime(), m.time);
  }
  // Off every key frame the move does nothing.
  KeyFrameManagerProbe::Reset(manager);
  KeyFrameManagerProbe::AddWorldStateKeyFrames(manager, {0, 1000});
  manager.SetTime(500, false);
  manager.SetTimeAndMoveKeyFrame(1, 700);
  // With the play head at 500 no key frame starts there, so neither the track nor the play head
  // changes.
  EXPECT_EQ(WorldStateKeyFrames(), (std::map<int, int>{{0, 0}, {1000, 0}}));
  EXPECT_EQ(manager.GetTime(), 500);
  // The current key frame's deletion.
  manager.SetTime(1000, false);
  // Deletes the key frame that starts at the play head's time and leaves the one at 0.
  manager.DeleteCurrentKeyFrame(1);
  EXPECT_EQ(WorldStateKeyFrames(), (std::map<int, int>{{0, 0}}));
}

// The play head's time multiplied by the current project's rate gives a frame number, which is
// applied to the current and the attached project. The two have 10 and 4 frames, so some numbers
// exist in just one of them.
TEST_F(KeyFrameManagerTest, ProjectsShowTheFrameOfThePlayHead) {
  std::filesystem::create_directories(m_dir / "ten");
  std::filesystem::create_directories(m_dir / "four");
  ProjectIO::Project ten = VoxelProjectTesting::FramesProject(m_dir / "ten", 10);
  ProjectIO::Project four = VoxelProjectTesting::FramesProject(m_dir / "four", 4);
  {
    // The projects live in this inner scope so that they are gone before the files they were given
    // are closed at the end of the test.
    VoxelProject current(&m_core);
    VoxelProject attached(&m_core);
    VoxelProjectTestAccess(current).SetProjectFile(ten);
    VoxelProjectTestAccess(attached).SetProjectFile(four);
    for (VoxelProject* p : {&current, &attached}) {
      VoxelProjectTestAccess(*p).SetFrameHzValues({2.0f});
      p->SetFrameHzIndex(0, false);
    }
    m_core.SetProject(&current);
    m_core.SetAttachedProject(&attached);
    KeyFrameManager& manager = Manager();
    KeyFrameManagerProbe::Reset(manager);
    // Frame 1 is none of the numbers computed while this project is attached (6, then 4), so
    // finding it again shows that nothing was loaded.
    attached.LoadFrame(1, false);
    manager.SetTime(3000, false);
    // 3 s at 2 frames a second is frame 6, within the current project's 0 to 9.
    EXPECT_EQ(current.GetCurrentFrameId(), 6);
    EXPECT_EQ(attached.GetCurrentFrameId(), 1) << "frame 6 of 4 is ignored";
    // Past the larger count both wrap: 7 s at 2 fps is frame 14, 4 of 10.
    manager.SetTime(7000, false);
    EXPECT_EQ(current.GetCurrentFrameId(), 4);
    EXPECT_EQ(attached.GetCurrentFrameId(), 1) << "frame 4 of 10 is beyond the attached project's four";
    m_core.SetAttachedProject(nullptr);
    manager.SetTime(1000, false);
    // The current project still follows the play head with no attached one: 1 s at 2 frames a
    // second.
    EXPECT_EQ(current.GetCurrentFrameId(), 2);
    // Frame 2's own time at 15 fps, truncated to 133 ms, shows frame 2.
    VoxelProjectTestAccess(current).SetFrameHzValues({15.0f});
    // 133 ms at 15 frames a second is 1.995 frames, which plain truncation would turn into frame
    // 1.
    manager.SetTime(133, false);
    EXPECT_EQ(current.GetCurrentFrameId(), 2);
    manager.SetTime(1000, false);
    EXPECT_EQ(current.GetCurrentFrameId(), 5) << "15 frames a second: frame 15 of 10 is 5";
    // A rate that overflows an int loads nothing.
    VoxelProjectTestAccess(current).SetFrameHzValues({1e30f});
    // 2 s at this rate is 2e30 frames, far beyond an int's range, where the conversion would be
    // undefined. The frame loaded before stays.
    manager.SetTime(2000, false);
    EXPECT_EQ(current.GetCurrentFrameId(), 5);
    m_core.SetProject(nullptr);
  }
  {
    // A project without frames: nothing to take a frame number modulo.
    VoxelProject empty(&m_core);
    m_core.SetProject(&empty);
    Manager().SetTime(5000, true);
    // A project that has loaded no frame reports -1, and a time of 5 s must leave it so.
    EXPECT_EQ(empty.GetCurrentFrameId(), -1);
    m_core.SetProject(nullptr);
  }
  ten.Close();
  four.Close();
}

TEST_F(KeyFrameManagerTest, AHighQualityCaptureLowersQualityAndFoveationAndRestoresThem) {
  std::filesystem::create_directories(m_dir / "quality");
  VoxelProject project(&m_core);
  VoxelProjectTestAccess(project).OpenWithStandIns(VoxelProjectTesting::FramesProject(m_dir / "quality", 1));
  RenderSchemes::Render* render = project.GetRenderSchemes()->GetRender(project.GetRenderSchemes()->GetCurrentRenderID());
  ASSERT_NE(render, nullptr);
  // The sampling-stride slider as a project's render may carry it.
  if (render->GetFloatUniform("Quality") == nullptr)
    render->m_floatUniforms.push_back({"Quality", "u_quality", 3.0f, 1.0f, 4.0f});
  // Looked up after the push_back, which may move the vector's elements and leave an earlier
  // pointer dangling.
  RenderSchemes::Render::FloatUniform* quality = render->GetFloatUniform("Quality");
  ASSERT_NE(quality, nullptr);
  ASSERT_LT(quality->min, quality->max);
  // Halfway between the limits the value differs from both, so the checks can tell the user's
  // choice from the lowered minimum and from the maximum set later; a range of 1 to 4 would give
  // 2.5.
  const float chosen = 0.5f * (quality->min + quality->max);
  quality->value = chosen;
  project.SetFoveated(true);
  ASSERT_TRUE(project.GetIsFoveatedEnabled());
  m_core.SetProject(&project);
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  TestSupport::SettingsScope settings;

  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "useHighDataQuality" : "normal quality");
    settings.SetBool("useHighDataQuality", high);
    // Set again in each round, because a high-quality capture switches the selector to state 0.
    m_core.GetVRSelector()->SetState(3);
    manager.SetIsCapturing(true);
    EXPECT_TRUE(manager.GetIsCapturing());
    EXPECT_EQ(project.GetOctree()->GetForceHighRes(), high);
    // The slider is a stride, so its minimum is the finest sampling.
    EXPECT_FLOAT_EQ(quality->value, high ? quality->min : chosen);
    EXPECT_EQ(project.GetIsFoveatedEnabled(), !high);
    EXPECT_EQ(m_core.GetVRSelector()->GetCurrentState(), high ? 0 : 3);
    // A repeated start keeps what the first one saved.
    quality->value = quality->max;
    manager.SetIsCapturing(true);
    if (high) EXPECT_FLOAT_EQ(quality->value, quality->max);
    manager.SetIsCapturing(false);
    EXPECT_FALSE(project.GetOctree()->GetForceHighRes());
    // After the high-quality round the value from before the first start returns. The normal round
    // changed nothing, so the maximum set by the test is still there.
    EXPECT_FLOAT_EQ(quality->value, high ? chosen : quality->max);
    EXPECT_TRUE(project.GetIsFoveatedEnabled()) << "the user's foveation comes back";
    // The normal round ends at the maximum, so the next one needs its starting value put back.
    quality->value = chosen;
  }
  m_core.SetProject(nullptr);
}

TEST_F(KeyFrameManagerTest, AReleasedHandleSendsThePivotInTheProjectsFrameAndAddsAKeyFrame) {
  std::filesystem::create_directories(m_dir / "handle");
  VoxelProject project(&m_core);
  VoxelProjectTestAccess(project).OpenWithStandIns(VoxelProjectTesting::FramesProject(m_dir / "handle", 1));
  ITransformation* placement = project.GetTransformation();
  // Position, rotation and scale all differ from the identity, so a pivot sent in the room's frame
  // instead of the project's could not match the model.
  placement->SetPosition(glm::vec3(0.3f, -0.2f, 1.1f));
  placement->SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))));
  placement->SetScale(0.8f);
  m_core.SetProject(&project);
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  manager.SetAreKeyFramesActive(true);
  // The play head's time becomes the start of the key frame that the release adds.
  manager.SetTime(1500, false);
  const std::shared_ptr<InteractiveObject> handle = manager.GetRotationHandle();
  const glm::mat4 held = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.4f, 1.3f)) *
                         glm::rotate(glm::mat4(1.0f), 1.1f, glm::normalize(glm::vec3(0.2f, -1.0f, 0.4f)));
  handle->SetGrabbed(true);
  // This frame runs with the handle held, so that the later one sees the change from held to
  // released. The transform is set after the grab because a handle that is not held is placed by
  // Update itself.
  manager.Update(0.016f);
  handle->SetTransform(held);
  EXPECT_TRUE(WorldStateKeyFrames().empty()) << "nothing is sent while the handle is held";
  handle->SetGrabbed(false);
  manager.Update(0.016f);

  Json::Value cases(Json::arrayValue);
  Json::Value c(Json::objectValue);
  const glm::mat4 model = placement->GetModelMatrix();
  // Read back after the release, so the model computes from the pose the handle really has at that
  // point.
  const glm::mat4 sent = handle->GetTransform();
  // Both matrices go out column by column: i = 6 is column 1, row 2. The script has to read them
  // in that order.
  for (int i = 0; i < 16; ++i) {
    c["model"].append(model[i / 4][i % 4]);
    c["handle"].append(sent[i / 4][i % 4]);
  }
  cases.append(c);
  const Json::Value expected = TestSupport::RunCaseOracle("manager_model.py", cases)[0];
  const StateSync::WorldState& world = *m_core.GetWorldState();
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(world.GetRotationPoint()[axis], expected["point"][axis].asDouble(), 1e-4) << axis;
    EXPECT_NEAR(world.GetRotationDirection()[axis], expected["direction"][axis].asDouble(), 1e-4) << axis;
    // The manager's own direction and the world state's are both held against the model, so the
    // two cannot drift apart.
    EXPECT_NEAR(manager.GetRotationDirection()[axis], expected["direction"][axis].asDouble(), 1e-4) << axis;
  }
  ASSERT_EQ(WorldStateKeyFrames(), (std::map<int, int>{{1500, 0}})) << "the new pivot became a key frame";
  const auto track = std::dynamic_pointer_cast<WorldStateTrack>(manager.GetKeyFrameTrack(1));
  // Compared exactly: the key frame must hold the same pivot the world state received, with no
  // conversion between them.
  EXPECT_EQ(track->Evaluate(1500)->GetRotationPoint(), world.GetRotationPoint());

  // Not held: the handle follows the world state's pivot, its +z on the axis.
  struct Follow {
    glm::vec3 point;
    glm::vec3 direction;
  };
  // The second direction is not of unit length, and the third is the exact opposite of +z, where
  // the cross product with +z vanishes and gives no axis to turn about.
  const Follow follows[] = {{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f}},
                            {{-4.0f, 0.5f, 2.0f}, {1.0f, 1.0f, 0.0f}},
                            {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}};
  for (const Follow& f : follows) {
    m_core.GetWorldState()->SetRotationPoint(f.point);
    m_core.GetWorldState()->SetRotationDirection(f.direction);
    manager.Update(0.016f);
    const glm::mat4 now = handle->GetTransform();
    const glm::vec3 room = placement->ProjectToRoom(f.point);
    // The difference of two mapped points drops the translation and leaves the direction. It is
    // normalised because the project's scale and the length of f.direction both change its length.
    const glm::vec3 axis = glm::normalize(placement->ProjectToRoom(f.point + f.direction) - room);
    for (int i = 0; i < 3; ++i) {
      // Column 3 of the transform is the handle's position and column 2 its z axis.
      EXPECT_NEAR(now[3][i], room[i], 1e-4f);
      EXPECT_NEAR(now[2][i], axis[i], 1e-4f) << "the handle's +z is the pivot's axis";
    }
    // The handle's x axis keeps unit length, so the project's scale of 0.8 does not reach the
    // handle. A NaN from the opposite direction would fail here too.
    EXPECT_NEAR(glm::length(glm::vec3(now[0])), 1.0f, 1e-4f);
  }
  m_core.SetProject(nullptr);
}

TEST_F(KeyFrameManagerTest, ResettingTheViewOnTheDesktopAndInAHeadSet) {
  KeyFrameManager& manager = Manager();
  VF::VRWorldTransform& world = *m_core.GetVRWorldTransform();
  VF::Camera& camera = *m_core.GetCamera();
  // The intro is switched on and the rotation, translation and direction are moved off their reset
  // values, so each check below proves a change.
  KeyFrameManagerProbe::SetPlayIntroSequence(manager, true);
  world.SetRotation(1.0f);
  world.SetTranslation(glm::vec3(4.0f, 5.0f, 6.0f));
  camera.SetDirection(glm::vec3(1.0f, 0.0f, 0.0f));
  // State 0 is the desktop, where the reset sets fixed values; state 3 below is a head-set, where
  // it works from the current heading.
  m_core.GetVRSelector()->SetState(0);
  manager.ResetCameraTransformation();
  EXPECT_FALSE(manager.GetPlayIntroSequence());
  EXPECT_FLOAT_EQ(world.GetRotation(), 0.0f);
  EXPECT_EQ(world.GetTranslation(), glm::vec3(0.0f, -1.5f, 1.5f));
  EXPECT_NEAR(camera.GetDirection().y, 1.0f, 1e-6f);

  // In a head-set the heading is undone: looking along +x turns the room by
  // a quarter forward, along -x by a quarter back.
  struct Heading {
    glm::vec3 direction;
    float turn;
  };
  // The turn is in radians. The last direction is vertical and has no horizontal part to take a
  // heading from, so it must turn nothing.
  const Heading headings[] = {{{1.0f, 0.0f, 0.0f}, 1.5707964f},
                              {{-1.0f, 0.0f, 0.0f}, -1.5707964f},
                              {{0.0f, 1.0f, 0.0f}, 0.0f},
                              {{0.0f, 0.0f, 1.0f}, 0.0f}};
  m_core.GetVRSelector()->SetState(3);
  for (const Heading& h : headings) {
    world.SetRotation(0.25f);
    world.SetTranslation(glm::vec3(4.0f, 5.0f, 6.0f));
    camera.SetDirection(h.direction);
    manager.ResetCameraTransformation();
    // The turn is added to the rotation already there: 0.25 becomes about 1.82 for +x and about
    // -1.32 for -x.
    EXPECT_NEAR(world.GetRotation(), 0.25f + h.turn, 1e-5f);
    const glm::vec3 t = world.GetTranslation();
    EXPECT_FLOAT_EQ(t.z, 0.0f) << "outside the Oculus mode the height offset goes";
    // No values are fixed for x and y, but they must be numbers even for the vertical direction,
    // whose horizontal part has length 0.
    EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y));
  }
  // A capture leaves the head-set view alone.
  KeyFrameManagerProbe::SetCapturing(manager, true);
  world.SetRotation(0.25f);
  manager.ResetCameraTransformation();
  EXPECT_FLOAT_EQ(world.GetRotation(), 0.25f);
  KeyFrameManagerProbe::SetCapturing(manager, false);
  m_core.GetVRSelector()->SetState(0);
}

// A raster of the preview's size whose pixel (x, y) holds (x, y, x + y)
// modulo 256.
Raster PreviewPicture() {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(640, 360, 1));
  for (int y = 0; y < 360; ++y) {
    // Each row is written through its own pointer, so the picture does not depend on how rows are
    // spaced in memory.
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < 640; ++x) {
      // Pixel (300, 10) holds (44, 10, 54), since 300 and 310 wrap at 256. The colour depends on
      // both coordinates, so a flipped, shifted or channel-swapped copy shows up.
      row[3 * x] = static_cast<std::uint8_t>(x);
      row[3 * x + 1] = static_cast<std::uint8_t>(y);
      row[3 * x + 2] = static_cast<std::uint8_t>(x + y);
    }
  }
  return picture;
}

// Takes the renderer's place for the capture manager: it notes the size and alpha it was asked for
// and hands back the known picture whatever they are.
class PictureRenderer : public OffScreenRenderer {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float, bool) override {
    sizes.push_back(size);
    alphas.push_back(alpha);
    return PreviewPicture();
  }
  std::vector<glm::ivec2> sizes;
  std::vector<bool> alphas;
};

TEST_F(KeyFrameManagerTest, ThePreviewIsTheLastFrameInsideItsBorder) {
  KeyFrameManager& manager = Manager();
  KeyFrameManagerProbe::Reset(manager);
  manager.SetAreKeyFramesActive(true);
  // The request is just noted here; the Update that follows installs the receiver that the capture
  // manager asks for its picture.
  manager.SetIsCapturingPreview(true);
  manager.Update(0.016f);
  CaptureManager& captures = *m_core.GetCaptureManager();
  ASSERT_NE(std::dynamic_pointer_cast<CallbackCaptureReceiver>(captures.GetCaptureReceiver()), nullptr);
  PictureRenderer renderer;
  captures.DoOffScreenRender(&renderer);
  ASSERT_EQ(renderer.sizes.size(), 1u);
  EXPECT_EQ(renderer.sizes[0], glm::ivec2(640, 360));
  EXPECT_FALSE(renderer.alphas[0]);
  EXPECT_FALSE(manager.GetIsCapturingPreview()) << "the picture answers the request";
  EXPECT_FALSE(manager.GetPreviewTexture()) << "not before the upload ran";
  TaskManager::GetInstance()->WaitForAll();
  // The waiting finishes the background work, and the callbacks then run on this thread, which has
  // the GL context. The texture is available after both steps.
  TaskManager::GetInstance()->ProcessCallbacks();
  const VF::TexturePtr texture = manager.GetPreviewTexture();
  ASSERT_TRUE(texture);

  texture->Bind(0);
  GLint width = 0, height = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 360);
  EXPECT_EQ(format, GL_SRGB8);
  std::vector<std::uint8_t> texels(640 * 360 * 3);
  // Rows are packed without padding, 640 * 3 = 1920 bytes each, to match the index computed for
  // `t` below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  texture->Unbind();
  // Mismatches are counted instead of reported singly, since one fault could otherwise print up to
  // 230400 failures.
  std::size_t wrong = 0;
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 640; ++x) {
      // The border is 12 pixels wide on each side and replaces the picture there instead of
      // shrinking it: columns 12 to 627 and rows 12 to 347 keep their own pixels.
      const bool border = x < 12 || x >= 628 || y < 12 || y >= 348;
      const std::uint8_t* t = &texels[3 * (static_cast<std::size_t>(y) * 640 + x)];
      // The casts wrap at 256 just as PreviewPicture's do. Row y of the texture is compared with
      // row y of the picture, so the upload must not flip it.
      const std::uint8_t want[3] = {static_cast<std::uint8_t>(border ? 0x31 : x),
                                    static_cast<std::uint8_t>(border ? 0x64 : y),
                                    static_cast<std::uint8_t>(border ? 0x79 : x + y)};
      if (t[0] != want[0] || t[1] != want[1] || t[2] != want[2]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // The reset of the user's key frames clears the preview.
  manager.ResetUserKeyFrames();
  EXPECT_FALSE(manager.GetPreviewTexture());
}

}  // namespace
