// The menu machine inside a full Core: the menu keys, the menu button with
// demo mode suspended around it, one frame's update against a Python model
// over random situations, which views the pre-render draws (read back from
// their targets), the non-GUI render's walk down the stack, the masks the
// machine listens with, closing the project in a session, and tearing a
// Core down with every kind of state stacked (ASan).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <type_traits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/recordingcallback.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

constexpr int k_leftCtrl = 36;
constexpr int k_rightCtrl = 37;

// What the recording states saw, in order, across the machine.
std::vector<std::string> g_events;

// A state whose answers the test sets: its type, whether it draws outside
// the menus, and whether it builds a screen (the wrist panel's template,
// which fills the view with its background).
class RecordingState : public IState {
 public:
  static constexpr const char* k_name = "RecordingState";
  static inline std::uint8_t s_nextType = IState::Main;
  static inline bool s_nextRendersNonUI = false;
  static inline bool s_nextWithScreen = false;
  static inline int s_next = 0;

  explicit RecordingState(MenuStateMachine* machine)
      : IState(machine), m_type(s_nextType), m_rendersNonUI(s_nextRendersNonUI), m_id(s_next++) {}
  ~RecordingState() override { g_events.push_back("delete " + std::to_string(m_id)); }
  void Init() override {
    if (s_nextWithScreen) m_root = GUILoader::GetInstance().LoadDOC("WristMenu.xml");
  }
  void Exit() override { g_events.push_back("exit " + std::to_string(m_id)); }
  std::uint8_t GetType() const override { return m_type; }
  bool RendersNonUI() const override {
    g_events.push_back("asked " + std::to_string(m_id));
    return m_rendersNonUI;
  }
  void OnNonUIRender(VF::Camera* /*camera*/) override { g_events.push_back("render " + std::to_string(m_id)); }
  int Id() const { return m_id; }

 private:
  std::uint8_t m_type;
  bool m_rendersNonUI;
  int m_id;
};

RecordingState* PushRecording(MenuStateMachine& machine, std::uint8_t type, bool rendersNonUI = false,
                              bool withScreen = false) {
  RecordingState::s_nextType = type;
  RecordingState::s_nextRendersNonUI = rendersNonUI;
  RecordingState::s_nextWithScreen = withScreen;
  return machine.PushState<RecordingState>();
}

// A panel on one event layer that notes every GUI event reaching it.
struct LayerPanel : VF::EventReceiver<VF::BasicEvents::GUIAction>,
                    VF::EventReceiver<VF::BasicEvents::GUIPress>,
                    VF::EventReceiver<VF::BasicEvents::GUIHover> {
  void OnEvent(VF::BasicEvents::GUIAction& /*event*/) override { heard += "A"; }
  void OnEvent(VF::BasicEvents::GUIPress& /*event*/) override { heard += "P"; }
  void OnEvent(VF::BasicEvents::GUIHover& /*event*/) override { heard += "H"; }
  std::string heard;
};

// The client's record as "writer value" lines; a line feed inside a JSON
// string is written as \n whichever of its two JSON spellings was used.
std::string Sent(const MultiplayerClient& client) {
  std::string text;
  for (const MultiplayerClient::SentItem& item : client.GetSentItems()) {
    std::string value = item.value;
    for (std::size_t at; (at = value.find("\\u000a")) != std::string::npos;) value.replace(at, 6, "\\n");
    text += item.writer + " " + value + "\n";
  }
  return text;
}

class MenuMachineFrameTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    g_events.clear();
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    m_client = m_core->GetMultiplayerClient();
    ASSERT_NE(m_client, nullptr);
    // The application gives the text engine its program at start-up; the
    // Core alone does not.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    ConfigManager::SetVariableChangedCallback({});
    if (m_core != nullptr) {
      m_core->SetProject(nullptr);
      m_client->SetState(0);
    }
    FullCoreTest::TearDown();
  }

  // The fraction of the view's target that is not the colour it was
  // cleared with.
  double DrawnFraction(int view, const glm::u8vec4& clear) {
    const VF::FBO* target = m_display->GetFrameBuffer(view);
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
  void ClearView(int view, const glm::u8vec4& clear) {
    m_display->Bind(view);
    glClearColor(clear.x / 255.0f, clear.y / 255.0f, clear.z / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_display->UnBind();
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  MultiplayerClient* m_client = nullptr;
};

// Both Ctrl keys toggle the menu when let go; pressing them does nothing,
// and no other key does anything.
TEST_F(MenuMachineFrameTest, BothCtrlKeysToggleTheMenuOnReleaseOnly) {
  InputManager* input = m_core->GetInputManager();
  ASSERT_EQ(m_machine->GetInputManager(), input);
  ASSERT_EQ(m_machine->GetEventManager(), m_core->GetEventManager());
  struct Case {
    int code;
    int kind;
    bool toggles;
  };
  const Case cases[] = {{k_leftCtrl, InputManager::k_press, false},  {k_leftCtrl, InputManager::k_release, true},
                        {k_rightCtrl, InputManager::k_press, false}, {k_rightCtrl, InputManager::k_release, true},
                        {k_rightCtrl, InputManager::k_repeat, false}, {35, InputManager::k_release, false},
                        {38, InputManager::k_release, false}};
  for (const Case& c : cases) {
    const bool before = m_machine->IsMenuOpen();
    input->Dispatch(c.code, c.kind);
    EXPECT_EQ(m_machine->IsMenuOpen(), before != c.toggles) << "key " << c.code << " kind " << c.kind;
  }
  // The first release over the root pushed the main menu; the others only
  // showed and hid it.
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
}

// Demo mode is off while the button runs and back on after: the file on
// disk says so, it was written twice (once per switch) and the listener
// heard of both. A disabled button still switches demo mode both ways.
TEST_F(MenuMachineFrameTest, TheMenuButtonSuspendsDemoModeAroundItselfSavingTwice) {
  ConfigManager::SetBoolVariable("demoMode", true);
  const std::filesystem::path config =
      VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).c_str();
  ASSERT_TRUE(std::filesystem::exists(config)) << config;
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    m_machine->SetMenuButtonEnabled(enabled);
    const bool wasOpen = m_machine->IsMenuOpen();
    const std::vector<std::uint8_t> stack = m_machine->GetStateTypes();
    std::vector<bool> demoSeen;
    ConfigManager::SetVariableChangedCallback(
        [&demoSeen] { demoSeen.push_back(ConfigManager::GetBoolVariable("demoMode")); });
    // Every save ends in a rename onto config.xml.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, config.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);

    m_machine->OnMenuButtonOverrideDemo();

    int saves = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof(buffer))) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && std::string(event->name) == "config.xml") ++saves;
        at += sizeof(inotify_event) + event->len;
      }
    }
    close(watch);
    ConfigManager::SetVariableChangedCallback({});

    EXPECT_EQ(saves, 2) << "config.xml replaced this many times";
    EXPECT_EQ(demoSeen, (std::vector<bool>{false, true})) << "the listener's calls";
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    std::string values;
    TestSupport::RunCommand(
        "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
        "print(' '.join(e.get('value') for e in E.parse(sys.argv[1]).iter() "
        "if e.get('name')=='demoMode' and e.tag=='bool'))\" " + TestSupport::ShellQuote(config.string()),
        &values);
    EXPECT_TRUE(values == "True\n" || values == "true\n" || values == "1\n") << "demoMode on disk: " << values;
    if (enabled) {
      EXPECT_NE(m_machine->IsMenuOpen(), wasOpen);
    } else {
      EXPECT_EQ(m_machine->IsMenuOpen(), wasOpen) << "a disabled button toggled the menu";
      EXPECT_EQ(m_machine->GetStateTypes(), stack) << "a disabled button pushed a state";
    }
  }
}

// The menu button over the root and the project viewer, through the Core's
// input: open and push, close without popping, show the same menu again;
// over the viewer the volume action menu goes on.
TEST_F(MenuMachineFrameTest, TheMenuButtonOpensTheMainMenuOverTheRootAndTheVolumeMenuOverTheViewer) {
  InputManager* input = m_core->GetInputManager();
  input->Dispatch(k_leftCtrl, InputManager::k_release);
  EXPECT_TRUE(m_machine->IsMenuOpen());
  ASSERT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
  IState* main = m_machine->GetFrontState();
  input->Dispatch(k_rightCtrl, InputManager::k_release);
  EXPECT_FALSE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetFrontState(), main) << "closing popped";
  input->Dispatch(k_leftCtrl, InputManager::k_release);
  EXPECT_TRUE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetFrontState(), main) << "the same main menu shows";

  m_machine->Reset();
  m_machine->SetIsMenuOpen(false, false);
  m_core->SetProject(new VoxelProject(m_core.get()));
  m_machine->PushState<RootMenuState>();
  m_machine->PushState<ProjectViewerState>();
  m_display->SetViewVisible(8, true);
  input->Dispatch(k_rightCtrl, InputManager::k_release);
  EXPECT_TRUE(m_machine->IsMenuOpen());
  EXPECT_EQ(m_machine->GetStateTypes(),
            (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::ProjectBase}));
  EXPECT_FALSE(m_display->IsViewVisible(8)) << "the tool list stays up under the menu";
}

