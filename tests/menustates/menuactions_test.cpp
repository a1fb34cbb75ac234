// What the buttons of the always-present panels do, sent as the panels send
// them (a GUI action on the panel's event layer) to a full Core's machine:
// the navigation bar against the stack and the menu view, the tool buttons
// against the hands' slots and the tool menus' animation, the tool list,
// the podium's playback rows against what the players recorded, the volume
// button and slider against config.xml read back by Python, the seek bar's
// drag, and the exit prompt's three answers (the saved settings read back
// from the projects' databases with plyvel). Also the audio scene's gain and
// device selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "datalibraries/narrationlibrary.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/dbaccessor.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/logcapture.h"
#include "support/presentationmanagerprobe.h"
#include "support/scriptedalc.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

using Types = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// The panels' event layers.
constexpr std::uint64_t k_barLayer = 2;
constexpr std::uint64_t k_rightToolMenuLayer = 8;
constexpr std::uint64_t k_promptLayer = 128;
constexpr std::uint64_t k_rightToolbarLayer = 256;
constexpr std::uint64_t k_leftToolbarLayer = 512;
constexpr std::uint64_t k_toolListLayer = 1024;
constexpr std::uint64_t k_podiumLayer = 2048;

constexpr const char* k_exitMessage =
    "Annotations are saved automatically. You can also save changes<n>to visualization settings before exiting "
    "the current project.";

std::string Script(const std::string& path) {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + path);
}

// The entries added to the shell's record since `from` that start with one
// of the prefixes.
Strings TraceSince(std::size_t from, const Strings& prefixes) {
  const Strings all = ShellTrace::Entries();
  Strings picked;
  for (std::size_t i = from; i < all.size(); ++i)
    for (const std::string& prefix : prefixes)
      if (all[i].rfind(prefix, 0) == 0) picked.push_back(all[i]);
  return picked;
}

Strings Since(const Strings& calls, std::size_t from) {
  return from <= calls.size() ? Strings(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()) : calls;
}

// The gain config.xml holds, as Python's XML reader finds it.
std::string StoredGain() {
  const std::filesystem::path config =
      VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).c_str();
  std::string value;
  TestSupport::RunCommand(
      "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
      "print(' '.join(e.get('value') for e in E.parse(sys.argv[1]).iter() "
      "if e.get('name')=='globalAudioGain' and e.tag=='float'))\" " +
          TestSupport::ShellQuote(config.string()) + " 2>&1",
      &value);
  return value;
}

float StoredGainValue() {
  try {
    return std::stof(StoredGain());
  } catch (...) {
    return NAN;
  }
}

class MenuActionsTest : public FullCoreTest {
 protected:
  // In place before the Core: its selector opens these devices.
  TestSupport::ScriptedAlcScope m_alc;

  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), {
        {"transformTool", "", "Transform", "", 0},
        {"CutplaneTool", "", "Cut Plane", "", 1},
        {"RoiTool", "", "ROI", "", 2},
        {"CountingTool", "", "Counting", "", 3},
        {"None", "", "None", "", 4},
    });
    // Slots hold tools only for a hand with a controller.
    m_toolchain->SetControllers({}, m_left, m_right);
    m_machine->SetToolchain(m_toolchain);
    m_machine->ReloadToolbar(m_core->GetEventManager());
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    ConfigManager::SetVariableChangedCallback({});
    if (m_core != nullptr) {
      NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
      PresentationManagerProbe::SetState(m_core->GetPresentationManager(), 0);
      m_core->GetLearningModuleState()->running = false;
      m_core->CloseProjects();
    }
    FullCoreTest::TearDown();
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  void Send(const std::string& action, std::uint64_t layer, const std::string& argument = "", float value = 0.0f,
            bool inProgress = false, int pointer = 0) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = inProgress;
    event.pointer = pointer;
    m_core->GetEventManager()->Emit(event, layer);
  }

  // The stack made of these types, bottom first (the root is always
  // there), and a current project when asked (after the viewer, which may
  // make its own).
  void Stack(const Types& types, bool project) {
    m_machine->Reset();
    m_core->SetProject(nullptr);
    for (const std::uint8_t type : types) Push(type);
    if (project && m_core->GetCurrentProject() == nullptr) m_core->SetProject(new VoxelProject(m_core.get()));
    if (!project) m_core->SetProject(nullptr);
    m_machine->OnTick(0.0f);
  }
  void Push(std::uint8_t type) {
    switch (type) {
      case IState::Root: m_machine->PushState<RootMenuState>(); break;
      case IState::Main: m_machine->PushState<MainMenuState>(); break;
      case IState::Config: m_machine->PushState<ConfigMenuState>(); break;
      case IState::ProjectBase: m_machine->PushState<DenseVoxelActionMenuState>(); break;
      case IState::ColorSwitch: m_machine->PushState<ColorSwitchMenuState>(); break;
      case IState::Help: m_machine->PushState<HelpMenuState>(); break;
      case IState::ProjectViewer: m_machine->PushState<ProjectViewerState>(); break;
      case IState::ToolSelection: m_machine->PushState<ToolSelectionMenuState>(); break;
      default: ADD_FAILURE() << "no state of type " << int(type);
    }
  }

  // A hand's three slots ("" leaves one empty) with `active` the active
  // one, set without telling the menus.
  void Fill(bool right, const Strings& names, int active) {
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      right ? m_toolchain->SetRightSlotIndex(slot) : m_toolchain->SetLeftSlotIndex(slot);
      if (!names[slot].empty())
        ASSERT_NE(right ? m_toolchain->SetRightTool(names[slot]) : m_toolchain->SetLeftTool(names[slot]), nullptr);
    }
    right ? m_toolchain->SetRightSlotIndex(static_cast<std::uint64_t>(active))
          : m_toolchain->SetLeftSlotIndex(static_cast<std::uint64_t>(active));
  }
  // Runs the display's animations for a second.
  void Animate() {
    for (int frame = 0; frame < 20; ++frame) m_display->Update(0.05f);
  }
  void SetToolMenu(bool right, bool open, int slot) {
    right ? m_display->TransitionRightToolMenu(open ? 1 : 0, slot) : m_display->TransitionLeftToolMenu(open ? 1 : 0, slot);
    Animate();
    ASSERT_EQ(m_display->IsViewVisible(right ? 4 : 5), open);
  }

  // A project of one empty frame in a folder of the test, with its first
  // render, made the current or the attached one.
  VoxelProject* Install(bool attached) {
    const std::filesystem::path folder = m_dir / ("p" + std::to_string(m_installed++));
    std::filesystem::create_directories(folder);
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1));
    auto* project = new VoxelProject(m_core.get(), attached);
    VoxelProjectTestAccess access(*project);
    access.OpenWithStandIns(m_files.back());
    access.SetCurrentExperiment("default");
    attached ? m_core->SetAttachedProject(project) : m_core->SetProject(project);
    return project;
  }
  // What a project's closed database holds of its cut planes, read by
  // plyvel.
  Json::Value StoredCutPlanes(ProjectIO::Project& file) {
    ProjectIO::DBAccessor database = file.GetDBAccessor();
    const std::string experiment = database.GetExperimentName();
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script("/../../projects/scripts/preset_store.py") + " read " +
                                          TestSupport::ShellQuote(folder) + " " +
                                          TestSupport::ShellQuote(experiment) + " 2>&1",
                                      &output),
              0)
        << output;
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string problem;
    std::istringstream stream(output);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &problem)) << problem << "\n" << output;
    return value["cutPlaneList"];
  }

  static std::string LabelText(VF::GUI::Element* root, const std::string& name) {
    const auto* label = dynamic_cast<const VF::GUI::Label*>(VF::GUI::FindChild(root, name));
    return label != nullptr ? label->GetText() : "(no label " + name + ")";
  }
  static VF::TexturePtr TextureOf(VF::GUI::Element* element) {
    if (element == nullptr || !element->GetProxy().GetMaterial()) return nullptr;
    const auto& textures = element->GetProxy().GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures.front();
  }
  // What a render proxy keeps of a colour variable: linear channels.
  static glm::vec4 Linear(const char* variable) {
    const glm::vec4 srgb = GUILoader::GetInstance().GetColorVariable(variable);
    return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w};
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  VF::VR::IControllerPtr m_left = std::make_shared<DesktopController>("left", 0);
  VF::VR::IControllerPtr m_right = std::make_shared<DesktopController>("right", 1);
  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  int m_installed = 0;
  TestSupport::SettingsScope m_settings;
};

