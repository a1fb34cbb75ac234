// The capture manager inside the whole application: a one-shot picture
// equal to the off-screen render of the same view, the release to the
// drone's sink or to none, the render each capture mode calls for (with
// the eye index around the panoramas), the start of a video one frame after
// it was asked for, the pictures withheld until a narrator's viewpoint is
// in place, the end of a video with and without a narration, the pacing of
// the narration and key-frame clocks to the sink's frame clock, and the
// high-resolution step of photos; a photo of a converted project against the
// numpy ray caster's picture of the same view
// (tests/foundation/voxels/scripts/ray_caster.py).
#include "capture/capturemanager.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/callbackcapturereceiver.h"
#include "capture/dronecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "narration/narrationfile.h"
#include "datalibraries/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "support/presentationmanagerprobe.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/convertedfixture.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/jsonnumbers.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

// The event layer of the prompt's buttons.
constexpr std::uint64_t k_promptLayer = 128;

// What a render call was asked, and the camera's eye index during it.
struct RenderCall {
  std::string kind;
  glm::ivec2 size{0, 0};
  bool alpha = false;
  float fieldOfView = 0.0f;
  bool anaglyph = false;
  int eyeIndex = -1;
  bool mainHighRes = false;
  bool attachedHighRes = false;
};

// Records each render and answers a picture of the size asked for.
class SpyRenderer final : public OffScreenRenderer {
 public:
  explicit SpyRenderer(Core* core) : m_core(core) {}
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float fov, bool anaglyph) override {
    return Record({"perspective", size, alpha, fov, anaglyph});
  }
  Raster OffScreenRenderMonoVR(glm::ivec2 size, bool alpha) override { return Record({"mono", size, alpha}); }
  Raster OffScreenRenderStereoVR(glm::ivec2 size, bool alpha) override { return Record({"stereo", size, alpha}); }
  Raster GrabScreen(glm::ivec2 size, bool alpha) override { return Record({"grab", size, alpha}); }

  std::vector<RenderCall> calls;

 private:
  Raster Record(RenderCall call) {
    call.eyeIndex = m_core->GetCamera()->GetEyeIndex();
    if (VoxelProject* main = m_core->GetCurrentProject()) call.mainHighRes = main->GetOctree()->GetForceHighRes();
    if (VoxelProject* attached = m_core->GetAttachedProject())
      call.attachedHighRes = attached->GetOctree()->GetForceHighRes();
    calls.push_back(call);
    Raster picture = Raster::ConstructEmpty(call.alpha ? Raster::RGBA8 : Raster::RGB8,
                                            {std::max(call.size.x, 1), std::max(call.size.y, 1), 1});
    picture.GetData()[0] = static_cast<std::uint8_t>(calls.size());
    return picture;
  }
  Core* m_core;
};

// A video sink of the test's own: it wants a picture while `needed`, is
// done when told, keeps what it was given and stands on a frame clock the
// test sets.
class VideoSink final : public CaptureReciever {
 public:
  void Update(float dt) override { updates.push_back(dt); }
  void PushFrame(Raster frame) override { frames.push_back(std::move(frame)); }
  void PushAudioBuffer(const char* data, int bytes) override { audio.emplace_back(data, data + bytes); }
  bool IsFrameNeeded() override { return needed; }
  bool IsDone() override { return done; }
  bool IsOffscreen() override { return offscreen; }
  glm::ivec2 GetSize() override { return {32, 18}; }
  bool IsAlphaNeeded() override { return false; }
  float GetNextFrameTime() override { return nextFrameTime; }

  bool needed = true;
  bool done = false;
  bool offscreen = true;
  float nextFrameTime = 0.0f;
  std::vector<float> updates;
  std::vector<Raster> frames;
  std::vector<std::vector<char>> audio;
};

std::size_t TraceCount(const std::string& entry) {
  std::size_t n = 0;
  for (const std::string& e : ShellTrace::Entries()) n += e == entry ? 1 : 0;
  return n;
}

std::vector<std::uint8_t> Bytes(const Raster& r) {
  const std::uint8_t* data = r.GetData();
  return data == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + r.GetDataSize());
}

struct CornerScene;

class CaptureManagerGlTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  // One engine for the whole program: its start is the costly part.
  static void TearDownTestSuite() {
    if (s_app != nullptr) {
      s_app->GetCore()->SetProject(nullptr);
      s_app->GetCore()->SetAttachedProject(nullptr);
      s_app->Free();
    }
    delete s_app;
    s_app = nullptr;
    s_device.reset();
    delete s_home;
    s_home = nullptr;
  }

  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    if (s_app == nullptr) {
      s_home = new TestSupport::TempDir();
      setenv("VOXMIRA_HOME_ROOT", s_home->Path().c_str(), 1);
      TextureManager::GetInstance().SetTextureDirectory("Textures/");
      GUILoader::GetInstance().SetGUIDirectory("Menus/");
      s_app = new vxApplication();
      Core* core = TestSupport::InitFullApplication(*s_app);
      ASSERT_NE(core, nullptr);
      s_device = std::make_shared<NullVR>();
      s_device->Init(m_gl->Width(), m_gl->Height());
      s_device->CreateRenderTargets();
      core->GetVRSelector()->SetVR(s_device);
      s_app->SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
      core->GetRoom()->SetRoomVisibleState(false);
    }
    m_core = s_app->GetCore();
    m_captures = m_core->GetCaptureManager();
    m_keyFrames = m_core->GetKeyFrameManager();
    m_narration = m_core->GetNarrationPlayer();
    m_settings.SetBool("useHighDataQuality", false);
    m_settings.SetBool("highResCameraCapture", false);
    m_settings.SetBool("cameraToolAnaglyph", false);
    m_settings.SetString("videoCaptureMode", "Normal");
    Reset();
  }
  void TearDown() override {
    Reset();
    GlTest::TearDown();
  }
  void Reset() {
    m_captures->SetReciever(nullptr);
    m_captures->SetIsThumbnailCapture(false);
    m_captures->SetIsSeekThumbnailCapture(false);
    KeyFrameManagerProbe::SetCapturing(*m_keyFrames, false);
    KeyFrameManagerProbe::SetCapturingPreview(*m_keyFrames, false);
    KeyFrameManagerProbe::SetShouldStartCapture(*m_keyFrames, false);
    m_core->GetDroneCamera()->SetDroneEnabled(false);
    NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_idle);
    NarrationPlayerProbe::SetHasAppliedViewerPosition(m_narration, false);
    m_narration->ClearUpdates();
    PresentationManagerProbe::SetState(m_core->GetPresentationManager(), 0);
    m_core->GetWorldState()->SetHeadTransform(0, glm::mat4(0.0f));
    m_core->GetCamera()->SetEyeIndex(0);
  }
  void InstallCorner(const std::filesystem::path& dir, CornerScene& scene);
  void Aim(const CornerScene& scene);
  // The prompt's text as the menus show it.
  std::string PromptText(const std::string& name) const {
    VF::GUI::Element* root = m_core->GetMenuStateMachine()->GetPromptRoot();
    auto* label = root != nullptr ? dynamic_cast<VF::GUI::Label*>(root->FindChild(name)) : nullptr;
    return label != nullptr ? label->GetText() : "(no " + name + ")";
  }

  static vxApplication* s_app;
  static std::shared_ptr<NullVR> s_device;
  static TestSupport::TempDir* s_home;
  Core* m_core = nullptr;
  CaptureManager* m_captures = nullptr;
  KeyFrameManager* m_keyFrames = nullptr;
  NarrationPlayer* m_narration = nullptr;
  TestSupport::SettingsScope m_settings;
};

vxApplication* CaptureManagerGlTest::s_app = nullptr;
std::shared_ptr<NullVR> CaptureManagerGlTest::s_device;
TestSupport::TempDir* CaptureManagerGlTest::s_home = nullptr;

TEST_F(CaptureManagerGlTest, WithoutASinkNothingHappensAndTheLastPictureStays) {
  SpyRenderer spy(m_core);
  m_captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(glm::ivec2(8, 4), false, [](Raster) {}));
  m_captures->DoOffScreenRender(&spy);
  m_captures->Update(0.01f);
  ASSERT_EQ(m_captures->GetCaptureReceiver(), nullptr);
  const Raster last = m_captures->GetLastRaster();
  ASSERT_NE(last.GetData(), nullptr);
  spy.calls.clear();
  KeyFrameManagerProbe::SetShouldStartCapture(*m_keyFrames, true);
  const char sound[4] = {1, 2, 3, 4};
  m_captures->Update(0.01f);
  m_captures->DoOffScreenRender(&spy);
  m_captures->OnScreenRenderDone(&spy);
  m_captures->PushAudioBuffer(sound, 4);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_TRUE(m_keyFrames->GetShouldStartCapture());
  EXPECT_FALSE(m_keyFrames->GetIsCapturing());
  EXPECT_EQ(m_captures->GetLastRaster().GetData(), last.GetData());
}

