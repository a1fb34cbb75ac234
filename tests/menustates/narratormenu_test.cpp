// The narrator view on a full Core, with the world state written as a
// session writes it: the followed user's menu rebuilt as a paused local
// copy and drawn on the narrator display (read back by the menu screen
// harness), its deletion in a task's completion (also after the machine is
// gone), the handle, the pointer rays against scripts/narratormenu_model.py
// (numpy), the tool menus' copies against the catalogue file read by
// xml.etree, the other users' radial menus and mirrored controllers, the
// panel mask against the same script's model, and 10,000 frames of random
// session values (AddressSanitizer).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/mirroredcontroller.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/sharedsections.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using Section = StateSync::StateBuffer;

// The radial menus a user has open as the session holds them: bit 0 of
// `hands` the left's, bit 1 the right's.
void SetRadialMenusOpen(StateSync::WorldState& world, int slot, unsigned hands) {
  const std::uint32_t bit = 1u << slot;
  const std::uint32_t left = world.GetAreLeftRadialMenusOpen();
  const std::uint32_t right = world.GetAreRightRadialMenusOpen();
  world.SetAreLeftRadialMenusOpen((hands & 1u) != 0 ? left | bit : left & ~bit);
  world.SetAreRightRadialMenusOpen((hands & 2u) != 0 ? right | bit : right & ~bit);
}

constexpr int k_local = 0;
constexpr int k_followed = 2;

std::uint16_t Value(int user, int type) { return static_cast<std::uint16_t>(user * 256 + type); }

Json::Value MatrixJson(const glm::mat4& m) {
  Json::Value values(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) values.append(m[c][r]);
  return values;
}

glm::mat4 MatrixOf(const Json::Value& values) {
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = values[c * 4 + r].asFloat();
  return m;
}

glm::vec3 VecOf(const Json::Value& values) {
  return glm::vec3(values[0].asFloat(), values[1].asFloat(), values[2].asFloat());
}

void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

void ExpectNear(const glm::mat4& got, const glm::mat4& want, float tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/narratormenu_model.py"; }

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("narratormenu_model.py", command, request);
}

std::string LabelText(const Element* element) {
  const auto* label = dynamic_cast<const VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : "(no label)";
}

class NarratorMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_client = m_core->GetMultiplayerClient();
    m_world = m_core->GetWorldState();
    m_narrator = m_machine->GetNarratorVirtualDisplay();
    ASSERT_NE(m_narrator, nullptr);
    // The panels the narrator view draws and copies.
    m_machine->ReloadToolbar(m_core->GetEventManager());
    m_client->SetState(2);
    m_client->SetUserId(k_local);
    m_client->SetClientSlots((1u << k_local) | (1u << k_followed));
    m_client->ClearSentItems();
  }
  void TearDown() override {
    if (m_core != nullptr) {
      if (m_toolchain != nullptr) m_machine->SetToolchain(nullptr);
      KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
    }
    m_toolchain.reset();
    MenuCoreTest::TearDown();
  }

  // The real catalogue, as the application loads it.
  void UseCatalogue() {
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    std::ifstream file(std::string(VOXMIRA_RESOURCES_DIR) + "/Toolchain.xml");
    std::stringstream text;
    text << file.rdbuf();
    m_toolchain->GetToolFactory().LoadToolsFromText({}, text.str(), "Toolchain.xml");
    m_machine->SetToolchain(m_toolchain);
  }

  // Frames of the frame thread until the queued deletion has run, at most
  // `frames`.
  bool CopyGoneWithin(int frames) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      if (m_machine->GetNarratorMenuState() == nullptr) return true;
    }
    return false;
  }

  // The followed user's menu state and panels as a session shares them.
  void Follow(int type, std::uint32_t panelMask = 1u) {
    m_world->SetNarrationMenuState(Value(k_followed, type));
    m_world->SetMenuPanelVisibility(panelMask);
    m_world->SetAreMenusOpen(1u << k_followed);
    m_machine->UpdateNarrationMenuState(m_world->GetNarrationMenuState());
    Frame();
  }

  // The GL state of the application's GUI pass around the pre-renders,
  // with sRGB writes as the menu screen harness expects them.
  static void GuiPass() {
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
  }
  void ClearNarratorView(int view, const glm::vec4& colour) {
    m_narrator->Bind(view);
    glClearColor(colour.x, colour.y, colour.z, colour.w);
    glClear(GL_COLOR_BUFFER_BIT);
    m_narrator->UnBind();
  }
  // The fraction of the view's pixels that differ from the clear colour.
  double ChangedFraction(int view, const glm::u8vec4& clear) {
    const VF::FBO* target = m_narrator->GetFrameBuffer(view);
    if (target == nullptr || !target->m_colorTexture) return -1.0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target->m_width) * target->m_height * 4);
    glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pixels[i + c]) - int(clear[c])) > 3) {
          ++changed;
          break;
        }
      }
    }
    return static_cast<double>(changed) / static_cast<double>(pixels.size() / 4);
  }

  std::vector<std::string> SentPanelMasks() const {
    std::vector<std::string> masks;
    for (const MultiplayerClient::SentItem& item : m_client->GetSentItems())
      if (item.writer == "UpdateMenuPanelVisibility") masks.push_back(item.value);
    return masks;
  }

  MultiplayerClient* m_client = nullptr;
  StateSync::WorldState* m_world = nullptr;
  VirtualDisplay* m_narrator = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
};