// ---- Navigation bar ---------------------------------------------------

// A bar button over each kind of stack: the menu already on top only shows
// or hides the menu view; another one replaces what stands above the base
// (the viewer while a project is open, else the root); the project buttons
// do nothing without a project.
// What a presentation shows after a podium action: "idle", or "playing"
// and the item it is at.
std::string PresentationAfter(const PresentationManager& presentations) {
  return presentations.GetState() == PresentationManager::k_playing
             ? "playing " + std::to_string(presentations.GetPresentationIndex())
             : std::string("idle");
}

TEST_F(MenuActionsTest, TheNavigationBarOpensEachMenuByItsOneRule) {
  const std::uint8_t R = IState::Root, M = IState::Main, C = IState::Config, B = IState::ProjectBase,
                     H = IState::Help, V = IState::ProjectViewer, T = IState::ToolSelection, S = IState::ColorSwitch;
  struct Case {
    const char* action;
    Types before;
    bool project;
    bool menuShown;
    int presses;
    Types after;
    bool menuShownAfter;
  };
  const Case cases[] = {
      // The main menu on top: hidden by one press, shown by the next, no
      // state pushed or popped.
      {"projects", {R, M}, false, true, 1, {R, M}, false},
      {"projects", {R, M}, false, true, 2, {R, M}, true},
      {"projects", {R}, false, false, 1, {R, M}, true},
      {"projects", {R, C}, false, false, 1, {R, M}, true},
      {"projects", {R, V, B}, true, true, 1, {R, V, M}, true},
      // Over the volume action menu the settings replace it above the viewer.
      {"settings", {R, V, B}, true, true, 1, {R, V, C}, true},
      {"settings", {R, C}, false, true, 1, {R, C}, false},
      {"settings", {R, M, H}, false, false, 1, {R, C}, true},
      {"tutorials", {R, M}, false, true, 1, {R, H}, true},
      {"tutorials", {R, V, S}, true, true, 1, {R, V, H}, true},
      {"tutorials", {R, H}, false, false, 1, {R, H}, true},
      {"tools", {R, M}, false, true, 1, {R, T}, true},
      {"tools", {R, T}, false, true, 1, {R, T}, false},
      {"image_settings", {R, V}, true, false, 1, {R, V, B}, true},
      {"image_settings", {R, V, B}, true, true, 1, {R, V, B}, false},
      {"image_settings", {R, V, B}, true, true, 2, {R, V, B}, true},
      {"image_settings", {R, V, C, S}, true, true, 1, {R, V, B}, true},
      // Without a project the project buttons do nothing.
      {"image_settings", {R, M}, false, false, 1, {R, M}, false},
      {"exit_project", {R, M}, false, true, 1, {R, M}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " x" + std::to_string(c.presses) + " over " +
                 ::testing::PrintToString(c.before));
    Stack(c.before, c.project);
    ASSERT_EQ(m_machine->GetStateTypes(), c.before);
    m_display->SetViewVisible(0, c.menuShown);
    for (int press = 0; press < c.presses; ++press) Send(c.action, k_barLayer);
    EXPECT_EQ(m_machine->GetStateTypes(), c.after);
    EXPECT_EQ(m_display->IsViewVisible(0), c.menuShownAfter);
    EXPECT_FALSE(m_display->IsViewVisible(7)) << "a prompt showed";
    // The popped states go at the next frame.
    m_machine->OnTick(0.0f);
    EXPECT_TRUE(m_machine->IsDeleteComplete());
  }
}

