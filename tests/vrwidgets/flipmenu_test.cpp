// The flip menu on the application's full Core: its four buttons as made,
// their placement on the wrist against a numpy model of the look angle,
// what each press changes (the podium, "cutMesh" in config.xml read back,
// the session's mute and cut updates, grab-to-move), what it shows outside
// the head-set states, and its models drawn where the camera projects them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "podium/podium.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "projects/fullcoretest.h"
#include "statesync/worldstate.h"
#include "support/flipmenuprobe.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/textoraclesizes.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"

namespace {

const bool k_home = TestSupport::UseProgramHome();

const char* const k_names[4] = {"GrabMove", "Podium", "CutSurfaces", "Mute"};

Json::Value Flat(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}

void ExpectMatrix(const glm::mat4& got, const Json::Value& want, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c * 4 + r].asFloat(), 2e-6f) << what << " [" << c << "][" << r << "]";
}

void ExpectVec(const glm::vec3& got, const Json::Value& want, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i].asFloat(), 2e-6f) << what << " " << i;
}

// A wrist turned about its own x axis by `angle`, at `at`: the back of the
// wrist (minus the wrist's x axis after the menu's quarter turns) then has
// the head's view axis +z at the facing the angle gives.
glm::mat4 Wrist(float facing, const glm::vec3& at) {
  // The menu's back is -(wrist x axis): put -x at facing along +z.
  const float side = std::sqrt(std::max(0.0f, 1.0f - facing * facing));
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(-side, 0.0f, -facing, 0.0f);
  m[1] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  m[2] = glm::vec4(glm::cross(glm::vec3(m[0]), glm::vec3(m[1])), 0.0f);
  m[3] = glm::vec4(at, 1.0f);
  return m;
}

class FlipMenuTest : public FullCoreTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_menu = m_core->GetFlipMenu();
    ASSERT_NE(m_menu, nullptr);
    for (const char* name : k_names) ASSERT_NE(m_menu->GetButton(name), nullptr) << name;
  }
  void TearDown() override {
    ConfigManager::SetVariableChangedCallback(nullptr);
    for (const char* name : {"cutMesh", "demoMode"}) ConfigManager::SetBoolVariable(name, false);
    FullCoreTest::TearDown();
  }
  FlipMenuButton& Button(const char* name) { return *m_menu->GetButton(name); }
  void Press(const char* name) {
    const auto& press = Button(name).GetObject()->GetPressCallback();
    ASSERT_TRUE(press) << name;
    press();
  }
  bool PartShown(const char* button, const char* part) {
    VF::SceneNode* node = Button(button).GetModel()->FindChild(part);
    EXPECT_NE(node, nullptr) << part;
    return node != nullptr && node->IsVisible();
  }
  std::string ConfigValue(const char* name) {
    const std::string file =
        VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData).string();
    Json::Value request(Json::objectValue);
    request["file"] = file;
    request["name"] = name;
    const Json::Value answer = TestSupport::RunScriptOracle("flipmenu_model.py", "config", request);
    return answer["value"].asString();
  }

  FlipMenu* m_menu = nullptr;
};

