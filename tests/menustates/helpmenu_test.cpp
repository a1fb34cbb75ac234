// The help menu on the application's full Core: pushed over the root state,
// its six tutorial rows and what a press on one sends, the two tabs (the
// hidden one unsubscribed, the titles and colours of the next frame), the
// exit and close buttons, both online prompts answered through a stand-in
// xdg-open first on PATH, the tutorials played against the presentation and
// narration stand-ins and the notice of one that is not installed; then the
// menu drawn on view 0 and read back: the tabs' colours by the menu screen
// harness, the titles and rows by tesseract, the bold title against
// FreeType's ink (scripts/help_tab_titles.py).
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <glm/vector_relational.hpp>
#include <glm/common.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "hud/hud.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/helpmenustate.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "platform/browser.h"
#include "presentations/presentationmanager.h"
#include "support/logcapture.h"
#include "support/presentationmanagerprobe.h"
#include "support/recordingcallback.h"
#include "support/stubzenity.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Strings = std::vector<std::string>;

constexpr std::uint64_t k_promptLayer = 128;

// The tutorials as the help screen lists them, in order.
struct Row {
  const char* label;
  const char* argument;
};
constexpr Row k_rows[] = {
    {"Introduction", "training/Introduction.vxp"},
    {"Basic Controls", "training/Basic Controls.vxp"},
    {"Menu Management", "training/Menu Management.vxp"},
    {"Visualization Menu", "training/Visualization Menu.vxp"},
    {"Tools and Tool Menus", "training/Tools and Tool Menus.vxp"},
    {"Delete Mode", "training/Delete Mode.vxp"},
};

// A stand-in xdg-open first on PATH: notes its argument count and each
// argument, then ends as the test chose. Only the stub's folder and the
// shell's are searched, so no real browser opens on the test machine.
class StubOpener {
 public:
  explicit StubOpener(const std::string& ending) {
    fs::create_directories(m_dir / "bin");
    const std::string args = (m_dir / "args").string();
    TestSupport::WriteFileBytes(m_dir / "bin" / "xdg-open",
                                "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + args +
                                    "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args + "'; done\n" + ending +
                                    "\n");
    chmod((m_dir / "bin" / "xdg-open").c_str(), 0755);
  }
  bool WasRun() const { return fs::exists(m_dir / "args"); }
  Strings Lines() const {
    Strings lines;
    std::ifstream in(m_dir / "args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TestSupport::TempDir m_dir;

 public:
  TestSupport::PathOverride path{(m_dir / "bin").string() + ":/usr/bin:/bin"};
};

Element* Find(const HelpMenuState& menu, const std::string& name) { return VF::GUI::FindChild(menu.GetRoot(), name); }

std::string Text(const HelpMenuState& menu, const std::string& name) {
  auto* label = dynamic_cast<VF::GUI::Label*>(Find(menu, name));
  return label != nullptr ? label->GetText() : "(no label " + name + ")";
}

// Whether the element's pointer receivers are in the event manager's
// channels.
bool Subscribed(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr &&
         static_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>&>(*button).GetEventManager() != nullptr;
}

class HelpMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(0, true);
    PresentationManagerProbe::Clear(&Presentations());
    // Every tutorial installed: a presentation of two narrations written by
    // the presentation oracle, whose narrations the player is told start.
    for (const Row& row : k_rows) {
      const fs::path file = m_tutorials.Path() / row.argument;
      fs::create_directories(file.parent_path());
      std::string output;
      const std::string line =
          std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../narration/scripts/presentation_file.py") +
          " write " + TestSupport::ShellQuote(file.string()) + " 2";
      ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
    }
    VF::FileSystem::AddResourcesSearchPath(m_tutorials.Path());
    m_starts = std::make_unique<ScriptedNarrationStarts>(&Presentations());
  }
  void TearDown() override {
    m_starts.reset();
    PresentationManagerProbe::Clear(&Presentations());
    MenuCoreTest::TearDown();
  }
  void Uninstall() { fs::remove_all(m_tutorials.Path() / "training"); }

  TestSupport::TempDir m_tutorials;
  std::unique_ptr<ScriptedNarrationStarts> m_starts;