// The whole frame draws the picture: it is the off-screen render of the
// same view, byte for byte; the next update lets the sink go, for the
// drone's sink when the drone flies.
TEST_F(CaptureManagerGlTest, AOneShotSinkGetsOnePictureEqualToTheOffScreenRender) {
  VF::Camera* camera = m_core->GetCamera();
  camera->SetEye({-4.0f, 0.0f, 0.0f});
  camera->SetDirection({1.0f, 0.0f, 0.0f});
  for (const bool drone : {false, true}) {
    SCOPED_TRACE(drone ? "drone flying" : "no drone");
    // The drone switched on makes its sink of the capture size; the
    // one-shot sink then takes its place until its picture is done.
    DroneCamera* droneCamera = m_core->GetDroneCamera();
    droneCamera->SetCaptureSize({320, 180, 320, 180});
    droneCamera->SetDroneEnabled(drone);
    std::vector<Raster> pictures;
    m_captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(
        glm::ivec2(135, 135), false, [&pictures](Raster picture) { pictures.push_back(std::move(picture)); }));
    s_app->DrawAll();
    ASSERT_EQ(pictures.size(), 1u);
    const Raster& picture = pictures[0];
    EXPECT_EQ(picture.GetSize(), glm::ivec3(135, 135, 1));
    EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
    EXPECT_EQ(m_captures->GetLastRaster().GetData(), picture.GetData());
    const Raster direct = s_app->OffScreenRender({135, 135}, false, 60.0f, false);
    EXPECT_EQ(Bytes(picture), Bytes(direct));

    m_captures->Update(0.01f);
    const std::shared_ptr<CaptureReciever> next = m_captures->GetCaptureReceiver();
    if (!drone) {
      EXPECT_EQ(next, nullptr);
      continue;
    }
    ASSERT_NE(std::dynamic_pointer_cast<DroneCaptureReceiver>(next), nullptr);
    EXPECT_EQ(next->GetSize(), glm::ivec2(320, 180));
    EXPECT_EQ(next->GetFOV(), 75.0f);
    EXPECT_FALSE(next->IsDone());
    // The drone's own picture is the last frame, at its field of view.
    SpyRenderer spy(m_core);
    m_captures->DoOffScreenRender(&spy);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].fieldOfView, 75.0f);
    EXPECT_EQ(m_captures->GetLastRaster().GetSize(), glm::ivec3(320, 180, 1));
    m_captures->Update(0.01f);
    EXPECT_EQ(m_captures->GetCaptureReceiver(), next);
  }
}

TEST_F(CaptureManagerGlTest, EachModeCallsTheRenderItsTableNames) {
  const char* modes[] = {"Normal", "Stereo 360", "Stereo 180", "Mono 360", "Anaglyph"};
  for (const char* mode : modes) {
    for (const bool capturing : {false, true}) {
      for (const bool toolAnaglyph : {false, true}) {
        for (const bool drone : {false, true}) {
          const std::string row = std::string(mode) + " capturing " + std::to_string(capturing) + " anaglyph " +
                                  std::to_string(toolAnaglyph) + " drone " + std::to_string(drone);
          SCOPED_TRACE(row);
          m_settings.SetString("videoCaptureMode", mode);
          m_settings.SetBool("cameraToolAnaglyph", toolAnaglyph);
          KeyFrameManagerProbe::SetCapturing(*m_keyFrames, capturing);
          DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), drone);
          auto sink = std::make_shared<VideoSink>();
          m_captures->SetReciever(sink);
          SpyRenderer spy(m_core);
          m_captures->DoOffScreenRender(&spy);
          ASSERT_EQ(spy.calls.size(), 1u);
          const RenderCall& call = spy.calls[0];
          const std::string m = mode;
          const bool panorama = capturing && m != "Normal" && m != "Anaglyph";
          const std::string kind = !panorama ? "perspective" : m == "Mono 360" ? "mono" : "stereo";
          EXPECT_EQ(call.kind, kind);
          EXPECT_EQ(call.size, glm::ivec2(32, 18));
          EXPECT_FALSE(call.alpha);
          EXPECT_EQ(call.eyeIndex, panorama ? 1 : 0);
          EXPECT_EQ(m_core->GetCamera()->GetEyeIndex(), 0);
          if (!panorama) {
            EXPECT_EQ(call.fieldOfView, 60.0f);
            EXPECT_EQ(call.anaglyph, capturing ? m == "Anaglyph" : toolAnaglyph && !drone);
          }
          ASSERT_EQ(sink->frames.size(), 1u);
          EXPECT_EQ(sink->frames[0].GetData(), m_captures->GetLastRaster().GetData());
        }
      }
    }
  }
}

TEST_F(CaptureManagerGlTest, ACaptureStartsOneFrameAfterItWasAsked) {
  auto sink = std::make_shared<VideoSink>();
  m_captures->SetReciever(sink);
  m_keyFrames->SetShouldStartCapture(true);
  SpyRenderer spy(m_core);
  m_captures->DoOffScreenRender(&spy);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_TRUE(sink->frames.empty());
  EXPECT_TRUE(m_keyFrames->GetIsCapturing());
  EXPECT_FALSE(m_keyFrames->GetShouldStartCapture());
  m_captures->DoOffScreenRender(&spy);
  EXPECT_EQ(spy.calls.size(), 1u);
  EXPECT_EQ(sink->frames.size(), 1u);

  // A frame the sink does not want: no picture, and the capture stays on.
  sink->needed = false;
  m_captures->DoOffScreenRender(&spy);
  EXPECT_EQ(spy.calls.size(), 1u);
  EXPECT_TRUE(m_keyFrames->GetIsCapturing());

  // A sink that reads the screen back gets the grab after the frame.
  sink->needed = true;
  sink->offscreen = false;
  m_captures->DoOffScreenRender(&spy);
  EXPECT_EQ(spy.calls.size(), 1u);
  m_captures->OnScreenRenderDone(&spy);
  ASSERT_EQ(spy.calls.size(), 2u);
  EXPECT_EQ(spy.calls[1].kind, "grab");
  EXPECT_EQ(sink->frames.size(), 2u);
  m_keyFrames->SetIsCapturing(false);
}