TEST_F(FlipMenuTest, TheFourButtonsAreMadeInTheTableOrder) {
  struct Row {
    const char* name;
    glm::vec3 offset;
    const char* caption;
    std::vector<const char*> parts;
  };
  const Row rows[] = {{"GrabMove", {0.0f, 0.0f, -0.1f}, "Grab-To-Move", {"Open", "Closed"}},
                      {"Podium", {0.0f, 0.0f, 0.1f}, "Podium", {}},
                      {"CutSurfaces", {0.1f, 0.0f, 0.0f}, "Cut Surfaces", {}},
                      {"Mute", {-0.1f, 0.0f, 0.0f}, "Mute/Unmute", {"MicSign"}}};
  const std::vector<std::shared_ptr<InteractiveObject>> layer = m_core->GetObjectScene()->GetLayerObjects("Default");
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlipMenuButton& b = Button(row.name);
    EXPECT_EQ(b.GetOffset(), row.offset);
    EXPECT_EQ(b.GetLabel(), row.caption);
    ASSERT_NE(b.GetModel(), nullptr);
    for (const char* part : row.parts) EXPECT_NE(b.GetModel()->FindChild(part), nullptr) << part;
    EXPECT_FLOAT_EQ(b.GetObject()->GetRadius(), 0.045f);
    EXPECT_FALSE(b.GetObject()->IsMovable());
    EXPECT_NE(std::find(layer.begin(), layer.end(), b.GetObject()), layer.end()) << "not in the Default layer";
    // The caption as the engine measures it at 72 dpi, which it gives back.
    ASSERT_NE(b.GetLabelTexture(), nullptr);
    engine.SetDPI(72, 72);
    const glm::ivec2 size = engine.MeasureText(row.caption, glm::ivec4(255), engine.GetFontStyle("ControllerLabel"));
    engine.SetDPI(dpi.x, dpi.y);
    EXPECT_EQ(b.GetLabelSize(), size);
    EXPECT_GT(size.x, 0);
    EXPECT_EQ(b.GetTransform(), glm::mat4(1.0f));
  }
  EXPECT_EQ(engine.GetDPI(), dpi);
  EXPECT_GE(FlipMenuProbe::BucketCount(m_menu), 8u);
  EXPECT_FLOAT_EQ(FlipMenuProbe::MaxLoadFactor(m_menu), 1.0f);
  // Nothing checked at start with the defaults: all in the off colour, the
  // open hand shown.
  for (const char* name : k_names) {
    EXPECT_FALSE(Button(name).IsChecked()) << name;
    EXPECT_EQ(Button(name).GetColour(), FlipMenuButton::k_offColour) << name;
  }
  EXPECT_TRUE(PartShown("GrabMove", "Open"));
  EXPECT_FALSE(PartShown("GrabMove", "Closed"));
  EXPECT_FALSE(m_menu->GetGrabToMove());
  EXPECT_FALSE(m_menu->IsVisible());
  EXPECT_TRUE(m_menu->IsEnabled());
}