// A followed user opening the volume menu: a paused copy that hears nothing
// and leaves the stack alone, drawn on the narrator's view 0 as the menu's
// own screen (the harness places every element from the XML); the copy
// goes through the task's completion within a few frames of type 0 and 7.
TEST_F(NarratorMenuTest, FollowedUsersVolumeMenuIsAPausedCopyDrawnOnViewZero) {
  const std::vector<std::uint8_t> stack = m_machine->GetStateTypes();
  Follow(IState::ProjectBase);
  IState* copy = m_machine->GetNarratorMenuState();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<DenseVoxelActionMenuState*>(copy), nullptr);
  EXPECT_TRUE(copy->IsNarratorCopy());
  EXPECT_TRUE(copy->IsPaused());
  EXPECT_EQ(m_machine->GetFollowedUser(), k_followed);
  EXPECT_TRUE(m_machine->IsNarratorMenuShown());
  EXPECT_EQ(m_machine->GetStateTypes(), stack) << "the copy went onto the machine's stack";
  ASSERT_NE(copy->GetRoot(), nullptr);
  // Presses on the state screens' layer and the wrist menu's reach no copy:
  // the volume menu's help button would push a state, its close button
  // hide the local view 0.
  m_display->SetViewVisible(0, true);
  Send("mm_help");
  Send("mm_help", "", 32);
  Send("close_menu");
  EXPECT_EQ(m_machine->GetStateTypes(), stack);
  EXPECT_TRUE(m_display->IsViewVisible(0));

  // OnTick mirrored the session's panel mask onto the narrator display.
  ASSERT_TRUE(m_narrator->IsViewVisible(0));
  ClearNarratorView(0, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f));
  GuiPass();
  m_machine->OnNarratorUIPreRender();  // the first frame only places the handle
  m_machine->OnNarratorUIPreRender();
  EXPECT_GT(ChangedFraction(0, glm::u8vec4(255, 0, 255, 255)), 0.5);
  ClearNarratorView(0, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  GuiPass();
  m_machine->OnNarratorUIPreRender();

  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/VolumeActionMenu.xml");
  screen.removed = {"CheckBoxTemplate"};
  screen.check = {"HelpLabel", "CloseProjectLabel", "PresetsLabel", "ColorSwitchLabel"};
  const fs::path folder = m_dir / "volume";
  fs::create_directories(folder);
  // The view holds what the pre-render drew: the harness reads it as it is.
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_narrator, 0, folder);
  // Kept to look at where VOXMIRA_KEEP_PICTURES names a folder.
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
    fs::copy_file(folder / "view0.png", fs::path(keep) / "narrator_volume_menu.png", fs::copy_options::overwrite_existing);
  for (const std::string& name : screen.check) {
    ASSERT_EQ(verdicts.results.count(name), 1u) << name << "\n" << verdicts.other;
    EXPECT_EQ(verdicts.results.at(name), "OK") << name;
  }

  for (const int closing : {IState::Root, IState::ProjectViewer}) {
    SCOPED_TRACE(closing);
    Follow(IState::ProjectBase);
    ASSERT_NE(m_machine->GetNarratorMenuState(), nullptr);
    m_machine->UpdateNarrationMenuState(Value(k_followed, closing));
    EXPECT_FALSE(m_machine->IsNarratorMenuShown());
    EXPECT_TRUE(CopyGoneWithin(5)) << "the copy outlived five frames";
    // Nothing more is drawn while no menu shows.
    ClearNarratorView(0, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f));
    m_machine->OnNarratorUIPreRender();
    EXPECT_EQ(ChangedFraction(0, glm::u8vec4(255, 0, 255, 255)), 0.0);
  }
}

// The main menu's thumbnail generation is the local menu's: a followed
// user's main menu copy, built and deleted, leaves it as it was, so the
// thumbnails the user's own main menu waits for still arrive.
TEST_F(NarratorMenuTest, AMainMenuCopyLeavesTheLocalThumbnailGenerationAlone) {
  const std::uint8_t before = MainMenuState::GetMenuItemGenerationID();
  Follow(IState::Main);
  ASSERT_NE(m_machine->GetNarratorMenuState(), nullptr);
  EXPECT_EQ(m_machine->GetNarratorMenuState()->GetType(), IState::Main);
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Root));
  EXPECT_TRUE(CopyGoneWithin(5));
  EXPECT_EQ(MainMenuState::GetMenuItemGenerationID(), before);
}

