// The studio camera over a session Core with a GL context: its view frame,
// a move's teleprompter and the mirror's placement against a numpy model
// (scripts/drone_model.py); switching on and off around key-frame
// captures; the frame step's table (narration, connection, capture); the
// capture size; the avatar figure's colour; the mirror's picture read back
// from its texture; the position kept in config.xml (xml.etree).
#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "capture/dronecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "imagearc/imagerender.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vrwidgets/teleprompter.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/audiosceneprobe.h"
#include "support/capturemanagerprobe.h"
#include "support/dronecameraprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

const bool k_programHome = TestSupport::UseProgramHome();

class DroneCore : public TestSupport::SessionCore {
 public:
  DroneCore() {
    AddImageItems();
    AddTeleprompter();
    AddAudio();
  }
};

Json::Value Vec(const glm::vec3& v) {
  Json::Value a(Json::arrayValue);
  for (int k = 0; k < 3; ++k) a.append(v[k]);
  return a;
}

void ExpectNear(const float* got, const Json::Value& want, int count, const std::string& what) {
  for (int k = 0; k < count; ++k) EXPECT_NEAR(got[k], want[k].asDouble(), 1e-5) << what << " [" << k << "]";
}

class DroneCameraTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    ConfigManager::LoadConfig();
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_core = std::make_unique<DroneCore>();
    m_core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(0.0f, 0.0f, 1.6f));
    m_core->GetVRWorldTransform()->SetEyePosition(glm::vec3(0.0f, 0.05f, 1.6f));
  }
  void TearDown() override {
    m_core.reset();
    DataVfGlTest::TearDown();
  }
  DroneCamera& Drone() { return *m_core->GetDroneCamera(); }
  std::unique_ptr<DroneCore> m_core;
};