// While a narration or presentation video records, the pictures before the
// narrator's viewpoint is in place reach the sink empty and leave the last
// frame alone.
TEST_F(CaptureManagerGlTest, PicturesBeforeTheNarratorsViewpointAreEmpty) {
  struct Row {
    bool capturing;
    int narration;
    int presentation;
    bool head;
    bool applied;
    bool empty;
  };
  const Row rows[] = {
      {true, NarrationPlayer::k_playing, 0, false, false, true},
      {true, NarrationPlayer::k_playing, 0, true, false, true},
      {true, NarrationPlayer::k_playing, 0, false, true, true},
      {true, NarrationPlayer::k_playing, 0, true, true, false},
      {true, 0, PresentationManager::k_playing, true, false, true},
      {true, 0, PresentationManager::k_playing, true, true, false},
      {true, NarrationPlayer::k_paused, 0, false, false, false},
      {true, 0, 0, false, false, false},
      {false, NarrationPlayer::k_playing, 0, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.capturing << r.narration << r.presentation << r.head << r.applied);
    KeyFrameManagerProbe::SetCapturing(*m_keyFrames, r.capturing);
    NarrationPlayerProbe::SetState(m_narration, r.narration);
    PresentationManagerProbe::SetState(m_core->GetPresentationManager(), r.presentation);
    glm::mat4 head(0.0f);
    if (r.head) head = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.6f));
    m_core->GetWorldState()->SetHeadTransform(0, head);
    NarrationPlayerProbe::SetHasAppliedViewerPosition(m_narration, r.applied);
    auto sink = std::make_shared<VideoSink>();
    m_captures->SetReciever(sink);
    const Raster before = m_captures->GetLastRaster();
    SpyRenderer spy(m_core);
    m_captures->DoOffScreenRender(&spy);
    ASSERT_EQ(sink->frames.size(), 1u);
    EXPECT_EQ(sink->frames[0].GetData() == nullptr, r.empty);
    EXPECT_EQ(m_captures->GetLastRaster().GetData() == before.GetData(), r.empty);
  }
}

TEST_F(CaptureManagerGlTest, AFinishedVideoEndsTheCaptureAndSaysSoOnTheFrameThread) {
  for (const bool narrating : {false, true}) {
    SCOPED_TRACE(narrating ? "narration playing" : "key frames");
    KeyFrameManagerProbe::SetCapturing(*m_keyFrames, true);
    NarrationPlayerProbe::SetState(m_narration, narrating ? NarrationPlayer::k_playing : NarrationPlayer::k_idle);
    auto sink = std::make_shared<VideoSink>();
    const std::weak_ptr<CaptureReciever> left = sink;
    m_captures->SetReciever(sink);
    sink->done = true;
    sink.reset();
    ShellTrace::Clear();
    m_captures->Update(0.02f);
    EXPECT_TRUE(left.expired());
    EXPECT_EQ(m_captures->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(m_keyFrames->GetIsCapturing());
    EXPECT_EQ(TraceCount("KeyFrameManager::SetAreMenusDirty(1,1)"), narrating ? 0u : 1u);
    EXPECT_EQ(TraceCount("KeyFrameManager::SetTime(0,0)"), narrating ? 0u : 1u);
    // The prompt is a frame-thread job, not shown from within the update.
    const VF::GUI::Element* before = m_core->GetMenuStateMachine()->GetPromptRoot();
    if (!narrating) {
      EXPECT_NE(PromptText("promptLabel"), "Video export complete");
    }
    TaskManager::GetInstance()->ProcessCallbacks();
    EXPECT_NE(m_core->GetMenuStateMachine()->GetPromptRoot(), before);
    EXPECT_EQ(PromptText("promptLabel"), "Video export complete");
    EXPECT_EQ(PromptText("option1Label"), "Ok");
    VF::BasicEvents::GUIAction ok;
    ok.action = "promptOption1";
    ok.inProgress = false;
    m_core->GetEventManager()->Emit(ok, k_promptLayer);
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  // A sink that ends with no video running clears a pending preview.
  KeyFrameManagerProbe::SetCapturingPreview(*m_keyFrames, true);
  auto sink = std::make_shared<VideoSink>();
  sink->done = true;
  m_captures->SetReciever(sink);
  m_captures->Update(0.02f);
  EXPECT_FALSE(m_keyFrames->GetIsCapturingPreview());
  EXPECT_TRUE(sink->updates.empty());
}

// Each recorded frame moves the narration, the presentation's narration or
// the key-frame play head to the time of the sink's next frame.
TEST_F(CaptureManagerGlTest, TheClocksFollowTheSinksFrameClock) {
  struct Row {
    bool capturing;
    bool needed;
    int narration;
    int presentation;
    const char* keyFrameTime;  // the trace entry, or none
    float narrationStep;       // -1: none
  };
  const Row rows[] = {
      {true, true, 0, 0, "KeyFrameManager::SetTime(1500,1)", -1.0f},
      {true, true, NarrationPlayer::k_playing, 0, nullptr, 0.25f},
      {true, true, NarrationPlayer::k_playing, PresentationManager::k_playing, nullptr, 1.0f},
      {true, true, 0, PresentationManager::k_playing, nullptr, 1.0f},
      {true, false, NarrationPlayer::k_playing, 0, nullptr, -1.0f},
      {false, true, NarrationPlayer::k_playing, 0, nullptr, -1.0f},
      {false, true, 0, 0, nullptr, -1.0f},
  };
  PresentationManager* presentations = m_core->GetPresentationManager();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.capturing << r.needed << r.narration << r.presentation);
    KeyFrameManagerProbe::SetCapturing(*m_keyFrames, r.capturing);
    NarrationPlayerProbe::SetState(m_narration, r.narration);
    PresentationManagerProbe::SetState(presentations, r.presentation);
    // A narration alone is 1.25 s in; a presentation 0.5 s, in its first
    // narration while one plays, else at the start of its second.
    const bool narrationRuns = r.narration == NarrationPlayer::k_playing;
    const bool presents = r.presentation == PresentationManager::k_playing;
    NarrationPlayerProbe::SetElapsedSeconds(m_narration, presents && narrationRuns ? 0.5f : 1.25f);
    PresentationManagerProbe::SetTimeline(presentations, narrationRuns ? std::vector<float>{10.0f}
                                                                       : std::vector<float>{0.5f, 10.0f});
    PresentationManagerProbe::SetNarrationIndex(presentations, narrationRuns ? 0 : 1);
    m_narration->ClearUpdates();
    auto sink = std::make_shared<VideoSink>();
    sink->needed = r.needed;
    sink->nextFrameTime = 1.5f;
    m_captures->SetReciever(sink);
    ShellTrace::Clear();
    m_captures->Update(0.04f);
    std::size_t times = 0;
    for (const std::string& e : ShellTrace::Entries()) times += e.rfind("KeyFrameManager::SetTime(", 0) == 0 ? 1 : 0;
    EXPECT_EQ(times, r.keyFrameTime != nullptr ? 1u : 0u);
    if (r.keyFrameTime != nullptr) {
      EXPECT_EQ(TraceCount(r.keyFrameTime), 1u);
    }
    if (r.narrationStep < 0.0f) {
      EXPECT_TRUE(m_narration->GetUpdates().empty());
    } else {
      ASSERT_EQ(m_narration->GetUpdates().size(), 1u);
      EXPECT_FLOAT_EQ(m_narration->GetUpdates()[0], r.narrationStep);
    }
    EXPECT_EQ(sink->updates, std::vector<float>{0.04f});
  }
}

