// The drone director's panel built from the shipped
// "DroneDirectorToolMenu.xml" on a full Core, over a teleprompter script
// library whose record file and scripts are written from outside the
// engine (tests/datalibraries/scripts/record_files.py): the script list,
// the selection, the panel's events as one table of what is stored in
// config.xml (read by xml.etree) and what the teleprompter or camera
// then holds, the font size kept to its six names, and the focus name
// following the other hand's swap.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "dronecamera/dronecamera.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/teleprompterprobe.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolscene.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vrwidgets/teleprompter.h"

namespace {

using namespace ToolPanel;
namespace fs = std::filesystem;

// Feeds a drone director panel events by name and compares its labels, sliders and check marks
// with two other views: files written and read by Python scripts, and the state held by the
// teleprompter and camera. The fixture takes those engine objects from the core and sets four
// settings to known values before a test body runs. A test then makes a panel for one or both
// hands, sends events and looks elements up by name. Scripts go to disk first and the engine's
// library reloads them, so a library has to be written before the panel that lists it is updated.
struct Hand : PanelHand<DroneDirectorToolScene, DroneDirectorToolLogic, DroneDirectorToolMenuHandler> {
  static constexpr const char* k_tool = "DroneDirectorTool";
  // The event goes straight to the menu handler with inProgress false, and the slider element is
  // not touched. A later check on the slider's own value therefore tests what the handler passed
  // on to it.
  void Slide(const std::string& action, float value) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.value = value;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
};

using TestSupport::ShellQuote;

// The arguments are pasted into a shell command as they are, so callers quote each path and text
// with ShellQuote. Standard error is merged into the output, which puts a Python traceback into
// the failed comparison's message.
std::string LibraryOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_LIBRARY_SCRIPTS_DIR) +
                                                            "/record_files.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // Trailing newlines are already gone, so a printed "ok" compares equal to "ok". A failing run
  // gives text such as "exit 1: ...", which can't match it.
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// The theme's "Background" as a proxy holds it, read from
// _ColorVariables.xml by the cut plane panel's model (xml.etree).
glm::vec4 ThemeBackground() {
  // The static local runs the oracle once per process. Rows asks for this colour at each list it
  // reads, and would otherwise start Python each time.
  static const glm::vec4 colour = [] {
    Json::Value request(Json::objectValue);
    request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
    request["names"].append("Background");
    return VecOf(TestSupport::RunScriptOracle("cutplanemenu_model.py", "colours", request)["theme"]["Background"]);
  }();
  return colour;
}

class DroneDirectorMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the lines
    // below would go on with a core that may not exist.
    if (HasFatalFailure()) return;
    m_drone = m_core->GetDroneCamera();
    m_teleprompter = m_core->GetTeleprompter();
    m_library = m_core->GetTeleprompterScriptLibrary();
    // GoogleTest skips the test body after a fatal failure in SetUp, which is why the tests use
    // these three pointers without checking them.
    ASSERT_NE(m_drone, nullptr);
    ASSERT_NE(m_teleprompter, nullptr);
    ASSERT_NE(m_library, nullptr);
    // These starting values differ from what the first event on each setting stores in the event
    // table: size 2 becomes 1, speed 0.2 becomes 0.35, mirror size 1.0 becomes 1.25 and
    // SingleScript turns on. An event that stored nothing would therefore be noticed.
    m_settings.SetInt("teleprompterFontSize", 2);
    m_settings.SetFloat("scrollSpeed", 0.2f);
    m_settings.SetFloat("mirrorSize", 1.0f);
    m_settings.SetBool("SingleScript", false);
  }

  // The library holds these scripts, in this order, each with a text.
  void WriteLibrary(const std::vector<std::string>& names) {
    const fs::path folder = fs::path(VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData)) / "scripts";
    // The folder is emptied first because one test calls this several times, and scripts of an
    // earlier case must not stay beside the new records.
    fs::remove_all(folder);
    fs::create_directories(folder);
    Json::Value records(Json::arrayValue);
    for (const std::string& name : names) {
      // A record is an array of three strings in fixed order: the name, the path of the text file
      // and an empty string.
      Json::Value record(Json::arrayValue);
      record.append(name);
      record.append((folder / (name + ".txt")).string());
      record.append("");
      records.append(record);
      // Each text file costs a Python process, so larger libraries get records only. In the
      // thousand-script test the recorded paths name files that do not exist, which is enough for
      // listing names.
      if (names.size() <= 10)
        ASSERT_EQ(LibraryOracle("script-write " + ShellQuote((folder / (name + ".txt")).string()) + " " +
                                ShellQuote("The script " + name + ".")),
                  "ok");
    }
    // With an empty indentation jsoncpp writes one line without padding, which keeps the command
    // line short when it carries a thousand records.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    ASSERT_EQ(LibraryOracle("write tele " + ShellQuote((folder / "ScriptRecords.bin").string()) + " " +
                            ShellQuote(Json::writeString(builder, records))),
              "ok");
    // The files were written without the engine's knowledge, so the reload has to come last, once
    // the record file is complete.
    m_library->ReloadLibrary();
  }

  // The config.xml entries as xml.etree reads them.
  Json::Value Stored(const std::vector<std::string>& names) const {
    // The reply is keyed by variable name, and the tests compare each entry's "value" as text.
    // That is why they expect "0.350000" or "True" rather than a number or a bool.
    Json::Value request;
    request["file"] = ConfigFile().string();
    for (const std::string& n : names) request["names"].append(n);
    return TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  }

  // The script buttons of a panel: (top, argument, label, coloured).
  struct Row {
    // Stays -1 when the item has no top given in points, which can't be mistaken for the first
    // row's 0.
    float top;
    std::string action;
    std::string argument;
    std::string label;
    // Taken from the button's drawn colour, not from the handler's selection, so the tests can
    // check the two against each other.
    bool selected;
  };
  static std::vector<Row> Rows(Hand& h) {
    std::vector<Row> rows;
    Element* list = h.Find("scripts_scrollwindow");
    // A missing list gives no rows, just like an empty library. The list test tells the two apart
    // by asserting later that the scroll window exists.
    if (list == nullptr) return rows;
    const glm::vec4 background = ThemeBackground();
    for (const std::unique_ptr<Element>& item : list->m_children) {
      Row row{-1.0f, "", "", "", false};
      for (const VF::GUI::LayoutValue& v : item->m_layout)
        if (v.side == VF::GUI::LayoutSide::Top && v.unit == VF::GUI::LayoutUnit::Pt) row.top = v.value;
      Element* button = item->FindChild("Button");
      // A dynamic_cast of null is null, so an item without a button keeps an empty action and
      // argument and fails the comparison instead of crashing.
      if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button)) {
        row.action = pointer->m_action;
        row.argument = pointer->m_argument;
      }
      row.label = Text(item->FindChild("ButtonLabel"));
      row.selected = SameColour(ProxyColour(button), background);
      rows.push_back(row);
    }
    return rows;
  }

  // Fetched from the core in SetUp and never deleted here.
  DroneCamera* m_drone = nullptr;
  Teleprompter* m_teleprompter = nullptr;
  TeleprompterScriptLibrary* m_library = nullptr;
};