// Names outside the table (case matters) change nothing and say nothing;
// the two icon actions are known and do nothing either.
TEST_F(MenuActionsTest, UnknownActionsAndTheToolIconsDoNothingSilently) {
  Stack({IState::Root, IState::Main}, false);
  Fill(true, {"transformTool", "RoiTool", ""}, 0);
  m_display->SetViewVisible(0, true);
  std::vector<bool> views;
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) views.push_back(m_display->IsViewVisible(view));
  TestSupport::LogCapture log;
  const std::size_t trace = ShellTrace::Entries().size();
  for (const char* action : {"Projects", "projects ", "no_such_action", "", "right_tool_icon_action",
                             "left_tool_icon_action", "promptoption1"}) {
    SCOPED_TRACE(action);
    for (const std::uint64_t layer : {k_barLayer, k_rightToolbarLayer, k_podiumLayer, k_promptLayer}) Send(action, layer);
    EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
      EXPECT_EQ(m_display->IsViewVisible(view), views[static_cast<std::size_t>(view)]) << "view " << view;
    EXPECT_EQ(m_toolchain->GetActiveSlot(true), 0);
  }
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(TraceSince(trace, {"MenuStateMachine::PushState", "MenuStateMachine::PopState", "VirtualDisplay::"}),
            Strings{});
}

// "move_menu" on release ends the panel's drag; "lock_menu_position"
// toggles the display's lock and tints the pin at once.
TEST_F(MenuActionsTest, TheGrabBarEndsTheDragAndThePinTogglesTheLock) {
  const std::shared_ptr<InteractiveObject>& handle = m_display->GetHandleObject();
  ASSERT_NE(handle, nullptr);
  m_display->SetIsHandleObjectDragged(true);
  ASSERT_TRUE(handle->IsGrabbed());
  Send("move_menu", k_barLayer);
  EXPECT_FALSE(handle->IsGrabbed());

  m_display->SetIsLocationLocked(false);
  VF::GUI::Element* pin = VF::GUI::FindChild(m_machine->GetNavigationBar(), "PinIcon");
  for (const bool locked : {true, false, true}) {
    SCOPED_TRACE(locked ? "locking" : "unlocking");
    Send("lock_menu_position", k_barLayer);
    EXPECT_EQ(m_display->GetIsLocationLocked(), locked);
    ASSERT_NE(pin, nullptr) << "the navigation bar has no \"PinIcon\"";
    const glm::vec4 want = Linear(locked ? "Accent" : "OffWhite");
    const glm::vec4 got = pin->GetProxy().GetColor();
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-4f) << "channel " << c;
  }
}

// ---- Tool buttons -------------------------------------------------------

// A toolbar's slot button: the active slot's button opens or closes the
// hand's tool menu; another slot's button opens a closed menu (an open one
// stays) and switches the hand, which the menus hear of.
TEST_F(MenuActionsTest, TheToolbarsSlotButtonsToggleTheMenuOrSwitchTheSlot) {
  struct Case {
    const char* action;
    bool right;
    int activeBefore;
    bool openBefore;
    int presses;
    int activeAfter;
    bool openAfter;
    bool switched;
  };
  const Case cases[] = {
      {"tool2_right", true, 1, true, 1, 1, false, false},
      {"tool2_right", true, 1, true, 2, 1, true, false},
      {"tool2_right", true, 1, false, 1, 1, true, false},
      {"tool1_right", true, 1, true, 1, 0, true, true},
      {"tool3_right", true, 0, false, 1, 2, true, true},
      {"tool3_left", false, 0, false, 1, 2, true, true},
      {"tool2_left", false, 0, true, 1, 1, true, true},
      {"tool1_left", false, 0, true, 1, 0, false, false},
      {"tool1_left", false, 0, false, 1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " x" + std::to_string(c.presses) + " from slot " +
                 std::to_string(c.activeBefore) + (c.openBefore ? ", menu open" : ", menu closed"));
    Fill(c.right, {"transformTool", "CutplaneTool", "RoiTool"}, c.activeBefore);
    Fill(!c.right, {"CountingTool", "RoiTool", "CutplaneTool"}, 0);
    SetToolMenu(c.right, c.openBefore, c.activeBefore);
    SetToolMenu(!c.right, false, 0);
    const std::size_t switches = m_toolchain->GetToolSwitches().size();
    for (int press = 0; press < c.presses; ++press) {
      Send(c.action, c.right ? k_rightToolbarLayer : k_leftToolbarLayer);
      // A menu that stays open is not animated open again.
      if (c.openBefore && c.openAfter && c.presses == 1) EXPECT_EQ(m_display->GetToolMenuProgress(!c.right), 1.0f);
      Animate();
    }
    EXPECT_EQ(m_toolchain->GetActiveSlot(c.right), c.activeAfter);
    EXPECT_EQ(m_display->IsViewVisible(c.right ? 4 : 5), c.openAfter);
    EXPECT_FALSE(m_display->IsViewVisible(c.right ? 5 : 4)) << "the other hand's menu moved";
    EXPECT_EQ(m_toolchain->GetActiveSlot(!c.right), 0) << "the other hand switched";
    const auto& heard = m_toolchain->GetToolSwitches();
    ASSERT_EQ(heard.size() - switches, c.switched ? 1u : 0u);
    if (c.switched) {
      EXPECT_EQ(heard.back().right, c.right);
      EXPECT_EQ(heard.back().name, (Strings{"transformTool", "CutplaneTool", "RoiTool"}[c.activeAfter]));
    }
  }
}