TEST_F(CaptureManagerGlTest, TheSoundPlayedGoesToTheSinkUnchanged) {
  auto sink = std::make_shared<VideoSink>();
  m_captures->SetReciever(sink);
  const char sound[5] = {9, 8, 7, 6, 5};
  m_captures->PushAudioBuffer(sound, 5);
  m_captures->PushAudioBuffer(sound + 1, 2);
  ASSERT_EQ(sink->audio.size(), 2u);
  EXPECT_EQ(sink->audio[0], std::vector<char>(sound, sound + 5));
  EXPECT_EQ(sink->audio[1], std::vector<char>(sound + 1, sound + 3));
}

// "highResCameraCapture" raises both projects for a photo's one render and
// restores them after; a thumbnail, a seek thumbnail and the key-frame
// preview stay quick.
TEST_F(CaptureManagerGlTest, APhotoIsDrawnAtFullResolutionAndAThumbnailIsNot) {
  TestSupport::TempDir dir;
  ProjectIO::Project mainFile = VoxelProjectTesting::FramesProject(dir.Path() / "a", 1);
  ProjectIO::Project attachedFile = VoxelProjectTesting::FramesProject(dir.Path() / "b", 1);
  auto* main = new VoxelProject(m_core);
  VoxelProjectTestAccess(*main).OpenWithStandIns(mainFile);
  auto* attached = new VoxelProject(m_core, true);
  VoxelProjectTestAccess(*attached).OpenWithStandIns(attachedFile);
  m_core->SetProject(main);
  m_core->SetAttachedProject(attached);
  struct Row {
    const char* what;
    bool setting;
    bool thumbnail;
    bool seek;
    bool preview;
    bool raised;
  };
  const Row rows[] = {{"photo", true, false, false, false, true},
                      {"photo, setting off", false, false, false, false, false},
                      {"thumbnail", true, true, false, false, false},
                      {"seek thumbnail", true, false, true, false, false},
                      {"key-frame preview", true, false, false, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    m_settings.SetBool("highResCameraCapture", r.setting);
    m_captures->SetIsThumbnailCapture(r.thumbnail);
    m_captures->SetIsSeekThumbnailCapture(r.seek);
    KeyFrameManagerProbe::SetCapturingPreview(*m_keyFrames, r.preview);
    m_captures->SetReciever(std::make_shared<CallbackCaptureReceiver>(glm::ivec2(16, 9), false, [](Raster) {}));
    SpyRenderer spy(m_core);
    ShellTrace::Clear();
    m_captures->DoOffScreenRender(&spy);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].mainHighRes, r.raised);
    EXPECT_EQ(spy.calls[0].attachedHighRes, r.raised);
    // Raised and put back main project first, then the attached one.
    std::vector<std::string> steps;
    for (const std::string& e : ShellTrace::Entries())
      if (e.rfind("KeyFrameManager::", 0) == 0 && e.find("StrideAndFoveation") != std::string::npos) steps.push_back(e);
    const std::vector<std::string> expected =
        r.raised ? std::vector<std::string>{"KeyFrameManager::SaveStrideAndFoveation(current)",
                                            "KeyFrameManager::SaveStrideAndFoveation(attached)",
                                            "KeyFrameManager::RecoverStrideAndFoveation(current)",
                                            "KeyFrameManager::RecoverStrideAndFoveation(attached)"}
                 : std::vector<std::string>{};
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(main->GetOctree()->GetForceHighRes());
    EXPECT_FALSE(attached->GetOctree()->GetForceHighRes());
  }
  m_captures->SetReciever(nullptr);
  m_core->SetAttachedProject(nullptr);
  m_core->SetProject(nullptr);
}