// In a session (client states 2 and 3) every press tells it the menu's new
// state over the session's mask, as the last thing sent; outside one
// nothing says menus-open.
TEST_F(MenuMachineFrameTest, TheMenuButtonTellsTheSessionWhetherTheMenuIsOpen) {
  StateSync::WorldState* world = m_core->GetWorldState();
  struct Case {
    int clientState;
    int userId;
    std::uint32_t mask;
  };
  const Case cases[] = {{2, 3, 0x0000'0100u}, {2, 8, 0x0000'0100u}, {3, 0, 0xF0F0'0000u},
                        {3, 31, 0x8000'0001u}, {0, 3, 0xFFu},       {1, 3, 0xFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE("client " + std::to_string(c.clientState) + " user " + std::to_string(c.userId));
    m_client->SetState(c.clientState);
    m_client->SetUserId(c.userId);
    world->SetAreMenusOpen(c.mask);
    for (int press = 0; press < 2; ++press) {
      m_client->ClearSentItems();
      m_machine->OnMenuButton();
      const std::vector<MultiplayerClient::SentItem>& sent = m_client->GetSentItems();
      if (c.clientState == 2 || c.clientState == 3) {
        const std::uint32_t bit = 1u << c.userId;
        const std::uint32_t want = m_machine->IsMenuOpen() ? (c.mask | bit) : (c.mask & ~bit);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().writer, "UpdateAreMenusOpen");
        EXPECT_EQ(sent.back().value, std::to_string(want));
      } else {
        for (const MultiplayerClient::SentItem& item : sent) EXPECT_NE(item.writer, "UpdateAreMenusOpen");
      }
    }
  }
}

// One frame's update over random situations, against the Python model of
// its rules: the stack, the views of both displays, the session, the prompt
// and the podium, and on the loaded panels the pins, the navigation bar's
// grab and buttons, the slot indicators and the tool list's buttons. Every
// panel element the frame sets is first put in a random state, so a step
// that does nothing is caught as well as one that does the wrong thing.
TEST_F(MenuMachineFrameTest, OneFrameAgreesWithTheModelOverRandomSituations) {
  auto toolchain = std::make_shared<Toolchain>(m_core.get());
  // Two tools share a display name: availability goes by display name.
  const std::vector<TestSupport::TestToolEntry> catalogue = {
      {"PaintTool", "nav_tools.pvr", "Paint", "Paints.", 0},
      {"EraseTool", "nav_settings.pvr", "Erase", "Erases.", 1},
      {"MeasureTool", "nav_tools.pvr", "Measure", "Measures.", 2},
      {"AutoSegTool", "nav_settings.pvr", "Auto Segment", "Segments.", 3},
      {"AutoSegTool2", "nav_tools.pvr", "Auto Segment", "Segments too.", 4},
  };
  TestSupport::LoadTestCatalogue(toolchain->GetToolFactory(), catalogue);
  m_machine->SetToolchain(toolchain);
  VF::GUI::Element* navigationBar = m_machine->GetNavigationBar();
  VF::GUI::Element* podiumPanel = m_machine->GetViewerPodium();
  VF::GUI::Element* toolList = m_machine->GetToolListElement();
  ASSERT_TRUE(navigationBar != nullptr && podiumPanel != nullptr && toolList != nullptr);
  ASSERT_TRUE(m_machine->GetToolbar(true) != nullptr && m_machine->GetToolbar(false) != nullptr);
  ASSERT_EQ(toolList->m_children.size(), catalogue.size()) << "the tool list has a button per tool";
  const auto leftController = std::make_shared<DesktopController>("left", 1);
  const auto rightController = std::make_shared<DesktopController>("right", 2);
  TextureManager& textures = TextureManager::GetInstance();
  const VF::TexturePtr pinTexture = textures.GetTexture("pin.pvr", false);
  const VF::TexturePtr pinOffTexture = textures.GetTexture("pin_off.pvr", false);
  ASSERT_TRUE(pinTexture != nullptr && pinOffTexture != nullptr && pinTexture != pinOffTexture);
  const char* const navigationButtons[] = {"ProjectsButton", "ImageSettingsButton", "ExitProjectButton",
                                           "TutorialsButton", "SettingsButton", "Export"};
  // Every element read back after the frame is there to be read.
  for (VF::GUI::Element* panel : {navigationBar, podiumPanel}) {
    VF::GUI::Element* pin = panel->FindChild("PinIcon");
    ASSERT_NE(pin, nullptr) << panel->GetName();
    ASSERT_NE(pin->GetProxy().GetMaterial(), nullptr) << panel->GetName() << " pin";
  }
  for (const char* name : {"LockButton", "GrabBar"}) ASSERT_NE(navigationBar->FindChild(name), nullptr) << name;
  for (const char* name : navigationButtons) {
    ASSERT_NE(navigationBar->FindChild(name), nullptr) << name;
    ASSERT_NE(navigationBar->FindChild(name)->FindChild("Icon"), nullptr) << name;
  }
  for (const bool right : {true, false}) {
    for (int k = 1; k <= 3; ++k)
      ASSERT_NE(m_machine->GetToolbar(right)->FindChild("Indicator" + std::to_string(k)), nullptr) << k;
  }
  for (const std::unique_ptr<VF::GUI::Element>& button : toolList->m_children) {
    for (const char* name : {"icon", "RightToolLabel", "LeftToolLabel"})
      ASSERT_NE(button->FindChild(name), nullptr) << button->GetName() << " " << name;
  }
  const auto find = [](VF::GUI::Element* root, const std::string& name) {
    VF::GUI::Element* element = root != nullptr ? root->FindChild(name) : nullptr;
    EXPECT_NE(element, nullptr) << name;
    return element;
  };
  const auto isActive = [](const VF::GUI::Element* element) {
    const auto* button = dynamic_cast<const VF::GUI::Button*>(element);
    EXPECT_NE(button, nullptr) << element->GetName() << " is not a button";
    return button != nullptr && button->m_inputEnabled;
  };
  const auto colourJson = [](const VF::GUI::Element* element) {
    const glm::vec4 c = element->GetProxy().GetColor();
    std::ostringstream out;
    out.precision(9);
    out << "[" << c.x << ", " << c.y << ", " << c.z << ", " << c.w << "]";
    return out.str();
  };
  const auto textureName = [&](const VF::GUI::Element* element) -> std::string {
    const VF::MaterialInstancePtr& material = element->GetProxy().GetMaterial();
    if (material == nullptr || material->GetTextures().empty()) return "none";
    const VF::TexturePtr& texture = material->GetTextures()[0];
    if (texture == pinTexture) return "pin.pvr";
    if (texture == pinOffTexture) return "pin_off.pvr";
    return "other";
  };
  VirtualDisplay* narrator = m_machine->GetNarratorVirtualDisplay();
  ASSERT_NE(narrator, nullptr);
  StateSync::WorldState* world = m_core->GetWorldState();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  LearningModuleState* module = m_core->GetLearningModuleState();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_TRUE(narration != nullptr && module != nullptr && keyFrames != nullptr && world != nullptr);

  std::mt19937 random(1029);
  const auto coin = [&random] { return (random() & 1u) != 0; };
  const auto json = [](bool b) { return b ? "true" : "false"; };
  std::ostringstream manifest;
  manifest << "{\"cases\": [";
  constexpr int k_cases = 120;
  for (int i = 0; i < k_cases; ++i) {
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    const bool project = coin();
    const int top = static_cast<int>(random() % 3);
    if (top == 1) m_machine->PushState<MainMenuState>();
    if (top == 2) m_machine->PushState<ProjectViewerState>();
    // After the pushes: the viewer makes a project of its own.
    m_core->SetProject(project ? new VoxelProject(m_core.get()) : nullptr);
    const int queued = static_cast<int>(random() % 3);
    for (int q = 0; q < queued; ++q) PushRecording(*m_machine, IState::Help);
    for (int q = 0; q < queued; ++q) m_machine->PopState();
    const bool menuOpen = coin();
    m_machine->SetIsMenuOpen(menuOpen, false);
    std::vector<bool> mainViews(VirtualDisplay::k_viewCount);
    std::vector<bool> narratorViews(VirtualDisplay::k_viewCount);
    for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) {
      mainViews[v] = coin();
      narratorViews[v] = coin();
      m_display->SetViewVisible(v, mainViews[v]);
      narrator->SetViewVisible(v, narratorViews[v]);
      mainViews[v] = m_display->IsViewVisible(v);
      narratorViews[v] = narrator->IsViewVisible(v);
    }
    const bool primary = coin();
    narrator->SetToolListPrimary(primary);
    // The hands' tools: a hand without a controller holds none, and each
    // slot of a hand with one gets a random tool or keeps what it had.
    const bool rightHeld = coin();
    const bool leftHeld = coin();
    toolchain->SetControllers({}, leftHeld ? leftController : nullptr, rightHeld ? rightController : nullptr);
    // The toolchain hands the pair on to the display, whose controller
    // panels (views 9 to 13) then show; the model covers the frame without
    // them, so the display is left without controllers.
    m_display->SetControllers(nullptr, nullptr);
    for (const bool right : {true, false}) {
      for (std::uint64_t slot = 0; slot < Toolchain::k_slotCount; ++slot) {
        if (right) {
          toolchain->SetRightSlotIndex(slot);
        } else {
          toolchain->SetLeftSlotIndex(slot);
        }
        const std::size_t pick = random() % (catalogue.size() + 1);
        if (pick == catalogue.size()) continue;
        if (right) {
          toolchain->SetRightTool(catalogue[pick].name);
        } else {
          toolchain->SetLeftTool(catalogue[pick].name);
        }
      }
    }
    toolchain->SetRightSlotIndex(random() % 3);
    toolchain->SetLeftSlotIndex(random() % 3);
    const bool listPrimary = coin();
    m_display->SetToolListPrimary(listPrimary);
    // Which tools the open project rules out; the list follows only when
    // the machine is told it is out of date.
    std::vector<bool> unavailable;
    for (const TestSupport::TestToolEntry& entry : catalogue) {
      unavailable.push_back((random() % 3) == 0);
      TestSupport::SetToolUnavailable(*toolchain->GetToolFactory().GetRightTool(entry.name), unavailable.back());
      TestSupport::SetToolUnavailable(*toolchain->GetToolFactory().GetLeftTool(entry.name), unavailable.back());
    }
    const bool hiddenToolsDirty = coin();
    const bool locked = coin();
    m_display->SetIsLocationLocked(locked);
    NarrationPlayerProbe::SetState(narration, static_cast<int>(random() % 4));
    module->running = coin();
    KeyFrameManagerProbe::SetCapturing(*keyFrames, (random() % 3) == 0);
    const int clientState = static_cast<int>(random() % 4);
    const int userIds[] = {-1, 0, 3, 31, 32, 40};
    const int userId = userIds[random() % 6];
    m_client->SetState(clientState);
    m_client->SetUserId(userId);
    world->SetAreMenusOpen(static_cast<std::uint32_t>(random()));
    // Bits 10 and 30 decide the tool list's hand; make both ways common.
    world->SetMenuPanelVisibility(static_cast<std::uint32_t>(random()) | (coin() ? (1u << 10) : 0u));
    const float timeouts[] = {-1.0f, 0.0f, 0.01f, 0.5f, 2.0f};
    const float timeout = timeouts[random() % 5];
    const float dt = coin() ? 0.016f : 0.5f;
    m_machine->SetPromptTimeout(timeout);
    m_client->ClearSentItems();
    g_events.clear();
    const std::vector<std::uint8_t> stack = m_machine->GetStateTypes();
    m_machine->SetAreHiddenToolsDirty(hiddenToolsDirty);

    // The panel elements the frame sets, in a random state first.
    const GUILoader& loader = GUILoader::GetInstance();
    const glm::vec4 junk(0.5f, 0.1f, 0.9f, 0.7f);
    for (VF::GUI::Element* panel : {navigationBar, podiumPanel}) {
      if (VF::GUI::Element* pin = find(panel, "PinIcon")) {
        pin->GetProxy().SetColor(coin() ? junk : loader.GetColorVariable(coin() ? "White" : "OffWhite"));
        pin->GetProxy().GetMaterial()->SetTexture(0, coin() ? pinTexture : pinOffTexture);
      }
    }
    for (const char* name : {"LockButton", "GrabBar"}) {
      if (VF::GUI::Element* element = find(navigationBar, name)) {
        element->m_visible = coin();
        element->SetActive(coin());
      }
    }
    for (const bool right : {true, false}) {
      for (int k = 1; k <= 3; ++k) {
        if (VF::GUI::Element* indicator = find(m_machine->GetToolbar(right), "Indicator" + std::to_string(k)))
          indicator->m_visible = coin();
      }
    }
    std::ostringstream exportBefore;
    for (const char* name : navigationButtons) {
      VF::GUI::Element* button = find(navigationBar, name);
      if (button == nullptr) continue;
      button->m_selected = coin();
      button->SetActive(coin());
      if (VF::GUI::Element* icon = find(button, "Icon")) icon->GetProxy().SetColor(junk);
      if (std::string(name) == "Export") {
        exportBefore << "{\"visible\": " << json(button->m_visible) << ", \"selected\": " << json(button->m_selected)
                     << ", \"active\": " << json(isActive(button)) << ", \"icon\": " << colourJson(find(button, "Icon"))
                     << "}";
      }
    }
    std::ostringstream toolButtonsBefore;
    for (const std::unique_ptr<VF::GUI::Element>& button : toolList->m_children) {
      button->m_visible = coin();
      button->SetActive(coin());
      for (const char* label : {"RightToolLabel", "LeftToolLabel"}) {
        if (VF::GUI::Element* element = find(button.get(), label)) element->m_visible = coin();
      }
      if (VF::GUI::Element* icon = find(button.get(), "icon")) icon->GetProxy().SetColor(junk);
      toolButtonsBefore << (toolButtonsBefore.tellp() > 0 ? ", " : "") << "{\"colour\": " << colourJson(button.get())
                        << ", \"visible\": " << json(button->m_visible) << "}";
    }
    std::string unavailableBefore = "[";
    for (const std::string& name : toolchain->GetUnavailableTools())
      unavailableBefore += (unavailableBefore.size() > 1 ? ", " : "") + TestSupport::JsonString(name);
    unavailableBefore += "]";
    const std::string rightToolName = toolchain->GetRightToolName();
    const std::string leftToolName = toolchain->GetLeftToolName();
    const int rightSlot = toolchain->GetActiveSlot(true);
    const int leftSlot = toolchain->GetActiveSlot(false);

    m_machine->OnTick(dt);

    // What the frame left on the panels.
    std::ostringstream panels;
    panels << "\"pins\": {";
    for (const auto& [key, panel] : {std::pair{"navigationBar", navigationBar}, std::pair{"podium", podiumPanel}}) {
      VF::GUI::Element* pin = panel->FindChild("PinIcon");
      panels << (std::string(key) == "podium" ? ", " : "") << "\"" << key << "\": {\"colour\": " << colourJson(pin)
             << ", \"texture\": \"" << textureName(pin) << "\"}";
    }
    panels << "}, \"grab\": {";
    for (const char* name : {"LockButton", "GrabBar"}) {
      VF::GUI::Element* element = navigationBar->FindChild(name);
      panels << (std::string(name) == "GrabBar" ? ", " : "") << "\"" << name << "\": {\"visible\": "
             << json(element->m_visible) << ", \"active\": " << json(isActive(element)) << "}";
    }
    panels << "}, \"indicators\": {";
    for (const bool right : {true, false}) {
      panels << (right ? "" : ", ") << "\"" << (right ? "right" : "left") << "\": [";
      for (int k = 1; k <= 3; ++k)
        panels << (k > 1 ? ", " : "")
               << json(m_machine->GetToolbar(right)->FindChild("Indicator" + std::to_string(k))->m_visible);
      panels << "]";
    }
    panels << "}, \"navigationButtons\": {";
    for (const char* name : navigationButtons) {
      VF::GUI::Element* button = navigationBar->FindChild(name);
      panels << (std::string(name) == "ProjectsButton" ? "" : ", ") << "\"" << name << "\": {\"visible\": "
             << json(button->m_visible) << ", \"selected\": " << json(button->m_selected)
             << ", \"active\": " << json(isActive(button)) << ", \"icon\": " << colourJson(button->FindChild("Icon"))
             << "}";
    }
    panels << "}, \"toolButtons\": [";
    for (std::size_t k = 0; k < toolList->m_children.size(); ++k) {
      VF::GUI::Element* button = toolList->m_children[k].get();
      const auto* pointer = dynamic_cast<const VF::GUI::Button*>(button);
      panels << (k ? ", " : "") << "{\"name\": " << TestSupport::JsonString(button->GetName())
             << ", \"argument\": " << TestSupport::JsonString(pointer != nullptr ? pointer->m_argument : "")
             << ", \"visible\": " << json(button->m_visible) << ", \"active\": " << json(isActive(button))
             << ", \"rightLabel\": " << json(button->FindChild("RightToolLabel")->m_visible)
             << ", \"leftLabel\": " << json(button->FindChild("LeftToolLabel")->m_visible)
             << ", \"icon\": " << colourJson(button->FindChild("icon")) << ", \"colour\": " << colourJson(button)
             << "}";
    }
    panels << "]";

    std::vector<std::uint32_t> sends;
    for (const MultiplayerClient::SentItem& item : m_client->GetSentItems()) {
      if (item.writer == "UpdateAreMenusOpen") sends.push_back(static_cast<std::uint32_t>(std::stoul(item.value)));
    }
    int deleted = 0;
    for (const std::string& e : g_events) deleted += e.rfind("delete ", 0) == 0 ? 1 : 0;
    const auto list = [](const auto& values) {
      std::string text = "[";
      for (std::size_t k = 0; k < values.size(); ++k) {
        text += k ? ", " : "";
        if constexpr (std::is_same_v<std::decay_t<decltype(values)>, std::vector<bool>>)
          text += values[k] ? "true" : "false";
        else
          text += std::to_string(values[k]);
      }
      return text + "]";
    };
    std::vector<bool> mainAfter(VirtualDisplay::k_viewCount);
    std::vector<bool> narratorAfter(VirtualDisplay::k_viewCount);
    for (int v = 0; v < VirtualDisplay::k_viewCount; ++v) {
      mainAfter[v] = m_display->IsViewVisible(v);
      narratorAfter[v] = narrator->IsViewVisible(v);
    }
    std::vector<int> stackGiven(stack.begin(), stack.end());
    const std::vector<std::uint8_t> after = m_machine->GetStateTypes();
    std::vector<int> stackAfter(after.begin(), after.end());
    manifest.precision(9);
    manifest << (i ? ", " : "") << "{\"name\": \"case" << i << "\", \"given\": {\"project\": " << json(project)
             << ", \"stack\": " << list(stackGiven) << ", \"queued\": " << queued
             << ", \"menuOpen\": " << json(menuOpen) << ", \"mainViews\": " << list(mainViews)
             << ", \"narratorViews\": " << list(narratorViews) << ", \"narratorPrimary\": " << json(primary)
             << ", \"narration\": " << narration->GetState() << ", \"learning\": " << json(module->running)
             << ", \"capturing\": " << json(keyFrames->GetIsCapturing()) << ", \"clientState\": " << clientState
             << ", \"userId\": " << userId << ", \"menusOpenMask\": " << world->GetAreMenusOpen()
             << ", \"panelMask\": " << world->GetMenuPanelVisibility() << ", \"promptTimeout\": " << timeout
             << ", \"dt\": " << dt << ", \"locked\": " << json(locked)
             << ", \"rightSlot\": " << rightSlot << ", \"leftSlot\": " << leftSlot
             << ", \"rightTool\": " << TestSupport::JsonString(rightToolName)
             << ", \"leftTool\": " << TestSupport::JsonString(leftToolName)
             << ", \"toolListPrimary\": " << json(listPrimary) << ", \"unavailable\": " << list(unavailable)
             << ", \"unavailableBefore\": " << unavailableBefore
             << ", \"hiddenToolsDirty\": " << json(hiddenToolsDirty)
             << ", \"toolButtons\": [" << toolButtonsBefore.str() << "], \"export\": " << exportBefore.str()
             << "}, \"seen\": {\"enabled\": " << json(m_display->IsEnabled())
             << ", \"deleteComplete\": " << json(m_machine->IsDeleteComplete()) << ", \"deleted\": " << deleted
             << ", \"promptTimeout\": " << m_machine->GetPromptTimeout() << ", \"mainViews\": " << list(mainAfter)
             << ", \"narratorViews\": " << list(narratorAfter)
             << ", \"narratorPrimary\": " << json(narrator->GetIsToolListPrimary())
             << ", \"stack\": " << list(stackAfter) << ", \"menusOpenSends\": " << list(sends) << ", "
             << panels.str() << "}}";
  }
  manifest << "], \"catalogue\": [";
  for (std::size_t k = 0; k < catalogue.size(); ++k)
    manifest << (k ? ", " : "") << "{\"name\": " << TestSupport::JsonString(catalogue[k].name)
             << ", \"displayName\": " << TestSupport::JsonString(catalogue[k].displayName)
             << ", \"order\": " << catalogue[k].order << "}";
  manifest << "]}";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "tick.json", manifest.str());
  std::map<std::string, std::string> verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/menu_tick_model.py", dir / "tick.json");
  EXPECT_EQ(verdicts[""], "") << "the model printed something else";
  verdicts.erase("");
  EXPECT_EQ(verdicts.size(), static_cast<std::size_t>(k_cases));
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name;
  m_client->SetState(0);
  NarrationPlayerProbe::SetState(narration, 0);
  module->running = false;
}