  HelpMenuState* Push() {
    auto* menu = m_machine->PushState<HelpMenuState>();
    EXPECT_NE(menu->GetRoot(), nullptr);
    return menu;
  }
  PresentationManager& Presentations() { return *m_core->GetPresentationManager(); }
  NarrationPlayer& Narration() { return *m_core->GetNarrationPlayer(); }
  static Strings TraceFrom(std::size_t from, const std::string& prefix) {
    const Strings all = ShellTrace::Entries();
    Strings found;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) found.push_back(all[i]);
    return found;
  }
  void Answer(const std::string& action) { Send(action, "", k_promptLayer); }
  std::string PromptText(const std::string& name) const {
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_machine->GetPromptRoot(), name));
    return label != nullptr ? label->GetText() : "(no label " + name + ")";
  }
  // A press of the pointer at the element's centre on the laid-out screen.
  void Press(const Element& element) {
    PointerAt(element.m_centre);
    Button(true);
    Button(false);
  }
};

TEST_F(HelpMenuTest, OpensOnTheTutorialsTabWithSixRows85PointsApart) {
  HelpMenuState* menu = Push();
  EXPECT_EQ(menu->GetType(), 6);
  EXPECT_TRUE(menu->HasMenuScreen());
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_TRUE(Find(*menu, "TutorialsTab")->m_visible);
  EXPECT_FALSE(Find(*menu, "CommandsTab")->m_visible);

  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find(*menu, "TutorialsScrollList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetScrollLength(), 510.0f);
  EXPECT_EQ(list->GetSnapStep(), 85.0f);
  ASSERT_EQ(list->m_children.size(), std::size(k_rows));
  for (std::size_t i = 0; i < std::size(k_rows); ++i) {
    SCOPED_TRACE(k_rows[i].label);
    const Element& row = *list->m_children[i];
    ASSERT_EQ(row.m_layout.size(), 3u);
    const std::vector<std::tuple<LayoutSide, LayoutUnit, float>> expected = {
        {LayoutSide::Left, LayoutUnit::Abs, 0.0f},
        {LayoutSide::Top, LayoutUnit::Pt, 85.0f * static_cast<float>(i)},
        {LayoutSide::Right, LayoutUnit::Abs, 0.0f}};
    for (std::size_t v = 0; v < expected.size(); ++v) {
      EXPECT_EQ(row.m_layout[v].side, std::get<0>(expected[v]));
      EXPECT_EQ(row.m_layout[v].unit, std::get<1>(expected[v]));
      EXPECT_EQ(row.m_layout[v].value, std::get<2>(expected[v]));
    }
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(list->m_children[i].get(), k_rows[i].label));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_action, "help_menu_action");
    EXPECT_EQ(button->m_argument, k_rows[i].argument);
    EXPECT_TRUE(Subscribed(button));
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(button, "ButtonLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), k_rows[i].label);
    EXPECT_EQ(label->m_fontStyle, 1);
  }

  auto* commands = dynamic_cast<VF::GUI::ScrollWindow*>(Find(*menu, "CommandsScrollList"));
  ASSERT_NE(commands, nullptr);
  EXPECT_EQ(commands->GetSnapStep(), std::numeric_limits<float>::min());
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find(*menu, "ExampleSlider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), 0.5f);
}

// Each tab button shows its tab and hides the other; the tutorials' buttons
// leave the event channels while their tab is hidden. The frame after a
// switch marks the active tab.
TEST_F(HelpMenuTest, TheTabsSwitchAndTheNextFrameMarksTheActiveOne) {
  HelpMenuState* menu = Push();
  Element* firstRow = Find(*menu, "Introduction");
  ASSERT_NE(firstRow, nullptr);
  const glm::vec4 background = Find(*menu, "TabContent")->GetProxy().GetColor();
  const glm::vec4 transparent = Find(*menu, "CloseButton")->GetProxy().GetColor();
  ASSERT_NE(background, transparent);
  // The loader's and the theme's conversions may differ in the last bit.
  const auto colour = [&](const char* name) {
    const glm::vec4 c = Find(*menu, name)->GetProxy().GetColor();
    for (const glm::vec4& known : {background, transparent})
      if (glm::all(glm::lessThan(glm::abs(c - known), glm::vec4(1e-5f)))) return known;
    return c;
  };

  Frame();
  EXPECT_EQ(Text(*menu, "TutorialsLabel"), "<b>Tutorials</b>");
  EXPECT_EQ(Text(*menu, "CommandsLabel"), "Commands");
  EXPECT_EQ(colour("button_tutorialTab"), background);
  EXPECT_EQ(colour("button_commandsTab"), transparent);

  Send("button_commandsTab");
  EXPECT_FALSE(Find(*menu, "TutorialsTab")->m_visible);
  EXPECT_TRUE(Find(*menu, "CommandsTab")->m_visible);
  EXPECT_FALSE(Subscribed(firstRow));
  EXPECT_FALSE(dynamic_cast<VF::GUI::PointerElement*>(firstRow)->m_inputEnabled);
  EXPECT_EQ(Text(*menu, "TutorialsLabel"), "Tutorials");
  Frame();
  EXPECT_EQ(Text(*menu, "CommandsLabel"), "<b>Commands</b>");
  EXPECT_EQ(Text(*menu, "TutorialsLabel"), "Tutorials");
  EXPECT_EQ(colour("button_commandsTab"), background);
  EXPECT_EQ(colour("button_tutorialTab"), transparent);

  Send("button_tutorialsTab");
  EXPECT_TRUE(Find(*menu, "TutorialsTab")->m_visible);
  EXPECT_FALSE(Find(*menu, "CommandsTab")->m_visible);
  EXPECT_TRUE(Subscribed(firstRow));
  EXPECT_TRUE(dynamic_cast<VF::GUI::PointerElement*>(firstRow)->m_inputEnabled);
  EXPECT_EQ(Text(*menu, "CommandsLabel"), "Commands");
  Frame();
  EXPECT_EQ(Text(*menu, "TutorialsLabel"), "<b>Tutorials</b>");
  EXPECT_EQ(colour("button_tutorialTab"), background);
  EXPECT_EQ(colour("button_commandsTab"), transparent);
}

TEST_F(HelpMenuTest, ExitPopsTheMenuAndCloseHidesTheMenuView) {
  HelpMenuState* menu = Push();
  Send("close_menu");
  EXPECT_FALSE(m_display->IsViewVisible(0));
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  m_display->SetViewVisible(0, true);

  Send("help_exit");
  Frame();
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root}));
  EXPECT_TRUE(m_display->IsViewVisible(0));
}

