// The room in a full engine hub with the build's resource archive: its
// models as the build writes them, the seating and light as frames run
// (driven by the session or by the local settings), which parts stay
// visible for each sky box and keep flag, the pictures on the display read
// back from its framebuffer, the host's progress bar, and the chairs drawn
// instanced, one draw per chair part.
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "csharp/csharpcallback.h"
#include "support/recordingcallback.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "roommanager/roomseating.h"
#include "roommodel.h"
#include "statesync/worldstate.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/shadertestsupport.h"
#include "support/logcapture.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "support/narrationplayerprobe.h"

namespace {

// The configuration variables the room reads, put back after each test.
struct SavedConfig {
  int skybox = ConfigManager::GetIntVariable("skyboxID");
  bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  bool colourBlind = ConfigManager::GetBoolVariable("useColorBlindMode");
  void Restore() const {
    ConfigManager::SetIntVariable("skyboxID", skybox);
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
    ConfigManager::SetFloatVariable("roomBrightness", brightness);
    ConfigManager::SetBoolVariable("useColorBlindMode", colourBlind);
  }
};

class RoomFixture : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_saved = std::make_unique<SavedConfig>();
    ConfigManager::SetIntVariable("skyboxID", 0);
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", true);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_room = m_core->GetRoom();
    ASSERT_NE(m_room, nullptr);
    ASSERT_NE(m_room->GetRoomModel(), nullptr) << "the room model is not in data.vf";
  }
  void TearDown() override {
    m_core.reset();
    m_saved->Restore();
    TextEngine::GetInstance().Free();
    DataVfGlTest::TearDown();
  }

  // A second room on the same hub, in the state Init leaves.
  std::unique_ptr<RoomManager> FreshRoom() {
    auto room = std::make_unique<RoomManager>();
    room->Init(m_core.get());
    return room;
  }

  void Drive(int clientState, int narrationState = 0) {
    m_core->GetMultiplayerClient()->SetState(clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), narrationState);
  }
  StateSync::WorldState& Shared() { return *m_core->GetWorldState(); }

  std::unique_ptr<SavedConfig> m_saved;
  std::unique_ptr<Core> m_core;
  RoomManager* m_room = nullptr;
};

int CountMatrices(VF::SceneNode* node, int want, int* proxies) {
  int wrong = static_cast<int>(node->GetLocalMatrices().size()) == want ? 0 : 1;
  if (!node->GetProxies().empty()) {
    ++*proxies;
    if (static_cast<int>(node->GetProxies().front().GetColors().size()) != want) ++wrong;
  }
  for (int i = 0; i < node->GetChildCount(); ++i) wrong += CountMatrices(node->GetChild(i), want, proxies);
  return wrong;
}

TEST_F(RoomFixture, InitLoadsTheModelsHidesTheFurnitureAndPreparesTwelveChairInstances) {
  ASSERT_NE(m_room->GetTable(), nullptr);
  ASSERT_NE(m_room->GetRoundTable(), nullptr);
  ASSERT_NE(m_room->GetChair(), nullptr);
  EXPECT_FALSE(m_room->GetTable()->IsVisible());
  EXPECT_FALSE(m_room->GetRoundTable()->IsVisible());
  EXPECT_FALSE(m_room->GetChair()->IsVisible());
  EXPECT_EQ(m_room->GetTable()->GetLocalMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(0.8f)));
  EXPECT_EQ(m_room->GetRoundTable()->GetLocalMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(1.1f)));
  // The chair node itself and every node below it hold their own matrix
  // and twelve more; every proxy below holds thirteen colours.
  int proxies = 0;
  int wrong = static_cast<int>(m_room->GetChair()->GetLocalMatrices().size()) == 13 ? 0 : 1;
  for (int i = 0; i < m_room->GetChair()->GetChildCount(); ++i) {
    wrong += CountMatrices(m_room->GetChair()->GetChild(i), 13, &proxies);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(proxies, 4);  // seat, back, column and foot
  // The walking area is where the build's model puts its two markers.
  EXPECT_EQ(m_room->GetMinWalkingArea(), glm::vec3(-3.0f, -3.0f, 0.0f));
  EXPECT_EQ(m_room->GetMaxWalkingArea(), glm::vec3(3.0f, 3.0f, 0.0f));
  EXPECT_EQ(m_room->GetBrightness(), 1.0f);
  EXPECT_EQ(m_room->GetBrightnessState(), 0);
  EXPECT_EQ(m_room->GetChairCount(), 0);
  int width = 0;
  int height = 0;
  m_room->GetDisplayFrameBuffer().GetSize(width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 420);
}