// The library's scripts as buttons 85 points apart, the last selected when
// none was, the hint only without scripts; a selection marks its button
// and loads its script.
TEST_F(DroneDirectorMenuTest, TheScriptListHoldsTheLibrarysScriptsAndMarksTheSelection) {
  struct Case {
    std::vector<std::string> names;
    std::string selected;
  };
  const Case cases[] = {{{}, ""}, {{"intro"}, "intro"}, {{"alpha", "beta", "gamma"}, "gamma"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.names.size()) + " scripts");
    // The previous case's panel goes before the library is rewritten, so the one made below starts
    // with the new scripts.
    m_hands.clear();
    WriteLibrary(c.names);
    m_teleprompter->Init();
    Hand& h = MakeHand(true);
    // Clearing the selection makes the next update choose one itself: "gamma" out of alpha, beta
    // and gamma, and nothing when the library is empty.
    h.menu->selectedScript.clear();
    h.menu->Update(0.01f);
    const std::vector<Row> rows = Rows(h);
    ASSERT_EQ(rows.size(), c.names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Exact comparison works because 0, 85 and 170 are whole numbers that a float holds exactly.
      EXPECT_EQ(rows[i].top, 85.0f * static_cast<float>(i));
      EXPECT_EQ(rows[i].action, "selected_script");
      EXPECT_EQ(rows[i].argument, c.names[i]);
      EXPECT_EQ(rows[i].label, c.names[i]);
      EXPECT_EQ(rows[i].selected, c.names[i] == c.selected) << c.names[i];
    }
    EXPECT_EQ(h.Find("default_text")->m_visible, c.names.empty());
    EXPECT_EQ(h.menu->GetSelectedScript(), c.selected);
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("scripts_scrollwindow"));
    ASSERT_NE(scroll, nullptr);
    // Three scripts give 255 - 30 = 225 and one gives 55. The length is not held at zero, so an
    // empty library is expected to give -30.
    EXPECT_EQ(scroll->GetScrollLength(), 85.0f * static_cast<float>(c.names.size()) - 30.0f);
    EXPECT_EQ(scroll->GetSnapStep(), 75.0f);
    // With fewer than two scripts there is no other button for the selection to move to.
    if (c.names.size() < 2) continue;
    h.Send("selected_script", c.names[0]);
    EXPECT_EQ(m_teleprompter->GetScriptName(), c.names[0]);
    h.menu->Update(0.01f);
    const std::vector<Row> after = Rows(h);
    ASSERT_EQ(after.size(), c.names.size());
    // The mark must have left the last row as well as reached the first, so every row is compared.
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].selected, i == 0) << c.names[i];
  }
}

// A library of a thousand scripts lists them all, the last at 999 x 85.
TEST_F(DroneDirectorMenuTest, AThousandScriptsAreListed) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("script" + std::to_string(i));
  WriteLibrary(names);
  Hand& h = MakeHand(false);
  h.menu->Update(0.01f);
  const std::vector<Row> rows = Rows(h);
  ASSERT_EQ(rows.size(), 1000u);
  // 999 x 85 is 84915, still exact in a float.
  EXPECT_EQ(rows.back().top, 999.0f * 85.0f);
  EXPECT_EQ(rows.back().argument, "script999");
  EXPECT_TRUE(rows.back().selected);
}