// A sink of a host that asks for no usable field of view gets 60 degrees,
// with one warning for that sink.
TEST_F(CaptureManagerGlTest, AnUnusableFieldOfViewBecomesSixty) {
  struct OddSink final : CaptureReciever {
    void Update(float) override {}
    void PushFrame(Raster) override {}
    bool IsFrameNeeded() override { return true; }
    bool IsDone() override { return false; }
    bool IsOffscreen() override { return true; }
    glm::ivec2 GetSize() override { return {8, 8}; }
    bool IsAlphaNeeded() override { return false; }
    float GetNextFrameTime() override { return -1.0f; }
    float GetFOV() override { return fov; }
    float fov = 0.0f;
  };
  for (const float fov : {std::nanf(""), 0.0f, -5.0f, 180.0f, INFINITY}) {
    TestSupport::LogCapture log;
    auto sink = std::make_shared<OddSink>();
    sink->fov = fov;
    m_captures->SetReciever(sink);
    SpyRenderer spy(m_core);
    m_captures->DoOffScreenRender(&spy);
    m_captures->DoOffScreenRender(&spy);
    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0].fieldOfView, 60.0f) << fov;
    EXPECT_EQ(spy.calls[1].fieldOfView, 60.0f) << fov;
    EXPECT_EQ(log.Count("its pictures are drawn at 60"), 1u) << log.Text();
  }
}

// A photo as the camera tool takes it, at full resolution, of a project that
// `voxmira convert` made of a tifffile volume (a cube in one corner and a
// bar: no turn or flip maps it onto itself): maximum intensity with the grey
// palette, nearest voxels, no sky, room, box or scale bar, so that what the
// photo shows is the volume pass alone, as the caster computes it.
// The "corner" fixture converted and drawn white by maximum intensity, the
// room, sky, bar and other overlays off, the camera looking at the
// volume's centre from off its axes and streaming caught up.
struct CornerScene {
  std::string vxg;
  ProjectIO::Project file;
  VoxelProject* project = nullptr;
  RenderSchemes::Render* render = nullptr;
  glm::vec3 centre{0.0f};
  glm::vec3 eye{0.0f};
};

void CaptureManagerGlTest::InstallCorner(const std::filesystem::path& dir, CornerScene& scene) {
  scene.vxg = MenuTest::ConvertFixture(dir, "corner", 1, 1, "corner");
  ASSERT_FALSE(scene.vxg.empty());
  scene.file = ProjectIO::OpenProject(std::filesystem::path(scene.vxg).parent_path());
  m_settings.SetInt("fallbackVideoMemoryMB", 64);
  m_settings.SetInt("maxLevel", 0);
  m_settings.SetFloat("blockStop", 1.0f);
  m_settings.SetBool("interpolateVoxels", false);
  m_settings.SetBool("distanceFade", false);
  m_settings.SetBool("useColorBlindMode", false);
  m_settings.SetBool("showBoundingBox", false);
  m_settings.SetBool("showCitation", false);
  m_settings.SetBool("renderScaleBar", false);
  m_settings.SetBool("useMSAA", false);
  m_settings.SetInt("skyboxID", -1);

  scene.project = MenuTest::InstallWhiteMaximumIntensity(m_core, scene.file);
  scene.render = scene.project->GetRenderSchemes()->GetCurrentRender();
  // The cube and the bar (20000) bright, well clear of the caster's blank
  // picture test.
  scene.render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 25000.0f / 65535.0f);

  // Looking at the volume's centre from off its axes.
  ITransformation* placement = scene.project->GetTransformation();
  const auto [low, high] = placement->GetBoundingBox();
  const glm::mat4 model = placement->GetCorrectedTransform();
  scene.centre = glm::vec3(model * glm::vec4(0.5f * (low + high), 1.0f));
  const float extent = glm::distance(glm::vec3(model * glm::vec4(low, 1.0f)), glm::vec3(model * glm::vec4(high, 1.0f)));
  ASSERT_GT(extent, 0.0f);
  scene.eye = scene.centre + extent * glm::vec3(0.22f, -0.56f, 0.28f);

  // Frames until streaming has caught up: two in a row miss no brick.
  OctreeDriver* octree = scene.project->GetOctree();
  int quiet = 0;
  for (int frame = 0; frame < 600 && quiet < 2; ++frame) {
    Aim(scene);
    s_app->DrawAll();
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 2) << "the view never settled: " << octree->GetMissingBlockCount() << " bricks missing, "
                      << octree->GetDrawList().size() << " drawn";
}