TEST_F(RoomFixture, SeatingFollowsTheModeAndModeZeroKeepsThePrevious) {
  m_room->SetTableSeating(1);
  m_room->SetChairCount(7);
  m_room->Update(0.0f);
  EXPECT_TRUE(m_room->GetTable()->IsVisible());
  EXPECT_FALSE(m_room->GetRoundTable()->IsVisible());
  EXPECT_TRUE(m_room->GetChair()->IsVisible());
  const std::vector<glm::mat4> seven = m_room->GetChairTransforms();
  EXPECT_EQ(seven, RoomSeating::Arrange(1, 7).chairs);
  EXPECT_EQ(m_room->GetChair()->GetLocalMatrices(), seven);

  m_room->SetTableSeating(0);
  m_room->SetChairCount(3);
  m_room->Update(0.0f);
  EXPECT_TRUE(m_room->GetTable()->IsVisible());
  EXPECT_EQ(m_room->GetChairTransforms(), seven);

  m_room->SetTableSeating(3);
  m_room->Update(0.0f);
  EXPECT_FALSE(m_room->GetTable()->IsVisible());
  EXPECT_FALSE(m_room->GetRoundTable()->IsVisible());
  EXPECT_EQ(m_room->GetChairTransforms().size(), 2u);

  m_room->SetTableSeating(1);
  m_room->SetChairCount(0);
  m_room->Update(0.0f);
  EXPECT_FALSE(m_room->GetChair()->IsVisible());
  EXPECT_TRUE(m_room->GetChairTransforms().empty());
}

TEST_F(RoomFixture, APeersChairCountIsBoundedByWhatTheModeSeats) {
  struct Case {
    int client;
    int narration;
    std::uint8_t mode;
    std::uint8_t shared;
    int wantCount;
  };
  const Case cases[] = {
      {2, 0, 1, 200, 10}, {2, 0, 2, 255, 12}, {0, 2, 1, 11, 10},
      {0, 3, 2, 13, 12},  {2, 0, 1, 7, 7},   {2, 0, 2, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", shared count " << int(c.shared));
    Drive(c.client, c.narration);
    Shared().SetFurnitureSettingID(c.mode);
    Shared().SetChairCount(c.shared);
    m_room->Update(0.0f);
    EXPECT_EQ(m_room->GetTableMode(), c.mode);
    EXPECT_EQ(m_room->GetChairCount(), c.wantCount);
    EXPECT_EQ(m_room->GetChairTransforms().size(), static_cast<std::size_t>(c.wantCount));
  }
  // Undriven, the local count stands as set; the room places no more
  // chairs than the instances it prepared.
  Drive(0, 0);
  m_room->SetTableSeating(2);
  m_room->SetChairCount(40);
  m_room->Update(0.0f);
  EXPECT_EQ(m_room->GetChairCount(), 40);
  EXPECT_EQ(m_room->GetChairTransforms().size(), 12u);
}

std::set<std::string> VisibleChildren(VF::SceneNode* room) {
  std::set<std::string> names;
  for (int i = 0; i < room->GetChildCount(); ++i) {
    if (room->GetChild(i)->IsVisible()) names.insert(room->GetChild(i)->GetName());
  }
  return names;
}