// The tool menus' close buttons close the hand's menu; the lock buttons
// lock its view and show which way on their icon.
TEST_F(MenuActionsTest, TheToolMenusCloseAndLockButtons) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    const int view = right ? 4 : 5;
    const std::uint64_t layer = right ? k_rightToolMenuLayer : k_rightToolMenuLayer * 2;
    Fill(right, {"transformTool", "CutplaneTool", "RoiTool"}, 2);
    SetToolMenu(right, true, 2);
    Send(right ? "close_right_tool_menu" : "close_left_tool_menu", layer);
    Animate();
    EXPECT_FALSE(m_display->IsViewVisible(view));
    EXPECT_EQ(m_toolchain->GetActiveSlot(right), 2);

    m_display->SetViewLocked(view, false);
    VF::GUI::Element* icon = VF::GUI::FindChild(
        VF::GUI::FindChild(m_machine->GetToolMenuRoot(right), right ? "LockButtonRight" : "LockButtonLeft"), "Icon");
    for (const bool locked : {true, false}) {
      Send(right ? "lock_right_tool_menu" : "lock_left_tool_menu", layer);
      EXPECT_EQ(m_display->IsViewLocked(view), locked);
      EXPECT_FALSE(m_display->IsViewLocked(right ? 5 : 4));
      ASSERT_NE(icon, nullptr) << "the tool menu has no lock icon";
      EXPECT_EQ(TextureOf(icon),
                TextureManager::GetInstance().GetTexture(locked ? "lock_visible.pvr" : "visible.pvr", false));
    }
  }
}

// The tool list's buttons and the toolbars' tool buttons: the tool goes to
// the active slot of the hand; "None" empties it and the hand moves to its
// next occupied slot; the dropdowns open the list for their slot and hand.
TEST_F(MenuActionsTest, TheToolListPutsToolsIntoTheActiveSlot) {
  struct Case {
    const char* action;
    std::uint64_t layer;
    const char* argument;
    int pointer;
    bool right;
    int activeAfter;
    Strings slotsAfter;
  };
  const Case cases[] = {
      {"tool_list_buttom_action_primary", k_toolListLayer, "CountingTool", 0, true, 1,
       {"transformTool", "CountingTool", "RoiTool"}},
      {"tool_list_buttom_action_primary", k_toolListLayer, "None", 0, true, 2, {"transformTool", "None", "RoiTool"}},
      {"tool_list_buttom_action_secondary", k_toolListLayer, "CountingTool", 0, false, 1,
       {"transformTool", "CountingTool", "RoiTool"}},
      {"tool_list_buttom_action_secondary", k_toolListLayer, "None", 0, false, 2,
       {"transformTool", "None", "RoiTool"}},
      {"toolbuttom_action", k_rightToolMenuLayer, "CountingTool", 0, true, 1,
       {"transformTool", "CountingTool", "RoiTool"}},
      {"toolbuttom_action", k_rightToolMenuLayer * 2, "CountingTool", 1, false, 1,
       {"transformTool", "CountingTool", "RoiTool"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.argument);
    for (const bool right : {true, false}) Fill(right, {"transformTool", "CutplaneTool", "RoiTool"}, 1);
    m_display->SetViewVisible(8, true);
    Send(c.action, c.layer, c.argument, 0.0f, false, c.pointer);
    EXPECT_EQ(m_toolchain->GetActiveSlot(c.right), c.activeAfter);
    EXPECT_EQ(m_toolchain->GetActiveSlot(!c.right), 1) << "the other hand moved";
    EXPECT_EQ(c.right ? m_toolchain->GetLeftToolName() : m_toolchain->GetRightToolName(), "CutplaneTool")
        << "the other hand's tool changed";
    Strings slots;
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      c.right ? m_toolchain->SetRightSlotIndex(slot) : m_toolchain->SetLeftSlotIndex(slot);
      slots.push_back(c.right ? m_toolchain->GetRightToolName() : m_toolchain->GetLeftToolName());
    }
    EXPECT_EQ(slots, c.slotsAfter);
    if (std::string(c.action) != "toolbuttom_action") {
      EXPECT_FALSE(m_display->IsViewVisible(8)) << "the list stayed open";
    }
  }
}

TEST_F(MenuActionsTest, TheDropdownsOpenTheToolListForTheirSlotAndHand) {
  for (const bool right : {true, false}) {
    for (int slot = 0; slot < 3; ++slot) {
      SCOPED_TRACE(std::string(right ? "right" : "left") + " slot " + std::to_string(slot));
      for (const bool hand : {true, false}) Fill(hand, {"transformTool", "CutplaneTool", "RoiTool"}, 1);
      m_display->SetViewVisible(8, false);
      m_display->SetToolListPrimary(!right);
      const std::string action =
          "tool" + std::to_string(slot + 1) + "_dropdown_" + (right ? std::string("right") : std::string("left"));
      Send(action, right ? k_rightToolbarLayer : k_leftToolbarLayer);
      EXPECT_EQ(m_toolchain->GetActiveSlot(right), slot);
      EXPECT_EQ(m_toolchain->GetActiveSlot(!right), 1);
      EXPECT_TRUE(m_display->IsViewVisible(8));
      EXPECT_EQ(m_display->GetIsToolListPrimary(), right);
      VF::GUI::Element* dropdown =
          VF::GUI::FindChild(m_machine->GetToolbar(right), "ToolListDropdownButton" + std::to_string(slot + 1));
      ASSERT_NE(dropdown, nullptr) << "the toolbar has no dropdown " << slot + 1;
      EXPECT_TRUE(dropdown->m_selected);
      // The list's buttons send the hand's action.
      VF::GUI::Element* list = m_machine->GetToolListElement();
      ASSERT_NE(list, nullptr) << "no tool list";
      for (const auto& child : list->m_children) {
        if (const auto* button = dynamic_cast<const VF::GUI::Button*>(child.get()))
          EXPECT_EQ(button->m_action, right ? "tool_list_buttom_action_primary" : "tool_list_buttom_action_secondary");
      }
      Send("close_tool_list", k_toolListLayer);
      EXPECT_FALSE(m_display->IsViewVisible(8));
      EXPECT_FALSE(dropdown->m_selected) << "the closed list left its dropdown selected";
    }
  }
}

// ---- Viewer podium ------------------------------------------------------

