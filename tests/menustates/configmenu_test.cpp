// The settings menu on a full Core: its first screen, tab selection and
// rebuilds, the refresh toggle, unknown actions, the reset prompt (Cancel
// and Reset, the restored variables checked against DefaultVarConfig.xml
// by Python), the lent lists when the menu goes with each tab shown, and
// the General tab: its toggles and sliders against config.xml (Python),
// held sliders, the scale bar in the object scene, the colour-blind
// colours, the taken-out difference box, the microphone name and meter,
// the avatar labels, demo and exhibit mode and the followed cut offset.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configmenutest.h"
#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "menustates/mainmenustate.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "screensaver/screensaver.h"
#include "toolchain/toolchain.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/scriptedalc.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

namespace fs = std::filesystem;

// This array and the two below it are parallel and indexed by the tab number that GetCurrentTab()
// returns, so a new or moved tab must change in all three at once. The names don't match across
// them: index 1 is "button_octreeTab" and "OctreeLabel" but reads "Rendering", and index 2 is
// "button_captureTab" but reads "Video".
const char* const k_tabButtons[] = {"button_generalTab", "button_octreeTab", "button_captureTab", "button_audioTab",
                                    "button_controllerTab"};
const char* const k_tabLabels[] = {"GeneralLabel", "OctreeLabel", "VideoLabel", "AudioLabel", "ControllerLabel"};
const char* const k_tabTexts[] = {"General", "Rendering", "Video", "Audio", "Controller"};

class ConfigMenuCoreTest : public ConfigMenuTest {
 protected:
  // In place before the Core: its selector opens these devices.
  TestSupport::ScriptedAlcScope m_alc;

  // The file handles stay in m_files for the whole test and are closed together here.
  // CloseProjects() in a test body takes the project away but leaves its entry in m_files.
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }
  // Builds a one-frame project with the given channel count and hands it to the Core. The folder
  // name comes from the number of files so far (p0, p1, ...), so a test that installs several
  // projects never writes over an earlier one. The returned pointer is for looking at the project
  // until CloseProjects(); the tests don't delete it.
  VoxelProject* Install(int channels) {
    const fs::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    fs::create_directories(folder);
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1, static_cast<ProjectIO::Channels>(channels)));
    auto* project = new VoxelProject(m_core.get(), false);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    m_core->SetProject(project);
    return project;
  }
  // Exactly one tab button has the highlight, and its label is bold.
  void ExpectShown(int tab) {
    // Checks all five tabs, not just the shown one, so a highlight or bold label left behind on
    // the previous tab fails too. With tab 2, "VideoLabel" must read "<b>Video</b>" and the other
    // four their plain text on "Transparent".
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(k_tabButtons[i]);
      EXPECT_EQ(HasColour(Find(k_tabButtons[i]), i == tab ? "Background" : "Transparent"), true);
      EXPECT_EQ(Text(k_tabLabels[i]), i == tab ? std::string("<b>") + k_tabTexts[i] + "</b>" : k_tabTexts[i]);
    }
    EXPECT_EQ(m_menu->GetCurrentTab(), tab);
    // The shown tab's list hangs under "TabContent", the others stay home.
    VF::GUI::Element* content = Find("TabContent");
    ASSERT_NE(content, nullptr);
    // More than one child would mean that the previous tab's list was not handed back before the
    // new one was hung in.
    ASSERT_EQ(content->m_children.size(), 1u);
    for (int i = 0; i < 5; ++i) {
      VF::GUI::Element* home = VF::GUI::FindChild(m_menu->GetTabDocument(i), "ScrollingList");
      // A list that can't be found in its own document is the one lent out. Exactly the shown
      // tab's document may lack it, so both a list that was never lent and one that was never
      // returned are caught.
      EXPECT_EQ(home == nullptr, i == tab) << i;
    }
  }
  // Writes a label past the menu, to leave a mark that stays until something sets the text again.
  // The assertion leaves only this helper when it fails; the calling test runs on.
  void MenuElementsLabel(const std::string& name, const std::string& text) {
    auto* label = dynamic_cast<VF::GUI::Label*>(Find(name));
    ASSERT_NE(label, nullptr) << name;
    label->SetText(text, true);
  }
  std::vector<ProjectIO::Project> m_files;
};

TEST_F(ConfigMenuCoreTest, AFreshMenuShowsTheGeneralTab) {
  PushMenu();
  ASSERT_NE(m_menu->GetRoot(), nullptr);
  // The type number is how the tests tell states apart: the deletion test below expects a front
  // state that is not 2, and the exhibit test expects 1 for the main menu.
  EXPECT_EQ(m_menu->GetType(), 2);
  ExpectShown(0);
  // One frame keeps exactly one highlight.
  Frame();
  ExpectShown(0);
  // Every tab is offered.
  for (const char* shown : {"button_generalTab", "button_octreeTab", "OctreeLabel", "button_captureTab",
                            "button_audioTab", "AudioLabel", "button_controllerTab"})
    EXPECT_TRUE(Find(shown)->m_visible) << shown;
}