TEST_F(RoomFixture, KeepingFloorAndDisplayAndTheNodeToDrawFollowTheSkyBox) {
  struct Case {
    int configuredSky;
    bool roomVisible;
    bool keep;
    bool driven;
    int sharedSky;
    bool sharedRoomOn;
  };
  const Case cases[] = {
      {-2, true, false, false, 0, true}, {-2, true, true, false, 0, true}, {-1, true, false, false, 0, true},
      {0, true, true, false, 0, true},   {3, false, true, false, 0, true}, {3, false, false, false, 0, true},
      {0, true, true, true, -10, true},  {0, true, false, true, 11, true}, {-1, true, true, true, 2, false},
      {0, true, false, true, -2, true},
  };
  std::vector<std::string> commands;
  for (const Case& c : cases) {
    const std::string drivenSky = c.driven ? std::to_string(c.sharedSky) : "-";
    commands.push_back("room " + std::to_string(c.roomVisible) + " " + std::to_string(c.configuredSky) + " " +
                       std::to_string(c.keep) + " " + drivenSky);
    // The node asks the session's room flag and its sky value as received.
    const bool visible = c.driven ? c.sharedRoomOn : c.roomVisible;
    const int sky = c.driven ? c.sharedSky : c.configuredSky;
    commands.push_back("node " + std::to_string(visible) + " " + std::to_string(sky) + " " + std::to_string(c.keep));
  }
  const std::vector<std::string> answers = RoomTest::AskModel(commands);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(commands[2 * k]);
    ConfigManager::SetIntVariable("skyboxID", c.configuredSky);
    Drive(c.driven ? 2 : 0);
    Shared().SetSkyboxID(c.sharedSky);
    Shared().SetIsRoomOn(c.sharedRoomOn);
    std::unique_ptr<RoomManager> room = FreshRoom();
    // The visibility flag is set while undriven, so that it is only stored.
    Drive(0);
    if (!c.roomVisible) room->SetRoomVisibleState(false);
    Drive(c.driven ? 2 : 0);
    room->KeepFloorAndTV(c.keep);
    const std::vector<std::string> want = RoomTest::Words(answers[2 * k]);
    EXPECT_EQ(VisibleChildren(room->GetRoomModel()), std::set<std::string>(want.begin(), want.end()));
    EXPECT_EQ(room->GetKeepTVandFloor(), c.keep);
    EXPECT_EQ(room->GetNode() != nullptr, answers[2 * k + 1] == "room");
  }
}

TEST_F(RoomFixture, CapturingShowsTheVisibleRoomAndPassthroughHidesIt) {
  ConfigManager::SetIntVariable("skyboxID", -2);
  EXPECT_EQ(m_room->GetNode(), nullptr);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  EXPECT_EQ(m_room->GetNode(), m_room->GetRoomModel());
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  Drive(2);
  Shared().SetSkyboxID(0);
  Shared().SetIsRoomOn(true);
  EXPECT_EQ(m_room->GetNode(), m_room->GetRoomModel());
  Shared().SetIsPassthroughModeEnabled(true);
  EXPECT_EQ(m_room->GetNode(), nullptr);
}

TEST_F(RoomFixture, HidingTheRoomInASessionKeepsFloorAndDisplayAsTheSessionSays) {
  // -10 is sky box -2 with the keep flag.
  Drive(2);
  Shared().SetSkyboxID(-10);
  m_room->SetRoomVisibleState(false);
  EXPECT_TRUE(m_room->GetKeepTVandFloor());
  EXPECT_EQ(VisibleChildren(m_room->GetRoomModel()),
            (std::set<std::string>{"Box001", "Box002", "Box003", "Plane014", "Plane007"}));
  // Shown again under sky box -2 the room still stands hidden: only the
  // floor and display stay.
  m_room->SetRoomVisibleState(true);
  EXPECT_FALSE(m_room->GetRoomModel()->FindChild("Object004")->IsVisible());
  // 11 is sky box 3 with the keep flag: the whole room, with its windows.
  Shared().SetSkyboxID(11);
  m_room->SetRoomVisibleState(false);
  m_room->SetRoomVisibleState(true);
  EXPECT_TRUE(m_room->GetRoomModel()->FindChild("Object004")->IsVisible());
  EXPECT_FALSE(m_room->GetRoomModel()->FindChild("wall_px001")->IsVisible());
  EXPECT_TRUE(m_room->GetRoomModel()->FindChild("wall_px002")->IsVisible());
}