TEST_F(HelpMenuTest, AnUnknownActionIsLoggedAndIgnored) {
  HelpMenuState* menu = Push();
  TestSupport::LogCapture log;
  Send("no_such_help_action");
  EXPECT_TRUE(log.Has("Unknown event: no_such_help_action")) << log.Text();
  EXPECT_TRUE(log.Has("helpmenustate.cpp")) << log.Text();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_TRUE(Find(*menu, "TutorialsTab")->m_visible);
}

struct OnlineCase {
  const char* action;
  const char* title;
  const char* address;
};
const OnlineCase k_online[] = {
    {"online_tutorials", "Open online tutorials?", HelpMenuState::k_onlineTutorialsAddress},
    {"online_commands", "Open online command list?", HelpMenuState::k_onlineCommandsAddress},
};

TEST_F(HelpMenuTest, CancelInEitherPromptOpensNothingAndShowsNothing) {
  Push();
  for (const OnlineCase& c : k_online) {
    SCOPED_TRACE(c.action);
    StubOpener opener("exit 0");
    Send(c.action);
    EXPECT_TRUE(m_display->IsViewVisible(7));
    EXPECT_EQ(PromptText("promptTitle"), c.title);
    EXPECT_EQ(PromptText("promptLabel"), "A browser window will be opened outside of VR.");
    EXPECT_EQ(PromptText("option1Label"), "Cancel");
    EXPECT_EQ(PromptText("option2Label"), "Open");
    EXPECT_FALSE(VF::GUI::FindChild(m_machine->GetPromptRoot(), "Option3Button")->m_visible);
    const std::size_t trace = ShellTrace::Entries().size();
    Answer("promptOption1");
    Frame();
    Frame();
    EXPECT_FALSE(m_display->IsViewVisible(7));
    EXPECT_FALSE(opener.WasRun());
    EXPECT_EQ(TraceFrom(trace, "HUD::DisplayText"), Strings{});
  }
}