// Each playback row against the players' states: what the presentation
// manager, the narration player and the learning module were asked, and
// what the seek bar was told.
TEST_F(MenuActionsTest, ThePodiumsPlaybackRowsDriveThePlayerThatPlays) {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  PresentationManager* presentations = m_core->GetPresentationManager();
  LearningModuleState* module = m_core->GetLearningModuleState();
  const std::string now = "MenuStateMachine::UpdateCurrentPresentationTime(-2.14748e+09)";
  // "Previous" on a narration restarts it: the library holds it.
  {
    std::string tour = "tour";
    VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    const double at = 50.0;
    const std::uint32_t none = 0;
    stream.Write(reinterpret_cast<const char*>(&at), sizeof at);
    stream.Write(reinterpret_cast<const char*>(&none), sizeof none);
    ASSERT_FALSE(m_core->GetNarrationLibrary()
                     ->CreateNarrationFile(1, tour, stream, 50, {}, {},
                                           VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()),
                                           VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()), {},
                                           {})
                     .empty());
  }
  struct Case {
    const char* action;
    int narrationState;  // 0 idle, 2 playing, 3 paused
    bool presentationPlaying;
    bool moduleRunning;
    Strings narrationCalls;
    // The presentation afterwards: "idle", or "playing" and its item.
    const char* presentationAfter;
    Strings trace;
    int narrationStateAfter;
  };
  const Case cases[] = {
      // A presentation steps by its items: the narration player stops and
      // the next item starts.
      {"viewer_podium_next", 2, true, true, {"StopPlaying"}, "playing 2", {}, 0},
      {"viewer_podium_next", 2, false, true, {"StopPlaying"}, "idle", {}, 0},
      {"viewer_podium_next", 3, false, false, {"StopPlaying"}, "idle", {}, 0},
      {"viewer_podium_next", 0, false, true, {}, "idle", {"LearningModuleState::GoToNextExercise"}, 0},
      {"viewer_podium_next", 1, false, false, {}, "idle", {}, 1},
      {"viewer_podium_previous", 2, true, false, {"StopPlaying"}, "playing 0", {}, 0},
      // Playing from the start sets the normal speed and rebuilds the podium.
      {"viewer_podium_previous", 3, false, true, {"StopPlaying", "Play(tour)", "SetNextTimeMultiplier(1)"},
       "idle", {now}, 2},
      {"viewer_podium_previous", 0, false, true, {}, "idle", {"LearningModuleState::GoToPreviousExercise"}, 0},
      {"viewer_podium_previous", 0, false, false, {}, "idle", {}, 0},
      {"viewer_podium_play_pause", 2, false, false, {"PausePlaying"}, "idle", {}, 3},
      {"viewer_podium_play_pause", 3, false, false, {"ResumePlaying"}, "idle", {}, 2},
      {"viewer_podium_play_pause", 0, true, false, {}, "playing 1", {}, 0},
      {"viewer_podium_close", 2, true, false, {"StopPlaying"}, "idle", {}, 0},
      {"viewer_podium_close", 3, false, true, {"StopPlaying"}, "idle", {}, 0},
      {"viewer_podium_close", 0, false, true, {}, "idle", {}, 0},
      {"viewer_podium_next_speed", 2, false, false, {"ChangePlaybackSpeed(1)"}, "idle", {}, 2},
      {"viewer_podium_previous_speed", 2, false, false, {"ChangePlaybackSpeed(0)"}, "idle", {}, 2},
      // Elapsed: 30 s of the presentation (17.5 s before the narration that
      // plays), 12.5 s of the narration: the presentation's seek lands 2.5
      // and 22.5 s into that narration.
      {"viewer_podium_back_10", 2, true, false, {"Seek(2.5)"}, "playing 1", {now}, 2},
      {"viewer_podium_forward_10", 2, true, false, {"Seek(22.5)"}, "playing 1", {now}, 2},
      {"viewer_podium_back_10", 3, false, false, {"Seek(2.5)"}, "idle", {now}, 3},
      {"viewer_podium_forward_10", 2, false, false, {"Seek(22.5)"}, "idle", {now}, 2},
      {"viewer_podium_back_10", 0, false, true, {}, "idle", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " narration " + std::to_string(c.narrationState) +
                 (c.presentationPlaying ? " presentation playing" : "") + (c.moduleRunning ? " module running" : ""));
    if (c.narrationState == 2 || c.narrationState == 3) NarrationPlayerProbe::StartPlaying(narration, "tour");
    NarrationPlayerProbe::SetState(narration, c.narrationState);
    NarrationPlayerProbe::SetPlayingNarrationDuration(narration, 60.0f);
    NarrationPlayerProbe::SetElapsedSeconds(narration, 12.5f);
    if (c.presentationPlaying)
      PresentationManagerProbe::LoadNarrations(presentations, {17.5f, 42.5f, 60.0f}, 1);
    else
      PresentationManagerProbe::Clear(presentations);
    ScriptedNarrationStarts starts(presentations);
    module->running = c.moduleRunning;
    m_display->SetViewVisible(6, true);
    const std::size_t narrationFrom = narration->GetCalls().size();
    const std::size_t traceFrom = ShellTrace::Entries().size();
    TestSupport::LogCapture log;

    Send(c.action, k_podiumLayer);

    EXPECT_EQ(Since(narration->GetCalls(), narrationFrom), c.narrationCalls);
    EXPECT_EQ(PresentationAfter(*presentations), c.presentationAfter);
    EXPECT_EQ(TraceSince(traceFrom, {"MenuStateMachine::UpdateCurrentPresentationTime", "LearningModuleState::Go"}),
              c.trace);
    EXPECT_EQ(narration->GetState(), c.narrationStateAfter);
    EXPECT_EQ(m_display->IsViewVisible(6), std::string(c.action) != "viewer_podium_close");
    EXPECT_FALSE(log.Has("wrong state")) << log.Text();
  }
}