TEST_F(ConfigMenuCoreTest, EachTabButtonShowsItsTabAndSelectingItAgainRereadsTheConfiguration) {
  PushMenu();
  // The order jumps forwards and backwards and comes back to General twice. It must end on
  // General, because the steps after the loop look up the "distanceFade" box, which belongs to
  // that tab.
  const struct {
    const char* button;
    int tab;
  } k_cases[] = {{"button_captureTab", 2}, {"button_controllerTab", 4}, {"button_generalTab", 0},
                 {"button_octreeTab", 1}, {"button_audioTab", 3},      {"button_generalTab", 0}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.button);
    Send(c.button);
    ExpectShown(c.tab);
    Frame();
    ExpectShown(c.tab);
  }
  // Changed behind the menu's back: the shown box is stale until the tab
  // is built again.
  const bool before = ConfigManager::GetBoolVariable("distanceFade");
  EXPECT_EQ(Checked("distanceFade"), before);
  ConfigManager::SetBoolVariable("distanceFade", !before);
  EXPECT_EQ(Checked("distanceFade"), before);
  Send("button_generalTab");
  EXPECT_EQ(Checked("distanceFade"), !before);
}

TEST_F(ConfigMenuCoreTest, TheRoomRefreshRebuildsOnlyTheShownRenderingTab) {
  PushMenu();
  Send("button_captureTab");
  ASSERT_TRUE(m_menu->HasAction("video_resetDefaults"));
  // The second argument makes this a refresh instead of a selection. With Video shown it must
  // neither switch to the Rendering tab nor take away the Video tab's actions.
  Send("button_octreeTab", "refresh");
  EXPECT_EQ(m_menu->GetCurrentTab(), 2);
  EXPECT_TRUE(m_menu->HasAction("video_resetDefaults"));
  // Marks that only a rebuild takes away: the label's text and the
  // list's snap step.
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollingList"));
  ASSERT_NE(list, nullptr);
  // A rebuild leaves a tiny positive snap step, as checked at the end of this test, so a surviving
  // 90 proves that the list was not built again.
  list->SetSnapStep(90.0f);
  MenuElementsLabel("VideoLabel", "stale");
  Send("button_octreeTab", "refresh");
  EXPECT_EQ(Text("VideoLabel"), "stale");
  EXPECT_FLOAT_EQ(list->GetSnapStep(), 90.0f);
  m_menu->SelectTab(1);
  ExpectShown(1);
  list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollingList"));
  ASSERT_NE(list, nullptr);
  // Both marks are set afresh, since selecting the tab has just built its list and label.
  list->SetSnapStep(90.0f);
  MenuElementsLabel("OctreeLabel", "stale");
  Send("button_octreeTab", "refresh");
  ExpectShown(1);
  // Read through the pointer taken before the refresh, so the rebuild has to refill the existing
  // list and not replace it. The two bounds together rule out the marked 90 as well as a plain
  // zero.
  EXPECT_LT(list->GetSnapStep(), 1e-30f);
  EXPECT_GT(list->GetSnapStep(), 0.0f);
  // An action of the menu itself, not of a tab, has to survive the rebuild.
  EXPECT_TRUE(m_menu->HasAction("close_menu"));
}

TEST_F(ConfigMenuCoreTest, AnotherTabsActionIsLoggedAndChangesNothing) {
  PushMenu();
  // The slide below sends the old value plus one, so a handler that did run would be seen as a
  // change whatever the configuration held at the start.
  const float before = ConfigManager::GetFloatVariable("cameraSmoothing");
  TestSupport::LogCapture log;
  // General is shown here while this action belongs to the Video tab. Handlers are looked up for
  // the shown tab, so the event has to end as unknown.
  Slide("captureCameraSmoothing", before + 1.0f, false);
  EXPECT_TRUE(log.Has("Unknown event: captureCameraSmoothing")) << log.Text();
  EXPECT_TRUE(log.Has("File:menustates/configmenustate\nline:")) << log.Text();
  EXPECT_EQ(ConfigManager::GetFloatVariable("cameraSmoothing"), before);
  EXPECT_EQ(m_changes, 0);
}

TEST_F(ConfigMenuCoreTest, CloseHidesTheMenuViewAndKeepsTheState) {
  PushMenu();
  Send("close_menu");
  EXPECT_FALSE(m_display->IsViewVisible(0));
  // Closing hides the view and nothing more. The state stays in front, which is why other tests
  // call PopState() when they want the menu gone.
  EXPECT_EQ(m_machine->GetFrontState(), m_menu);
}