TEST_F(HelpMenuTest, OpenRunsXdgOpenOnThePageAndTheHudSaysSo) {
  Push();
  for (const OnlineCase& c : k_online) {
    SCOPED_TRACE(c.action);
    EXPECT_TRUE(Platform::IsOpenableAddress(c.address));
    StubOpener opener("exit 0");
    Send(c.action);
    const std::size_t trace = ShellTrace::Entries().size();
    Answer("promptOption2");
    // The answer runs at the next frame and starts xdg-open on a worker;
    // the frame after it has ended tells the user.
    Frame();
    Frame();
    EXPECT_EQ(opener.Lines(), (Strings{"1", c.address}));
    EXPECT_EQ(TraceFrom(trace, "HUD::DisplayText"), Strings{"HUD::DisplayText(Browser window opened,2000,1)"});
    EXPECT_EQ(m_core->GetHUD()->GetText(), "Browser window opened");
    EXPECT_TRUE(m_core->GetHUD()->IsMessageVisible());
  }
}

TEST_F(HelpMenuTest, ABrowserThatDoesNotOpenIsReportedWithItsReason) {
  Push();
  struct Case {
    const char* name;
    const char* ending;  // empty: no xdg-open on PATH
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no browser", "exit 3",
       "Could not open the browser: xdg-open exited with status 3 (no browser or helper program was found)"},
      {"failed", "exit 4", "Could not open the browser: xdg-open exited with status 4 (the browser could not be started)"},
      {"killed", "kill -9 $$", "Could not open the browser: xdg-open ended by signal 9"},
      {"missing", "", "Could not open the browser: cannot start xdg-open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<StubOpener> opener;
    std::unique_ptr<TestSupport::TempDir> empty;
    std::unique_ptr<TestSupport::PathOverride> path;
    if (*c.ending != '\0') {
      opener = std::make_unique<StubOpener>(c.ending);
    } else {
      empty = std::make_unique<TestSupport::TempDir>();
      path = std::make_unique<TestSupport::PathOverride>(empty->Path().string());
    }
    TestSupport::LogCapture log;
    Send("online_commands");
    const std::size_t trace = ShellTrace::Entries().size();
    Answer("promptOption2");
    Frame();
    Frame();
    const Strings shown = TraceFrom(trace, "HUD::DisplayText");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "HUD::DisplayText(" + c.message + ",5000,1)");
    EXPECT_EQ(m_core->GetHUD()->GetText(), c.message);
    EXPECT_TRUE(log.Has(HelpMenuState::k_onlineCommandsAddress)) << log.Text();
  }
}

// The menu popped before xdg-open ended: its outcome reaches nobody.
TEST_F(HelpMenuTest, AnAnswerAfterTheMenuWentShowsNothing) {
  Push();
  StubOpener opener("exit 0");
  Send("online_tutorials");
  Answer("promptOption2");
  Send("help_exit");
  const std::size_t trace = ShellTrace::Entries().size();
  Frame();
  Frame();
  // The answer given before the menu left holds; only its message is gone.
  EXPECT_EQ(opener.Lines(), (Strings{"1", HelpMenuState::k_onlineTutorialsAddress}));
  EXPECT_EQ(TraceFrom(trace, "HUD::DisplayText"), Strings{});
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root}));
}