// Placement in a head-set state against numpy: the facing decides whether
// the menu shows and how large its buttons are; a head turned away or a
// wrist with NaN hides it.
TEST_F(FlipMenuTest, TheWristsFacingPlacesAndGrowsTheButtonsAsTheModelDoes) {
  m_core->GetVRSelector()->SetState(3);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::mat4 savedPose = world->GetMatrix();
  struct Case {
    const char* what;
    glm::mat4 wrist, head;
  };
  const glm::vec3 at(0.3f, 1.1f, -0.4f);
  glm::mat4 turnedHead = glm::rotate(glm::mat4(1.0f), 0.4f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
  turnedHead[3] = glm::vec4(0.1f, 1.6f, 0.2f, 1.0f);
  const std::vector<Case> cases = {
      {"facing 0.5", Wrist(0.5f, at), glm::mat4(1.0f)},
      {"facing 0.8", Wrist(0.8f, at), glm::mat4(1.0f)},
      {"facing 0.85", Wrist(0.85f, at), glm::mat4(1.0f)},
      {"facing 0.9", Wrist(0.9f, at), glm::mat4(1.0f)},
      {"facing 0.95", Wrist(0.95f, at), glm::mat4(1.0f)},
      {"facing 1", Wrist(1.0f, at), glm::mat4(1.0f)},
      {"a turned head", turnedHead * Wrist(0.97f, at), turnedHead},
      {"a turned head, wrist away", turnedHead * Wrist(-0.3f, at), turnedHead},
  };
  Json::Value request(Json::arrayValue);
  for (const Case& c : cases) {
    Json::Value one(Json::objectValue);
    one["wrist"] = Flat(c.wrist);
    one["head"] = Flat(c.head);
    request.append(one);
  }
  const Json::Value model = TestSupport::RunCaseOracle("flipmenu_model.py", request);
  ASSERT_EQ(model.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    world->SetMatrix(cases[i].head);
    m_menu->SetTransform(cases[i].wrist);
    m_menu->Update();
    EXPECT_EQ(m_menu->IsVisible(), model[static_cast<int>(i)]["visible"].asBool())
        << "facing " << model[static_cast<int>(i)]["facing"].asDouble();
    if (!m_menu->IsVisible()) {
      // Hidden: nothing of it can be pressed, even right after a shown frame.
      for (const char* name : k_names) EXPECT_FALSE(Button(name).GetObject()->IsVisible()) << name;
      continue;
    }
    m_menu->Update();
    for (int b = 0; b < 4; ++b) {
      const Json::Value& want = model[static_cast<int>(i)]["buttons"][b];
      FlipMenuButton& button = Button(k_names[b]);
      ASSERT_EQ(want["name"].asString(), k_names[b]);
      ExpectMatrix(button.GetTransform(), want["transform"], std::string(k_names[b]) + " transform");
      ExpectMatrix(button.GetObject()->GetRotation(), want["rotation"], std::string(k_names[b]) + " rotation");
      ExpectVec(button.GetObject()->GetPosition(), want["position"], std::string(k_names[b]) + " position");
      ExpectVec(button.LabelPosition(), want["label"], std::string(k_names[b]) + " caption");
      EXPECT_TRUE(button.GetObject()->IsVisible()) << k_names[b];
    }
  }
  // The half and full sizes the table names, read off the transforms.
  for (const auto& [facing, scale] : {std::pair{0.85f, 0.5f}, std::pair{0.9f, 1.0f}, std::pair{1.0f, 1.0f}}) {
    world->SetMatrix(glm::mat4(1.0f));
    m_menu->SetTransform(Wrist(facing, at));
    m_menu->Update();
    EXPECT_NEAR(glm::length(glm::vec3(Button("Podium").GetTransform()[0])), scale, 1e-5f) << facing;
  }
  // A wrist with NaN hides the menu.
  glm::mat4 bad = Wrist(1.0f, at);
  bad[2][1] = std::numeric_limits<float>::quiet_NaN();
  m_menu->SetTransform(bad);
  m_menu->Update();
  EXPECT_FALSE(m_menu->IsVisible());
  for (const char* name : k_names) EXPECT_FALSE(Button(name).GetObject()->IsVisible()) << name;
  // Switched off by the other hand: hidden too.
  m_menu->SetTransform(Wrist(1.0f, at));
  m_menu->SetEnabled(false);
  m_menu->Update();
  EXPECT_FALSE(m_menu->IsVisible());
  m_menu->SetEnabled(true);
  world->SetMatrix(savedPose);
}

// On the desktop (and in the other states without the head set) the menu
// never shows and cannot be pressed, though its buttons follow the states.
TEST_F(FlipMenuTest, OutsideTheHeadSetStatesTheMenuStaysHiddenButFollowsTheStates) {
  m_menu->SetTransform(Wrist(1.0f, glm::vec3(0.0f)));
  m_core->GetVRWorldTransform()->SetMatrix(glm::mat4(1.0f));
  Podium* podium = m_core->GetPodium();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  for (int state : {0, 1, 4}) {
    SCOPED_TRACE("state " + std::to_string(state));
    m_core->GetVRSelector()->SetState(state);
    ConfigManager::SetBoolVariable("cutMesh", true);
    podium->SetVisible(true);
    client->SetIsMuted(true);
    for (int frame = 0; frame < 2; ++frame) {
      m_menu->Update();
      EXPECT_FALSE(m_menu->IsVisible());
      for (const char* name : k_names) EXPECT_FALSE(Button(name).GetObject()->IsVisible()) << name;
    }
    EXPECT_TRUE(Button("CutSurfaces").IsChecked());
    EXPECT_TRUE(Button("Podium").IsChecked());
    EXPECT_EQ(Button("Mute").GetColour(), FlipMenuButton::k_mutedColour);
    const int spheres = m_core->GetInstancedMeshRenderer()->GetInstanceCount();
    VF::Scene scene;
    m_menu->Draw(scene);
    EXPECT_EQ(m_core->GetInstancedMeshRenderer()->GetInstanceCount(), spheres) << "a hidden menu drew";
    ConfigManager::SetBoolVariable("cutMesh", false);
    podium->SetVisible(false);
    client->SetIsMuted(false);
    m_menu->Update();
    EXPECT_FALSE(Button("CutSurfaces").IsChecked());
    EXPECT_FALSE(Button("Podium").IsChecked());
    EXPECT_EQ(Button("Mute").GetColour(), FlipMenuButton::k_offColour);
  }
}

TEST_F(FlipMenuTest, EachButtonsPressSwitchesWhatItNames) {
  Podium* podium = m_core->GetPodium();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* world = m_core->GetWorldState();

  // Grab-to-move: the closed hand while on; nothing in mirror mode.
  Press("GrabMove");
  EXPECT_TRUE(m_menu->GetGrabToMove());
  EXPECT_TRUE(Button("GrabMove").IsChecked());
  EXPECT_EQ(Button("GrabMove").GetColour(), FlipMenuButton::k_onColour);
  EXPECT_TRUE(PartShown("GrabMove", "Closed"));
  EXPECT_FALSE(PartShown("GrabMove", "Open"));
  world->SetIsMirrorModeEnabled(true);
  Press("GrabMove");
  EXPECT_TRUE(m_menu->GetGrabToMove()) << "mirror mode let the press through";
  EXPECT_TRUE(PartShown("GrabMove", "Closed"));
  world->SetIsMirrorModeEnabled(false);
  Press("GrabMove");
  EXPECT_FALSE(m_menu->GetGrabToMove());
  EXPECT_EQ(Button("GrabMove").GetColour(), FlipMenuButton::k_offColour);
  EXPECT_TRUE(PartShown("GrabMove", "Open"));
  EXPECT_FALSE(PartShown("GrabMove", "Closed"));

  // The podium, shown and hidden again.
  const bool shown = podium->IsVisible();
  Press("Podium");
  EXPECT_EQ(podium->IsVisible(), !shown);
  EXPECT_EQ(Button("Podium").IsChecked(), !shown);
  Press("Podium");
  EXPECT_EQ(podium->IsVisible(), shown);
  EXPECT_EQ(Button("Podium").IsChecked(), shown);

  // "cutMesh": stored in config.xml, one change callback and one update to
  // the session per press; two presses restore it.
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  client->ClearSentItems();
  Press("CutSurfaces");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cutMesh"));
  EXPECT_EQ(ConfigValue("cutMesh"), "True");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(Button("CutSurfaces").IsChecked());
  Press("CutSurfaces");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("cutMesh"));
  EXPECT_EQ(ConfigValue("cutMesh"), "False");
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(Button("CutSurfaces").IsChecked());
  std::vector<std::string> cuts;
  for (const auto& item : client->GetSentItems())
    if (item.writer == "UpdateCutMeshes") cuts.push_back(item.value);
  EXPECT_EQ(cuts, (std::vector<std::string>{"true", "false"}));

  // The mute: red while muted, the frame keeps it red; nothing in demo mode.
  client->SetIsMuted(false);
  Press("Mute");
  EXPECT_TRUE(client->GetIsMuted());
  EXPECT_TRUE(Button("Mute").IsChecked());
  EXPECT_EQ(Button("Mute").GetColour(), FlipMenuButton::k_mutedColour);
  m_menu->Update();
  EXPECT_EQ(Button("Mute").GetColour(), FlipMenuButton::k_mutedColour);
  ConfigManager::SetBoolVariable("demoMode", true);
  Press("Mute");
  EXPECT_TRUE(client->GetIsMuted()) << "demo mode let the press through";
  ConfigManager::SetBoolVariable("demoMode", false);
  Press("Mute");
  EXPECT_FALSE(client->GetIsMuted());
  EXPECT_FALSE(Button("Mute").IsChecked());
  EXPECT_EQ(Button("Mute").GetColour(), FlipMenuButton::k_offColour);
}