TEST_F(DroneCameraTest, TheViewFrameAMoveAndTheMirrorAgreeWithNumpy) {
  DroneCamera& drone = Drone();
  struct View {
    glm::vec3 position;
    glm::vec3 focus;
  };
  const std::vector<View> views{{{1.0f, -2.0f, 1.5f}, {0.0f, 0.0f, 2.0f}},
                                {{-0.5f, 0.3f, 2.5f}, {0.2f, 1.0f, 1.0f}},
                                {{0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
  struct Move {
    glm::vec3 from;
    glm::vec3 to;
    glm::vec3 focus;
    glm::vec3 teleprompter;
  };
  // The third starts straight above its focus: the old frame is the
  // identity.
  const std::vector<Move> moves{{{1.0f, -2.0f, 1.5f}, {2.0f, 0.5f, 1.8f}, {0.0f, 0.0f, 2.0f}, {0.8f, -1.7f, 1.3f}},
                                {{0.0f, -1.0f, 1.0f}, {-1.0f, 0.0f, 1.2f}, {0.0f, 0.0f, 1.0f}, {0.3f, -1.0f, 1.1f}},
                                {{0.0f, 0.0f, 3.0f}, {1.0f, -1.0f, 2.0f}, {0.0f, 0.0f, 2.0f}, {0.3f, 0.2f, 2.9f}}};
  Json::Value cases(Json::arrayValue);
  for (const View& v : views) {
    Json::Value c;
    c["transform"]["position"] = Vec(v.position);
    c["transform"]["focus"] = Vec(v.focus);
    cases.append(c);
  }
  for (const Move& m : moves) {
    Json::Value c;
    c["move"]["from"] = Vec(m.from);
    c["move"]["to"] = Vec(m.to);
    c["move"]["focus"] = Vec(m.focus);
    c["move"]["teleprompter"] = Vec(m.teleprompter);
    cases.append(c);
  }
  Json::Value mirror;
  mirror["mirror"]["position"] = Vec(views[0].position);
  mirror["mirror"]["focus"] = Vec(views[0].focus);
  mirror["mirror"]["scale"] = 1.5;
  mirror["mirror"]["size"].append(200);
  mirror["mirror"]["size"].append(100);
  cases.append(mirror);
  const Json::Value want = TestSupport::RunCaseOracle("drone_model.py", cases);
  ASSERT_EQ(want.size(), cases.size());

  Json::ArrayIndex at = 0;
  for (const View& v : views) {
    drone.SetDronePosition(v.position);
    drone.SetFocusPoint(v.focus);
    const glm::mat4 m = drone.GetTransform();
    ExpectNear(glm::value_ptr(m), want[at++]["matrix"], 16, "view");
  }
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  for (const Move& m : moves) {
    drone.SetFocusPoint(m.focus);
    drone.SetDronePosition(m.from);
    teleprompter->SetPosition(m.teleprompter);
    drone.SetDronePosition(m.to);
    EXPECT_EQ(drone.GetDronePosition(), m.to);
    ExpectNear(glm::value_ptr(teleprompter->GetPosition()), want[at++]["teleprompter"], 3, "teleprompter");
  }
  // A teleprompter at the camera has no direction: it stays.
  teleprompter->SetPosition(drone.GetDronePosition());
  const glm::vec3 kept = teleprompter->GetPosition();
  drone.SetDronePosition(glm::vec3(4.0f, 4.0f, 1.0f));
  EXPECT_EQ(teleprompter->GetPosition(), kept);

  // The mirror: a 200 x 100 picture at mirrorSize 1.5, the camera at the
  // first view; the focus follows the user's head unless the data is the
  // focus, so the head is put at the focus.
  m_core->GetVRWorldTransform()->SetHeadPosition(views[0].focus);
  ConfigManager::SetFloatVariable("mirrorSize", 1.5f);
  drone.SetDronePosition(views[0].position);
  drone.SetDroneEnabled(true);
  CaptureManagerProbe::SetLastRaster(*m_core->GetCaptureManager(),
                                     Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(200, 100, 1)));
  drone.Update(0.0f);
  const ImageRender::ItemPtr& card = drone.GetMirror();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->GetImageSize(), glm::vec2(200.0f, 100.0f));
  EXPECT_FLOAT_EQ(card->GetScale(), 1.5f);
  ExpectNear(glm::value_ptr(card->GetPosition()), want[at]["position"], 3, "mirror position");
  ExpectNear(glm::value_ptr(card->GetRotation()), want[at]["frame"], 16, "mirror frame");

  // Straight above the focus the frame is undefined: the model's placement
  // and the mirror keep their last values.
  const glm::mat4 before = drone.GetTransform();
  const glm::vec3 mirrorBefore = card->GetPosition();
  drone.SetDronePosition(views[0].focus + glm::vec3(0.0f, 0.0f, 1.0f));
  drone.Update(0.0f);
  EXPECT_EQ(drone.GetTransform(), before);
  EXPECT_EQ(card->GetPosition(), mirrorBefore);
}

// Switching on and off: a key-frame capture blocks switching on, and
// switching off during one leaves the capture manager its sink.
TEST_F(DroneCameraTest, SwitchingOnAndOffAroundKeyFrameCaptures) {
  struct Case {
    bool enabledBefore;
    bool capturing;
    bool on;
    bool enabledAfter;
    bool managerHasDroneSink;
  };
  const Case cases[] = {
      {false, false, true, true, true},   {false, false, false, false, false}, {false, true, true, false, false},
      {true, false, true, true, true},    {true, false, false, false, false},  {true, true, false, false, true},
  };
  CaptureManager* captures = m_core->GetCaptureManager();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.enabledBefore << " capturing " << c.capturing << " on " << c.on);
    captures->SetReciever(nullptr);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
    Drone().SetDroneEnabled(false);
    Drone().SetCaptureSize({320, 180, 320, 180});
    if (c.enabledBefore) Drone().SetDroneEnabled(true);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
    Drone().SetDroneEnabled(c.on);
    EXPECT_EQ(Drone().GetIsDroneEnabled(), c.enabledAfter);
    const std::shared_ptr<CaptureReciever> sink = captures->GetCaptureReceiver();
    EXPECT_EQ(sink != nullptr, c.managerHasDroneSink);
    if (c.managerHasDroneSink) {
      EXPECT_EQ(sink, Drone().GetCaptureReceiver());
      ASSERT_NE(std::dynamic_pointer_cast<DroneCaptureReceiver>(sink), nullptr);
      EXPECT_EQ(sink->GetSize(), glm::ivec2(320, 180));
    }
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
}