// The seek bar while dragged shows the time under the pointer and pauses a
// playing narration; the release seeks, moves the bar to the player's time
// and resumes what the drag paused. A paused narration stays paused; a
// playing presentation is sought by its own length.
TEST_F(MenuActionsTest, DraggingTheSeekBarPausesAPlayingNarrationUntilTheRelease) {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  PresentationManager* presentations = m_core->GetPresentationManager();
  const std::string bar = "MenuStateMachine::UpdateCurrentPresentationTime(";
  struct Drag {
    float value;
    bool held;
  };
  struct Case {
    const char* name;
    int narrationState;
    bool presentationPlaying;
    std::vector<Drag> drags;
    Strings narrationCalls;
    const char* presentationAfter;
    Strings bar;
    int narrationStateAfter;
  };
  const Case cases[] = {
      {"playing narration",
       2,
       false,
       {{0.2f, true}, {0.5f, true}, {0.5f, false}},
       {"PausePlaying", "Seek(40)", "ResumePlaying"},
       "idle",
       {bar + "16)", bar + "40)", bar + "-2.14748e+09)"},
       2},
      {"paused narration",
       3,
       false,
       {{0.25f, true}, {0.25f, false}},
       {"Seek(20)"},
       "idle",
       {bar + "20)", bar + "-2.14748e+09)"},
       3},
      {"a click on the bar", 2, false, {{0.75f, false}}, {"Seek(60)"}, "idle", {bar + "-2.14748e+09)"}, 2},
      // 100 s of 200 lies 40 s into the third narration: it starts there.
      {"presentation", 0, true, {{0.1f, true}, {0.5f, false}}, {"StopPlaying", "Seek(40)"}, "playing 2",
       {bar + "20)", bar + "-2.14748e+09)"}, 0},
      {"nothing plays", 0, false, {{0.5f, true}, {0.5f, false}}, {}, "idle", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.narrationState != 0) NarrationPlayerProbe::StartPlaying(narration, "tour");
    NarrationPlayerProbe::SetState(narration, c.narrationState);
    NarrationPlayerProbe::SetPlayingNarrationDuration(narration, 80.0f);
    if (c.presentationPlaying)
      PresentationManagerProbe::LoadNarrations(presentations, {17.5f, 42.5f, 140.0f}, 1);
    else
      PresentationManagerProbe::Clear(presentations);
    ScriptedNarrationStarts starts(presentations);
    const std::size_t narrationFrom = narration->GetCalls().size();
    const std::size_t traceFrom = ShellTrace::Entries().size();
    for (const Drag& drag : c.drags) {
      Send("viewer_podium_seek", k_podiumLayer, "", drag.value, drag.held);
      if (drag.held && c.narrationState == 2) EXPECT_EQ(narration->GetState(), 3) << "still playing while dragged";
    }
    EXPECT_EQ(Since(narration->GetCalls(), narrationFrom), c.narrationCalls);
    EXPECT_EQ(PresentationAfter(*presentations), c.presentationAfter);
    EXPECT_EQ(TraceSince(traceFrom, {bar}), c.bar);
    EXPECT_EQ(narration->GetState(), c.narrationStateAfter);
  }
  // A drag that paused, then a second drag over the resumed narration:
  // the flag of the first does not outlive its release.
  NarrationPlayerProbe::StartPlaying(narration, "tour");
  Send("viewer_podium_seek", k_podiumLayer, "", 0.5f, true);
  Send("viewer_podium_seek", k_podiumLayer, "", 0.5f, false);
  NarrationPlayerProbe::SetState(narration, 3);
  const std::size_t from = narration->GetCalls().size();
  Send("viewer_podium_seek", k_podiumLayer, "", 0.5f, true);
  Send("viewer_podium_seek", k_podiumLayer, "", 0.5f, false);
  EXPECT_EQ(Since(narration->GetCalls(), from), (Strings{"Seek(40)"}));
  EXPECT_EQ(narration->GetState(), 3);
}

// The volume button mutes and gives back the gain it saved (0.1 when none
// was saved); the slider sets and saves the gain, telling the volume
// listeners only at its release. Every gain reaches config.xml.
TEST_F(MenuActionsTest, TheVolumeButtonMutesAndRestoresAndTheSliderSetsTheGain) {
  AudioScene* audio = m_core->GetAudioScene();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  m_settings.SetFloat("globalAudioGain", 0.6f);
  struct Step {
    const char* action;
    float value;
    bool held;
    float gainAfter;
    float savedAfter;
    bool volumeCallback;
  };
  struct Case {
    const char* name;
    float gain;
    float saved;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"0.6 muted and back",
       0.6f,
       1.0f,
       {{"viewer_podium_volume_button", 0, false, 0.0f, 0.6f, true},
        {"viewer_podium_volume_button", 0, false, 0.6f, 0.6f, true}}},
      {"nothing saved", 0.0f, 0.0f, {{"viewer_podium_volume_button", 0, false, 0.1f, 0.1f, true}}},
      {"saved 0.35", 0.0f, 0.35f, {{"viewer_podium_volume_button", 0, false, 0.35f, 0.35f, true}}},
      {"slider",
       0.6f,
       0.6f,
       {{"viewer_podium_volume_slider_change", 0.25f, true, 0.25f, 0.25f, false},
        {"viewer_podium_volume_slider_change", 0.3f, false, 0.3f, 0.3f, true},
        {"viewer_podium_volume_slider_change", 0.0f, false, 0.0f, 0.0f, true},
        {"viewer_podium_volume_button", 0, false, 0.1f, 0.1f, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio->SetGlobalGain(c.gain);
    m_machine->SetSavedGlobalGain(c.saved);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(step.action) + " " + std::to_string(step.value));
      int changes = 0;
      ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
      const std::size_t from = narration->GetCalls().size();
      Send(step.action, k_podiumLayer, "", step.value, step.held);
      ConfigManager::SetVariableChangedCallback({});
      EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("globalAudioGain"), step.gainAfter);
      EXPECT_FLOAT_EQ(audio->GetListenerGain(), step.gainAfter);
      EXPECT_FLOAT_EQ(m_machine->GetSavedGlobalGain(), step.savedAfter);
      EXPECT_FLOAT_EQ(StoredGainValue(), step.gainAfter) << "config.xml: " << StoredGain();
      EXPECT_EQ(changes, 1) << "the configuration's listener heard this often";
      EXPECT_EQ(Since(narration->GetCalls(), from),
                step.volumeCallback ? Strings{"PerformVolumeCallback"} : Strings{});
    }
  }
  // A slider value that is no volume changes neither gain, with one line.
  audio->SetGlobalGain(0.5f);
  m_machine->SetSavedGlobalGain(0.5f);
  for (const float bad : {NAN, -1.0f, INFINITY}) {
    SCOPED_TRACE(bad);
    TestSupport::LogCapture log;
    const std::size_t from = narration->GetCalls().size();
    Send("viewer_podium_volume_slider_change", k_podiumLayer, "", bad, false);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("globalAudioGain"), 0.5f);
    EXPECT_FLOAT_EQ(m_machine->GetSavedGlobalGain(), 0.5f);
    EXPECT_EQ(log.Count("viewer_podium_volume_slider_change"), 1u) << log.Text();
    EXPECT_EQ(Since(narration->GetCalls(), from), Strings{});
  }
}