TEST_F(FlipMenuTest, SetButtonStateChangesOnlyANamedButton) {
  m_menu->SetButtonState("Podium", true);
  EXPECT_TRUE(Button("Podium").IsChecked());
  EXPECT_EQ(Button("Podium").GetColour(), FlipMenuButton::k_onColour);
  std::vector<bool> before;
  for (const char* name : k_names) before.push_back(Button(name).IsChecked());
  for (const char* other : {"podium", "", "Microphone", "GrabMove "}) m_menu->SetButtonState(other, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Button(k_names[i]).IsChecked(), before[static_cast<std::size_t>(i)]) << k_names[i];
  EXPECT_EQ(m_menu->GetButton("podium"), nullptr);
  m_menu->SetButtonState("Podium", false);
}

// Drawn full size face-on: a state sphere per button in its colour at alpha
// 0.275 (brighter while pointed at), the microphone's bar while muted, and
// each model where the camera projects the button's centre.
TEST_F(FlipMenuTest, TheDrawnMenuShowsItsModelsAndStateSpheres) {
  m_core->GetVRSelector()->SetState(3);
  m_core->GetVRWorldTransform()->SetMatrix(glm::mat4(1.0f));
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetIsMuted(true);
  m_menu->SetButtonState("Podium", true);
  const glm::vec3 at(0.0f, 1.0f, 0.0f);
  m_menu->SetTransform(Wrist(1.0f, at));
  m_menu->Update();
  m_core->GetPodium()->SetVisible(true);  // Update keeps "Podium" from the podium
  m_menu->Update();
  ASSERT_TRUE(m_menu->IsVisible());
  Button("CutSurfaces").GetObject()->SetHovered(false, true);

  VF::Camera* camera = m_core->GetCamera();
  const glm::mat4 savedView = camera->GetView(), savedProjection = camera->GetProjection();
  const int width = m_gl->Width(), height = m_gl->Height();
  // The wrist's back faces +z: look down -z at the menu's centre.
  const glm::vec3 centre = glm::vec3(at) + FlipMenu::k_lift * glm::vec3(0.0f, 0.0f, 1.0f);
  camera->SetEye(centre + glm::vec3(0.0f, 0.0f, 0.5f));
  camera->SetDirection(glm::vec3(0.0f, 0.0f, -1.0f));
  camera->SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetFieldOfView(45.0f, static_cast<float>(width) / static_cast<float>(height));
  camera->SetClipPlanes(0.01f, 10.0f);
  camera->Update();
  const glm::mat4 viewProjection = camera->GetProjection() * camera->GetView();
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  spheres->Clear();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  VF::Scene scene;
  m_menu->Draw(scene);
  glFinish();
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height);
  camera->SetViewAndProjection(savedView, savedProjection);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
    if (FILE* out = std::fopen(keep, "wb")) {
      std::fwrite(pixels.data(), 1, pixels.size(), out);
      std::fclose(out);
    }
  }
  EXPECT_TRUE(PartShown("Mute", "MicSign"));
  // One sphere per button, in the menu's order, linear colour as stored.
  ASSERT_EQ(spheres->GetInstanceCount(), 4);
  const glm::vec3 colours[4] = {FlipMenuButton::k_offColour, FlipMenuButton::k_onColour,
                                FlipMenuButton::k_offColour * 1.5f, FlipMenuButton::k_mutedColour};
  for (int i = 0; i < 4; ++i) {
    const glm::vec4 got = spheres->GetInstanceColors()[static_cast<std::size_t>(i)];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], std::pow(colours[i][c], 2.2f), 1e-5f) << k_names[i] << " " << c;
    EXPECT_FLOAT_EQ(got.w, 0.275f) << k_names[i];
  }
  spheres->Clear();
  // Each model covers its button's centre; the menu's middle stays empty.
  const auto pixel = [&](const glm::vec3& p) {
    const glm::vec4 clip = viewProjection * glm::vec4(p, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width));
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height));
    EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << "," << y;
    const std::size_t i = (static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(std::clamp(x, 0, width - 1))) * 4;
    return glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]);
  };
  const glm::ivec3 background(0, 0, 255);
  EXPECT_EQ(pixel(centre), background) << "something drawn in the menu's middle";
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(pixel(glm::vec3(Button(k_names[i]).GetTransform()[3])), background) << k_names[i] << " not drawn";
  client->SetIsMuted(false);
  m_core->GetPodium()->SetVisible(false);
}

