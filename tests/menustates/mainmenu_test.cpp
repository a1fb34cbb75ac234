// The main menu inside the application's full Core: its screen set from the
// settings (config.xml read back by Python), the view and content switches,
// sorting, folders, the settings and help buttons in and out of exhibit
// mode, the grid's rebuild on a new display width, unknown actions; and
// opening from it: one project with and without the switch question (its
// three answers, the saved settings read back by plyvel), two projects
// picked into their slots and exchanged, a session user who only announces,
// a project whose file does not open, and an entry pointed at its moved
// file through a stand-in zenity. Projects are converted by the built
// `voxmira` host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "convertedfixture.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "menucoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/stdoutcapture.h"
#include "support/stubzenity.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Types = std::vector<std::uint8_t>;
using VF::GUI::Element;

constexpr std::uint64_t k_promptLayer = 128;
constexpr int k_promptView = 7;
constexpr const char* k_switchTitle = "Save visualization settings?";
constexpr const char* k_switchText =
    "Annotations are saved automatically. Before switching projects,<n>you can also save changes to visualization "
    "settings.";

// Two small projects made once for the whole program by the host.
struct Converted {
  TestSupport::TempDir dir;
  std::string alpha;
  std::string beta;
};
Converted* g_converted = nullptr;

class MainMenuTest : public MenuCoreTest {
 protected:
  static void SetUpTestSuite() {
    g_converted = new Converted();
    g_converted->alpha = MenuTest::ConvertFixture(g_converted->dir.Path() / "a", "spheres", 1, 1, "alpha");
    g_converted->beta = MenuTest::ConvertFixture(g_converted->dir.Path() / "b", "spheres", 3, 1, "beta");
  }
  static void TearDownTestSuite() {
    delete g_converted;
    g_converted = nullptr;
  }

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(g_converted->alpha.empty());
    ASSERT_FALSE(g_converted->beta.empty());
    VolumeLibrary& library = *m_core->GetVolumeLibrary();
    TestSupport::PutLibraryEntry(library, "alpha", g_converted->alpha);
    TestSupport::PutLibraryEntry(library, "beta", g_converted->beta);
  }

  MainMenuState* PushMenu() {
    m_machine->PushState<MainMenuState>();
    auto* menu = dynamic_cast<MainMenuState*>(m_machine->GetFrontState());
    EXPECT_NE(menu, nullptr);
    return menu;
  }
  Element* Screen(const std::string& name) const {
    IState* state = m_machine->GetFrontState();
    return state != nullptr ? VF::GUI::FindChild(state->GetRoot(), name) : nullptr;
  }
  static std::string LabelText(Element* element) {
    const auto* label = dynamic_cast<const VF::GUI::Label*>(element);
    return label != nullptr ? label->GetText() : "(no label)";
  }
  static bool Checked(Element* element) {
    const auto* box = dynamic_cast<const VF::GUI::CheckBox*>(element);
    return box != nullptr && box->IsChecked();
  }
  // The names of the listed items' buttons, top first.
  Strings Listed(MainMenuState* menu) const {
    Strings names;
    Element* list = VF::GUI::FindChild(menu->GetRoot(), "ScrollList");
    if (list == nullptr) return {"(no ScrollList)"};
    for (const std::unique_ptr<Element>& item : list->m_children) {
      Element* button = nullptr;
      for (const std::unique_ptr<Element>& child : item->m_children)
        if (dynamic_cast<VF::GUI::PointerElement*>(child.get()) != nullptr) button = child.get();
      names.push_back(button != nullptr ? button->GetName() : "(no button)");
    }
    return names;
  }
  std::string PromptText(const std::string& name) const {
    return LabelText(VF::GUI::FindChild(m_machine->GetPromptRoot(), name));
  }
  // The prompt's answer, delivered as the prompt's buttons send it and run
  // as the main-thread job the machine makes of it.
  void AnswerPrompt(int option) {
    Send("promptOption" + std::to_string(option), std::string(), k_promptLayer);
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  Strings SentProjects() const {
    Strings sent;
    for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer == std::string("UpdateOpenedProject") || item.writer == std::string("UpdateAttachedProject"))
        sent.push_back(item.writer + " " + item.value);
    return sent;
  }
  static glm::vec4 Linear(const char* variable) {
    const glm::vec4 srgb = GUILoader::GetInstance().GetColorVariable(variable);
    return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w};
  }
  static void ExpectColour(Element* element, const char* variable) {
    ASSERT_NE(element, nullptr);
    const glm::vec4 want = Linear(variable);
    const glm::vec4 got = element->GetProxy().GetColor();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << element->GetName() << " is not " << variable;
  }
  static VF::TexturePtr TextureOf(Element* element) {
    if (element == nullptr || !element->GetProxy().GetMaterial()) return nullptr;
    const auto& textures = element->GetProxy().GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures.front();
  }
  // "config.xml" as Python reads it: the value of a bool variable.
  static std::string StoredBool(const char* name) {
    const fs::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
    std::string value;
    TestSupport::RunCommand("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                            "print(' '.join(e.get('value') for e in E.parse(sys.argv[1]).iter() "
                            "if e.get('name')==sys.argv[2] and e.tag=='bool'))\" " +
                                TestSupport::ShellQuote(config.string()) + " " + name,
                            &value);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // What a closed project keeps of its look: its metadata archive (a zip
  // of the LevelDB folder) unpacked by Python and read by preset_store.py
  // with plyvel.
  std::string StoredLook(const fs::path& vxg, const std::string& experiment) {
    fs::path archive = vxg;
    archive.replace_extension(".vxm");
    const fs::path unpacked = m_dir / ("look" + std::to_string(m_looks++));
    std::string output;
    if (TestSupport::RunCommand("/usr/bin/python3 -c \"import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall("
                                "sys.argv[2])\" " +
                                    TestSupport::ShellQuote(archive.string()) + " " +
                                    TestSupport::ShellQuote(unpacked.string()) + " 2>&1",
                                &output) != 0)
      return "unpacking failed: " + output;
    TestSupport::RunCommand("/usr/bin/python3 " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/../../projects/scripts/preset_store.py") +
                                " read " + TestSupport::ShellQuote(unpacked.string()) + " " +
                                TestSupport::ShellQuote(experiment) + " 2>&1",
                            &output);
    return output;
  }

  int m_looks = 0;
};

std::string Truth(const std::string& stored) { return stored == "True" || stored == "true" ? "true" : stored; }

// ---- The screen -------------------------------------------------------

// What the two settings show when the menu opens.
TEST_F(MainMenuTest, TheScreenFollowsTheViewAndContentSettings) {
  for (const bool grid : {false, true}) {
    for (const bool presentations : {false, true}) {
      SCOPED_TRACE(std::string(grid ? "grid" : "list") + (presentations ? ", presentations" : ", projects"));
      m_settings.SetBool("useProjectGridView", grid);
      m_settings.SetBool("showPresentationsInMainMenu", presentations);
      MainMenuState* menu = PushMenu();
      ASSERT_NE(menu->GetRoot(), nullptr) << "MainMenu.xml did not load";
      EXPECT_EQ(Checked(Screen("ButtonIconCheckBox")), grid);
      EXPECT_EQ(LabelText(Screen("ViewLabel")), "Grid view") << "the view the tick stands for";
      EXPECT_EQ(Checked(Screen("ViewPresentationsSwitchCheckBox")), presentations);
      EXPECT_EQ(LabelText(Screen("ProjectsPresentationsLabel")), presentations ? "Projects" : "Narrations");
      auto* two = dynamic_cast<VF::GUI::CheckBox*>(Screen("TwoVolumeSelectionCheckbox"));
      ASSERT_NE(two, nullptr);
      EXPECT_EQ(two->IsEnabled(), !presentations);
      if (presentations) {
        ExpectColour(two, "InactiveLightGray");
        ExpectColour(Screen("ButtonSelectMultiple"), "InactiveLightGray");
      }
      for (const char* hidden : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
        EXPECT_FALSE(Screen(hidden)->m_visible) << hidden;
      EXPECT_TRUE(menu->IsListDirty());
      Frame();
      EXPECT_FALSE(menu->IsListDirty());
      m_machine->PopState();
      m_machine->OnTick(0.0f);
    }
  }
}

// "icon_view" flips the setting, saves it each time (Python reads the file)
// and ticks the box exactly while the grid, the view its label names, shows;
// twice restores everything.
TEST_F(MainMenuTest, TheViewSwitchTwiceRestoresTheSettingAndItsLabel) {
  MainMenuState* menu = PushMenu();
  Frame();
  int heard = 0;
  ConfigManager::SetVariableChangedCallback([&heard] { ++heard; });
  Send("icon_view");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useProjectGridView"));
  EXPECT_EQ(Truth(StoredBool("useProjectGridView")), "true");
  EXPECT_EQ(LabelText(Screen("ViewLabel")), "Grid view");
  EXPECT_TRUE(Checked(Screen("ButtonIconCheckBox")));
  EXPECT_TRUE(menu->IsListDirty());
  Frame();
  Send("icon_view");
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useProjectGridView"));
  EXPECT_NE(Truth(StoredBool("useProjectGridView")), "true");
  EXPECT_EQ(LabelText(Screen("ViewLabel")), "Grid view");
  EXPECT_FALSE(Checked(Screen("ButtonIconCheckBox")));
  EXPECT_EQ(heard, 2) << "the host was told of each save";
}

// Sorting twice comes back to A to Z; folders stay first both ways.
TEST_F(MainMenuTest, SortingTwiceRestoresAToZWithFoldersFirst) {
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  for (const char* name : {"Banana", "apple", "_x", "7up"}) TestSupport::PutLibraryEntry(library, name, g_converted->alpha);
  library.AddFolder("Zeta", false, false);
  MainMenuState* menu = PushMenu();
  Frame();
  const Strings aToZ{"Zeta", "7up", "alpha", "apple", "Banana", "beta", "_x"};
  EXPECT_EQ(Listed(menu), aToZ);
  Send("sort_name");
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"Zeta", "_x", "beta", "Banana", "apple", "alpha", "7up"}));
  Send("sort_name");
  Frame();
  EXPECT_EQ(Listed(menu), aToZ);
  EXPECT_FALSE(menu->GetSortDescending());
}