// Every row: a presentation that plays is stopped, then the narration, then
// the row's tutorial is asked for and the overview refreshed.
TEST_F(HelpMenuTest, PickingATutorialStopsWhatPlaysAndPlaysIt) {
  HelpMenuState* menu = Push();
  for (const bool presentationPlays : {true, false}) {
    for (const Row& row : k_rows) {
      SCOPED_TRACE(std::string(row.label) + (presentationPlays ? " over a presentation" : ""));
      PresentationManagerProbe::SetState(&Presentations(), presentationPlays ? PresentationManager::k_playing : 0);
      NarrationPlayerProbe::SetState(&Narration(), NarrationPlayer::k_playing);
      Strings narrationAtOverview;
      std::string playingAtOverview;
      Presentations().SetPresentationOverviewCallback([&] {
        narrationAtOverview = Narration().GetCalls();
        playingAtOverview = Presentations().GetCurrentPresentationFilePath().string();
      });
      TestSupport::RecordingCallback stops;
      Presentations().SetStopPresentationCallback(&stops);
      m_starts->started.clear();
      const std::size_t narrationFrom = Narration().GetCalls().size();
      Send("help_menu_action", row.argument);
      // What played was stopped, then the row's file plays from its first
      // narration, then the overview heard of it.
      EXPECT_EQ(stops.calls.size(), presentationPlays ? 1u : 0u);
      Presentations().SetStopPresentationCallback(nullptr);
      EXPECT_EQ(m_starts->started, std::vector<std::size_t>{0});
      EXPECT_EQ(Presentations().GetCurrentPresentationFilePath(), fs::path(row.argument));
      EXPECT_EQ(playingAtOverview, row.argument);
      const Strings narration(Narration().GetCalls().begin() + static_cast<std::ptrdiff_t>(narrationFrom),
                              Narration().GetCalls().end());
      EXPECT_EQ(narration, Strings{"StopPlaying"});
      EXPECT_EQ(narrationAtOverview.size(), narrationFrom + 1);
      EXPECT_EQ(Narration().GetState(), NarrationPlayer::k_idle);
      EXPECT_EQ(Presentations().GetState(), PresentationManager::k_playing);
      EXPECT_FALSE(m_display->IsViewVisible(7));
      EXPECT_EQ(m_machine->GetFrontState(), menu);
    }
  }
  Presentations().SetPresentationOverviewCallback({});
}

// A tutorial that does not play is named in a timed notice; with a question
// on the prompt the HUD tells instead.
TEST_F(HelpMenuTest, ATutorialThatIsNotInstalledIsNamedInANotice) {
  Push();
  Uninstall();
  for (const Row& row : k_rows) {
    SCOPED_TRACE(row.label);
    TestSupport::LogCapture log;
    const std::string notice = std::string("The tutorial \"") + row.label + "\" is not installed.";
    Send("help_menu_action", row.argument);
    EXPECT_TRUE(m_display->IsViewVisible(7));
    EXPECT_EQ(PromptText("promptTitle"), notice);
    EXPECT_EQ(m_machine->GetPromptTimeout(), HelpMenuState::k_notInstalledSeconds);
    EXPECT_TRUE(log.Has(notice)) << log.Text();
    EXPECT_TRUE(log.Has(row.argument)) << log.Text();
    // The notice closes itself.
    m_machine->OnTick(HelpMenuState::k_notInstalledSeconds + 0.5f);
    EXPECT_FALSE(m_display->IsViewVisible(7));
  }

  Send("online_tutorials");
  const std::size_t trace = ShellTrace::Entries().size();
  Send("help_menu_action", "training/Delete Mode.vxp");
  EXPECT_EQ(PromptText("promptTitle"), "Open online tutorials?");
  EXPECT_EQ(TraceFrom(trace, "HUD::DisplayText"),
            Strings{"HUD::DisplayText(The tutorial \"Delete Mode\" is not installed.,4000,1)"});

  // An argument that is no row of the list is named by its file.
  EXPECT_EQ(HelpMenuState::NotInstalledNotice("training/Other Lesson.vxp"),
            "The tutorial \"Other Lesson\" is not installed.");
}