// The reset of each tab: the prompt's texts, Cancel, then Reset with the
// variables against DefaultVarConfig.xml and every other variable kept.
TEST_F(ConfigMenuCoreTest, ResetRestoresExactlyTheTabsListAfterTheQuestion) {
  // One row per reset: the button that opens the tab, the reset's action, the tab name as it
  // appears in the prompt texts, and the full list of variables the reset may touch.
  struct ResetCase {
    const char* button;
    const char* action;
    const char* tab;
    std::vector<std::string> variables;
  };
  // The lists must match the menu's own reset lists exactly. A variable that is left out is
  // expected to keep its value, for example "enableSubtitles", which has a toggle on the General
  // tab but is not part of its reset.
  const std::vector<ResetCase> k_cases = {
      {"button_generalTab", "general_resetDefaults", "General",
       {"surfaceCutOffset", "componentColoring", "scaleBar", "distanceFade", "RenderToolsForScreenshot", "demoMode",
        "showBoundingBox", "showCitation", "watertight", "useColorBlindMode", "pdbChainColoring", "enablePDBInteraction",
        "cutplaneMaskInteraction", "radiusMultiplier", "menuBrightness", "headClippingRadius"}},
      {"button_captureTab", "video_resetDefaults", "Video",
       {"captureBitRateMbps", "cameraSmoothing", "useHighDataQuality", "renderScaleBar", "captureFrameRate",
        "videoCaptureMode", "videoCaptureResolution", "scaleBarRightEdge"}},
      {"button_controllerTab", "controller_resetDefaults", "Controller",
       {"controllerSmoothing", "isPrimaryWristHand", "showButtonLabels", "primarySwipeToRotate",
        "secondarySwipeToRotate", "primaryTeleport", "secondaryTeleport", "primaryFreeFly", "secondaryFreeFly",
        "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"}},
  };
  PushMenu();
  for (const ResetCase& c : k_cases) {
    SCOPED_TRACE(c.action);
    // Every variable of every tab away from its default.
    for (const ConfigMenuTesting::Variable& v : ConfigMenuTesting::TabVariables()) {
      switch (v.type) {
        case 'b': ConfigManager::SetBoolVariable(v.name, !ConfigManager::GetBoolVariable(v.name)); break;
        case 'i': ConfigManager::SetIntVariable(v.name, 77); break;
        case 'f': ConfigManager::SetFloatVariable(v.name, 0.25f); break;
        default: ConfigManager::SetStringVariable(v.name, "Mono 360"); break;
      }
    }
    // Sent after the variables were changed, so the tab is built from the changed values. It also
    // has to come before the reset action, because the menu knows a tab's actions only while that
    // tab is shown.
    Send(c.button);
    // Taken before the question is asked, so one snapshot serves twice: Cancel must leave the file
    // equal to it byte for byte, and the reset is judged against it.
    const fs::path before = SnapshotConfig("before.xml");
    const int changes = m_changes;
    Send(c.action);
    EXPECT_EQ(PromptText("promptTitle"), "Reset to defaults?");
    EXPECT_EQ(PromptText("promptLabel"),
              std::string("This will change all <b>") + c.tab + "</b> settings back to their defaults.");
    EXPECT_EQ(PromptText("option1Label"), "Cancel");
    EXPECT_EQ(PromptText("option2Label"), "Reset");
    Answer("promptOption1");
    Frame();
    // The change count and the file are checked separately. The count would catch a write that put
    // back the same value, which the file comparison can't see.
    EXPECT_EQ(m_changes, changes);
    EXPECT_EQ(TestSupport::ReadFileBytes(ConfigFile()), TestSupport::ReadFileBytes(before));

    Send(c.action);
    Answer("promptOption2");
    Frame();
    const fs::path after = SnapshotConfig("after.xml");
    // The verdict compares both snapshots with the row's list. Searching backwards from position 0
    // can match only at the very start, so the next line means "begins with OK", and the whole
    // verdict is printed if it doesn't.
    const std::string verdict = ResetVerdict(before, after, c.variables);
    EXPECT_EQ(verdict.rfind("OK ", 0), 0u) << verdict;
    // The notice, for one second.
    EXPECT_EQ(PromptText("promptTitle"), std::string("<b>") + c.tab + "</b> settings restored to defaults.");
    EXPECT_FLOAT_EQ(m_machine->GetPromptTimeout(), 1.0f);
    // The controls show the restored values.
    if (std::string(c.tab) == "Controller") {
      // Compared with the variable and not with a fixed value, because the point is that the box
      // was built again after the reset; the verdict has already judged the value itself.
      EXPECT_EQ(Checked("check_primaryFreeFly"), ConfigManager::GetBoolVariable("primaryFreeFly"));
    }
    if (std::string(c.tab) == "General") {
      EXPECT_EQ(Checked("distanceFade"), false);
    }
    // Let the notice go before the next question.
    m_display->SetViewVisible(7, false);
    m_machine->SetPromptTimeout(-1.0f);
    // Each step of 2.0 is longer than the notice's timeout of 1.0, so the prompt is run out by
    // hand without waiting in real time.
    for (int i = 0; i < 3; ++i) m_machine->OnTick(2.0f);
  }
}

// The menu is deleted with each tab shown (AddressSanitizer watches): each
// list goes exactly once, with its own document.
TEST_F(ConfigMenuCoreTest, TheMenuGoesWithAnyTabShown) {
  // A different list is away from its document on each round, so the clean-up is exercised once
  // for each of the five documents.
  for (int tab = 0; tab < 5; ++tab) {
    SCOPED_TRACE(tab);
    PushMenu();
    m_menu->SelectTab(tab);
    m_machine->PopState();
    Frame();
    Frame();
    // The state beneath the menu must be in front again. Checking for null first also protects the
    // type check on the next line.
    EXPECT_NE(m_machine->GetFrontState(), nullptr);
    EXPECT_NE(m_machine->GetFrontState()->GetType(), 2);
  }
  // And through the machine's reset, with a tab lent.
  PushMenu();
  // Reset() takes the menu down without PopState(), a second way out on which the lent list has to
  // get back to its owner.
  m_menu->SelectTab(4);
  m_machine->Reset();
  m_machine->PushState<RootMenuState>();
}