void CaptureManagerGlTest::Aim(const CornerScene& scene) {
  VF::Camera* camera = m_core->GetCamera();
  camera->SetEye(scene.eye);
  camera->SetDirection(glm::normalize(scene.centre - scene.eye));
}

TEST_F(CaptureManagerGlTest, APhotoOfAConvertedProjectIsTheCastersPicture) {
  constexpr int k_side = 64;
  TestSupport::TempDir dir;
  m_settings.SetBool("highResCameraCapture", true);
  CornerScene scene;
  InstallCorner(dir.Path(), scene);
  if (HasFatalFailure()) return;
  const std::string& vxg = scene.vxg;
  ProjectIO::Project& file = scene.file;
  VoxelProject* project = scene.project;
  RenderSchemes::Render& render = *scene.render;
  OctreeDriver* octree = project->GetOctree();
  VF::Camera* camera = m_core->GetCamera();
  const auto aim = [&] { Aim(scene); };

  // The photo, and the camera and placement it was drawn with.
  std::vector<Raster> photos;
  glm::mat4 view(0.0f);
  float near = 0.0f;
  float far = 0.0f;
  bool raised = false;
  m_captures->SetReciever(
      std::make_shared<CallbackCaptureReceiver>(glm::ivec2(k_side, k_side), false, [&](Raster photo) {
        photos.push_back(std::move(photo));
        view = camera->GetView() * project->GetTransformation()->GetCorrectedTransform();
        near = camera->GetNearPlane();
        far = camera->GetFarPlane();
      }));
  aim();
  ShellTrace::Clear();
  s_app->DrawAll();
  for (const std::string& e : ShellTrace::Entries()) raised |= e == "KeyFrameManager::SaveStrideAndFoveation(current)";
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_TRUE(raised) << "the photo was not drawn at full resolution";
  EXPECT_FALSE(octree->GetForceHighRes());
  const Raster& photo = photos[0];
  ASSERT_EQ(photo.GetDataType(), Raster::RGB8);
  ASSERT_EQ(photo.GetSize(), glm::ivec3(k_side, k_side, 1));

  // The caster's picture runs bottom row first in RGBA, as the photo's rows
  // are stored (the GL read-back order).
  std::string rgba;
  const std::uint8_t* rgb = photo.GetData();
  for (int i = 0; i < k_side * k_side; ++i) {
    rgba.append(reinterpret_cast<const char*>(rgb + 3 * i), 3);
    rgba.push_back(static_cast<char>(255));
  }
  const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
  const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
  const float gain =
      render.GetFloatUniform("Brightness")->GetShaderValue() * render.GetFloatUniform("Contrast")->GetShaderValue();
  std::ostringstream text;
  text.precision(9);
  text << "{\"size\":" << k_side << ",\"fov\":60,\"near\":" << near << ",\"far\":" << far
       << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"report\":true,\"planes\":[],"
       << "\"view\":" << TestSupport::JsonMatrix(view) << ",\"volume\":" << TestSupport::JsonString(vxg)
       << ",\"windowBottom\":" << window.x * 65535.0 << ",\"window\":" << window.y * 65535.0
       << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2) << ",\"gain\":" << gain << "}";
  const std::filesystem::path casePath = dir.Path() / "photo.json";
  const std::filesystem::path picturePath = dir.Path() / "photo.rgba";
  TestSupport::WriteFileBytes(casePath, text.str());
  TestSupport::WriteFileBytes(picturePath, rgba);
  const std::filesystem::path tests = std::filesystem::path(VOXMIRA_TEST_SCRIPTS_DIR).parent_path().parent_path();
  std::string said;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote((tests / "foundation/voxels/scripts/ray_caster.py").string()) +
                              " " + TestSupport::ShellQuote(casePath.string()) + " " +
                              TestSupport::ShellQuote(picturePath.string()) + " 2>&1",
                          &said);
  std::printf("caster: %s", said.c_str());
  ASSERT_EQ(said.rfind("ok, ", 0), 0u) << said;
  // The photo shows the volume: a blank or a flat picture proves nothing.
  int lit = 0;
  for (int i = 0; i < k_side * k_side; ++i) lit += rgb[3 * i] > 30 ? 1 : 0;
  EXPECT_GT(lit, k_side * k_side / 20);
  EXPECT_LT(lit, k_side * k_side / 2);
  // The caster's bound over the whole picture holds over the volume's
  // pixels too: the black ground it also counts matches on both sides.
  const int beyond = std::atoi(said.c_str() + 4);
  EXPECT_LE(beyond * 1000, lit * 5) << said;

  m_captures->SetReciever(nullptr);
  m_core->SetProject(nullptr);
  file.Close();
}

// A pixel of the picture is lit: the white volume, not the black ground.
int LitPixels(const Raster& picture) {
  int lit = 0;
  const std::uint8_t* rgb = picture.GetData();
  for (std::size_t i = 0; rgb != nullptr && i + 2 < picture.GetDataSize(); i += 3) lit += rgb[i] > 30 ? 1 : 0;
  return lit;
}