TEST_F(RoomFixture, PassthroughInASessionPutsTheDisplayOnARoundedPlane) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->Clear(false);
  Drive(2);
  m_room->Update(0.0f);
  EXPECT_TRUE(renderer->GetRoundedPlanes().empty());
  Shared().SetIsPassthroughModeEnabled(true);
  m_room->Update(0.0f);
  ASSERT_EQ(renderer->GetRoundedPlanes().size(), 3u);
  const BillboardRecord& first = renderer->GetRoundedPlanes().front();
  EXPECT_EQ(first.texture, m_room->GetDisplayFrameBuffer().m_colorTexture);
  // The whole framebuffer, with half its size as the second pair.
  EXPECT_EQ(first.rectangle, glm::ivec4(640, 420, 320, 210));
  // Not while the narration alone drives the room.
  renderer->Clear(false);
  Drive(0, 2);
  m_room->Update(0.0f);
  EXPECT_TRUE(renderer->GetRoundedPlanes().empty());
  renderer->Clear(false);
}

// The proxy colour of a room part that is not a display, back in sRGB.
float PartBrightness(RoomManager* room) {
  VF::SceneNode* part = room->GetRoomModel()->FindChild("Object004");
  return std::pow(part->GetProxies().front().GetColor().x, 1.0f / 2.2f);
}

TEST_F(RoomFixture, TheLightFollowsTheLocalSettingsOrTheSession) {
  // Undriven, with automatic brightness off: the configured level.
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 0.5f);
  m_room->Update(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(m_room->GetBrightness(), 0.5f);
  EXPECT_NEAR(PartBrightness(m_room), 0.5f, 1e-5f);
  // The displays stay at full colour.
  EXPECT_EQ(m_room->GetRoomModel()->FindChild("TV")->GetProxies().front().GetColor(), glm::vec4(1.0f));

  // Driven, the session's switch and level win over the configuration.
  Drive(2);
  Shared().SetUseAutoBrightness(false);
  Shared().SetRoomBrightness(0.25f);
  m_room->Update(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(m_room->GetBrightness(), 0.25f);
  EXPECT_NEAR(PartBrightness(m_room), 0.25f, 1e-5f);

  // Driven by a narration with automatic brightness on and a project shown
  // (the configuration still says off): the fade, frame by frame, as the
  // model has it.
  Drive(0, 2);
  Shared().SetUseAutoBrightness(true);
  m_core->SetProject(new VoxelProject());
  std::vector<std::string> commands{"reset"};
  // The model replays the room's two frames so far (its timer never
  // resets): configured at 0.5, then at 0.25.
  commands.push_back("brightness 0.016666668 0 0 0.5");
  commands.push_back("brightness 0.016666668 0 0 0.25");
  const int frames = 200;
  for (int i = 0; i < frames; ++i) commands.push_back("brightness 0.016666668 1 1 0.25");
  const std::vector<std::string> answers = RoomTest::AskModel(commands);
  for (int i = 0; i < frames; ++i) {
    m_room->Update(1.0f / 60.0f);
    const std::vector<std::string> want = RoomTest::Words(answers[static_cast<std::size_t>(3 + i)]);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(m_room->GetBrightnessState(), std::stoi(want[1])) << "frame " << i;
    if (want[0] != "-") {
      EXPECT_NEAR(m_room->GetBrightness(), std::stof(want[0]), 1e-6f) << "frame " << i;
      EXPECT_NEAR(PartBrightness(m_room), std::stof(want[0]), 1e-5f) << "frame " << i;
    }
  }
}

std::vector<std::uint8_t> ReadDisplay(const RoomManager* room, int width, int height) {
  VF::FBO& fbo = const_cast<VF::FBO&>(room->GetDisplayFrameBuffer());
  fbo.Bind();
  std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height);
  fbo.UnbindAll();
  return pixels;
}