// The first update after a request only switches on; a capture size of 0
// (or one below 0) becomes 870 x 546 at the next update, also for the sink.
TEST_F(DroneCameraTest, ARequestSwitchesOnAndAnEmptyCaptureSizeBecomesTheDefault) {
  for (const VF::ScreenBufferSizes& given :
       {VF::ScreenBufferSizes{0, 0, 0, 0}, VF::ScreenBufferSizes{0, 300, 0, 300}, VF::ScreenBufferSizes{-5, 20, 1, 1}}) {
    Drone().SetDroneEnabled(false);
    Drone().SetCaptureSize(given);
    Drone().SetShouldEnableDrone();
    const glm::vec3 eye = m_core->GetCamera()->GetEye();
    Drone().Update(0.0f);
    EXPECT_TRUE(Drone().GetIsDroneEnabled());
    EXPECT_EQ(m_core->GetCamera()->GetEye(), eye) << "the enabling update does nothing else";
    EXPECT_TRUE(DroneCameraProbe::GetCaptureSizeChanged(Drone()));
    Drone().Update(0.0f);
    EXPECT_EQ(Drone().GetCaptureSize().m_framebufferWidth, 870);
    EXPECT_EQ(Drone().GetCaptureSize().m_framebufferHeight, 546);
    EXPECT_EQ(Drone().GetCaptureReceiver()->GetSize(), glm::ivec2(870, 546));
  }
}

// One frame step per row: narration playing or recording, connected, a
// key-frame capture. Camera eye and direction, saved focus and position,
// too close and the mirror's visibility.
TEST_F(DroneCameraTest, TheFrameStepFollowsTheSessionAsTheTableSays) {
  const glm::vec3 head(0.0f, 0.0f, 1.6f);
  const glm::vec3 recordedViewer(1.0f, 1.0f, 1.2f);
  const glm::vec3 position(0.0f, -2.0f, 1.6f);
  const glm::vec3 saved(0.5f, -1.0f, 1.0f);
  const glm::vec3 savedFocus(0.0f, 1.0f, 1.0f);
  struct Row {
    int narration;  // 0 idle, 1 recording, 2 playing
    bool connected;
    bool capturing;
    glm::vec3 focus;  // expected
    bool cameraFollowsDrone;
    bool mirrorVisible;
  };
  const Row rows[] = {
      {0, false, false, head, true, true},
      {0, false, true, head, false, false},
      {0, true, false, head, true, true},
      {1, false, false, head, false, true},
      {2, false, false, recordedViewer, true, false},
      {2, true, false, head, true, false},
      {2, false, true, recordedViewer, true, false},
  };
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  m_core->GetWorldState()->SetNarrationViewerPosition(recordedViewer);
  ConfigManager::SetFloatVariable("mirrorSize", 1.0f);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "narration " << r.narration << " connected " << r.connected << " capturing "
                                    << r.capturing);
    Drone().SetDroneEnabled(true);
    // A recording keeps the saved pose from before it started.
    NarrationPlayerProbe::SetState(narration, 0);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
    MultiplayerClientProbe::Put(*client, MultiplayerClient::Idle, 0);
    m_core->GetVRWorldTransform()->SetHeadPosition(savedFocus);
    Drone().SetDronePosition(saved);
    Drone().Update(0.0f);
    m_core->GetVRWorldTransform()->SetHeadPosition(head);
    Drone().SetDronePosition(position);

    NarrationPlayerProbe::SetState(narration, r.narration);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, r.capturing);
    MultiplayerClientProbe::Put(*client, r.connected ? MultiplayerClient::Connected : MultiplayerClient::Idle, 1);
    Drone().Update(0.0f);

    EXPECT_EQ(Drone().GetFocusPoint(), r.focus);
    const bool recording = r.narration == 1;
    const glm::vec3 dronePosition = recording ? saved : position;
    EXPECT_EQ(Drone().GetDronePosition(), dronePosition);
    EXPECT_EQ(Drone().GetSavedPosition(), recording ? saved : position);
    EXPECT_EQ(Drone().GetSavedFocus(), recording ? savedFocus : r.focus);
    // Off the drone the camera stays at the saved pose, which only a
    // recording keeps from before.
    const glm::vec3 eye = r.cameraFollowsDrone ? dronePosition : Drone().GetSavedPosition();
    const glm::vec3 look = r.cameraFollowsDrone ? r.focus : Drone().GetSavedFocus();
    if (!r.cameraFollowsDrone) EXPECT_EQ(eye, recording ? saved : position);
    EXPECT_EQ(m_core->GetCamera()->GetEye(), eye);
    const glm::vec3 direction = glm::normalize(look - eye);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m_core->GetCamera()->GetDirection()[k], direction[k], 1e-5);
    EXPECT_EQ(Drone().GetMirror()->GetVisible(), r.mirrorVisible);
    EXPECT_FALSE(Drone().GetIsTooClose());
  }
  NarrationPlayerProbe::SetState(narration, 0);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  MultiplayerClientProbe::Put(*client, MultiplayerClient::Idle, 0);

  // Too close: within 0.4 of the head the camera model and the mirror go.
  m_core->GetVRWorldTransform()->SetHeadPosition(head);
  for (const float away : {0.39f, 0.41f}) {
    Drone().SetDronePosition(head + glm::vec3(away, 0.0f, 0.0f));
    Drone().Update(0.0f);
    EXPECT_EQ(Drone().GetIsTooClose(), away < 0.4f) << away;
    EXPECT_EQ(Drone().GetMirror()->GetVisible(), away >= 0.4f) << away;
  }
}