// A reset answered after the menu went does nothing.
TEST_F(ConfigMenuCoreTest, AResetAnsweredAfterTheMenuWentDoesNothing) {
  PushMenu();
  // Set to a known value first, so that a reset carried out late would show as a change of this
  // variable.
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.5f);
  Send("general_resetDefaults");
  m_machine->PopState();
  Frame();
  // The prompt outlives the menu that asked, so its answer arrives when the menu is already
  // deleted. The callback must notice this and not touch the menu.
  Answer("promptOption2");
  Frame();
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("radiusMultiplier"), 2.5f);
}

// Each toggle of the General tab: the variable, config.xml, one change
// call per press, and the box built from the variable.
TEST_F(ConfigMenuCoreTest, GeneralTogglesStoreSaveAndNotify) {
  // The action, the box element and the variable can have three different names:
  // "single_color_swc" is sent by "check_component_color" and stores "componentColoring". Renaming
  // one of them in the XML or the configuration must be followed here.
  const struct {
    const char* action;
    const char* box;
    const char* variable;
  } k_toggles[] = {
      {"single_color_swc", "check_component_color", "componentColoring"},
      {"showScaleBar", "showScaleBar", "scaleBar"},
      {"distanceFade", "distanceFade", "distanceFade"},
      {"RenderToolsForScreenshot", "RenderToolsForScreenshot", "RenderToolsForScreenshot"},
      {"demoMode", "demoMode", "demoMode"},
      {"enablePDBInteraction", "check_enablePDBInteraction", "enablePDBInteraction"},
      {"cutplaneMaskInteraction", "check_cutplaneMaskInteraction", "cutplaneMaskInteraction"},
      {"enableSubtitles", "check_enableSubtitles", "enableSubtitles"},
      {"pdbChainColoring", "check_pdbChainColoring", "pdbChainColoring"},
      {"colorBlind", "check_colorBlind", "useColorBlindMode"},
      {"showBoundingBox", "check_showBoundingBox", "showBoundingBox"},
      {"showCitation", "check_showCitation", "showCitation"},
      {"watertightROI", "check_watertight", "watertight"},
  };
  PushMenu();
  for (const auto& t : k_toggles) {
    SCOPED_TRACE(t.action);
    // Covers both directions and then goes back. The starting value is not set, so the first press
    // may repeat what is already stored, and the change count must rise by one even then.
    for (const bool on : {true, false, true}) {
      const int changes = m_changes;
      Toggle(t.action, on);
      EXPECT_EQ(ConfigManager::GetBoolVariable(t.variable), on);
      EXPECT_EQ(Stored(t.variable), on ? "true" : "false");
      EXPECT_EQ(m_changes, changes + 1);
    }
    // The variable is changed past the menu and the tab selected again, which builds it anew. Both
    // values are tried, since a box that ignored the variable would still pass with one of them.
    ConfigManager::SetBoolVariable(t.variable, false);
    Send("button_generalTab");
    EXPECT_FALSE(Checked(t.box));
    ConfigManager::SetBoolVariable(t.variable, true);
    Send("button_generalTab");
    EXPECT_TRUE(Checked(t.box));
  }
}