// Into a folder and out again; at the top "previous_dir" stays at the top
// and still rebuilds. The back button shows only below the top.
TEST_F(MainMenuTest, FoldersAreEnteredAndLeftAndTheTopStaysTheTop) {
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  library.AddFolder("Cells", false, false);
  library.AddFolder("Cells\\Neurons", false, false);
  VolumeLibrary::LibraryEntry entry = library.GetEntry("beta");
  entry.displayPath = "Cells\\Neurons";
  library.PutEntry(entry, std::string(), false);
  MainMenuState* menu = PushMenu();
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"Cells", "alpha"}));
  EXPECT_FALSE(Screen("BackButton")->m_visible);

  const std::uint8_t before = MainMenuState::GetMenuItemGenerationID();
  Send("previous_dir");
  EXPECT_TRUE(menu->IsListDirty());
  Frame();
  EXPECT_TRUE(menu->GetProjectFolder().empty());
  EXPECT_EQ(MainMenuState::GetMenuItemGenerationID(), static_cast<std::uint8_t>(before + 1)) << "not rebuilt";

  Send("folder_action", "Cells");
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"Neurons"}));
  EXPECT_TRUE(Screen("BackButton")->m_visible);
  EXPECT_EQ(LabelText(Screen("CurrentDirLabel")), "Cells");
  Send("folder_action", "Neurons");
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"beta"}));
  Send("previous_dir");
  Frame();
  EXPECT_EQ(menu->GetProjectFolder(), fs::path("Cells"));
  Send("previous_dir");
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"Cells", "alpha"}));
}