// Each event: what config.xml then stores (xml.etree), what the panel
// shows, what the teleprompter or the camera holds.
TEST_F(DroneDirectorMenuTest, EachEventStoresItsVariableAndReachesTheTeleprompterOrCamera) {
  WriteLibrary({"alpha", "beta"});
  Hand& h = MakeHand(true);
  struct Case {
    const char* label;
    // Building the table sends nothing; the loop below runs send, then reads the stored value,
    // then runs check.
    std::function<void()> send;
    const char* variable;  // null: nothing stored
    const char* stored;
    std::function<void()> check;
  };
  // The rows share one panel and run in order, and some rely on the state the row before left. For
  // example, "font_smaller" reaches 1 from the 0 left by the Large row, and "droneToggle off"
  // flips the camera that the row before switched on.
  const Case cases[] = {
      {"scrollSpeed", [&] { h.Slide("scrollSpeed", 0.35f); }, "scrollSpeed", "0.350000",
       [&] {
         EXPECT_EQ(Text(h.Find("scrollSpeedValue")), "35%");
         EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::Slider*>(h.Find("scrollSpeedSlider"))->GetValue(), 0.35f);
         EXPECT_FLOAT_EQ(TeleprompterProbe::GetScrollSpeed(*m_teleprompter), 0.35f);
       }},
      {"mirrorsize", [&] { h.Slide("mirrorsize", 1.25f); }, "mirrorSize", "1.250000",
       [&] {
         EXPECT_EQ(Text(h.Find("mirrorSizeValue")), "1.25");
         EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::Slider*>(h.Find("mirrorSizeSlider"))->GetValue(), 1.25f);
       }},
      {"font_bigger", [&] { h.Send("font_bigger"); }, "teleprompterFontSize", "1",
       [&] { EXPECT_EQ(Text(h.Find("label_font_name")), "Medium"); }},
      {"font_bigger at Large", [&] {
         // Index 0 is the largest size, so a bigger step has to stay at 0 and not store -1.
         m_settings.SetInt("teleprompterFontSize", 0);
         h.Send("font_bigger");
       }, "teleprompterFontSize", "0", [&] { EXPECT_EQ(Text(h.Find("label_font_name")), "Large"); }},
      {"font_smaller", [&] { h.Send("font_smaller"); }, "teleprompterFontSize", "1",
       [&] { EXPECT_EQ(Text(h.Find("label_font_name")), "Medium"); }},
      {"font_smaller at Smallest", [&] {
         // The setting changes without an event, so the step has to start from the stored value. A
         // handler stepping from a remembered 1 would store 2 here, not 5.
         m_settings.SetInt("teleprompterFontSize", 5);
         h.Send("font_smaller");
       }, "teleprompterFontSize", "5", [&] { EXPECT_EQ(Text(h.Find("label_font_name")), "Smallest"); }},
      {"singleScript on", [&] { h.Tick("singleScript", true); }, "SingleScript", "True",
       [&] { EXPECT_TRUE(m_teleprompter->IsSingleScript()); }},
      {"singleScript off", [&] { h.Tick("singleScript", false); }, "SingleScript", "False",
       [&] { EXPECT_FALSE(m_teleprompter->IsSingleScript()); }},
      {"toggleTeleprompter on", [&] { h.Tick("toggleTeleprompter", true); }, nullptr, nullptr,
       [&] {
         EXPECT_TRUE(m_teleprompter->IsVisible());
         EXPECT_TRUE(Checked(h.Find("check_enable_teleprompter")));
       }},
      {"toggleTeleprompter off", [&] { h.Tick("toggleTeleprompter", false); }, nullptr, nullptr,
       [&] {
         EXPECT_FALSE(m_teleprompter->IsVisible());
         EXPECT_FALSE(Checked(h.Find("check_enable_teleprompter")));
       }},
      {"droneToggle on", [&] {
         // The event carries no state and only flips the camera, so the camera is first put into a
         // known one.
         m_drone->SetDroneEnabled(false);
         h.Send("droneToggle");
       }, nullptr, nullptr, [&] {
         EXPECT_TRUE(m_drone->GetIsDroneEnabled());
         h.menu->Update(0.01f);
         EXPECT_TRUE(Checked(h.Find("toggle_drone_camera")));
       }},
      {"droneToggle off", [&] { h.Send("droneToggle"); }, nullptr, nullptr,
       [&] {
         EXPECT_FALSE(m_drone->GetIsDroneEnabled());
         h.menu->Update(0.01f);
         EXPECT_FALSE(Checked(h.Find("toggle_drone_camera")));
       }},
      {"selected_script", [&] { h.Send("selected_script", "beta"); }, nullptr, nullptr,
       [&] {
         EXPECT_EQ(m_teleprompter->GetScriptName(), "beta");
         EXPECT_EQ(h.menu->GetSelectedScript(), "beta");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.send();
    if (c.variable != nullptr) {
      // The file is read right after the event, so the value has to be on disk by the time the
      // send returns.
      const Json::Value stored = Stored({c.variable});
      EXPECT_EQ(stored[c.variable]["value"].asString(), c.stored);
    }
    c.check();
  }
}