// Each type code builds its menu or none; ids above 31 are ignored.
TEST_F(NarratorMenuTest, TypeCodesBuildTheirMenusAndOthersBuildNone) {
  struct Case {
    int type;
    bool copy;
    bool shown;
  };
  const Case cases[] = {{1, true, true},    {2, true, true},    {3, true, true},   {6, true, true},
                        {0, false, false},  {7, false, false},  {8, false, true},  {9, false, true},
                        {11, false, true},  {200, false, true}, {255, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m_machine->UpdateNarrationMenuState(Value(k_followed, c.type));
    EXPECT_TRUE(CopyGoneWithin(5) || c.copy);
    IState* copy = m_machine->GetNarratorMenuState();
    EXPECT_EQ(copy != nullptr, c.copy);
    if (copy != nullptr) {
      EXPECT_EQ(copy->GetType(), c.type);
      EXPECT_TRUE(copy->IsPaused());
      EXPECT_NE(copy->GetRoot(), nullptr);
    }
    EXPECT_EQ(m_machine->IsNarratorMenuShown(), c.shown);
  }
  // The session's id is a byte; the world state has 32 slots.
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Help));
  IState* help = m_machine->GetNarratorMenuState();
  for (const int user : {32, 40, 255}) {
    TestSupport::LogCapture log;
    // A session repeating the value every frame is warned once.
    for (int frame = 0; frame < 3; ++frame) m_machine->UpdateNarrationMenuState(Value(user, IState::ProjectBase));
    EXPECT_EQ(m_machine->GetFollowedUser(), k_followed) << user;
    EXPECT_EQ(m_machine->GetNarratorMenuState(), help) << user;
    EXPECT_EQ(log.Count("the narrating user " + std::to_string(user) + " has no user slot (0 to 31); menu value " +
                        std::to_string(Value(user, IState::ProjectBase)) + " ignored"),
              1u)
        << log.Text();
  }
  m_machine->UpdateNarrationMenuState(Value(31, IState::Help));
  EXPECT_EQ(m_machine->GetFollowedUser(), 31);
}

// Another user with the same menu keeps the copy but forgets the tool
// names; the regeneration request refreshes only a volume menu copy.
TEST_F(NarratorMenuTest, NewUserKeepsTheCopyAndRegenerationRefreshesOnlyTheVolumeMenu) {
  UseCatalogue();
  TestSupport::SetSlotText(*m_world, Section::k_secondToolNamesSection, static_cast<int>(k_followed), "CountingTool");
  TestSupport::SetSlotText(*m_world, Section::k_firstToolNamesSection, static_cast<int>(k_followed), "DrawingTool");
  Follow(IState::ProjectBase);
  m_machine->OnNarratorUIPreRender();
  ASSERT_EQ(m_machine->GetNarratorToolName(true), "CountingTool");
  ASSERT_EQ(m_machine->GetNarratorToolName(false), "DrawingTool");
  IState* copy = m_machine->GetNarratorMenuState();
  auto* volume = dynamic_cast<DenseVoxelActionMenuState*>(copy);
  ASSERT_NE(volume, nullptr);

  m_machine->UpdateNarrationMenuState(Value(5, IState::ProjectBase));
  EXPECT_EQ(m_machine->GetNarratorMenuState(), copy);
  EXPECT_EQ(m_machine->GetFollowedUser(), 5);
  EXPECT_EQ(m_machine->GetNarratorToolName(true), "");
  EXPECT_EQ(m_machine->GetNarratorToolName(false), "");

  const int before = volume->GetRebuildCount();
  m_machine->SetShouldRegenerateNarratorMenu();
  m_machine->SetShouldRegenerateNarratorMenu();
  m_machine->UpdateNarrationMenuState(Value(5, IState::ProjectBase));
  m_machine->UpdateNarrationMenuState(Value(5, IState::ProjectBase));
  EXPECT_EQ(volume->GetRebuildCount(), before + 1) << "two requests, one refresh";

  // Over the help menu the request is used up without a refresh.
  m_machine->UpdateNarrationMenuState(Value(5, IState::Help));
  m_machine->SetShouldRegenerateNarratorMenu();
  m_machine->UpdateNarrationMenuState(Value(5, IState::Help));
  m_machine->UpdateNarrationMenuState(Value(5, IState::ProjectBase));
  auto* rebuilt = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetNarratorMenuState());
  ASSERT_NE(rebuilt, nullptr);
  const int fresh = rebuilt->GetRebuildCount();
  m_machine->UpdateNarrationMenuState(Value(5, IState::ProjectBase));
  EXPECT_EQ(rebuilt->GetRebuildCount(), fresh);
}