// The settings and help buttons open their menus, except in exhibit mode.
TEST_F(MainMenuTest, SettingsAndHelpOpenTheirMenusOutsideExhibitModeOnly) {
  // Exhibit mode needs the toolchain, which the application hands over at
  // start-up; this Core has no application.
  m_core->GetScreenSaver()->SetToolchain(std::make_shared<Toolchain>());
  for (const bool exhibit : {true, false}) {
    SCOPED_TRACE(exhibit ? "exhibit mode" : "normal");
    m_core->GetScreenSaver()->SetIsExhibitMode(exhibit);
    ASSERT_EQ(m_core->GetScreenSaver()->GetIsExhibitMode(), exhibit);
    for (const auto& [action, type] : {std::pair<const char*, IState::MenuID>{"mm_config", IState::Config},
                                       std::pair<const char*, IState::MenuID>{"mm_help", IState::Help}}) {
      PushMenu();
      Send(action);
      if (exhibit) {
        EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main})) << action;
      } else {
        EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main, static_cast<std::uint8_t>(type)}))
            << action;
        m_machine->PopState();
      }
      m_machine->PopState();
      m_machine->OnTick(0.0f);
    }
  }
}

// Presentations end two-project mode and hide its buttons; back to
// projects, the mode stays off.
TEST_F(MainMenuTest, SwitchingToPresentationsEndsTwoProjectMode) {
  MainMenuState* menu = PushMenu();
  Frame();
  Send("select_multiple");
  ASSERT_TRUE(menu->IsTwoProjectMode());
  for (const char* shown : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    EXPECT_TRUE(Screen(shown)->m_visible) << shown;
  EXPECT_EQ(LabelText(Screen("TwoVolumeLabel")), "Open one project");

  Send("projects_presentations_switch");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("showPresentationsInMainMenu"));
  EXPECT_FALSE(menu->IsTwoProjectMode());
  EXPECT_FALSE(Checked(Screen("TwoVolumeSelectionCheckbox")));
  EXPECT_EQ(LabelText(Screen("TwoVolumeLabel")), "Open two projects");
  EXPECT_EQ(LabelText(Screen("ProjectsPresentationsLabel")), "Projects");
  ExpectColour(Screen("ButtonSelectMultiple"), "InactiveLightGray");
  for (const char* hidden : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    EXPECT_FALSE(Screen(hidden)->m_visible) << hidden;
  // The mode cannot be turned on over the presentations.
  Send("select_multiple");
  EXPECT_FALSE(menu->IsTwoProjectMode());

  Send("projects_presentations_switch");
  EXPECT_FALSE(menu->IsTwoProjectMode());
  EXPECT_EQ(LabelText(Screen("ProjectsPresentationsLabel")), "Narrations");
  ExpectColour(Screen("TwoVolumeSelectionCheckbox"), "Button");
  ExpectColour(Screen("ButtonSelectMultiple"), "Button");
  for (const char* hidden : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    EXPECT_FALSE(Screen(hidden)->m_visible) << hidden;
}

// In grid view a new display width rebuilds the list at the next tick; in
// list view it does not.
TEST_F(MainMenuTest, ANewDisplayWidthRebuildsTheGridOnly) {
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "grid" : "list");
    m_settings.SetBool("useProjectGridView", grid);
    PushMenu();
    Frame();
    const std::uint8_t built = MainMenuState::GetMenuItemGenerationID();
    Frame();
    EXPECT_EQ(MainMenuState::GetMenuItemGenerationID(), built) << "rebuilt without a change";
    // A narrower main panel, as a display set up anew makes it.
    m_display->Init(m_core.get(), nullptr, 2, 2, glm::vec2(0.6f, 0.4f), 0.5f, glm::ivec2(1280, 1024));
    Frame();
    m_display->Init(m_core.get(), nullptr, 2, 2, glm::vec2(1.175f, 0.4f), 0.5f, glm::ivec2(1280, 1024));
    EXPECT_EQ(MainMenuState::GetMenuItemGenerationID(), static_cast<std::uint8_t>(built + (grid ? 1 : 0)));
    m_machine->PopState();
    m_machine->OnTick(0.0f);
  }
}