// Each slider: a settled value is stored, saved and shown; a held one is
// only shown.
TEST_F(ConfigMenuCoreTest, GeneralSlidersStoreSettledValuesAndShowHeldOnes) {
  // Each row has a settled value and a different held value with the text expected for each.
  // Multipliers and the cut offset show one decimal, so 1.75 reads "1.8x" and 0.34 reads "0.3".
  // Brightness is a rounded percentage, so 0.255 becomes 25.5 and reads "26%".
  const struct {
    const char* action;
    const char* slider;
    const char* label;
    const char* variable;
    float value;
    const char* shown;
    float held;
    const char* heldShown;
  } k_sliders[] = {
      {"radiusMultiplier", "RadiusSizeSlider", "radius_multiplier_value", "radiusMultiplier", 1.75f, "1.8x", 2.5f,
       "2.5x"},
      {"surfaceCutOffset", "CutSurfaceOffsetSlider", "surfaceCutOffset_label", "surfaceCutOffset", 0.34f, "0.3",
       0.66f, "0.7"},
      {"menuBrightness", "menuBrightnessSlider", "menuBrightnessValue", "menuBrightness", 0.5f, "50%", 0.255f, "26%"},
      {"headClippingRadius", "headClippingRadiusSlider", "headClippingRadiusValue", "headClippingRadius", 2.0f,
       "2.0x", 0.75f, "0.8x"},
  };
  PushMenu();
  for (const auto& s : k_sliders) {
    SCOPED_TRACE(s.action);
    const int changes = m_changes;
    Slide(s.action, s.value, false);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(s.variable), s.value);
    EXPECT_FLOAT_EQ(std::stof(Stored(s.variable)), s.value);
    EXPECT_EQ(m_changes, changes + 1);
    EXPECT_EQ(Text(s.label), s.shown);
    EXPECT_FLOAT_EQ(SliderValue(s.slider), s.value);
    // The last argument marks the slider as still held. In the first row the label moves to "2.5x"
    // and the slider to 2.5, while the variable and config.xml stay at 1.75 and the change count
    // does not move.
    Slide(s.action, s.held, true);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(s.variable), s.value);
    EXPECT_FLOAT_EQ(std::stof(Stored(s.variable)), s.value);
    EXPECT_EQ(m_changes, changes + 1);
    EXPECT_EQ(Text(s.label), s.heldShown);
    EXPECT_FLOAT_EQ(SliderValue(s.slider), s.held);
    // The label is vertically centred on its edge, as the value labels are.
    EXPECT_EQ(dynamic_cast<VF::GUI::Label*>(Find(s.label))->m_alignment, VF::GUI::Label::k_vcenter);
    // Built from the variable.
    Send("button_generalTab");
    // The rebuild drops the held value: the label goes from "2.5x" back to "1.8x", because the tab
    // reads the stored variable.
    EXPECT_EQ(Text(s.label), s.shown);
    EXPECT_FLOAT_EQ(SliderValue(s.slider), s.value);
  }
  // Only the settled cut offset goes to the session.
  const auto sent = [this] {
    // Counts the entries instead of asking whether there is one, because the loop above has
    // already settled a cut offset. The checks below therefore compare with the count taken just
    // before.
    int n = 0;
    for (const auto& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer == "UpdateMeshCutDistance") ++n;
    return n;
  };
  const int before = sent();
  Slide("surfaceCutOffset", 0.2f, true);
  EXPECT_EQ(sent(), before);
  Slide("surfaceCutOffset", 0.2f, false);
  EXPECT_EQ(sent(), before + 1);
}

TEST_F(ConfigMenuCoreTest, TheScaleBarBoxAddsAndRemovesTheProjectsBar) {
  VoxelProject* project = Install(1);
  ConfigManager::SetBoolVariable("scaleBar", false);
  PushMenu();
  ObjectScene* scene = m_core->GetObjectScene();
  // Fetches the bar and the layer anew on each call and counts how often the bar is in it, so a
  // bar added twice would give 2 and not pass as present.
  const auto inScene = [&] {
    const auto bar = project->GetMeasuringToolManager()->GetScaleBar();
    const auto objects = scene->GetLayerObjects("Default");
    return static_cast<int>(std::count(objects.begin(), objects.end(), bar));
  };
  ASSERT_NE(project->GetMeasuringToolManager()->GetScaleBar(), nullptr);
  EXPECT_EQ(inScene(), 0);
  Toggle("showScaleBar", true);
  EXPECT_EQ(inScene(), 1);
  Toggle("showScaleBar", true);
  // Switching on what is already on must not add the bar a second time.
  EXPECT_EQ(inScene(), 1);
  Toggle("showScaleBar", false);
  EXPECT_EQ(inScene(), 0);
  // A session user's room is the session's: only the variable changes.
  m_core->GetMultiplayerClient()->SetState(2);
  Toggle("showScaleBar", true);
  EXPECT_EQ(inScene(), 0);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("scaleBar"));
  m_core->GetMultiplayerClient()->SetState(0);
  // The General reset takes the bar away before "scaleBar" goes back.
  Toggle("showScaleBar", false);
  // After the session step the variable is true while the scene has no bar. Switching off and on
  // again outside the session brings the two back in step, which the reset below needs as its
  // starting point.
  Toggle("showScaleBar", true);
  ASSERT_EQ(inScene(), 1);
  Send("general_resetDefaults");
  Answer("promptOption2");
  Frame();
  EXPECT_EQ(inScene(), 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("scaleBar"));
}

TEST_F(ConfigMenuCoreTest, HandlersLeaveAProjectClosedAfterTheTabWasBuilt) {
  // Three channels, so that the colour-blind handler would have colours to change if the project
  // were still there; with one channel it only stores the variable.
  Install(3);
  ConfigManager::SetBoolVariable("useColorBlindMode", false);
  PushMenu();
  // Must come after PushMenu(): the tab is built while the project exists, and its handlers then
  // run without it.
  m_core->CloseProjects();
  // Captured at the build, gone now: stores only.
  Toggle("colorBlind", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  Toggle("showScaleBar", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("scaleBar"));
  Send("general_resetDefaults");
  Answer("promptOption2");
  Frame();
  EXPECT_FALSE(ConfigManager::GetBoolVariable("scaleBar"));
}

TEST_F(ConfigMenuCoreTest, ColourBlindRecoloursSeveralChannelsAndOnlyStoresForOne) {
  // Colour ids by channel index. Blue and Violet are in both lists but at different channels, so
  // the order matters and not just the set of colours.
  const std::vector<int> k_on = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue,
                                 VoxelProject::Blue};
  const std::vector<int> k_off = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
  // From two channels up, all four colour ids are expected to change, even those beyond the
  // project's channel count. With one channel all four stay grey.
  for (const int channels : {1, 2, 3, 4}) {
    SCOPED_TRACE(channels);
    VoxelProject* project = Install(channels);
    // Grey is in neither list, so a channel that was not recoloured can't be mistaken for one that
    // was.
    for (int i = 0; i < 4; ++i) project->SetColorIdForChannel(i, VoxelProject::Grey);
    PushMenu();
    const auto ids = [&] {
      std::vector<int> got;
      for (int i = 0; i < 4; ++i) got.push_back(static_cast<int>(project->GetColorIdForChannel(i)));
      return got;
    };
    Toggle("colorBlind", true);
    EXPECT_EQ(Stored("useColorBlindMode"), "true");
    EXPECT_EQ(ids(), channels >= 2 ? k_on : std::vector<int>(4, VoxelProject::Grey));
    Toggle("colorBlind", false);
    EXPECT_EQ(Stored("useColorBlindMode"), "false");
    // Switching off sets a fixed list of its own. It does not bring back the grey from before the
    // switch.
    EXPECT_EQ(ids(), channels >= 2 ? k_off : std::vector<int>(4, VoxelProject::Grey));
    m_machine->PopState();
    Frame();
    m_core->CloseProjects();
  }
}