// The local user followed: nothing on the narrator display.
TEST_F(NarratorMenuTest, LocalUserFollowedDrawsNothing) {
  m_world->SetNarrationMenuState(Value(k_local, IState::Help));
  m_world->SetMenuPanelVisibility(1u);
  m_machine->UpdateNarrationMenuState(m_world->GetNarrationMenuState());
  Frame();
  ASSERT_NE(m_machine->GetNarratorMenuState(), nullptr);
  ASSERT_TRUE(m_narrator->IsViewVisible(0));
  const glm::mat4 handle = m_narrator->GetHandleObject()->GetTransform();
  ClearNarratorView(0, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f));
  for (int i = 0; i < 3; ++i) m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(ChangedFraction(0, glm::u8vec4(255, 0, 255, 255)), 0.0);
  EXPECT_EQ(m_narrator->GetHandleObject()->GetTransform(), handle);

  // The same menu of another user shows.
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Help));
  m_machine->OnNarratorUIPreRender();
  m_machine->OnNarratorUIPreRender();
  EXPECT_GT(ChangedFraction(0, glm::u8vec4(255, 0, 255, 255)), 0.5);
}

// The handle: too small to see in the first frame, then the session's.
TEST_F(NarratorMenuTest, HandleTakesTheSessionsTransformAfterTheFirstFrame) {
  const glm::mat4 shared = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.4f, -0.9f)) *
                           glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f));
  m_world->SetNarrationMenuTransform(shared);
  Follow(IState::Help);
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(m_narrator->GetHandleObject()->GetTransform(), glm::scale(glm::mat4(1.0f), glm::vec3(0.001f)));
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(m_narrator->GetHandleObject()->GetTransform(), shared);
  // A transform that is no transform leaves the last one.
  glm::mat4 broken = m_world->GetNarrationMenuTransform();
  broken[1][1] = std::numeric_limits<float>::quiet_NaN();
  m_world->SetNarrationMenuTransform(broken);
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(m_narrator->GetHandleObject()->GetTransform(), shared);
  // Closed and opened again: the first frame once more.
  Follow(IState::Root);
  m_machine->OnNarratorUIPreRender();
  EXPECT_TRUE(CopyGoneWithin(5));
  m_world->SetNarrationMenuTransform(shared);
  Follow(IState::Help);
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(m_narrator->GetHandleObject()->GetTransform(), glm::scale(glm::mat4(1.0f), glm::vec3(0.001f)));
}

// The followed user's pointer rays against the numpy model: both stored
// forms (format below 24 and from 24 on), hits and misses, the followed
// user's menus-open bit, and no line while capturing without
// "RenderToolsForScreenshot".
TEST_F(NarratorMenuTest, PointerRaysMatchTheNumpyModel) {
  const glm::mat4 shared = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 1.3f, -1.1f)) *
                           glm::rotate(glm::mat4(1.0f), -0.3f, glm::vec3(0.0f, 1.0f, 0.0f));
  m_world->SetNarrationMenuTransform(shared);
  Follow(IState::Help);
  for (int view = 1; view < VirtualDisplay::k_viewCount; ++view) m_narrator->SetViewVisible(view, false);
  m_narrator->SetViewVisible(0, true);
  m_machine->OnNarratorUIPreRender();
  m_machine->OnNarratorUIPreRender();
  // One draw places the display at the handle and the wrist panel (which
  // every ray is tested against) far from the rays.
  m_world->SetFirstHandleTransform(k_followed, glm::translate(glm::mat4(1.0f), glm::vec3(40.0f)));
  m_world->SetSecondHandleTransform(k_followed, glm::translate(glm::mat4(1.0f), glm::vec3(40.0f)));
  m_machine->OnNarratorUIRender(m_core->GetCamera());
  for (int view = 1; view < VirtualDisplay::k_viewCount; ++view) m_narrator->SetViewVisible(view, false);

  const PanelRectangle panel = m_narrator->GetPanelRectangle(0);
  Json::Value request(Json::objectValue);
  request["panel"]["halfWidth"] = panel.halfWidth;
  request["panel"]["halfHeight"] = panel.halfHeight;
  request["panel"]["matrix"] = MatrixJson(panel.matrix);
  request["seed"] = 20261231;
  request["count"] = 42;
  const Json::Value cases = Model("rays", request)["cases"];
  ASSERT_EQ(cases.size(), 42u);

  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
  int hits = 0;
  for (Json::ArrayIndex i = 0; i < cases.size(); ++i) {
    const Json::Value& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " format " + std::to_string(c["format"].asInt()));
    const bool right = i % 2 == 0;
    m_world->SetLayoutVersion(c["format"].asInt());
    m_world->SetAreMenusOpen(c["menuOpen"].asBool() ? (1u << k_followed) : (1u << k_local));
    const glm::mat4 away = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -50.0f, 0.0f));
    m_world->SetSecondHandleTransform(k_followed, right ? MatrixOf(c["matrix"]) : away);
    m_world->SetFirstHandleTransform(k_followed, right ? away : MatrixOf(c["matrix"]));
    geometry->Clear(false);
    m_machine->OnNarratorUIPreRender();
    const std::vector<GeometryVertex>& vertices = geometry->GetVertices();
    if (!c["hit"].asBool()) {
      EXPECT_TRUE(geometry->GetLineIndices().empty());
      continue;
    }
    ++hits;
    ASSERT_EQ(vertices.size(), 2u);
    ASSERT_EQ(geometry->GetLineIndices().size(), 2u);
    ExpectNear(vertices[0].position, VecOf(c["start"]), 2e-4f, "start");
    ExpectNear(vertices[1].position, VecOf(c["end"]), 2e-4f, "end");
    for (const GeometryVertex& v : vertices) {
      EXPECT_FLOAT_EQ(v.size, 0.002f);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(int(v.colour[k]), int(std::lround(accent[k] * 255.0f))) << "colour component " << k;
    }
  }
  EXPECT_GE(hits, 15) << "the model's cases hit too rarely to test much";

  // Controller matrices that are not finite: no ray.
  m_world->SetAreMenusOpen(1u << k_followed);
  const Json::Value& hit = cases[0];
  ASSERT_TRUE(hit["hit"].asBool());
  m_world->SetLayoutVersion(hit["format"].asInt());
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    glm::mat4 broken = MatrixOf(hit["matrix"]);
    broken[3][1] = bad;
    m_world->SetSecondHandleTransform(k_followed, broken);
    geometry->Clear(false);
    m_machine->OnNarratorUIPreRender();
    EXPECT_TRUE(geometry->GetVertices().empty());
  }

  // Capturing key frames: the line only when tools are rendered for it.
  m_world->SetSecondHandleTransform(k_followed, MatrixOf(hit["matrix"]));
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  for (const bool tools : {false, true}) {
    m_settings.SetBool("RenderToolsForScreenshot", tools);
    geometry->Clear(false);
    m_machine->OnNarratorUIPreRender();
    EXPECT_EQ(geometry->GetLineIndices().size(), tools ? 2u : 0u) << "RenderToolsForScreenshot " << tools;
  }
}