// The state spheres as the frame draws them (after the models, depth test
// off) in a picture checked whole against the numpy model of lit, blended
// spheres over the picture the models left: a checked button in the on
// colour, unchecked ones in the off colour, the pointed-at one brighter,
// each a sphere of the button's pick radius around its centre.
TEST_F(FlipMenuTest, TheStateSpheresShowEachButtonsStateInItsColour) {
  constexpr int k_size = 128;
  m_core->GetVRSelector()->SetState(3);
  m_core->GetVRWorldTransform()->SetMatrix(glm::mat4(1.0f));
  const glm::vec3 at(0.0f, 1.0f, 0.0f);
  m_core->GetPodium()->SetVisible(true);
  m_menu->SetTransform(Wrist(1.0f, at));
  m_menu->Update();
  m_menu->Update();
  ASSERT_TRUE(m_menu->IsVisible());
  ASSERT_TRUE(Button("Podium").IsChecked());
  Button("CutSurfaces").GetObject()->SetHovered(false, true);
  // sRGB as a user picks them; the oracle does the conversion.
  const glm::vec4 wanted[4] = {{0.235f, 0.235f, 0.235f, 0.275f},
                               {0.87f, 0.70f, 0.34f, 0.275f},
                               {0.3525f, 0.3525f, 0.3525f, 0.275f},
                               {0.235f, 0.235f, 0.235f, 0.275f}};

  VF::Camera* camera = m_core->GetCamera();
  const glm::mat4 savedView = camera->GetView(), savedProjection = camera->GetProjection();
  const glm::vec3 centre = at + FlipMenu::k_lift * glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 eye = centre + glm::vec3(0.0f, 0.0f, 0.35f);
  camera->SetEye(eye);
  camera->SetDirection(glm::vec3(0.0f, 0.0f, -1.0f));
  camera->SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetFieldOfView(60.0f, 1.0f);
  camera->SetClipPlanes(0.01f, 10.0f);
  camera->Update();
  const glm::mat4 inverse = glm::inverse(camera->GetProjection() * camera->GetView());

  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  spheres->Clear();
  VF::ColourDepthTarget target(k_size);
  ASSERT_TRUE(target.Complete());
  target.BindCleared();
  glClearColor(0.2f, 0.3f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  VF::Scene scene;
  m_menu->Draw(scene);
  const std::vector<std::uint8_t> models = target.ReadAndUnbind();
  glBindFramebuffer(GL_FRAMEBUFFER, target.Name());
  glViewport(0, 0, k_size, k_size);
  glDisable(GL_DEPTH_TEST);
  spheres->Draw(scene);
  glEnable(GL_DEPTH_TEST);
  const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
  camera->SetViewAndProjection(savedView, savedProjection);
  Button("CutSurfaces").GetObject()->SetHovered(false, false);
  m_core->GetPodium()->SetVisible(false);
  spheres->Clear();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_NE(models, pixels) << "no sphere was drawn";

  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "models.rgba", std::string(models.begin(), models.end()));
  TestSupport::WriteFileBytes(dir / "pixels.rgba", std::string(pixels.begin(), pixels.end()));
  Json::Value request(Json::objectValue);
  request["width"] = k_size;
  request["height"] = k_size;
  request["inverse_view_projection"] = Flat(inverse);
  for (int i = 0; i < 3; ++i) request["eye"].append(eye[i]);
  for (int v : {51, 77, 128, 255}) request["background"].append(v);
  request["background_file"] = (dir / "models.rgba").string();
  for (int v : {1, 0, 1}) request["sun"].append(v);
  request["sun_luminance"] = 0.8;
  request["sky_luminance"] = 0.3;
  request["tolerance"] = 2;
  for (int b = 0; b < 4; ++b) {
    Json::Value sphere(Json::objectValue);
    const glm::vec3 p(Button(k_names[b]).GetTransform()[3]);
    for (int i = 0; i < 3; ++i) sphere["centre"].append(p[i]);
    sphere["radius"] = 0.045;
    for (int i = 0; i < 4; ++i) sphere["srgba"].append(wanted[b][i]);
    request["spheres"].append(sphere);
  }
  TestSupport::WriteFileBytes(dir / "case.json", TestSupport::CompactJson(request));
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_SPHERES_MODEL) + " " +
                                                 TestSupport::ShellQuote((dir / "case.json").string()) + " " +
                                                 TestSupport::ShellQuote((dir / "pixels.rgba").string()),
                                             &output);
  EXPECT_EQ(status, 0) << output;
}