TEST_F(RoomFixture, PicturesReachTheDisplayGreyFromOneChannelAndColourFromFour) {
  // Five columns: rows of R8 are padded, which the upload must follow.
  const glm::ivec3 size(5, 3, 1);
  Raster grey = Raster::ConstructEmpty(Raster::R8, size);
  Raster colour = Raster::ConstructEmpty(Raster::RGBA8, size);
  for (int y = 0; y < size.y; ++y) {
    for (int x = 0; x < size.x; ++x) {
      grey.GetScanLinePtr(y, 0)[x] = static_cast<std::uint8_t>(20 + 40 * x + 7 * y);
      std::uint8_t* p = colour.GetScanLinePtr(y, 0) + 4 * x;
      p[0] = static_cast<std::uint8_t>(10 + 50 * x);
      p[1] = static_cast<std::uint8_t>(200 - 30 * y);
      p[2] = static_cast<std::uint8_t>(x * y * 9);
      p[3] = static_cast<std::uint8_t>(60 + x);
    }
  }
  m_room->DisplayRaster(grey, true);
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  int width = 0;
  int height = 0;
  m_room->GetDisplayFrameBuffer().GetSize(width, height);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  std::vector<std::uint8_t> shown = ReadDisplay(m_room, 5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t v = grey.GetScanLinePtr(y, 0)[x];
      const std::uint8_t* p = &shown[static_cast<std::size_t>(4 * (y * 5 + x))];
      EXPECT_EQ(p[0], v) << x << "," << y;
      EXPECT_EQ(p[1], v) << x << "," << y;
      EXPECT_EQ(p[2], v) << x << "," << y;
    }
  }
  // The display proxies show the framebuffer's texture.
  const VF::RenderProxy& tv = m_room->GetRoomModel()->FindChild("TV")->GetProxies().front();
  EXPECT_TRUE(tv.IsVisible());
  ASSERT_NE(tv.GetMaterial(), nullptr);
  EXPECT_EQ(tv.GetMaterial()->GetTextures().front(), m_room->GetDisplayFrameBuffer().m_colorTexture);

  m_room->DisplayRaster(colour, false);
  shown = ReadDisplay(m_room, 5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* want = colour.GetScanLinePtr(y, 0) + 4 * x;
      const std::uint8_t* p = &shown[static_cast<std::size_t>(4 * (y * 5 + x))];
      EXPECT_EQ(p[0], want[0]) << x << "," << y;
      EXPECT_EQ(p[1], want[1]) << x << "," << y;
      EXPECT_EQ(p[2], want[2]) << x << "," << y;
    }
  }
  // Only the picture shown with the store flag is the slide.
  EXPECT_EQ(m_room->GetSlideRaster().GetData(), grey.GetData());
  m_room->DisplaySlideRaster();
  EXPECT_EQ(ReadDisplay(m_room, 5, 3)[0], grey.GetScanLinePtr(0, 0)[0]);

  // Text again: the display proxies are hidden and the frame redraws at the
  // display's own size.
  m_room->SetDisplayState(0);
  EXPECT_FALSE(m_room->GetRoomModel()->FindChild("TV")->GetProxies().front().IsVisible());
  m_room->Update(0.0f);
  m_room->GetDisplayFrameBuffer().GetSize(width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 420);
}

TEST_F(RoomFixture, ATypeOfFewerThanThreeBytesAVoxelIsRefused) {
  const Raster narrow = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4, 4, 1));
  TestSupport::LogCapture log;
  m_room->DisplayRaster(narrow, true);
  EXPECT_TRUE(log.Has("cannot show a picture of type 1"));
  EXPECT_EQ(m_room->GetDisplayState(), 0);
  EXPECT_FALSE(m_room->GetSlideRaster().Valid());
}