// Tool names from lists 5 and 4 refresh the narrator's tool menu copies:
// the catalogue's display name and icon (Toolchain.xml read by xml.etree),
// the "Button" colour, and an unsubscribed copy of the tool's panel.
// Unknown and enormous names change nothing.
TEST_F(NarratorMenuTest, ToolNamesRefreshTheNarratorToolMenus) {
  UseCatalogue();
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) +
                                        " catalogue " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) + "/Toolchain.xml"),
                                    &output),
            0)
      << output;
  const Json::Value catalogue = TestSupport::ParseJson(output);
  Follow(IState::Help, (1u << 3) | (1u << 4));
  const glm::vec4 button = GUILoader::GetInstance().GetColorVariable("Button");

  struct Case {
    bool right;
    const char* tool;
    const char* panelElement;  // an element of the tool's own panel file
  };
  const Case cases[] = {{true, "CountingTool", nullptr}, {false, "DrawingTool", nullptr},
                        {true, "CutplaneTool", nullptr}, {false, "transformTool", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TestSupport::SetSlotText(*m_world, c.right ? Section::k_secondToolNamesSection : Section::k_firstToolNamesSection,
                             k_followed, c.tool);
    m_machine->OnNarratorUIPreRender();
    EXPECT_EQ(m_machine->GetNarratorToolName(c.right), c.tool);
    Element* menu = m_machine->GetNarratorToolMenu(c.right);
    ASSERT_NE(menu, nullptr);
    const std::string hand = c.right ? "Right" : "Left";
    EXPECT_EQ(LabelText(menu->FindChild("ToolName" + hand)), catalogue[c.tool]["displayName"].asString());
    Element* icon = menu->FindChild("ToolIcon" + hand);
    ASSERT_NE(icon, nullptr);
    const VF::MaterialInstancePtr& material = icon->GetProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetTextures().size(), 1u);
    EXPECT_EQ(material->GetTextures()[0],
              TextureManager::GetInstance().GetTexture(catalogue[c.tool]["icon"].asString(), false));
    const glm::vec4 linear(std::pow(button.x, 2.2f), std::pow(button.y, 2.2f), std::pow(button.z, 2.2f), button.w);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(icon->GetProxy().GetColor()[k], linear[k], 1e-4f) << "colour " << k;
    Element* content = menu->FindChild("UserContent" + hand);
    ASSERT_NE(content, nullptr);
    // Tools whose panel file is in the menus get a copy of it; the copy is
    // the file's tree, taking no input.
    const std::string lowered = [&] {
      std::string s = std::string(c.tool) + "Menu.xml";
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    std::string panelFile;
    for (const auto& entry : fs::directory_iterator(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus")) {
      std::string name = entry.path().filename().string();
      std::string low = name;
      for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (low == lowered) panelFile = name;
    }
    if (panelFile.empty()) {
      EXPECT_TRUE(content->m_children.empty());
      continue;
    }
    ASSERT_EQ(content->m_children.size(), 1u) << panelFile;
    std::unique_ptr<Element> fromFile = GUILoader::GetInstance().LoadDOC(panelFile);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(content->m_children[0]->GetName(), fromFile->GetName());
  }

  // The same name again does not rebuild; an unknown one keeps the menu as
  // it is; a name of 100 KB is not even kept.
  Element* content = m_machine->GetNarratorToolMenu(true)->FindChild("UserContentRight");
  const Element* panel = content->m_children.empty() ? nullptr : content->m_children[0].get();
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(content->m_children.empty() ? nullptr : content->m_children[0].get(), panel);
  {
    TestSupport::LogCapture log;
    TestSupport::SetSlotText(*m_world, Section::k_secondToolNamesSection, static_cast<int>(k_followed), "NoSuchTool");
    m_machine->OnNarratorUIPreRender();
    m_machine->OnNarratorUIPreRender();
    EXPECT_EQ(LabelText(m_machine->GetNarratorToolMenu(true)->FindChild("ToolNameRight")),
              catalogue["CutplaneTool"]["displayName"].asString());
    EXPECT_EQ(log.Count("right tool \"NoSuchTool\" is not in the catalogue"), 1u) << log.Text();
  }
  TestSupport::SetSlotText(*m_world, Section::k_secondToolNamesSection, static_cast<int>(k_followed),
                           std::string(100 * 1024, 'T'));
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(m_machine->GetNarratorToolName(true), "NoSuchTool");

  // Panels loaded again (a new toolchain) come back with the session's
  // tools at the next frame.
  TestSupport::SetSlotText(*m_world, Section::k_secondToolNamesSection, static_cast<int>(k_followed), "CountingTool");
  m_machine->OnNarratorUIPreRender();
  m_machine->ReloadToolbar(m_core->GetEventManager());
  m_machine->OnNarratorUIPreRender();
  EXPECT_EQ(LabelText(m_machine->GetNarratorToolMenu(true)->FindChild("ToolNameRight")),
            catalogue["CountingTool"]["displayName"].asString());
  EXPECT_EQ(LabelText(m_machine->GetNarratorToolMenu(false)->FindChild("ToolNameLeft")),
            catalogue["transformTool"]["displayName"].asString());
}

// Two other users open their right radial menus in different frames: each
// keeps the controller transform of its own opening while the hands move
// on; the mirrored controllers' pointer transform and tip against numpy.
TEST_F(NarratorMenuTest, RadialMenusKeepTheirOpeningTransforms) {
  constexpr int k_a = 3;
  constexpr int k_b = 5;
  m_client->SetClientSlots((1u << k_local) | (1u << k_a) | (1u << k_b));
  ASSERT_EQ(m_core->GetVRWorldTransform()->GetCombinedMatrix(), glm::mat4(1.0f));
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto pose = [&] {
    const glm::vec3 axis = glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + glm::vec3(0.01f));
    return glm::translate(glm::mat4(1.0f), glm::vec3(unit(random), 1.0f + unit(random), unit(random))) *
           glm::rotate(glm::mat4(1.0f), 3.0f * unit(random), axis);
  };
  auto& record = *m_world;
  glm::mat4 openedA(1.0f), openedB(1.0f);
  Json::Value pointerCases(Json::arrayValue);
  std::vector<std::pair<glm::mat4, glm::vec3>> mirrored;
  for (int frame = 0; frame < 8; ++frame) {
    for (const int user : {k_a, k_b}) {
      record.SetFirstHandleTransform(user, pose());
      record.SetSecondHandleTransform(user, pose());
    }
    // A opens at frame 1, B at frame 3; A closes at 5 and opens at 6.
    const bool aOpen = frame >= 1 && frame != 5;
    const bool bOpen = frame >= 3;
    SetRadialMenusOpen(record, static_cast<int>(k_a), aOpen ? 2 : 0);
    SetRadialMenusOpen(record, static_cast<int>(k_b), bOpen ? 2 : 0);
    record.SetRightRadialMenuSelection(k_b, static_cast<std::uint8_t>(frame % 4));
    if (frame == 1 || frame == 6) openedA = record.GetSecondHandleTransform(k_a);
    if (frame == 3) openedB = record.GetSecondHandleTransform(k_b);
    m_machine->OnNarratorUIRender(m_core->GetCamera());
    if (frame >= 1 && frame != 5) {
      ExpectNear(m_machine->GetNarratorRadialTransform(k_a, true), openedA, 0.0f, "A's radial");
    }
    if (frame >= 3) {
      ExpectNear(m_machine->GetNarratorRadialTransform(k_b, true), openedB, 0.0f, "B's radial");
      // B is drawn last: the display holds its ring.
      EXPECT_EQ(m_narrator->GetRadialTransform(true), openedB);
      EXPECT_EQ(m_narrator->GetActiveRadialSections(true), 15);
      EXPECT_EQ(m_narrator->GetSelectedRadial(true), frame % 4);
      EXPECT_TRUE(m_narrator->IsViewVisible(13));
      EXPECT_FALSE(m_narrator->IsViewVisible(12));
    }
    const glm::mat4 right = record.GetSecondHandleTransform(k_b);
    pointerCases.append(Json::Value(Json::objectValue));
    pointerCases[pointerCases.size() - 1]["matrix"] = MatrixJson(right);
    const MirroredController& controller = *m_machine->GetMirroredController(true);
    mirrored.emplace_back(controller.GetPointerTransform(), controller.GetPointerTipPosition());
    EXPECT_EQ(controller.GetOrientation(), right) << "stored as given";
  }
  EXPECT_FALSE(m_narrator->IsViewVisible(12));

  Json::Value request(Json::objectValue);
  request["cases"] = pointerCases;
  const Json::Value answers = Model("pointer", request)["cases"];
  ASSERT_EQ(answers.size(), mirrored.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    ExpectNear(mirrored[i].first, MatrixOf(answers[i]["transform"]), 1e-5f, "pointer transform");
    ExpectNear(mirrored[i].second, VecOf(answers[i]["tip"]), 1e-5f, "pointer tip");
  }

  // A hand that is no pose neither opens a radial menu nor moves the
  // mirrored controller; the first sound pose of the opening is kept.
  SetRadialMenusOpen(record, static_cast<int>(k_b), 0);
  m_machine->OnNarratorUIRender(m_core->GetCamera());
  const glm::mat4 kept = m_machine->GetMirroredController(true)->GetOrientation();
  SetRadialMenusOpen(record, static_cast<int>(k_b), 2);
  glm::mat4 broken = pose();
  broken[0][0] = std::numeric_limits<float>::infinity();
  record.SetSecondHandleTransform(k_b, broken);
  m_client->SetClientSlots(1u << k_b);
  m_machine->OnNarratorUIRender(m_core->GetCamera());
  EXPECT_EQ(m_machine->GetMirroredController(true)->GetOrientation(), kept);
  EXPECT_EQ(m_machine->GetNarratorRadialTransform(k_b, true), openedB);
  const glm::mat4 sound = pose();
  record.SetSecondHandleTransform(k_b, sound);
  m_machine->OnNarratorUIRender(m_core->GetCamera());
  EXPECT_EQ(m_machine->GetNarratorRadialTransform(k_b, true), sound);
}