// The captions' sizes against the text engine's FreeType model at 72 dpi
// in "ControllerLabel" over the DejaVu faces the archive carries, whatever
// dpi the engine runs at; each texture is made at that size.
TEST_F(FlipMenuTest, TheCaptionsAreMeasuredAt72DpiAsTheTextModelLaysThemOut) {
  TextEngine& engine = TextEngine::GetInstance();
  const std::vector<FontStyle>& styles = engine.GetFontStyles();
  const auto style = std::find_if(styles.begin(), styles.end(),
                                  [](const FontStyle& s) { return s.name == "ControllerLabel"; });
  ASSERT_NE(style, styles.end());
  std::vector<std::string> captions;
  for (const char* name : k_names) captions.push_back(Button(name).GetLabel());
  const std::vector<glm::ivec2> sizes = TestSupport::TextOracleSizes(*style, 72, captions);
  ASSERT_EQ(sizes.size(), 4u);
  // The menu's captions were made at 72 dpi: rebuilt while the engine runs
  // at another, they must come out the same.
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(144, 144);
  FlipMenuButton spare(m_core.get(), "models/FlipMenu/Podium.bdae");
  spare.SetLabel("Mute/Unmute");
  EXPECT_EQ(engine.GetDPI(), glm::ivec2(144, 144));
  engine.SetDPI(dpi.x, dpi.y);
  m_core->GetObjectScene()->RemoveObject(spare.GetObject(), "Default");
  EXPECT_EQ(spare.GetLabelSize(), Button("Mute").GetLabelSize());
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(k_names[b]);
    const glm::ivec2 size = sizes[static_cast<std::size_t>(b)];
    const FlipMenuButton& button = Button(k_names[b]);
    EXPECT_EQ(button.GetLabelSize(), size) << button.GetLabel();
    ASSERT_NE(button.GetLabelTexture(), nullptr);
    EXPECT_EQ(button.GetLabelTexture()->GetWidth(), size.x);
    EXPECT_EQ(button.GetLabelTexture()->GetHeight(), size.y);
  }
}