// With a current project the frame step looks at the data (its voxel origin
// in the room) in data focus mode, at the head otherwise, and lends the
// project's octree the camera's position as its head for the level of detail.
// Without a project the data mode falls back to the head.
TEST_F(DroneCameraTest, TheFrameStepLooksAtTheDataAndLendsTheOctreeItsPosition) {
  const glm::vec3 head(0.0f, 0.0f, 1.6f);
  const glm::vec3 position(0.3f, -2.0f, 1.4f);
  const glm::vec3 untouched(7.0f, 8.0f, 9.0f);
  struct Row {
    bool project;
    int focusMode;
    bool enabled;
  };
  const Row rows[] = {
      {true, DroneCamera::k_focusData, true},  {true, DroneCamera::k_focusUser, true},
      {true, DroneCamera::k_focusData, false}, {false, DroneCamera::k_focusData, true},
      {false, DroneCamera::k_focusUser, true},
  };
  m_core->GetVRWorldTransform()->SetHeadPosition(head);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "project " << r.project << " focus mode " << r.focusMode << " enabled "
                                    << r.enabled);
    VoxelProject* project = nullptr;
    if (r.project) {
      project = new VoxelProject(m_core.get());
      project->GetTransformation()->SetBoundingBox(glm::vec3(-0.5f, -0.25f, -0.125f), glm::vec3(0.5f, 0.25f, 0.125f));
      project->GetTransformation()->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
      project->GetOctree()->SetFakeHeadPosition(untouched);
      m_core->SetProject(project);
      ASSERT_EQ(m_core->GetCurrentProject(), project);
    }
    Drone().SetDroneEnabled(r.enabled);
    Drone().SetDronePosition(position);
    Drone().SetFocusMode(r.focusMode);
    const bool onData = r.project && r.focusMode == DroneCamera::k_focusData;
    const glm::vec3 data = onData ? project->GetTransformation()->VoxelToRoom(glm::vec3(0.0f)) : glm::vec3(0.0f);
    ASSERT_TRUE(std::isfinite(data.x) && std::isfinite(data.y) && std::isfinite(data.z));
    if (onData) ASSERT_GT(glm::length(data - head), 0.1f) << "the data must be told apart from the head";
    // Choosing the data mode looks at the data at once, before any frame.
    if (onData) EXPECT_EQ(Drone().GetFocusPoint(), data);
    Drone().Update(0.0f);
    if (r.enabled) {
      const glm::vec3 focus = onData ? data : head;
      EXPECT_EQ(Drone().GetFocusPoint(), focus);
      EXPECT_EQ(m_core->GetCamera()->GetEye(), position);
      const glm::vec3 direction = glm::normalize(focus - position);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m_core->GetCamera()->GetDirection()[k], direction[k], 1e-5);
    }
    if (project != nullptr) {
      EXPECT_EQ(project->GetOctree()->GetFakeHeadPosition(), r.enabled ? position : untouched);
      m_core->SetProject(nullptr);
    }
    Drone().SetFocusMode(DroneCamera::k_focusUser);
  }
  Drone().SetDroneEnabled(false);
}