// What a person sees on view 0.
class HelpMenuScreenTest : public HelpMenuTest {
 protected:
  // Draws the menu after one frame and checks the tabs with the harness.
  MenuScreen::Verdicts DrawAndCheck(HelpMenuState& menu, bool commands, const fs::path& folder) {
    Frame();
    MenuScreen::DrawScreen(*m_display, 0, *menu.GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    fs::create_directories(folder);
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/HelpMenu.xml");
    screen.hidden.push_back(commands ? "TutorialsTab" : "CommandsTab");
    const glm::ivec4 background(20, 22, 28, 235);  // "Background" of the theme
    const glm::ivec4 transparent(0, 0, 0, 0);
    screen.colours["button_tutorialTab"] = commands ? transparent : background;
    screen.colours["button_commandsTab"] = commands ? background : transparent;
    screen.texts["TutorialsLabel"] = commands ? "Tutorials" : "<b>Tutorials</b>";
    screen.texts["CommandsLabel"] = commands ? "<b>Commands</b>" : "Commands";
    // Beside the titles, away from their ink.
    screen.samples["button_tutorialTab"] = glm::vec2(0.06f, 0.5f);
    screen.samples["button_commandsTab"] = glm::vec2(0.06f, 0.5f);
    // Left of the lists, which cover its middle.
    screen.samples["TabContent"] = glm::vec2(0.008f, 0.5f);
    screen.check = {"TabStrip", "TabContent", "button_tutorialTab", "button_commandsTab", "OnlineTutorialsLabel",
                    "OnlineCommandsLabel"};
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
    MenuScreen::ExpectShown(screen, verdicts);
    // Short words on a strip defeat tesseract's page analysis: each title
    // is read cut out on its own.
    Strings labels = {"TutorialsLabel", "CommandsLabel"};
    Strings words = {"Tutorials", "Commands"};
    if (commands) {
      labels.push_back("ExampleTitle");
      words.push_back("Try it on this slider:");
    }
    std::vector<glm::ivec4> boxes;
    for (const std::string& name : labels)
      boxes.push_back(MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(Find(menu, name))));
    EXPECT_EQ(MenuScreen::ReadBoxes(folder / "view0.png", boxes), words);
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(folder / "view0.png", fs::path(keep) / (std::string("help_") + (commands ? "commands" : "tutorials") + ".png"),
                    fs::copy_options::overwrite_existing);
    return verdicts;
  }
  // Which forms of the two titles the picture shows, as the script prints
  // them ("CommandsLabel bold", ...).
  Strings TitleForms(const fs::path& folder) {
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/help_tab_titles.py") +
                                " " + TestSupport::ShellQuote((folder / "view0.json").string()) +
                                " TutorialsLabel=Tutorials CommandsLabel=Commands 2>&1";
    EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    m_titleOutput = output;
    Strings matches;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = output.substr(start, end - start);
      if (line.rfind("SHOWS ", 0) == 0) matches.push_back(line.substr(6));
    }
    return matches;
  }
  std::string m_titleOutput;  // the script's whole answer, for a failure
};

TEST_F(HelpMenuScreenTest, TheActiveTabShowsItsTitleInBoldOnTheBackgroundColour) {
  HelpMenuState* menu = Push();
  DrawAndCheck(*menu, /*commands=*/false, m_dir / "tutorials");
  EXPECT_EQ(TitleForms(m_dir / "tutorials"), (Strings{"TutorialsLabel bold", "CommandsLabel plain"}))
      << m_titleOutput;

  // The rows' labels as tesseract reads them.
  std::vector<glm::ivec4> boxes;
  for (const Row& row : k_rows) {
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(Find(*menu, row.label), "ButtonLabel"));
    ASSERT_NE(label, nullptr);
    boxes.push_back(MenuScreen::LabelInkBox(*label));
  }
  const Strings read = MenuScreen::ReadBoxes(m_dir / "tutorials" / "view0.png", boxes);
  Strings labels;
  for (const Row& row : k_rows) labels.push_back(row.label);
  EXPECT_EQ(read, labels);

  Send("button_commandsTab");
  DrawAndCheck(*menu, /*commands=*/true, m_dir / "commands");
  EXPECT_EQ(TitleForms(m_dir / "commands"), (Strings{"TutorialsLabel plain", "CommandsLabel bold"}))
      << m_titleOutput;
}

// A press on a tutorial row plays it; once the commands tab is shown the
// same press does nothing.
TEST_F(HelpMenuScreenTest, ARowTakesPressesOnlyWhileItsTabShows) {
  HelpMenuState* menu = Push();
  Frame();
  MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  Element* row = Find(*menu, "Basic Controls");
  ASSERT_NE(row, nullptr);
  Press(*row);
  EXPECT_EQ(Presentations().GetCurrentPresentationFilePath(), fs::path("training/Basic Controls.vxp"));
  EXPECT_EQ(Presentations().GetState(), PresentationManager::k_playing);

  Send("button_commandsTab");
  Frame();
  MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  PresentationManagerProbe::Clear(&Presentations());
  Press(*row);
  EXPECT_EQ(Presentations().GetState(), 0);
  EXPECT_TRUE(Presentations().GetCurrentPresentationFilePath().empty());
}

}  // namespace