// A model the scene reader refuses: the line names the file, the button is
// still placed (and pressable where the menu shows it) but draws no model;
// its sphere and caption still go out.
TEST_F(FlipMenuTest, AButtonWhoseModelIsMissingIsPlacedButDrawsNoModel) {
  TestSupport::LogCapture log;
  auto button = std::make_unique<FlipMenuButton>(m_core.get(), "models/FlipMenu/Missing.bdae");
  EXPECT_EQ(button->GetModel(), nullptr);
  EXPECT_EQ(log.Count("models/FlipMenu/Missing.bdae"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("Scene file models/FlipMenu/Missing.bdae cannot be opened")) << log.Text();
  EXPECT_FALSE(button->GetObject()->IsVisible()) << "touchable before the menu showed it";
  glm::mat4 frame(1.0f);
  button->SetOffset(glm::vec3(0.1f, 0.0f, 0.0f));
  button->SetWristFrame(frame, glm::vec3(1.0f, 2.0f, 3.0f));
  button->UpdateTransform(1.0f);
  EXPECT_EQ(button->GetObject()->GetPosition(), glm::vec3(1.1f, 2.0f, 3.0f));
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  spheres->Clear();
  VF::Scene scene;
  button->Draw(scene);
  EXPECT_EQ(spheres->GetInstanceCount(), 1);
  spheres->Clear();
  m_core->GetObjectScene()->RemoveObject(button->GetObject(), "Default");
}

}  // namespace