// An action nobody handles is logged (a line for the log file, not the
// terminal) with the place that logged it.
TEST_F(MainMenuTest, AnUnknownActionIsLoggedAndChangesNothing) {
  MainMenuState* menu = PushMenu();
  Frame();
  TestSupport::LogCapture log;
  Send("no_such_action", "x");
  EXPECT_TRUE(log.Has("I: Unknown event: no_such_action")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_TRUE(log.Has("mainmenustate.cpp\nline:")) << log.Text();
  EXPECT_FALSE(menu->IsListDirty());
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
}

// ---- Opening ----------------------------------------------------------

// With nothing open a press opens the project: the viewer and the volume
// menu go on, the menu view hides, the session hears the name.
TEST_F(MainMenuTest, APressOpensTheProjectWhenNoneIsOpen) {
  PushMenu();
  Frame();
  m_display->SetViewVisible(0, true);
  m_core->GetMultiplayerClient()->ClearSentItems();
  Send("dense_voxel_action", "alpha");
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main, IState::ProjectViewer, IState::ProjectBase}));
  EXPECT_FALSE(m_display->IsViewVisible(0));
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView)) << "asked although nothing was open";
  VoxelProject* project = m_core->GetCurrentProject();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetProjectName(), "alpha");
  EXPECT_EQ(fs::path(project->GetPathToProjectFile().string()), fs::path(g_converted->alpha));
  EXPECT_TRUE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_EQ(SentProjects(), (Strings{"UpdateOpenedProject \"alpha\""}));
  // A name the library does not hold does nothing.
  m_machine->Reset();
  m_core->CloseProjects();
  m_machine->PushState<RootMenuState>();
  PushMenu();
  Send("dense_voxel_action", "gamma");
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
}