// The local panels' mask against the Python model over random view states,
// sent only when it changes; closing with nothing locked sends 0 once.
TEST_F(NarratorMenuTest, PanelMaskMatchesTheModelAndIsSentOnChange) {
  std::mt19937 random(2026);
  std::bernoulli_distribution coin(0.5);
  std::bernoulli_distribution rarely(0.2);
  Json::Value states(Json::arrayValue);
  std::vector<std::string> sent;
  m_client->ClearSentItems();
  for (int i = 0; i < 300; ++i) {
    Json::Value state(Json::objectValue);
    const bool open = coin(random);
    // Runs of one state show that nothing is sent again.
    if (i > 0 && rarely(random)) {
      state = states[states.size() - 1];
    } else if (i % 50 == 49) {
      // The menu closed with nothing locked.
      state["menuOpen"] = false;
      for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) {
        state["visible"].append(coin(random));
        state["locked"].append(false);
      }
      state["primary"] = coin(random);
    } else {
      state["menuOpen"] = open;
      for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) {
        state["visible"].append(coin(random));
        state["locked"].append((v == 4 || v == 5) && rarely(random));
      }
      state["primary"] = coin(random);
    }
    states.append(state);
    m_machine->SetIsMenuOpen(state["menuOpen"].asBool(), false);
    for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) {
      m_display->SetViewVisible(v, state["visible"][v].asBool());
      m_display->SetViewLocked(v, state["locked"][v].asBool());
    }
    m_display->SetToolListPrimary(state["primary"].asBool());
    m_machine->OnTick(0.0f);
  }
  sent = SentPanelMasks();
  Json::Value request(Json::objectValue);
  request["cases"] = states;
  const Json::Value model = Model("panels", request)["cases"];
  std::vector<std::string> expected;
  for (const Json::Value& c : model)
    if (c["sent"].asBool()) expected.push_back(std::to_string(c["mask"].asUInt()));
  EXPECT_EQ(sent, expected);

  // Closing the menu with nothing locked: 0 once, however many frames.
  m_machine->SetIsMenuOpen(true, false);
  m_display->SetViewVisible(0, true);
  for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) m_display->SetViewLocked(v, false);
  m_machine->OnTick(0.0f);
  m_client->ClearSentItems();
  m_machine->SetIsMenuOpen(false, false);
  for (int i = 0; i < 4; ++i) m_machine->OnTick(0.0f);
  EXPECT_EQ(SentPanelMasks(), std::vector<std::string>{"0"});

  // Outside a session nothing is sent, and the next session is told again.
  m_client->SetState(0);
  m_machine->OnTick(0.0f);
  m_client->SetState(3);
  m_client->ClearSentItems();
  m_machine->OnTick(0.0f);
  m_machine->OnTick(0.0f);
  EXPECT_EQ(SentPanelMasks(), std::vector<std::string>{"0"});
}