// A stored font size outside the six names is held to them before it
// names one, and a step from it lands inside.
TEST_F(DroneDirectorMenuTest, AStoredFontSizeOutsideTheSixNamesIsHeldToThem) {
  struct Case {
    int stored;
    const char* shown;
    const char* action;
    const char* after;
    const char* afterName;
  };
  // A 9 is held to 5, so a bigger step gives 4 and a smaller one stays at 5. A -3 is held to 0, so
  // a smaller step gives 1 and a bigger one stays at 0. Stepping from the raw 9 would have stored
  // 8.
  const Case cases[] = {
      {9, "Smallest", "font_bigger", "4", "Smaller"},
      {9, "Smallest", "font_smaller", "5", "Smallest"},
      {-3, "Large", "font_smaller", "1", "Medium"},
      {-3, "Large", "font_bigger", "0", "Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " " + c.action);
    m_hands.clear();
    // Stored before the panel is made, because the label is checked as built, before any event or
    // update.
    m_settings.SetInt("teleprompterFontSize", c.stored);
    Hand& h = MakeHand(true);
    EXPECT_EQ(Text(h.Find("label_font_name")), c.shown);
    h.Send(c.action);
    EXPECT_EQ(Stored({"teleprompterFontSize"})["teleprompterFontSize"]["value"].asString(), c.after);
    EXPECT_EQ(Text(h.Find("label_font_name")), c.afterName);
  }
}

// The focus swapped on one hand's panel: that panel shows it at once, the
// other hand's at its next update, through its own flag of the camera.
TEST_F(DroneDirectorMenuTest, TheFocusNameFollowsTheOtherHandsSwap) {
  WriteLibrary({});
  m_drone->SetFocusMode(DroneCamera::k_focusUser);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  // Cleared once both panels exist, so the flags checked below come from the swap alone.
  m_drone->SetAreMenusDirty(false, false);
  EXPECT_EQ(Text(right.Find("label_focus_name")), "User");
  EXPECT_EQ(Text(left.Find("label_focus_name")), "User");
  right.Send("swap_focus_mode");
  EXPECT_EQ(m_drone->GetFocusMode(), DroneCamera::k_focusData);
  EXPECT_EQ(Text(right.Find("label_focus_name")), "Data");
  // The pair is ordered right, left. The hand that swapped has already refreshed itself, so only
  // the other hand's flag is raised.
  EXPECT_EQ(m_drone->GetAreMenusDirty(), std::make_pair(false, true));
  // The right panel's update must leave the left flag standing. If it cleared both, the left panel
  // would have no sign that it still shows the old name.
  right.menu->Update(0.01f);
  EXPECT_EQ(Text(left.Find("label_focus_name")), "User");
  left.menu->Update(0.01f);
  EXPECT_EQ(Text(left.Find("label_focus_name")), "Data");
  EXPECT_EQ(m_drone->GetAreMenusDirty(), std::make_pair(false, false));
  // The second swap goes from Data back to User and raises the right flag, the mirror image of the
  // first.
  left.Send("swap_focus_mode");
  EXPECT_EQ(m_drone->GetAreMenusDirty(), std::make_pair(true, false));
  right.menu->Update(0.01f);
  EXPECT_EQ(Text(right.Find("label_focus_name")), "User");
  // Names that are not the panel's change nothing.
  for (const char* name : {"swap_focus", "font", "droneToggles", ""}) left.Send(name, "x", true);
  // Still User from the second swap. Had "swap_focus" been accepted as a prefix of the real name,
  // the mode would now be Data.
  EXPECT_EQ(m_drone->GetFocusMode(), DroneCamera::k_focusUser);
}

}  // namespace