// The figure's colour is the accent colour, or the user's own colour while
// connected; its head frame is drawn in half that colour.
TEST_F(DroneCameraTest, TheAvatarFigureTakesTheAccentOrTheUsersColour) {
  ConfigManager::SetIntVariable("avatarColorARGB", static_cast<std::int32_t>(0xFF3366CCu));
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  Drone().SetDronePosition(glm::vec3(0.0f, -2.0f, 1.6f));
  Drone().SetDroneEnabled(true);
  struct Case {
    bool connected;
    glm::ivec3 colour;
  };
  // "AccentSolid" is 41, 128, 185 in resources/Menus/_ColorVariables.xml.
  for (const Case& c : {Case{false, {41, 128, 185}}, Case{true, {51, 102, 204}}}) {
    MultiplayerClientProbe::Put(*client, c.connected ? MultiplayerClient::Connected : MultiplayerClient::Idle, 1);
    geometry->Clear(false);
    Drone().Update(0.0f);
    ASSERT_FALSE(geometry->GetVertices().empty()) << "no figure drawn";
    const std::uint8_t* colour = geometry->GetVertices().front().colour;
    EXPECT_EQ(glm::ivec3(colour[0], colour[1], colour[2]), c.colour / 2) << "connected " << c.connected;
    EXPECT_FALSE(Drone().GetShouldDrawAvatarMesh());
  }
  MultiplayerClientProbe::Put(*client, MultiplayerClient::Idle, 0);
}

// The figure's mouth: the local user's loudness / 8192 unless a narration
// plays (during a key-frame capture it does again); the microphone's level
// / 8192 while the client is connected or paused. Seen in the figure's
// vertices against the same figure drawn with that opening.
TEST_F(DroneCameraTest, TheFiguresMouthFollowsTheLoudnessTheSessionSays) {
  AudioScene* audio = m_core->GetAudioScene();
  AudioSceneProbe::SetUserAmplitude(*audio, 0, 4096);
  AudioSceneProbe::SetCaptureAmplitude(*audio, 2048);
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  Drone().SetDronePosition(glm::vec3(0.0f, -2.0f, 1.6f));
  Drone().SetDroneEnabled(true);
  struct Case {
    int narration;
    bool capturing;
    MultiplayerClient::State client;
    float mouth;
  };
  const Case cases[] = {
      {0, false, MultiplayerClient::Idle, 0.5f},      {2, false, MultiplayerClient::Idle, 0.0f},
      {2, true, MultiplayerClient::Idle, 0.5f},       {0, false, MultiplayerClient::Connected, 0.25f},
      {0, false, MultiplayerClient::Paused, 0.25f},   {2, false, MultiplayerClient::Connected, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "narration " << c.narration << " capturing " << c.capturing << " client "
                                    << static_cast<int>(c.client));
    NarrationPlayerProbe::SetState(narration, c.narration);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
    MultiplayerClientProbe::Put(*client, c.client, 1);
    geometry->Clear(false);
    Drone().Update(0.0f);
    const std::vector<GeometryVertex> drawn = geometry->GetVertices();
    // The figure's own colour, pose and emotion, with the expected mouth.
    glm::mat4 pose = world->GetCombinedMatrix();
    pose[3] = glm::vec4(world->GetHeadPositionWorld(), 1.0f);
    if (c.narration == 2 && c.capturing) pose = m_core->GetWorldState()->GetRecordedViewerMatrix();
    GeometryRenderer reference(0);
    const std::uint8_t* colour = drawn.empty() ? nullptr : drawn.front().colour;
    ASSERT_NE(colour, nullptr) << "no figure drawn";
    reference.AddGuy(glm::ivec3(colour[0], colour[1], colour[2]) * 2, pose, c.mouth, true,
                     ConfigManager::GetIntVariable("avatarEmotion"));
    ASSERT_EQ(drawn.size(), reference.GetVertices().size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].position, reference.GetVertices()[i].position) << "vertex " << i;
    }
  }
  NarrationPlayerProbe::SetState(narration, 0);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  MultiplayerClientProbe::Put(*client, MultiplayerClient::Idle, 0);
}