// With a project open the switch question comes first: "Cancel" leaves
// everything; "Exit" opens; "Save & Exit" saves the open project's look
// (its render settings in its database, read back with plyvel), drops the
// capture receiver, switches thumbnail capture off, says "Settings saved"
// and opens.
TEST_F(MainMenuTest, TheSwitchQuestionCancelsOpensOrSavesAndOpens) {
  for (const int answer : {1, 2, 3}) {
    SCOPED_TRACE("option " + std::to_string(answer));
    PushMenu();
    Frame();
    Send("dense_voxel_action", "alpha");
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    VoxelProject* first = m_core->GetCurrentProject();
    // Back to the main menu over the open project, as the bar's button does.
    m_machine->PopState();
    m_machine->PushState<MainMenuState>();
    Frame();
    m_core->GetCaptureManager()->SetIsThumbnailCapture(true);
    const std::size_t from = ShellTrace::Entries().size();
    const std::string experiment = first->GetCurrentExperiment();

    Send("dense_voxel_action", "beta");
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
    EXPECT_EQ(PromptText("promptTitle"), k_switchTitle);
    EXPECT_EQ(PromptText("promptLabel"), k_switchText);
    EXPECT_EQ(PromptText("option1Label"), "Cancel");
    EXPECT_EQ(PromptText("option2Label"), "Exit");
    EXPECT_EQ(PromptText("option3Label"), "Save & Exit");
    AnswerPrompt(answer);

    const Strings all = ShellTrace::Entries();
    const Strings trace(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    const bool saved = std::find(trace.begin(), trace.end(), "CaptureManager::SetIsThumbnailCapture(0)") != trace.end();
    if (answer == 1) {
      EXPECT_EQ(m_core->GetCurrentProject(), first);
      EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main, IState::ProjectViewer, IState::Main}));
      EXPECT_TRUE(m_core->GetCaptureManager()->GetIsThumbnailCapture());
    } else {
      ASSERT_NE(m_core->GetCurrentProject(), nullptr);
      EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "beta");
      EXPECT_EQ(m_machine->GetFrontState()->GetType(), IState::ProjectBase);
      EXPECT_EQ(saved, answer == 3);
      if (answer == 3) {
        EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
        EXPECT_FALSE(m_core->GetCaptureManager()->GetIsThumbnailCapture());
        EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
        EXPECT_EQ(PromptText("promptTitle"), "Settings saved");
      }
    }
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
    // Only the saving answer wrote alpha's look into its database.
    const std::string stored = StoredLook(g_converted->alpha, experiment);
    EXPECT_EQ(stored.find("activeRenderer") != std::string::npos, answer == 3) << stored;
  }
}