TEST_F(ConfigMenuCoreTest, TheDifferenceBoxIsTakenOutWithItsLabel) {
  for (const bool withProject : {false, true}) {
    SCOPED_TRACE(withProject);
    if (withProject) Install(1);
    PushMenu();
    // The box is gone from the tree, so looking it up gives null. Its label is still there and
    // merely hidden, so code that looks up the label keeps working.
    EXPECT_EQ(Find("check_useDifferenceShader"), nullptr);
    ASSERT_NE(Find("useDifferenceShaderLabel"), nullptr);
    EXPECT_FALSE(Find("useDifferenceShaderLabel")->m_visible);
    // Built again, still out; its action has no handler.
    Send("button_captureTab");
    Send("button_generalTab");
    EXPECT_EQ(Find("check_useDifferenceShader"), nullptr);
    EXPECT_FALSE(m_menu->HasAction("useDifferenceShader"));
    m_machine->PopState();
    Frame();
    m_core->CloseProjects();
  }
}

// Needs no fixture: the function is static and works on the name alone.
TEST(ConfigMenuNames, TheParenthesisedPartOfADeviceName) {
  // Without the closing bracket required, the part runs from the first "(" to the end, less a ")"
  // in last place: "A (b) c (d)" gives "b) c (d". With it required, "A (b) c" stops at the bracket
  // and gives "b", and "Speakers (Realtek" is not found. "()" is found with an empty part, which
  // the flag alone tells apart from no brackets.
  const struct {
    const char* name;
    bool closingRequired;
    bool found;
    const char* part;
  } k_cases[] = {
      {"Microphone (USB Audio)", false, true, "USB Audio"},
      {"Microphone (USB Audio)", true, true, "USB Audio"},
      {"Plain microphone", false, false, ""},
      {"Speakers (Realtek", false, true, "Realtek"},
      {"Speakers (Realtek", true, false, ""},
      {"A (b) c (d)", false, true, "b) c (d"},
      {"A (b) c", false, true, "b) c"},
      {"A (b) c", true, true, "b"},
      {"()", false, true, ""},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that left the flag unwritten would
    // fail in each row.
    bool found = !c.found;
    EXPECT_EQ(ConfigMenuState::ParenthesisedPart(c.name, c.closingRequired, &found), c.part);
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(ConfigMenuCoreTest, TheMicrophoneNameIsShortenedByWholeCodePoints) {
  AudioDeviceSelector* selector = m_core->GetAudioScene()->GetDeviceSelector();
  TextEngine& engine = TextEngine::GetInstance();
  const int large = engine.GetFontStyle("Large");
  // Measures in the "Large" style, the one against which the limit of 426 used below is checked.
  // Another style would give other widths, and the cut would seem to be in the wrong place.
  const auto width = [&](const std::string& text) { return engine.MeasureText(text, glm::ivec4(255), large).x; };
  // Long and in brackets, so the bracketed part has to be taken out first and then shortened.
  const std::string longName = "Headset (" + std::string(60, 'W') + ")";
  // Two-byte and three-byte code points: a cut inside one would leave a
  // broken sequence.
  std::string accented;
  for (int i = 0; i < 80; ++i) accented += i % 2 == 0 ? "\xC3\xA9" : "\xE2\x82\xAC";
  const struct {
    std::string device;
    std::string shown;
  } k_cases[] = {
      {"Microphone (USB Audio)", "USB Audio"},
      {"Built-in microphone", "Built-in microphone"},
      {"", ""},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.device);
    // Set before the menu is pushed, because the label is filled while the tab is built. That is
    // why each name gets a menu of its own.
    m_alc->currentInput = c.device;
    PushMenu();
    EXPECT_EQ(Text("MicrophoneName"), "<c#186484ff>" + c.shown + "</c>");
    m_machine->PopState();
    Frame();
  }
  for (const std::string& device : {longName, accented}) {
    SCOPED_TRACE(device.size());
    m_alc->currentInput = device;
    PushMenu();
    const std::string text = Text("MicrophoneName");
    ASSERT_EQ(text.rfind("<c#186484ff>", 0), 0u);
    // The opening colour tag has 12 characters, the dots 3 and the closing tag 4. Anything shorter
    // would make the unsigned subtraction on the next line wrap round.
    ASSERT_GE(text.size(), 12u + 3u + 4u);
    const std::string shown = text.substr(12, text.size() - 12 - 4);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string kept = shown.substr(0, shown.size() - 3);
    // The limit applies to the kept text without the dots.
    EXPECT_LT(width(kept), 426);
    // The longest prefix that fits: one more code point would not.
    std::string source = device.find('(') != std::string::npos ? device.substr(device.find('(') + 1) : device;
    if (!source.empty() && source.back() == ')') source.pop_back();
    ASSERT_EQ(source.compare(0, kept.size(), kept), 0);
    // Finds the end of the next code point. It steps one byte and then over continuation bytes,
    // whose top two bits are 10. Before a three-byte character the step lands on its second byte,
    // and the loop moves two further, to the start of the following one.
    std::size_t next = kept.size() + 1;
    while (next < source.size() && (static_cast<unsigned char>(source[next]) & 0xC0u) == 0x80u) ++next;
    // Together with the check that the kept text is narrower than 426, this allows exactly one
    // place for the cut.
    EXPECT_GE(width(source.substr(0, next)), 426);
    // Whole code points: the next byte after the cut starts one.
    EXPECT_NE(static_cast<unsigned char>(source[kept.size()]) & 0xC0u, 0x80u);
    m_machine->PopState();
    Frame();
  }
  // Markup in a device's name is shown, not obeyed.
  m_alc->currentInput = "Mic <b>bold</b>";
  PushMenu();
  // The raw tag must not be in the label's text, while the word inside it must, so neither passing
  // the markup through nor dropping the name would do.
  EXPECT_EQ(Text("MicrophoneName").find("<b>"), std::string::npos);
  EXPECT_NE(Text("MicrophoneName").find("bold"), std::string::npos);
}

TEST_F(ConfigMenuCoreTest, TheMicrophoneMeterHidesTheFillsBelowTheLevel) {
  // Each fill stands for 200 units of level and is hidden once the level reaches its upper end:
  // 199 hides none, 200 the first, 450 the first two (200 and 400), 999 four and 1000 all five.
  const struct {
    std::uint32_t level;
    bool visible[5];
  } k_cases[] = {
      {0, {true, true, true, true, true}},      {199, {true, true, true, true, true}},
      {200, {false, true, true, true, true}},   {450, {false, false, true, true, true}},
      {999, {false, false, false, false, true}}, {1000, {false, false, false, false, false}},
  };
  PushMenu();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.level);
    m_core->GetAudioScene()->SetInputLevel(static_cast<std::uint32_t>(c.level));
    // The level alone changes nothing on screen; the fills are updated in the menu's frame.
    Frame();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Find("MicrophoneFill" + std::to_string(k + 1))->m_visible, c.visible[k]) << k;
  }
  m_core->GetAudioScene()->SetInputLevel(0);
}