TEST_F(RoomFixture, PushedLinesAreDrawnOnTheDisplayByTheNextFrameAndThenDropped) {
  // The application gives the text engine its program.
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  auto litPixels = [&]() {
    int lit = 0;
    const std::vector<std::uint8_t> pixels = ReadDisplay(m_room, RoomManager::k_displayWidth, RoomManager::k_displayHeight);
    for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 128 ? 1 : 0;
    return lit;
  };
  m_room->SetDisplayState(0);
  m_room->Update(0.0f);
  EXPECT_EQ(litPixels(), 0);
  m_room->PushTextline("<b>%s</b>", "Connected to Voxmira Server:");
  m_room->Update(0.0f);
  EXPECT_GT(litPixels(), 50);
  EXPECT_EQ(m_room->GetLastFrameText(), "\n<b>Connected to Voxmira Server:</b>");
  EXPECT_TRUE(m_room->GetDisplayText().empty());
  m_room->Update(0.0f);
  EXPECT_EQ(litPixels(), 0);
  // While a picture is shown, the frame leaves the framebuffer alone.
  m_room->DisplayRaster(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 4, 1)));
  m_room->PushTextline("ignored");
  m_room->Update(0.0f);
  int width = 0;
  int height = 0;
  m_room->GetDisplayFrameBuffer().GetSize(width, height);
  EXPECT_EQ(width, 4);
}

using TestSupport::RecordingCallback;

std::vector<std::string> HudEntries() {
  std::vector<std::string> hud;
  for (const std::string& entry : ShellTrace::Entries()) {
    if (entry.rfind("HUD::", 0) == 0 && entry.find("ProgressBar") != std::string::npos) hud.push_back(entry);
  }
  return hud;
}

TEST_F(RoomFixture, ProgressBarReachesTheHostOnlyThroughItsCallbacks) {
  ShellTrace::Clear();
  m_room->OpenProgressBar("Uploading");
  m_room->UpdateProgressBar(0.5f);
  m_room->CloseProgressBar();
  EXPECT_FALSE(m_room->HasProgressBar());
  EXPECT_TRUE(HudEntries().empty());

  RecordingCallback open;
  RecordingCallback update;
  RecordingCallback close;
  m_room->SetProgressBarCallback(&open);
  m_room->SetUpdateProgressBarCallback(&update);
  m_room->SetCloseProgressBarCallback(&close);
  m_room->OpenProgressBar("Uploading");
  EXPECT_TRUE(m_room->HasProgressBar());
  EXPECT_EQ(open.calls, std::vector<std::string>{"string Uploading"});

  const float fractions[] = {0.5f, std::nanf(""), INFINITY, -INFINITY, 1.0f, 1.5f, -1.0f, 0.0f};
  for (float f : fractions) m_room->UpdateProgressBar(f);
  EXPECT_EQ(update.calls, (std::vector<std::string>{"float 50", "float -100", "float 0"}));
  m_room->CloseProgressBar();
  EXPECT_FALSE(m_room->HasProgressBar());
  EXPECT_EQ(close.calls, std::vector<std::string>{"void"});
  EXPECT_EQ(HudEntries(), (std::vector<std::string>{"HUD::OpenProgressBar", "HUD::UpdateProgressBar(0.5)",
                                                    "HUD::UpdateProgressBar(-1)", "HUD::UpdateProgressBar(0)",
                                                    "HUD::CloseProgressBar"}));

  // A capture opens the bar as "Video Rendering" and reports its default
  // progress of -1 as -100; the display keeps showing text.
  open.calls.clear();
  update.calls.clear();
  m_room->SetDisplayState(0);
  m_room->DisplayOffscreenCapture(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(8, 6, 1)));
  EXPECT_EQ(open.calls, std::vector<std::string>{"string Video Rendering"});
  EXPECT_EQ(update.calls, std::vector<std::string>{"float -100"});
  EXPECT_EQ(m_room->GetDisplayState(), 0);
  EXPECT_FALSE(m_room->GetRoomModel()->FindChild("TV")->GetProxies().front().IsVisible());
  m_room->DisplayOffscreenCapture(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(8, 6, 1)), 0.25f);
  EXPECT_EQ(open.calls.size(), 1u);  // already open
  EXPECT_EQ(update.calls.back(), "float 25");
  // Before a video's first picture there is none to show: the bar moves,
  // and no error is reported.
  {
    TestSupport::LogCapture log;
    m_room->DisplayOffscreenCapture(Raster(), 0.5f);
    EXPECT_EQ(update.calls.back(), "float 50");
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(m_room->GetDisplayState(), 0);
  }
}

// Every instanced draw of the program, with its instance count.
std::vector<int>* g_instancedDraws = nullptr;
PFNGLDRAWELEMENTSINSTANCEDPROC g_realDrawElementsInstanced = nullptr;