// With the menu closed and no tool menu locked, the state's screen on view
// 0 is not drawn but the wrist panel (view 9) and the radial menus (10,
// 11) are; opening the menu (or
// locking a tool menu) draws view 0 too, and the first such pass starts the
// display's fade, later ones do not.
TEST_F(MenuMachineFrameTest, ThePreRenderDrawsTheMenuViewsOnlyWhileTheMenuIsOpenOrAToolMenuIsLocked) {
  PushRecording(*m_machine, IState::Main, false, /*withScreen=*/true);
  ASSERT_NE(m_machine->GetFrontState()->GetRoot(), nullptr);
  m_machine->ReloadWristMenu(3, false);
  ASSERT_NE(m_machine->GetWristMenuRoot(), nullptr);
  m_display->SetViewVisible(0, true);
  // The wrist panel shows only with both hands tracked.
  m_display->SetControllers(std::make_shared<DesktopController>("first", 1),
                            std::make_shared<DesktopController>("second", 0));
  ASSERT_TRUE(m_display->IsViewVisible(9));
  m_display->SetViewVisible(10, true);
  m_display->SetViewVisible(11, true);
  m_machine->SetIsMenuOpen(false, false);
  m_machine->OnTick(0.0f);  // lays the screens out
  const glm::u8vec4 magenta(255, 0, 255, 255);
  struct Case {
    const char* what;
    bool open;
    int lockedView;  // -1 none
    bool view0Drawn;
  };
  const Case cases[] = {{"closed", false, -1, false},
                        {"open", true, -1, true},
                        {"closed again", false, -1, false},
                        {"right tool menu locked", false, 4, true},
                        {"left tool menu locked", false, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_machine->SetIsMenuOpen(c.open, false);
    for (int v : {4, 5}) m_display->SetViewLocked(v, v == c.lockedView);
    for (int v : {0, 9, 10, 11}) ClearView(v, magenta);
    // Which views are drawn is told by the texels they write: with blending
    // off a screen writes every texel it covers, transparent ones too. A
    // label rendered earlier (the core's wrist buttons) leaves blending on,
    // and the radial roots, mostly transparent, would then leave the clear
    // colour where they are drawn.
    glDisable(GL_BLEND);
    m_machine->OnUIPreRender();
    EXPECT_EQ(m_machine->AreMenuScreensDrawn(), c.view0Drawn);
    if (c.view0Drawn) {
      EXPECT_GT(DrawnFraction(0, magenta), 0.9) << "view 0 not drawn";
    } else {
      EXPECT_EQ(DrawnFraction(0, magenta), 0.0) << "view 0 drawn with the menu closed";
    }
    for (int v : {9, 10, 11}) EXPECT_GT(DrawnFraction(v, magenta), 0.9) << "view " << v << " was not drawn";
  }
  for (int v : {4, 5}) m_display->SetViewLocked(v, false);

  // The fade starts with the first gated pass only.
  m_machine->SetIsMenuOpen(false, false);
  m_machine->OnUIPreRender();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_FLOAT_EQ(m_display->GetFadeAlpha(), 1.0f);
  m_machine->SetIsMenuOpen(true, false);
  m_machine->OnUIPreRender();
  EXPECT_LT(m_display->GetFadeAlpha(), 0.1f) << "the first gated pass did not start the fade";
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  m_machine->OnUIPreRender();
  EXPECT_GT(m_display->GetFadeAlpha(), 0.2f) << "a later gated pass started the fade again";
  m_display->SetControllers(nullptr, nullptr);
}

// The non-GUI render asks from the top down, never the bottom state, and
// draws with the first that says it draws.
TEST_F(MenuMachineFrameTest, TheNonUIRenderAsksFromTheTopDownAndStopsAtTheFirstThatDraws) {
  struct Case {
    std::vector<bool> renders;  // above the root, bottom first
    std::vector<std::string> events;
  };
  // Ids: the root is not a recording state; recording states count from 0
  // per case.
  const Case cases[] = {
      {{}, {}},
      {{true}, {"asked 0", "render 0"}},
      {{true, false}, {"asked 1", "asked 0", "render 0"}},
      {{false, true, false}, {"asked 2", "asked 1", "render 1"}},
      {{true, true}, {"asked 1", "render 1"}},
      {{false, false}, {"asked 1", "asked 0"}},
  };
  for (const Case& c : cases) {
    m_machine->Reset();
    // A recording bottom state: it must never be asked.
    RecordingState::s_next = 100;
    PushRecording(*m_machine, IState::Root, true);
    RecordingState::s_next = 0;
    for (bool renders : c.renders) PushRecording(*m_machine, IState::Main, renders);
    g_events.clear();
    m_machine->OnNonUIRender(m_core->GetCamera());
    EXPECT_EQ(g_events, c.events) << c.renders.size() << " states above the bottom";
  }
  m_machine->Reset();
  g_events.clear();
  m_machine->OnNonUIRender(m_core->GetCamera());
  EXPECT_TRUE(g_events.empty()) << "an empty stack";
}

// The masks the machine listens with, and what reaches it and a panel on
// each layer when an event is sent on that layer.
TEST_F(MenuMachineFrameTest, TheMachineListensOnEveryPanelLayerButTheStateScreensAndTheWrist) {
  VF::EventManager* events = m_core->GetEventManager();
  std::uint64_t mask = 0;
  ASSERT_TRUE(events->GetChannel<VF::BasicEvents::GUIAction>().FindMask(m_machine, &mask));
  EXPECT_EQ(mask, 3994u);
  ASSERT_TRUE(events->GetChannel<VF::BasicEvents::GUIPress>().FindMask(m_machine, &mask));
  EXPECT_EQ(mask, 2050u);
  ASSERT_TRUE(events->GetChannel<VF::BasicEvents::GUIHover>().FindMask(m_machine, &mask));
  EXPECT_EQ(mask, 2048u);

  // The layer of each view, and which of action, press and hover the
  // machine takes there.
  struct Case {
    int view;
    std::uint64_t layer;
    const char* machineTakes;
  };
  const Case cases[] = {{0, 1, ""},     {1, 2, "AP"},   {2, 256, "A"},   {3, 512, "A"},  {4, 8, "A"},
                        {5, 16, "A"},   {6, 2048, "APH"}, {7, 128, "A"}, {8, 1024, "A"}, {9, 32, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint64_t>(m_display->GetMask(c.view)), c.layer) << "view " << c.view;
    LayerPanel panel;
    events->Subscribe<VF::BasicEvents::GUIAction>(&panel, c.layer);
    events->Subscribe<VF::BasicEvents::GUIPress>(&panel, c.layer);
    events->Subscribe<VF::BasicEvents::GUIHover>(&panel, c.layer);
    VF::BasicEvents::GUIAction action;
    VF::BasicEvents::GUIPress press;
    VF::BasicEvents::GUIHover hover;
    events->Emit(action, c.layer);
    events->Emit(press, c.layer);
    events->Emit(hover, c.layer);
    EXPECT_EQ(panel.heard, "APH") << "the panel on layer " << c.layer;
    std::string takes;
    for (const auto& [type, channelMask] :
         {std::pair{'A', std::uint64_t{3994}}, std::pair{'P', std::uint64_t{2050}}, std::pair{'H', std::uint64_t{2048}}}) {
      if ((channelMask & c.layer) != 0) takes += type;
    }
    EXPECT_EQ(takes, c.machineTakes) << "layer " << c.layer;
    events->UnsubscribeAll(&panel);
  }
}

// Closing the project in a session clears the shared project items in
// order; only the narrating host (or a user without a session) goes back
// to the main menu. Playback stops only when something plays.
TEST_F(MenuMachineFrameTest, ClosingTheProjectClearsTheSessionAndOnlyTheHostReturnsToTheMainMenu) {
  const std::string cleared =
      "UpdateOpenedProject \"\\n\"\nUpdateAttachedProject \"\\n\"\nUpdateShaderUniforms \"\"\n"
      "UpdateAttachedShaderUniforms \"\"\nUpdateShaderVariant -1\nUpdateAttachedShaderVariant -1\n"
      "UpdateColorMatrix [-1,-1,-1,-1]\nUpdateAttachedColorMatrix [-1,-1,-1,-1]\nUpdateColorPalette -1\n"
      "UpdateNewColorPalette \"\"\nUpdateAttachedColorPalette -1\nUpdateNewAttachedColorPalette \"\"\n";
  struct Case {
    int clientState;
    int narration;
    int presentation;
    bool backToMain;
    bool narrationStopped;
    bool presentationStopped;
  };
  const Case cases[] = {{2, 2, 1, false, true, true}, {2, 0, 0, false, false, false}, {3, 3, 2, true, true, false},
                        {3, 0, 1, true, false, true}, {0, 2, 0, true, true, false},   {1, 1, 0, true, false, false}};
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  PresentationManager* presentations = m_core->GetPresentationManager();
  for (const Case& c : cases) {
    SCOPED_TRACE("client " + std::to_string(c.clientState) + " narration " + std::to_string(c.narration));
    m_machine->Reset();
    m_core->SetProject(new VoxelProject(m_core.get()));
    m_machine->PushState<RootMenuState>();
    m_machine->PushState<ProjectViewerState>();
    m_machine->PushState<ColorSwitchMenuState>();
    m_display->SetViewVisible(0, false);
    m_client->SetState(c.clientState);
    m_client->SetUserId(1);
    NarrationPlayerProbe::SetState(narration, c.narration);
    PresentationManagerProbe::SetState(presentations, c.presentation);
    TestSupport::RecordingCallback presentationStops;
    presentations->SetStopPresentationCallback(&presentationStops);
    const std::size_t narrationCalls = narration->GetCalls().size();
    m_client->ClearSentItems();

    m_machine->CloseProject();

    // A stopped narration first puts the room's narration menu back to 0.
    const std::string stopped = c.narrationStopped ? "UpdateNarrationMenuState 0\n" : "";
    const std::string sent = Sent(*m_client);
    if (c.clientState == 2 || c.clientState == 3) {
      EXPECT_EQ(sent.substr(0, stopped.size() + cleared.size()), stopped + cleared);
      if (c.clientState == 2) {
        EXPECT_EQ(sent, stopped + cleared) << "a connected user sent more";
      }
    } else {
      EXPECT_EQ(sent.find("UpdateOpenedProject"), std::string::npos) << sent;
    }
    if (c.backToMain) {
      EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
      EXPECT_TRUE(m_display->IsViewVisible(0));
    } else {
      EXPECT_EQ(m_machine->GetStateTypes(),
                (std::vector<std::uint8_t>{IState::Root, IState::ProjectViewer, IState::ColorSwitch}));
    }
    const bool narrationStop = narration->GetCalls().size() > narrationCalls &&
                               narration->GetCalls().back() == "StopPlaying";
    EXPECT_EQ(narrationStop, c.narrationStopped);
    // A stop leaves the presentation idle with no play pending.
    EXPECT_EQ(presentationStops.calls.size(), c.presentationStopped ? 1u : 0u);
    if (c.presentationStopped) {
      EXPECT_EQ(presentations->GetState(), 0);
      EXPECT_FALSE(presentations->GetIsPendingPlay());
    }
    presentations->SetStopPresentationCallback(nullptr);
    m_machine->OnTick(0.0f);
  }
  NarrationPlayerProbe::SetState(narration, 0);
  PresentationManagerProbe::SetState(presentations, 0);
}

// The Core goes with every kind of state stacked and popped states still
// waiting: each stacked state leaves bottom first, its Exit before its
// deletion, and nothing is touched after it is gone (ASan).
TEST_F(MenuMachineFrameTest, TheCoreGoesWithEveryKindOfStateStacked) {
  m_core->SetProject(new VoxelProject(m_core.get()));
  m_machine->ReloadWristMenu(4, false);
  RecordingState::s_next = 0;
  PushRecording(*m_machine, IState::Main, false, true);
  m_machine->PushState<MainMenuState>();
  m_machine->PushState<ConfigMenuState>();
  m_machine->PushState<DenseVoxelActionMenuState>();
  m_machine->PushState<ColorSwitchMenuState>();
  m_machine->PushState<TransferFunctionMenuState>();
  m_machine->PushState<HelpMenuState>();
  m_machine->PushState<ProjectViewerState>();
  m_machine->PushState<ToolSelectionMenuState>();
  m_machine->PushState<MultipleChoiceMenuState>();
  m_machine->PushState<SurveyMenuState>();
  m_machine->PushState<MeshReviewMenuState>();
  PushRecording(*m_machine, IState::Help, false, true);
  PushRecording(*m_machine, IState::Help);
  m_machine->PopState();  // waits for deletion
  m_machine->SetIsMenuOpen(true, false);
  m_machine->OnUIPreRender();
  g_events.clear();
  m_core.reset();
  EXPECT_EQ(g_events, (std::vector<std::string>{"exit 0", "delete 0", "exit 1", "delete 1", "delete 2"}));
}

}  // namespace