// Two-project mode: the first press fills slot 1 and marks "1", the next
// on another project slot 2 with "2"; "first_project" and then the slot-2
// project exchange the slots, their numbers and the two icons. Confirming
// with one slot does nothing; with two it opens both, the second attached.
TEST_F(MainMenuTest, TwoProjectsArePickedExchangedAndOpenedTogether) {
  MainMenuState* menu = PushMenu();
  Frame();
  Send("select_multiple");
  Frame();
  auto number = [&](const std::string& name) {
    Element* item = menu->FindItem(name);
    Element* label = item != nullptr ? item->FindChild("Number") : nullptr;
    return label != nullptr && label->m_visible ? LabelText(label) : std::string("-");
  };
  Send("dense_voxel_action", "alpha");
  EXPECT_EQ(menu->GetFirstProject(), "alpha");
  EXPECT_EQ(number("alpha"), "1");
  ExpectColour(menu->FindItem("alpha")->FindChild("thumbnailContainer"), "Accent");
  EXPECT_EQ(TextureOf(Screen("FirstProjectIcon")), TextureOf(menu->FindItem("alpha")->FindChild("thumbnail")));
  Send("confirm_selection");
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main})) << "opened with one slot";

  Send("dense_voxel_action", "beta");
  EXPECT_EQ(menu->GetSecondProject(), "beta");
  EXPECT_EQ(number("beta"), "2");
  const VF::TexturePtr firstIcon = TextureOf(Screen("FirstProjectIcon"));
  const VF::TexturePtr secondIcon = TextureOf(Screen("SecondProjectIcon"));

  Send("first_project");
  Send("dense_voxel_action", "beta");
  EXPECT_EQ(menu->GetFirstProject(), "beta");
  EXPECT_EQ(menu->GetSecondProject(), "alpha");
  EXPECT_EQ(number("beta"), "1");
  EXPECT_EQ(number("alpha"), "2");
  EXPECT_EQ(TextureOf(Screen("FirstProjectIcon")), secondIcon);
  EXPECT_EQ(TextureOf(Screen("SecondProjectIcon")), firstIcon);
  // A rebuild draws the same marks.
  Send("mm_refresh_scroll_items");
  Frame();
  EXPECT_EQ(number("beta"), "1");
  EXPECT_EQ(number("alpha"), "2");

  m_core->GetMultiplayerClient()->ClearSentItems();
  Send("confirm_selection");
  EXPECT_EQ(m_machine->GetFrontState()->GetType(), IState::ProjectBase);
  ASSERT_NE(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "beta");
  ASSERT_NE(m_core->GetAttachedProject(), nullptr);
  EXPECT_EQ(m_core->GetAttachedProject()->GetProjectName(), "alpha");
  EXPECT_EQ(SentProjects(), (Strings{"UpdateOpenedProject \"beta\"", "UpdateAttachedProject \"alpha\""}));
}

// "Save & Exit" for two projects saves and says "Settings Saved" for two
// seconds, and leaves thumbnail capture alone.
TEST_F(MainMenuTest, SavingBeforeOpeningTwoProjectsSaysSoForTwoSeconds) {
  PushMenu();
  Frame();
  Send("dense_voxel_action", "alpha");
  m_machine->PopState();
  MainMenuState* menu = PushMenu();
  Frame();
  Send("select_multiple");
  Frame();
  Send("dense_voxel_action", "beta");
  Send("dense_voxel_action", "alpha");
  m_core->GetCaptureManager()->SetIsThumbnailCapture(true);
  Send("confirm_selection");
  ASSERT_EQ(PromptText("promptTitle"), k_switchTitle);
  AnswerPrompt(3);
  EXPECT_TRUE(m_core->GetCaptureManager()->GetIsThumbnailCapture());
  EXPECT_EQ(PromptText("promptTitle"), "Settings Saved");
  ASSERT_NE(m_core->GetAttachedProject(), nullptr);
  EXPECT_EQ(m_core->GetAttachedProject()->GetProjectName(), "alpha");
  for (int frame = 0; frame < 7; ++frame) m_machine->OnTick(0.25f);
  EXPECT_TRUE(m_display->IsViewVisible(k_promptView)) << "gone before two seconds";
  m_machine->OnTick(0.25f);
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView)) << "still there after two seconds";
  (void)menu;
}