TEST_F(CaptureManagerGlTest, AConvertedNarrationsThumbnailsShowWhatTheNarratorSawAtEachSecond) {
  TestSupport::TempDir dir;
  CornerScene scene;
  InstallCorner(dir.Path(), scene);
  if (HasFatalFailure()) return;
  // The narrator's head where the camera's eye has to be: the room puts
  // its eye offset on top of the translation the conversion sets.
  VF::VRWorldTransform* room = m_core->GetVRWorldTransform();
  room->SetRotation(0.0f);
  room->SetTranslation(glm::vec3(0.0f));
  const glm::vec3 head = scene.eye - room->GetEyePositionWorld();
  const glm::vec3 toVolume = glm::normalize(scene.centre - scene.eye);
  const auto headItem = [&](const glm::vec3& look) {
    // Its third axis points back from where it looks.
    const glm::mat4 transform = glm::inverse(glm::lookAt(head, head + look, glm::vec3(0.0f, 0.0f, 1.0f)));
    std::string item;
    const std::uint32_t type = 204;
    const std::int32_t user = 0;
    item.append(reinterpret_cast<const char*>(&type), 4);
    item.append(reinterpret_cast<const char*>(&user), 4);
    item.append(reinterpret_cast<const char*>(&transform[0][0]), 64);
    return item;
  };
  std::string viewer;
  const std::uint32_t viewerType = 233;
  viewer.append(reinterpret_cast<const char*>(&viewerType), 4);
  viewer.append(reinterpret_cast<const char*>(&head[0]), 12);
  const auto record = [](double time, const std::string& packet) {
    std::string bytes(reinterpret_cast<const char*>(&time), 8);
    const auto size = static_cast<std::uint32_t>(packet.size());
    bytes.append(reinterpret_cast<const char*>(&size), 4);
    return bytes + packet;
  };
  // Looking at the volume, then from 1.5 s away from it; 2.5 s long.
  std::string skybox;
  const std::uint32_t skyboxType = 225;
  const std::int32_t noSky = -1;
  skybox.append(reinterpret_cast<const char*>(&skyboxType), 4);
  skybox.append(reinterpret_cast<const char*>(&noSky), 4);
  // The room off, as the recording of a room without it starts.
  std::string roomOff;
  const std::uint32_t roomType = 224;
  roomOff.append(reinterpret_cast<const char*>(&roomType), 4);
  roomOff.push_back('\0');
  const std::string stream = record(0.0, roomOff + headItem(toVolume) + viewer) + record(1.5, headItem(-toVolume)) +
                             record(2.5, skybox);
  NarrationFile old;
  old.header.formatVersion = 1;
  old.narration.narrationDurationSeconds = 3;
  old.narration.recording = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  old.narration.recording.Write(stream.data(), stream.size());
  old.narration.recording.Seek(0);
  ASSERT_FALSE(m_core->GetNarrationLibrary()->CreateNarrationFile(old, "looked").empty());

  TestSupport::LogCapture log;
  m_narration->ConvertNarrationToNewFormat("looked");
  ASSERT_TRUE(m_narration->GetIsConverting()) << log.Text();
  int frames = 0;
  while (m_narration->GetIsConverting() && frames < 20) {
    m_narration->Update(0.016f);
    m_captures->Update(0.016f);
    s_app->DrawAll();
    scene.project->GetOctree()->Update();
    ++frames;
  }
  ASSERT_FALSE(m_narration->GetIsConverting()) << log.Text();
  const NarrationFile converted = m_narration->ReadNarrationFile("looked");
  ASSERT_EQ(converted.header.formatVersion, 5) << log.Text();
  ASSERT_EQ(converted.seekThumbnails.size(), 3u) << log.Text();
  std::vector<int> lit;
  for (const auto& [time, picture] : converted.seekThumbnails) {
    SCOPED_TRACE(testing::Message() << "thumbnail at " << time);
    ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
    ASSERT_EQ(picture.GetSize(), glm::ivec3(160, 90, 1));
    lit.push_back(LitPixels(picture));
  }
  const int all = 160 * 90;
  // 0.1 and 1.1 s show the volume, 2.1 s the black behind the narrator.
  EXPECT_GT(lit[0], all / 50) << "0.1 s";
  EXPECT_LT(lit[0], all / 2) << "0.1 s";
  EXPECT_GT(lit[1], all / 50) << "1.1 s";
  EXPECT_EQ(lit[2], 0) << "2.1 s";
  // And the first is the picture of the narrator's view drawn directly.
  Aim(scene);
  const Raster direct = s_app->OffScreenRender({160, 90}, false, 60.0f, false);
  EXPECT_TRUE(Bytes(direct) == Bytes(converted.seekThumbnails.begin()->second))
      << "the thumbnail at 0.1 s is not the narrator's view";
  EXPECT_FALSE(m_captures->GetIsSeekThumbnailCapture());
  m_core->SetProject(nullptr);
  scene.file.Close();
}

}  // namespace