// ---- The exit prompt -----------------------------------------------------

// "exit_project" asks; "Cancel" leaves everything; "Exit" closes without
// saving; "Save & Exit" saves the current and the attached project's
// settings (their databases, read by plyvel, hold the cut planes set here),
// drops the capture receiver the saves installed, says "Settings saved"
// for one second and closes. Every answer runs after the event delivery.
TEST_F(MenuActionsTest, TheExitPromptCancelsExitsOrSavesBothProjectsAndExits) {
  struct Case {
    const char* answer;
    bool attachedIsCurrent;
    bool closes;
    bool saves;
  };
  const Case cases[] = {{"promptOption1", true, false, false},
                        {"promptOption2", true, true, false},
                        {"promptOption3", true, true, true},
                        {"promptOption3", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.attachedIsCurrent ? ", the attached project current" : ""));
    // The viewer's own project gives way to the two installed here (before
    // them: a project's octree binds to the Core's projects as it opens).
    Stack({IState::Root, IState::ProjectViewer}, true);
    m_core->CloseProjects();
    m_files.clear();
    VoxelProject* current = Install(false);
    VoxelProject* attached = Install(true);
    attached->SetIsCurrent(c.attachedIsCurrent);
    ASSERT_EQ(m_core->GetCurrentProject(), c.attachedIsCurrent ? attached : current);
    const glm::vec4 currentPlane(0.0f, 0.0f, 1.0f, -0.5f);
    const glm::vec4 attachedPlane(1.0f, 0.0f, 0.0f, 0.25f);
    OctreeDriverTestAccess(*current->GetOctree()).SetCutPlanes({currentPlane}, 1);
    OctreeDriverTestAccess(*attached->GetOctree()).SetCutPlanes({attachedPlane}, 1);
    m_machine->PushState<ColorSwitchMenuState>();
    m_display->SetViewVisible(7, false);

    Send("exit_project", k_barLayer);
    ASSERT_TRUE(m_display->IsViewVisible(7)) << "no prompt";
    VF::GUI::Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(LabelText(prompt, "promptTitle"), "Exit the project?");
    EXPECT_EQ(LabelText(prompt, "promptLabel"), k_exitMessage);
    EXPECT_EQ(LabelText(prompt, "option1Label"), "Cancel");
    EXPECT_EQ(LabelText(prompt, "option2Label"), "Exit");
    EXPECT_EQ(LabelText(prompt, "option3Label"), "Save & Exit");
    for (const char* button : {"Option1Button", "Option2Button", "Option3Button"}) {
      VF::GUI::Element* element = VF::GUI::FindChild(prompt, button);
      ASSERT_NE(element, nullptr) << button;
      EXPECT_TRUE(element->m_visible) << button;
    }

    const std::size_t traceFrom = ShellTrace::Entries().size();
    Send(c.answer, k_promptLayer);
    EXPECT_FALSE(m_display->IsViewVisible(7));
    EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::ProjectViewer, IState::ColorSwitch}))
        << "the answer ran inside the event delivery";
    TaskManager::GetInstance()->ProcessCallbacks();

    if (c.closes) {
      EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
    } else {
      EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::ProjectViewer, IState::ColorSwitch}));
    }
    CaptureManager* capture = m_core->GetCaptureManager();
    if (c.saves) {
      // The saves asked for thumbnails; clearing came after them.
      EXPECT_EQ(capture->GetCaptureReceiver(), nullptr);
      EXPECT_FALSE(capture->GetIsThumbnailCapture());
      const Strings order = TraceSince(traceFrom, {"CaptureManager::SetReciever", "CaptureManager::SetIsThumbnail",
                                                   "MenuStateMachine::PushState(MainMenuState)"});
      ASSERT_FALSE(order.empty());
      EXPECT_EQ(order.back(), "MenuStateMachine::PushState(MainMenuState)") << ::testing::PrintToString(order);
      // "Settings saved" for one second of frames.
      EXPECT_TRUE(m_display->IsViewVisible(7));
      EXPECT_EQ(LabelText(m_machine->GetPromptRoot(), "promptTitle"), "Settings saved");
      for (int frame = 0; frame < 3; ++frame) m_machine->OnTick(0.25f);
      EXPECT_TRUE(m_display->IsViewVisible(7)) << "gone before its second";
      m_machine->OnTick(0.25f);
      EXPECT_FALSE(m_display->IsViewVisible(7)) << "still there after its second";
    } else {
      EXPECT_FALSE(m_display->IsViewVisible(7));
    }

    m_core->CloseProjects();
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    const Json::Value currentStored = StoredCutPlanes(m_files[0]);
    const Json::Value attachedStored = StoredCutPlanes(m_files[1]);
    if (c.saves) {
      ASSERT_EQ(currentStored.size(), 1u) << currentStored;
      ASSERT_EQ(attachedStored.size(), 1u) << attachedStored;
      for (Json::ArrayIndex i = 0; i < 4; ++i) {
        EXPECT_EQ(currentStored[0][i].asFloat(), currentPlane[static_cast<int>(i)]);
        EXPECT_EQ(attachedStored[0][i].asFloat(), attachedPlane[static_cast<int>(i)]);
      }
    } else {
      EXPECT_TRUE(currentStored.empty()) << currentStored;
      EXPECT_TRUE(attachedStored.empty()) << attachedStored;
    }
    for (ProjectIO::Project& file : m_files) file.Close();
    m_machine->OnTick(0.0f);
  }
}