// A session's user only announces what is opened.
TEST_F(MainMenuTest, ASessionUserOnlyAnnouncesTheProjects) {
  m_core->GetMultiplayerClient()->SetState(2);
  PushMenu();
  Frame();
  m_core->GetMultiplayerClient()->ClearSentItems();
  Send("dense_voxel_action", "alpha");
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
  EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(SentProjects(), (Strings{"UpdateOpenedProject \"alpha\""}));
}

// A project whose file does not open leaves the user at the main menu,
// told why, with nothing open; a second project that does not open leaves
// the first open alone.
TEST_F(MainMenuTest, AProjectThatDoesNotOpenLeavesTheMenuAndSaysWhy) {
  const fs::path broken = m_dir / "broken" / "broken.vxg";
  fs::create_directories(broken.parent_path());
  TestSupport::WriteFileBytes(broken, "not a project");
  TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), "broken", broken.string());
  MainMenuState* menu = PushMenu();
  Frame();
  Send("dense_voxel_action", "broken");
  EXPECT_EQ(m_machine->GetStateTypes(), (Types{IState::Root, IState::Main}));
  Frame();
  EXPECT_EQ(m_core->GetCurrentProject(), nullptr);
  EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
  EXPECT_NE(PromptText("promptTitle").find("broken"), std::string::npos) << PromptText("promptTitle");
  m_machine->OnTick(10.0f);

  Send("select_multiple");
  Frame();
  Send("dense_voxel_action", "alpha");
  Send("dense_voxel_action", "broken");
  Send("confirm_selection");
  EXPECT_EQ(m_machine->GetFrontState()->GetType(), IState::ProjectBase);
  ASSERT_NE(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "alpha");
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
  EXPECT_NE(PromptText("promptTitle").find("broken"), std::string::npos) << PromptText("promptTitle");
  (void)menu;
}

// An entry whose file moved is pointed at it through the dialog: the path
// is stored (the saved index read back), the list rebuilt and the project
// listed again; a cancel leaves entry and list.
TEST_F(MainMenuTest, AMovedProjectIsRelocatedThroughTheDialog) {
  const fs::path moved = m_dir / "moved.vxg";
  fs::copy_file(g_converted->alpha, moved);
  TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), "lost", (m_dir / "gone.vxg").string());
  MainMenuState* menu = PushMenu();
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"alpha", "beta"})) << "a project without its file was listed";

  {
    TestSupport::StubZenity zenity("exit 1");
    Send("bad_dense_voxel_path", "lost");
    EXPECT_TRUE(zenity.WasRun());
    EXPECT_FALSE(menu->IsListDirty());
    EXPECT_EQ(m_core->GetVolumeLibrary()->GetEntry("lost").path, (m_dir / "gone.vxg").string());
  }
  const fs::path working = fs::current_path();
  TestSupport::StubZenity zenity;
  zenity.Answer(moved.string() + "\n");
  TestSupport::StdoutCapture out;
  Send("bad_dense_voxel_path", "lost");
  EXPECT_EQ(out.Text(), "Opening file: " + moved.string() + "\n");
  EXPECT_EQ(fs::current_path(), working);
  EXPECT_EQ(m_core->GetVolumeLibrary()->GetEntry("lost").path, moved.string());
  // Saved: a fresh library reads it from the index.
  VolumeLibrary reread;
  reread.ReloadLibrary();
  EXPECT_EQ(reread.GetEntry("lost").path, moved.string());
  EXPECT_TRUE(menu->IsListDirty());
  Frame();
  EXPECT_EQ(Listed(menu), (Strings{"alpha", "beta", "lost"}));
  // A name the library does not hold asks nothing.
  TestSupport::StubZenity unused;
  Send("bad_dense_voxel_path", "nobody");
  EXPECT_FALSE(unused.WasRun());
}

}  // namespace