// The mirror's texture holds the raster as it is (grey expanded to three
// equal channels) in an sRGB format: with alpha for RGBA, without else.
TEST_F(DroneCameraTest, TheMirrorTextureHoldsTheCapturedPicture) {
  ConfigManager::SetFloatVariable("mirrorSize", 1.0f);
  Drone().SetDronePosition(glm::vec3(0.0f, -2.0f, 1.6f));
  Drone().SetDroneEnabled(true);
  for (const Raster::DataType type : {Raster::R8, Raster::RGB8, Raster::RGBA8}) {
    for (const int width : {1, 3, 5, 870}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " width " << width);
      const int height = 3;
      Raster raster = Raster::ConstructEmpty(type, glm::ivec3(width, height, 1));
      const int channels = static_cast<int>(raster.GetBytesPerVoxel());
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.GetScanLinePtr(y, 0);
        for (int x = 0; x < width * channels; ++x) row[x] = static_cast<std::uint8_t>((x * 7 + y * 31 + width) % 251);
      }
      CaptureManagerProbe::SetLastRaster(*m_core->GetCaptureManager(), raster);
      Drone().Update(0.0f);
      const ImageRender::ItemPtr& card = Drone().GetMirror();
      ASSERT_TRUE(card->GetTexture());
      EXPECT_EQ(card->GetImageSize(), glm::vec2(static_cast<float>(width), static_cast<float>(height)));
      card->GetTexture()->Bind(0);
      GLint internal = 0;
      GLint w = 0;
      GLint h = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      EXPECT_EQ(internal, type == Raster::RGBA8 ? GL_SRGB8_ALPHA8 : GL_SRGB8);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      const int out = type == Raster::RGBA8 ? 4 : 3;
      std::vector<std::uint8_t> read(static_cast<std::size_t>(width) * height * out);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, out == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, read.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      card->GetTexture()->Unbind();
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = raster.GetScanLinePtr(y, 0);
        for (int x = 0; x < width; ++x) {
          for (int k = 0; k < out; ++k) {
            const std::uint8_t want = type == Raster::R8 ? row[x] : row[x * channels + k];
            wrong += read[(static_cast<std::size_t>(y) * width + x) * out + k] != want;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  // A picture of another type is not shown, and said once.
  const ImageRender::ItemPtr& card = Drone().GetMirror();
  const glm::vec2 before = card->GetImageSize();
  TestSupport::LogCapture log;
  for (int i = 0; i < 2; ++i) {
    CaptureManagerProbe::SetLastRaster(*m_core->GetCaptureManager(),
                                       Raster::ConstructEmpty(Raster::R16, glm::ivec3(4, 4, 1)));
    Drone().Update(0.0f);
  }
  EXPECT_EQ(card->GetImageSize(), before);
  EXPECT_EQ(log.Count("mirror shows 8-bit"), 1);
  // A mirror size of 0 or less hides the card.
  for (const float size : {0.0f, -1.0f}) {
    ConfigManager::SetFloatVariable("mirrorSize", size);
    CaptureManagerProbe::SetLastRaster(*m_core->GetCaptureManager(),
                                       Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 4, 1)));
    Drone().Update(0.0f);
    EXPECT_FALSE(card->GetVisible()) << size;
  }
  ConfigManager::SetFloatVariable("mirrorSize", 1.0f);
}