// The prompt's voice buttons reach the Core's voice prompt.
TEST_F(MenuActionsTest, TheVoicePromptsButtonsRecordAndClear) {
  const std::size_t from = ShellTrace::Entries().size();
  Send("promptRecord", k_promptLayer);
  Send("promptRecord", k_promptLayer);
  Send("prompt_remove_voice_text", k_promptLayer);
  EXPECT_EQ(TraceSince(from, {"VoicePrompt::ToggleRecording", "VoicePrompt::Init"}),
            (Strings{"VoicePrompt::ToggleRecording(1)", "VoicePrompt::ToggleRecording(0)", "VoicePrompt::Init"}));
}

// ---- The audio scene -------------------------------------------------------

// The gain is kept, stored, saved (Python reads it back) and announced;
// a gain that is no volume is refused with one line and changes nothing.
TEST_F(MenuActionsTest, TheAudioScenesGainIsKeptStoredSavedAndAnnounced) {
  AudioScene* audio = m_core->GetAudioScene();
  m_settings.SetFloat("globalAudioGain", 1.0f);
  for (const float gain : {0.6f, 0.0f, 1.0f, 2.5f}) {
    SCOPED_TRACE(gain);
    std::vector<float> heard;
    ConfigManager::SetVariableChangedCallback(
        [&heard] { heard.push_back(ConfigManager::GetFloatVariable("globalAudioGain")); });
    audio->SetGlobalGain(gain);
    ConfigManager::SetVariableChangedCallback({});
    EXPECT_FLOAT_EQ(audio->GetListenerGain(), gain);
    EXPECT_EQ(heard, std::vector<float>{gain});
    EXPECT_FLOAT_EQ(StoredGainValue(), gain) << StoredGain();
  }
  for (const float bad : {NAN, INFINITY, -0.5f}) {
    SCOPED_TRACE(bad);
    TestSupport::LogCapture log;
    int heard = 0;
    ConfigManager::SetVariableChangedCallback([&heard] { ++heard; });
    audio->SetGlobalGain(bad);
    ConfigManager::SetVariableChangedCallback({});
    EXPECT_FLOAT_EQ(audio->GetListenerGain(), 2.5f);
    EXPECT_EQ(heard, 0);
    EXPECT_FLOAT_EQ(StoredGainValue(), 2.5f);
    EXPECT_EQ(log.Count("globalAudioGain"), 1u) << log.Text();
  }
  // Without a listener the gain is still stored and saved.
  audio->SetGlobalGain(0.4f);
  EXPECT_FLOAT_EQ(StoredGainValue(), 0.4f);
}

// The device lists and names are what the devices give; a device that
// opens becomes the current one (the output's gain is the stored one
// again); an output that does not open leaves the current one, a
// microphone that does not open leaves none open (OpenAL then names the
// first of the list). Tones and the input level as set.
TEST_F(MenuActionsTest, TheDeviceSelectorSwitchesOnlyToDevicesThatOpen) {
  AudioScene* audio = m_core->GetAudioScene();
  AudioDeviceSelector* devices = audio->GetDeviceSelector();
  ASSERT_NE(devices, nullptr);
  m_alc->inputNames = {"Built-in Microphone", "Headset"};
  m_alc->outputNames = {"Speakers"};
  m_alc->currentInput = "Built-in Microphone";
  m_alc->currentOutput = "Speakers";
  EXPECT_EQ(devices->GetAvailableInputDeviceNames(), (Strings{"Built-in Microphone", "Headset"}));
  EXPECT_EQ(devices->GetAvailableOutputDeviceNames(), (Strings{"Speakers"}));

  EXPECT_TRUE(devices->SetInputDevice("Headset"));
  EXPECT_EQ(devices->GetCurrentInputDeviceName(), "Headset");
  m_alc->inputOpens = false;
  EXPECT_FALSE(devices->SetInputDevice("Built-in Microphone"));
  EXPECT_EQ(devices->GetCurrentInputDevice(), nullptr);
  m_alc->inputNames = {"Headset", "Built-in Microphone"};
  EXPECT_EQ(devices->GetCurrentInputDeviceName(), "Headset");

  audio->SetGlobalGain(0.7f);
  m_settings.SetFloat("globalAudioGain", 0.3f);
  ASSERT_FLOAT_EQ(audio->GetListenerGain(), 0.7f);
  m_alc->outputOpens = false;
  EXPECT_FALSE(devices->SetOutputDevice("Headphones"));
  EXPECT_EQ(devices->GetCurrentOutputDeviceName(), "Speakers");
  EXPECT_FLOAT_EQ(audio->GetListenerGain(), 0.7f);
  m_alc->outputOpens = true;
  EXPECT_TRUE(devices->SetOutputDevice("Headphones"));
  EXPECT_EQ(devices->GetCurrentOutputDeviceName(), "Headphones");
  EXPECT_FLOAT_EQ(audio->GetListenerGain(), 0.3f);
  EXPECT_EQ(m_alc->NamedOpens(), (Strings{"OpenCapture(Headset)", "OpenCapture(Built-in Microphone)",
                                          "OpenOutput(Headphones)", "OpenOutput(Headphones)"}));
  EXPECT_FLOAT_EQ(m_alc->listenerGain, 0.3f);
  EXPECT_TRUE(devices->GetIsContextDirty());

  const std::size_t from = ShellTrace::Entries().size();
  audio->QueueTone(true);
  EXPECT_EQ(TraceSince(from, {"AudioScene::QueueTone"}), Strings{"AudioScene::QueueTone(1)"});
  EXPECT_EQ(audio->GetCaptureAmplitude(), 0);
  audio->SetInputLevel(1354u);
  EXPECT_EQ(audio->GetCaptureAmplitude(), 1354);
  EXPECT_EQ(*audio->GetCaptureAmplitudePtr(), 1354) << "the head-up display reads another level";
}

}  // namespace