// The deletion's completion runs after the machine that queued it is gone.
TEST_F(NarratorMenuTest, CompletionAfterTheMachineIsGoneDoesNothing) {
  for (int round = 0; round < 3; ++round) {
    auto machine = std::make_unique<MenuStateMachine>(m_display);
    machine->SetNarratorVirtualDisplay(m_narrator);
    machine->InjectCore(m_core.get());
    machine->UpdateNarrationMenuState(Value(k_followed, IState::Help));
    ASSERT_NE(machine->GetNarratorMenuState(), nullptr);
    machine->UpdateNarrationMenuState(Value(k_followed, IState::Root));
    TaskManager::GetInstance()->WaitForAll();
    machine.reset();
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  // A copy replaced before its deletion ran stays.
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Help));
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Root));
  m_machine->UpdateNarrationMenuState(Value(k_followed, IState::Config));
  IState* settings = m_machine->GetNarratorMenuState();
  ASSERT_NE(settings, nullptr);
  Frame();
  Frame();
  EXPECT_EQ(m_machine->GetNarratorMenuState(), settings);
}

// 10,000 frames of random session values through every narrator hook.
TEST_F(NarratorMenuTest, RandomSessionValuesNeverBreakTheView) {
  UseCatalogue();
  std::mt19937 random(31);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> slot(0, 31);
  std::bernoulli_distribution rarely(0.03);
  std::uniform_real_distribution<float> real(-5.0f, 5.0f);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, 0.0f};
  const char* tools[] = {"CountingTool", "DrawingTool", "CutplaneTool", "", "NoSuchTool"};
  auto& record = *m_world;
  std::uint16_t value = Value(k_followed, IState::Help);
  for (int frame = 0; frame < 10000; ++frame) {
    if (rarely(random)) {
      const int type = rarely(random) ? byte(random) : std::uniform_int_distribution<int>(0, 8)(random);
      value = static_cast<std::uint16_t>((rarely(random) ? byte(random) : slot(random)) * 256 + type);
    }
    const std::size_t u = static_cast<std::size_t>(slot(random));
    for (const bool second : {false, true}) {
      glm::mat4 m;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = rarely(random) ? specials[byte(random) % 5] : real(random);
      if (second) {
        record.SetSecondHandleTransform(static_cast<int>(u), m);
      } else {
        record.SetFirstHandleTransform(static_cast<int>(u), m);
      }
    }
    SetRadialMenusOpen(record, static_cast<int>(u), static_cast<std::uint8_t>(byte(random)));
    record.SetLeftRadialMenuSelection(static_cast<int>(u), static_cast<std::uint8_t>(byte(random)));
    record.SetRightRadialMenuSelection(static_cast<int>(u), static_cast<std::uint8_t>(byte(random)));
    record.SetLayoutVersion(frame % 2 == 0 ? byte(random) - 128 : static_cast<std::int32_t>(random()));
    record.SetAreMenusOpen(static_cast<std::uint32_t>(random()));
    // Shown panels are drawn at every pre-render: a few frames show them.
    record.SetMenuPanelVisibility(rarely(random) ? static_cast<std::uint32_t>(random()) : 0u);
    glm::mat4 menu;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) menu[c][r] = rarely(random) ? specials[0] : real(random);
    record.SetNarrationMenuTransform(menu);
    if (rarely(random)) {
      TestSupport::SetSlotText(record, Section::k_secondToolNamesSection, static_cast<int>(u),
                               rarely(random) ? std::string(100 * 1024, 'x') : tools[byte(random) % 5]);
      TestSupport::SetSlotText(record, Section::k_firstToolNamesSection, static_cast<int>(u), tools[byte(random) % 5]);
    }
    m_client->SetClientSlots(static_cast<std::uint32_t>(random() & random() & random()));
    m_client->SetState(frame % 7 == 0 ? 4 : 2);
    m_client->SetUserId(frame % 11 == 0 ? byte(random) : k_local);
    if (rarely(random)) m_machine->SetShouldRegenerateNarratorMenu();
    m_machine->UpdateNarrationMenuState(value);
    m_machine->OnNarratorUIPreRender();
    // The other users' draws are the slow part: every tenth frame.
    if (frame % 10 == 0) m_machine->OnNarratorUIRender(m_core->GetCamera());
    m_core->GetGeometryRenderer()->Clear(false);
    TaskManager::GetInstance()->ProcessCallbacks();
    m_machine->OnTick(0.0f);
  }
  m_client->SetUserId(k_local);
  SUCCEED();
}

}  // namespace