// The position is written to config.xml when the camera goes and read when
// the next one is made.
TEST_F(DroneCameraTest, ThePositionOutlivesTheCameraInTheConfiguration) {
  const glm::vec3 where(1.25f, -0.5f, 2.75f);
  Drone().SetDronePosition(where);
  m_core.reset();
  const std::string config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string();
  const std::string read = std::string(VOXMIRA_PYTHON) +
                           " -c 'import sys, xml.etree.ElementTree as E; "
                           "print([v.get(\"value\") for v in E.parse(sys.argv[1]).getroot().iter(\"vec3\") "
                           "if v.get(\"name\") == \"lastDronePosition\"][0])' " +
                           TestSupport::ShellQuote(config);
  std::string stored;
  ASSERT_EQ(TestSupport::RunCommand(read, &stored), 0) << stored;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  ASSERT_EQ(std::sscanf(stored.c_str(), "%f %f %f", &x, &y, &z), 3) << stored;
  EXPECT_EQ(glm::vec3(x, y, z), where);
  m_core = std::make_unique<DroneCore>();
  EXPECT_EQ(Drone().GetDronePosition(), where);
}

// With an avatar of the user's own (the local entry that the first draw of
// user -1 makes) the figure is not drawn from lines: the drone asks for the
// avatar mesh and hands it the mouth the session says.
TEST_F(DroneCameraTest, TheUsersOwnAvatarTakesThePlaceOfTheFigure) {
  auto own = std::make_unique<AvatarManager>(m_core.get());
  AvatarManager* avatars = own.get();
  m_core->SetAvatarManager(avatars);
  // The Core lets go of the test's service however the test ends.
  struct LetGo {
    DroneCore* core;
    ~LetGo() { core->SetAvatarManager(nullptr); }
  } letGo{m_core.get()};
  AudioScene* audio = m_core->GetAudioScene();
  AudioSceneProbe::SetUserAmplitude(*audio, 0, 4096);
  AudioSceneProbe::SetCaptureAmplitude(*audio, 2048);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  Drone().SetDronePosition(glm::vec3(0.0f, -2.0f, 1.6f));
  Drone().SetDroneEnabled(true);
  const struct {
    bool ownAvatar;
    MultiplayerClient::State client;
    float mouth;
  } cases[] = {{false, MultiplayerClient::Idle, 0.5f},
               {true, MultiplayerClient::Idle, 0.5f},
               {true, MultiplayerClient::Connected, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "own avatar " << c.ownAvatar << " client " << static_cast<int>(c.client));
    if (c.ownAvatar && !avatars->HasUserAvatar(-1)) {
      avatars->Draw(m_core->GetCamera(), -1, glm::mat4(1.0f), 0.0f, 0);
      ASSERT_TRUE(avatars->HasUserAvatar(-1));
    }
    MultiplayerClientProbe::Put(*client, c.client, 1);
    geometry->Clear(false);
    Drone().Update(0.0f);
    EXPECT_EQ(Drone().GetShouldDrawAvatarMesh(), c.ownAvatar);
    EXPECT_EQ(geometry->GetVertices().empty(), c.ownAvatar) << "the line figure is drawn without an own avatar only";
    if (c.ownAvatar) EXPECT_FLOAT_EQ(Drone().GetAvatarMouthOpen(), c.mouth);
  }
  MultiplayerClientProbe::Put(*client, MultiplayerClient::Idle, 0);
  Drone().SetDroneEnabled(false);
}

}  // namespace