void GLAPIENTRY CountingDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                            GLsizei instances) {
  if (g_instancedDraws != nullptr) g_instancedDraws->push_back(instances);
  g_realDrawElementsInstanced(mode, count, type, indices, instances);
}

class DrawCounter {
 public:
  DrawCounter() {
    g_realDrawElementsInstanced = __glewDrawElementsInstanced;
    __glewDrawElementsInstanced = CountingDrawElementsInstanced;
    g_instancedDraws = &draws;
  }
  ~DrawCounter() {
    __glewDrawElementsInstanced = g_realDrawElementsInstanced;
    g_instancedDraws = nullptr;
  }
  DrawCounter(const DrawCounter&) = delete;
  DrawCounter& operator=(const DrawCounter&) = delete;
  std::vector<int> draws;
};

TEST_F(RoomFixture, ChairsAreDrawnInstancedOneDrawPerChairPart) {
  constexpr int k_size = 128;
  VF::FBO target;
  ASSERT_EQ(target.Init(k_size, k_size, true, false, true, false), 0);
  VF::Camera* camera = m_core->GetCamera();
  // From above the conference table, looking down.
  camera->SetProjection(glm::perspective(glm::radians(60.0f), 1.0f, 0.5f, 20.0f));
  camera->SetUp({0.0f, 1.0f, 0.0f});
  camera->SetEye({0.0f, 0.0f, 5.0f});
  camera->LookAt({0.0f, 0.0f, 0.0f});
  camera->UpdateView();

  m_room->SetTableSeating(1);
  m_room->SetChairCount(7);
  m_room->Update(0.0f);

  auto drawChairs = [&](VF::Scene& scene) {
    target.Bind();
    glViewport(0, 0, k_size, k_size);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    m_room->RenderNodes(&scene);
  };
  VF::Scene scene;
  std::vector<std::uint8_t> pixels;
  {
    DrawCounter counter;
    drawChairs(scene);
    pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    // Seat, back, column and foot: one draw each, for all seven chairs.
    EXPECT_EQ(counter.draws, (std::vector<int>{7, 7, 7, 7}));
  }
  // A chair is seen where one stands and none where a seat is empty: with
  // seven, (1, 1) and (2, +-1) are empty.
  const glm::mat4 viewProjection = camera->GetProjection() * camera->GetView();
  auto covered = [&](float x, float y) {
    const glm::vec4 clip = viewProjection * glm::vec4(x, y, 0.45f, 1.0f);
    const int px = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * k_size);
    const int py = static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * k_size);
    return pixels[static_cast<std::size_t>(4 * (py * k_size + px) + 3)] != 0;
  };
  for (const glm::mat4& chair : RoomSeating::Arrange(1, 7).chairs) {
    EXPECT_TRUE(covered(chair[3].x, chair[3].y)) << chair[3].x << "," << chair[3].y;
  }
  EXPECT_FALSE(covered(1.0f, 1.0f));
  EXPECT_FALSE(covered(2.0f, 1.0f));
  EXPECT_FALSE(covered(2.0f, -1.0f));

  // Highlighted chairs: two passes of each part with the highlighted
  // matrices first, then the chairs themselves.
  m_room->SetHighlightedChair(true, m_room->GetChairTransforms()[0]);
  m_room->SetHighlightedChair(true, m_room->GetChairTransforms()[1]);
  {
    DrawCounter counter;
    drawChairs(scene);
    EXPECT_EQ(counter.draws, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 7, 7, 7, 7}));
  }
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint depthFunction = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  EXPECT_EQ(depthFunction, GL_LESS);
  m_room->SetHighlightedChair(false, glm::mat4(1.0f));

  // A local count past the prepared instances draws twelve, no more.
  m_room->SetTableSeating(2);
  m_room->SetChairCount(30);
  m_room->Update(0.0f);
  {
    DrawCounter counter;
    drawChairs(scene);
    EXPECT_EQ(counter.draws, (std::vector<int>{12, 12, 12, 12}));
  }
  target.UnbindAll();
}

}  // namespace