TEST_F(ConfigMenuCoreTest, TheAvatarLabelsShowTheUsersSettings) {
  // The document's own affiliation text, as loaded.
  auto document = GUILoader::GetInstance().LoadDOC("ConfigMenu_General.xml");
  ASSERT_NE(document, nullptr);
  // Read from the document and not written out here, so new wording in the XML doesn't break the
  // test.
  const std::string shipped = dynamic_cast<VF::GUI::Label*>(document->FindChild("AvatarAffiliation"))->GetText();
  ConfigManager::SetStringVariable("avatarAffiliation", "");
  ConfigManager::SetStringVariable("avatarName", "Ada");
  // Packed as alpha, red, green, blue, so 0xFF336699 gives the mirror figure 0x33, 0x66, 0x99. The
  // value is too large for a signed int, hence the cast; the variable holds it as a negative
  // number and the menu has to unpack it by its bits.
  ConfigManager::SetIntVariable("avatarColorARGB", static_cast<int>(0xFF336699u));
  PushMenu();
  EXPECT_EQ(Text("AvatarName"), "Ada");
  EXPECT_EQ(Text("AvatarAffiliation"), shipped);
  auto* mirror = dynamic_cast<VF::GUI::TriangleMesh*>(Find("AvatarInMirror"));
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->m_colour, glm::ivec3(0x33, 0x66, 0x99));
  EXPECT_NE(mirror->GetRenderer(0), nullptr);
  const glm::vec4 swatch = Find("AvatarColor")->GetProxy().GetColor();
  // The wanted colour goes through a render proxy of its own, so both sides have had the same
  // conversion and the test need not know what SetColor() does to its input.
  VF::RenderProxy expected;
  const glm::vec4 want = expected.SetColor(glm::vec4(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(swatch[i], want[i], 1e-5f);
  ConfigManager::SetStringVariable("avatarAffiliation", "Institute");
  Send("button_generalTab");
  // A stored affiliation is wrapped in a translucent white colour tag, whereas the document's own
  // text was shown above without one.
  EXPECT_EQ(Text("AvatarAffiliation"), "<c#ffffff99>Institute</c>");
  // Rebuilt tabs keep the one renderer.
  GeometryRenderer* first = mirror->GetRenderer(0);
  Send("button_generalTab");
  EXPECT_EQ(mirror->GetRenderer(0), first);
  // A 100 KB name and markup in the affiliation: bounded, and shown.
  ConfigManager::SetStringVariable("avatarName", std::string(100 * 1024, 'n'));
  ConfigManager::SetStringVariable("avatarAffiliation", "<c#ff0000ff>Lab</c>");
  Send("button_generalTab");
  // The name has 102,400 bytes; the label may hold at most 256, and the next check shows that the
  // dots count towards them.
  EXPECT_LE(Text("AvatarName").size(), 256u);
  EXPECT_EQ(Text("AvatarName").substr(Text("AvatarName").size() - 3), "...");
  const std::string affiliation = Text("AvatarAffiliation");
  EXPECT_EQ(affiliation.rfind("<c#ffffff99>", 0), 0u);
  // The tag typed into the setting must not take effect, while the menu's own tag at the front
  // stays and the word "Lab" is still readable.
  EXPECT_EQ(affiliation.find("<c#ff0000ff>"), std::string::npos);
  EXPECT_NE(affiliation.find("Lab"), std::string::npos);
}

TEST_F(ConfigMenuCoreTest, DemoModeShowsItsHudTextWhenSwitchedOn) {
  PushMenu();
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  // Switching off first shows that the text comes from switching on and was not on the HUD
  // already.
  Toggle("demoMode", false);
  EXPECT_NE(hud->GetText(), "Demo mode activated. Press the O key on your keyboard to exit.");
  Toggle("demoMode", true);
  EXPECT_EQ(hud->GetText(), "Demo mode activated. Press the O key on your keyboard to exit.");
  EXPECT_TRUE(hud->IsMessageVisible());
}

TEST_F(ConfigMenuCoreTest, ExhibitModeReplacesTheMenuWithTheMainMenu) {
  // Exhibit mode resets the hands' tools: it needs the toolchain.
  m_core->GetScreenSaver()->SetToolchain(std::make_shared<Toolchain>());
  PushMenu();
  // Remembered to tell replacing from stacking: the main menu must take this menu's place, so the
  // number of states stays the same.
  const std::size_t depth = m_machine->GetStateTypes().size();
  Send("button_startExhibitMode");
  Frame();
  EXPECT_TRUE(m_core->GetScreenSaver()->GetIsExhibitMode());
  ASSERT_NE(m_machine->GetFrontState(), nullptr);
  EXPECT_EQ(m_machine->GetFrontState()->GetType(), 1);
  EXPECT_EQ(m_machine->GetStateTypes().size(), depth);
  // Switched off again so that the fixture is not taken down in exhibit mode.
  m_core->GetScreenSaver()->SetIsExhibitMode(false);
}

TEST_F(ConfigMenuCoreTest, WhileFollowingTheCutOffsetFollowsTheWorldState) {
  // The local value differs from the world's 0.6, so the label tells which of the two the tab was
  // built from. The client is put into state 2, following a session, before the menu is pushed for
  // the same reason.
  ConfigManager::SetFloatVariable("surfaceCutOffset", 0.1f);
  StateSync::WorldState* world = m_core->GetWorldState();
  world->SetMeshCutDistance(0.6f);
  m_core->GetMultiplayerClient()->SetState(2);
  PushMenu();
  EXPECT_EQ(Text("surfaceCutOffset_label"), "0.6");
  EXPECT_FLOAT_EQ(SliderValue("CutSurfaceOffsetSlider"), 0.6f);
  world->SetMeshCutDistance(0.9f);
  // The new distance alone is not enough. While the world state reports no received update, the
  // frame leaves label and slider at 0.6; with the flag set, the next frame takes over 0.9.
  world->SetReceivedUpdate(false);
  Frame();
  EXPECT_EQ(Text("surfaceCutOffset_label"), "0.6");
  world->SetReceivedUpdate(true);
  Frame();
  EXPECT_EQ(Text("surfaceCutOffset_label"), "0.9");
  EXPECT_FLOAT_EQ(SliderValue("CutSurfaceOffsetSlider"), 0.9f);
  // A move still stores and sends.
  Slide("surfaceCutOffset", 0.3f, false);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("surfaceCutOffset"), 0.3f);
  // Finding one entry is enough here, as this is the test's only settled slide.
  bool sent = false;
  for (const auto& item : m_core->GetMultiplayerClient()->GetSentItems())
    if (item.writer == "UpdateMeshCutDistance") sent = true;
  EXPECT_TRUE(sent);
  // Not following: the local variable.
  world->SetReceivedUpdate(false);
  m_core->GetMultiplayerClient()->SetState(0);
  Send("button_generalTab");
  // The stored 0.3 from the slide above, and neither the 0.1 from the start nor the 0.9 set in the
  // world state. The tab had to be built again for the label to take it up.
  EXPECT_EQ(Text("surfaceCutOffset_label"), "0.3");
}

}  // namespace
