// The decorator tool's panel, built from the shipped "DecoratorToolMenu.xml"
// on a full Core over converted 64^3 projects: the colour group (the seven
// menu colours, their names and linear swatches from the model) and the
// kind group ("Arrow"/"Box" in "AccentSolid" as _ColorVariables.xml gives
// it, read by xml.etree), the colours and the selection position, the kind
// and the panel following a switch made elsewhere, clearing every arrow or
// every box through the prompt (the store read by plyvel), the wrist's
// selection, texts that are no option, and the panel without a project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "toolchain/support/toolpaneltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using namespace ToolPanel;

// Script handed to RunScriptOracle. Its "keys" command reads a project's store for Stored(), its
// "theme" command gives Theme() the expected colours and names, so the expectations don't come
// from the code under test.
constexpr const char* k_model = "decorator_model.py";
constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;
constexpr int k_side = 64;
// One past the last colour index, 6. As a "select_decorator_color" argument 7 is therefore still
// accepted and enters the selection, while 8 is refused.
constexpr int k_selection = 7;


// One hand's decorator tool, made as the class registry makes it for the
// catalogue.
struct Hand {
  std::unique_ptr<Tool> tool;
  DecoratorToolScene* scene = nullptr;
  DecoratorToolLogic* logic = nullptr;
  DecoratorToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;

  // Searches the current panel on each call and caches nothing, so it stays right after Rebuild().
  // A pointer it returned before a rebuild belongs to the destroyed panel and must be fetched
  // again.
  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  VF::GUI::RadioButton* Colours() const { return Radio(Find("decorator_color_radio_button")); }
  VF::GUI::RadioButton* Kinds() const { return Radio(Find("decorator_mode_radio_button")); }
  // Hands the action straight to the menu handler, past the event manager, so the test controls
  // the exact action and argument texts, even ones no button would send. Answer() takes the other
  // route and emits through the event manager.
  void Send(const std::string& action, const std::string& argument = "") {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
};

class DecoratorMenuTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    ToolPanelTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // lines below would go on to use m_core after a failed start.
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
  }

  // The Hand lives on the heap and m_hands keeps the pointer, so the returned reference survives
  // further MakeHand() calls, but not m_hands.clear(). With `build` false the panel stays null,
  // for tests of a handler that has nothing to update.
  Hand& MakeHand(bool build = true) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), "DecoratorTool");
    hand->tool->rightHand = true;
    // The cast gives null both when the registry creates nothing and when it creates another
    // class; either way the expectations below report it.
    hand->scene = dynamic_cast<DecoratorToolScene*>(ToolClassRegistry::Create(hand->tool.get(), "DecoratorToolScene"));
    hand->logic = dynamic_cast<DecoratorToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "DecoratorToolLogic"));
    hand->menu =
        dynamic_cast<DecoratorToolMenuHandler*>(ToolClassRegistry::Create(hand->tool.get(), "DecoratorToolMenuHandler"));
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The function runs
    // on after a failure, hence the null checks that follow.
    EXPECT_NE(hand->scene, nullptr);
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    // A default pugi::xml_node is an empty handle without attributes or children, so scene and
    // logic are configured with no settings from any catalogue entry.
    if (hand->scene != nullptr) hand->scene->Configure(pugi::xml_node());
    if (hand->logic != nullptr) hand->logic->Configure(pugi::xml_node());
    if (build && hand->menu != nullptr) {
      hand->panel = hand->menu->BuildMenu();
      EXPECT_NE(hand->panel, nullptr) << "DecoratorToolMenu.xml did not load";
    }
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }
  // Needed after writing fields such as shownColor or boxMode directly: the new panel must take
  // its initial state from them. The old panel is released first, so two panels never exist side
  // by side for one hand.
  static void Rebuild(Hand& hand) {
    hand.panel.reset();
    hand.panel = hand.menu->BuildMenu();
  }

  // Writes a small project to disk, closes it, then opens it through VoxelProject and makes it the
  // core's current one. Returns null after recording a failure, so callers assert on the result. A
  // project that was open before is closed on the way.
  VoxelProject* OpenNew() {
    // The counter gives each call its own folder ("project0", "project1" and so on), so cases in a
    // loop start with a fresh store and see no decorations left by the previous case.
    const fs::path parent = m_dir / ("project" + std::to_string(m_written++));
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
    file.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_side));
    // memset fills bytes, not voxels: both bytes of a 16-bit voxel become 40, so each voxel holds
    // 40 * 257 = 10280. The tests need only a uniform volume, not this value.
    std::memset(raster.GetData(), 40, raster.GetDataSize());
    // Must come before AddBlock: the size is read from the raster, which is moved away in the next
    // call.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    // The writer lets go of the file here, before VoxelProject opens the same path below.
    file.Close();
    m_core->CloseProjects();
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    if (!project->OpenProjectFile((parent / "volume").string().c_str(), false)) {
      // Until SetProject() receives the pointer nothing else refers to the project, so the failure
      // path deletes it here. After a successful open the fixture never deletes it.
      delete project;
      ADD_FAILURE() << "the project at " << parent << " does not open";
      return nullptr;
    }
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    return project;
  }

  // The decoration keys and counters of the project's store, closed for
  // plyvel.
  Json::Value Stored(VoxelProject& project) {
    // LevelDB lets one process at a time hold a database, so the script could not open it while
    // this accessor does. The path is read first, while the accessor is still open.
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    Json::Value request(Json::objectValue);
    request["db"] = fs::path(database.GetPath()).string();
    request["experiment"] = "default";
    database.Close();
    return TestSupport::RunScriptOracle(k_model, "keys", request);
  }

  // The reply has two parts: "theme", keyed by the requested names, and "palette", with the menu
  // colours' "names" and "linear" values in index order.
  Json::Value Theme() {
    Json::Value request(Json::objectValue);
    request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
    request["names"].append("AccentSolid");
    return TestSupport::RunScriptOracle(k_model, "theme", request);
  }

  // Presses the prompt's button that reads `answer`.
  void Answer(const std::string& answer) {
    Element* prompt = m_machine->GetPromptRoot();
    std::string action;
    for (int option = 1; option <= 3; ++option) {
      const std::string n = std::to_string(option);
      if (Text(VF::GUI::FindChild(prompt, "option" + n + "Label")) != answer) continue;
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option" + n + "Button"));
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->m_visible);
      action = button->m_action;
    }
    // Empty when no label matched, and also when the matching button carries no action.
    ASSERT_FALSE(action.empty()) << "no button reads " << answer;
    VF::BasicEvents::GUIAction press;
    press.action = action;
    press.inProgress = false;
    // The press goes out on the prompt's layer instead of to a Hand's menu, since the prompt
    // belongs to the menu state machine. Frame() then runs the work the answer started, so callers
    // can check the result at once.
    m_core->GetEventManager()->Emit(press, k_promptLayer);
    Frame();
  }

  // Waits for the running tasks first and runs their callbacks second. In the reverse order a task
  // still at work would finish after its callback could be picked up, and the checks would see a
  // half-done state.
  static void Frame() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  TestSupport::TempDir m_dir;
  // Both pointers are fetched from the core in SetUp and not owned here; they are usable only
  // while m_core lives.
  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  int m_written = 0;
};

// The colour group: the seven colours on four rows of two, their names and
// swatches, the shown colour checked (the scene's colour while the
// selection position is shown); the kind group: "Arrow" and "Box" side by
// side in "AccentSolid", the logic's kind checked.
TEST_F(DecoratorMenuTest, TheGroupsOfferTheSevenColoursAndTheTwoKinds) {
  const Json::Value theme = Theme();
  const glm::vec4 accentSolid = VecOf(theme["theme"]["AccentSolid"]);
  const Json::Value& palette = theme["palette"];
  // Guards the loop over i = 0..6 below; reading past the end of a const Json::Value array yields
  // null, which would turn a short palette into confusing label mismatches.
  ASSERT_EQ(palette["names"].size(), 7u);
  // `shown` and `sceneColour` are set up separately because they may differ; `checked` is the
  // option expected as a result. In the third case shown is 7, which has no option of its own, so
  // the scene's colour 2 is the one checked.
  struct Case {
    const char* name;
    bool project;
    int shown;
    int sceneColour;
    bool box;
    int checked;
  };
  const Case cases[] = {
      {"no project, first colour, arrows", false, 0, 0, false, 0},
      {"a project, blue shown, boxes", true, 5, 5, true, 5},
      {"the selection shown, the scene yellow", true, k_selection, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hands from the previous case go before its project is closed or replaced, so no tool
    // outlives the project it was used with.
    m_hands.clear();
    if (c.project) {
      ASSERT_NE(OpenNew(), nullptr);
    } else {
      m_core->CloseProjects();
    }
    Hand& h = MakeHand();
    // State is written directly, with boxMode set as a field and not through SetBoxMode(), so that
    // nothing updates the panel on the way. What the rebuilt panel shows can then come only from
    // BuildMenu() reading these values.
    h.scene->SetColor(c.sceneColour);
    h.menu->shownColor = c.shown;
    h.logic->boxMode = c.box;
    Rebuild(h);
    ASSERT_NE(h.panel, nullptr);

    VF::GUI::RadioButton* colours = h.Colours();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->GetOptionCount(), 7);
    // Four rows of two make eight cells for seven options, so one cell stays empty.
    EXPECT_EQ(colours->m_rows, 4);
    EXPECT_EQ(colours->m_columns, 2);
    EXPECT_EQ(colours->GetSelectedIndex(), c.checked);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(OptionLabel(colours, i), palette["names"][i].asString()) << "colour " << i;
      EXPECT_TRUE(SameColour(ProxyColour(colours->GetOptionCheckBox(i)), VecOf(palette["linear"][i])))
          << "colour " << i;
      EXPECT_EQ(colours->GetOptionCheckBox(i)->m_action, "select_decorator_color");
      // Ties position to meaning: the option showing colour i must also send i, or a click would
      // pick a different colour from the one displayed.
      EXPECT_EQ(colours->GetOptionCheckBox(i)->m_argument, std::to_string(i));
      // Checked for all seven options, so a second box left on fails as surely as the right one
      // left off.
      EXPECT_EQ(Checked(colours->GetOptionCheckBox(i)), i == c.checked) << "colour " << i;
    }

    VF::GUI::RadioButton* kinds = h.Kinds();
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->GetOptionCount(), 2);
    EXPECT_EQ(kinds->m_rows, 1);
    EXPECT_EQ(kinds->m_columns, 2);
    EXPECT_EQ(OptionLabel(kinds, 0), "Arrow");
    EXPECT_EQ(OptionLabel(kinds, 1), "Box");
    EXPECT_EQ(kinds->GetSelectedIndex(), c.box ? 1 : 0);
    for (int i = 0; i < 2; ++i) {
      // Both kinds share the one accent colour; only the label and the check tell them apart.
      EXPECT_TRUE(SameColour(ProxyColour(kinds->GetOptionCheckBox(i)), accentSolid)) << "kind " << i;
      EXPECT_EQ(kinds->GetOptionCheckBox(i)->m_action, "select_decorator_mode");
      EXPECT_EQ(kinds->GetOptionCheckBox(i)->m_argument, std::to_string(i));
      EXPECT_EQ(Checked(kinds->GetOptionCheckBox(i)), i == (c.box ? 1 : 0));
    }
    // The clear buttons send the two clearing actions.
    auto* arrows = dynamic_cast<VF::GUI::PointerElement*>(h.Find("clear_arrows_button"));
    auto* boxes = dynamic_cast<VF::GUI::PointerElement*>(h.Find("clear_boxes_button"));
    ASSERT_NE(arrows, nullptr);
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(arrows->m_action, "arrows_clear");
    EXPECT_EQ(boxes->m_action, "boxes_clear");
  }
}

// Each colour chosen sets the scene's colour; the shown one again changes
// nothing; the selection position (7) enters the selection and any colour
// after it leaves it again, from either kind.
TEST_F(DecoratorMenuTest, ColoursSetTheSceneAndTheSelectionPositionTogglesTheSelection) {
  ASSERT_NE(OpenNew(), nullptr);
  Hand& h = MakeHand();
  struct Step {
    const char* argument;
    bool boxes;  // the kind before the step
    int colour;
    int shown;
    int mode;
  };
  // The steps build on each other, with no reset between them. A repeated "3" changes nothing, and
  // "7" keeps colour 3 while entering the selection. A second "7" stays there instead of toggling
  // back, and "5" then sets its colour and returns to the arrows. The last three steps do the same
  // round trip from boxes.
  const Step steps[] = {
      {"3", false, 3, 3, DecoratorToolLogic::ArrowIdle},
      {"3", false, 3, 3, DecoratorToolLogic::ArrowIdle},
      {"7", false, 3, k_selection, DecoratorToolLogic::SelectingFromArrows},
      {"7", false, 3, k_selection, DecoratorToolLogic::SelectingFromArrows},
      {"5", false, 5, 5, DecoratorToolLogic::ArrowIdle},
      {"0", true, 0, 0, DecoratorToolLogic::BoxIdle},
      {"7", true, 0, k_selection, DecoratorToolLogic::SelectingFromBoxes},
      {"6", true, 6, 6, DecoratorToolLogic::BoxIdle},
  };
  // Expected 8-bit colours by index, without alpha; the comparison below adds 255. They are
  // written out here and not taken from the scene, which would only compare it with itself.
  const glm::ivec3 rgb[7] = {{240, 0, 15},  {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                             {0, 255, 255}, {0, 0, 255},   {139, 0, 139}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("\"") + s.argument + "\"" + (s.boxes ? " with boxes" : " with arrows"));
    // The kind is set only from an idle mode. A step that begins inside the selection, such as
    // "5", must start from the mode the previous step left, because leaving the selection is what
    // it tests.
    if (h.logic->mode == DecoratorToolLogic::ArrowIdle || h.logic->mode == DecoratorToolLogic::BoxIdle)
      h.logic->SetBoxMode(s.boxes);
    h.Send("select_decorator_color", s.argument);
    EXPECT_EQ(h.scene->GetColorIndex(), s.colour);
    EXPECT_EQ(h.scene->GetColor(), glm::ivec4(rgb[s.colour], 255));
    EXPECT_EQ(h.menu->shownColor, s.shown);
    EXPECT_EQ(h.logic->mode, s.mode);
    const bool selecting = s.mode == DecoratorToolLogic::SelectingFromArrows ||
                           s.mode == DecoratorToolLogic::SelectingFromBoxes;
    // Tool label, scene flag and logic mode must agree: entering the selection raises both the
    // label state and showSelection, leaving it clears both.
    EXPECT_EQ(h.tool->labelState, selecting ? 1 : 0);
    EXPECT_EQ(h.scene->showSelection, selecting);
  }
}

// Texts that are no option change nothing: no colour, no kind, no
// selection, no prompt. Beside each group a text that is an option does.
TEST_F(DecoratorMenuTest, TextsThatAreNoOptionChangeNothing) {
  ASSERT_NE(OpenNew(), nullptr);
  Hand& h = MakeHand();
  struct Case {
    const char* action;
    const char* argument;
    bool takes;
  };
  // Parsing must take the whole text as a plain decimal number. "3x" and "0x5" start with valid
  // digits, " 3" and "1 " carry spaces, 8 is the first value past the selection's 7, and
  // 99999999999 doesn't fit a 32-bit int. "select_count_color" and "arrow_clear" are near misses
  // of real action names. The accepted "4" and "1" prove that the same route does work.
  const Case cases[] = {
      {"select_decorator_color", "", false},    {"select_decorator_color", "abc", false},
      {"select_decorator_color", "3x", false},  {"select_decorator_color", " 3", false},
      {"select_decorator_color", "+3", false},  {"select_decorator_color", "3.0", false},
      {"select_decorator_color", "-1", false},  {"select_decorator_color", "8", false},
      {"select_decorator_color", "12", false},  {"select_decorator_color", "0x5", false},
      {"select_decorator_color", "99999999999", false}, {"select_decorator_color", "4", true},
      {"select_decorator_mode", "", false},     {"select_decorator_mode", "box", false},
      {"select_decorator_mode", "1.0", false},  {"select_decorator_mode", " 1", false},
      {"select_decorator_mode", "1 ", false},   {"select_decorator_mode", "1", true},
      {"select_count_color", "4", false},       {"arrow_clear", "", false},
      {"", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " \"" + c.argument + "\"");
    // Resets everything an accepted case may have changed. The kind comes first because switching
    // it also copies the scene's colour to shownColor and the panel; the colours set after it then
    // stand. Colour 2 is the baseline so that a text wrongly read as 0 would show.
    h.logic->SetBoxMode(false);
    h.scene->SetColor(2);
    h.menu->shownColor = 2;
    h.Kinds()->Select(0);
    h.Colours()->Select(2);
    // Hidden before each case, so a visible prompt afterwards can only come from this case's
    // action.
    m_display->SetViewVisible(k_promptView, false);

    h.Send(c.action, c.argument);
    const std::string action = c.action;
    const bool colour = action == "select_decorator_color" && c.takes;
    const bool kind = action == "select_decorator_mode" && c.takes;
    EXPECT_EQ(h.scene->GetColorIndex(), colour ? 4 : 2);
    EXPECT_EQ(h.menu->shownColor, colour ? 4 : 2);
    EXPECT_EQ(h.logic->mode, kind ? DecoratorToolLogic::BoxIdle : DecoratorToolLogic::ArrowIdle);
    EXPECT_EQ(h.logic->boxMode, kind);
    EXPECT_EQ(h.Kinds()->GetSelectedIndex(), kind ? 1 : 0);
    EXPECT_EQ(h.tool->labelState, 0);
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView)) << "a prompt";
  }
}

// A kind switched elsewhere (the radial menu, the logic) moves the panel's
// kind and shows the scene's colour; the selection modes leave it.
TEST_F(DecoratorMenuTest, AKindSwitchedElsewhereMovesThePanel) {
  ASSERT_NE(OpenNew(), nullptr);
  Hand& h = MakeHand();
  // Changing the scene alone leaves the menu's shownColor at 0. This difference is wanted: the
  // kind switch below has to bring the panel from 0 to 4, which proves that it syncs the colour
  // too.
  h.scene->SetColor(4);
  ASSERT_EQ(h.menu->shownColor, 0);
  h.logic->SetBoxMode(true);
  EXPECT_EQ(h.logic->mode, DecoratorToolLogic::BoxIdle);
  EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 1);
  EXPECT_EQ(h.Colours()->GetSelectedIndex(), 4);
  EXPECT_EQ(h.menu->shownColor, 4);
  // Through the kind group itself.
  h.Send("select_decorator_mode", "0");
  EXPECT_EQ(h.logic->mode, DecoratorToolLogic::ArrowIdle);
  EXPECT_FALSE(h.logic->boxMode);
  EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 0);
  // Placing: the switch through the Left section's callback.
  h.logic->mode = DecoratorToolLogic::PlacingArrow;
  // A new scene colour, again not yet on the panel, so this second switch has something visible to
  // carry over.
  h.scene->SetColor(1);
  h.logic->toggleKind();
  // A switch while placing stays in placing, from PlacingArrow to PlacingBox, and doesn't fall
  // back to BoxIdle.
  EXPECT_EQ(h.logic->mode, DecoratorToolLogic::PlacingBox);
  EXPECT_TRUE(h.scene->placingBox);
  EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 1);
  EXPECT_EQ(h.Colours()->GetSelectedIndex(), 1);
  // Selection modes are no kind: the panel stays.
  h.menu->SyncMode(DecoratorToolLogic::SelectingFromArrows);
  h.menu->SyncMode(DecoratorToolLogic::SelectingFromBoxes);
  // No kind at all: a value outside the modes must be ignored like the selection modes, not mapped
  // to one of the two options.
  h.menu->SyncMode(-1);
  EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 1);
  EXPECT_EQ(h.Colours()->GetSelectedIndex(), 1);
  // A handler whose panel was never built follows without breaking.
  Hand& bare = MakeHand(false);
  // No panel exists here, so the handler has no radio buttons to update, yet shownColor must still
  // follow the scene's colour. The second hand doesn't disturb the first.
  bare.logic->SetBoxMode(true);
  EXPECT_EQ(bare.logic->mode, DecoratorToolLogic::BoxIdle);
  EXPECT_EQ(bare.menu->shownColor, bare.scene->GetColorIndex());
}

// "wrist_selection_action" resets the tool (a selection stays one, of
// arrows), stops the drawing and checks "Arrow"; also with no panel built.
TEST_F(DecoratorMenuTest, TheWristSelectionResetsTheToolAndChecksArrow) {
  ASSERT_NE(OpenNew(), nullptr);
  struct Case {
    const char* name;
    int mode;
    int after;
    bool panel;
  };
  // The reset keeps the difference between idle and selecting but drops the kind: PlacingBox and
  // BoxIdle both end in ArrowIdle, while SelectingFromBoxes becomes SelectingFromArrows.
  const Case cases[] = {
      {"placing a box", DecoratorToolLogic::PlacingBox, DecoratorToolLogic::ArrowIdle, true},
      {"box idle", DecoratorToolLogic::BoxIdle, DecoratorToolLogic::ArrowIdle, true},
      {"selecting from boxes", DecoratorToolLogic::SelectingFromBoxes, DecoratorToolLogic::SelectingFromArrows, true},
      {"placing a box, no panel built", DecoratorToolLogic::PlacingBox, DecoratorToolLogic::ArrowIdle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    Hand& h = MakeHand(c.panel);
    // SetBoxMode() runs first because it sets the mode itself; the case's mode is written over it
    // afterwards. It also moves the panel to "Box".
    h.logic->SetBoxMode(true);
    h.logic->mode = c.mode;
    // These fields are given values other than their reset state, so the checks after the action
    // can't pass merely because nothing had been started.
    h.logic->secondPress = true;
    h.logic->justStarted = true;
    h.logic->holdTime = 0.4f;
    h.scene->placingBox = true;
    // Confirms that "Box" is checked beforehand; otherwise index 0 at the end would say nothing
    // about the action.
    if (c.panel) ASSERT_EQ(h.Kinds()->GetSelectedIndex(), 1);
    h.Send("wrist_selection_action");
    EXPECT_EQ(h.logic->mode, c.after);
    EXPECT_FALSE(h.logic->boxMode);
    EXPECT_FALSE(h.logic->secondPress);
    EXPECT_FALSE(h.logic->justStarted);
    EXPECT_EQ(h.logic->holdTime, 0.0f);
    EXPECT_FALSE(h.scene->placingBox || h.scene->placingArrow);
    if (c.panel) EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 0);
  }
}

// "arrows_clear" and "boxes_clear" ask first ("Cancel", "Delete", no third
// button); "Cancel" keeps everything, "Delete" removes every decoration of
// that kind and none of the other, from the lists and the store (plyvel).
TEST_F(DecoratorMenuTest, ClearingAsksAndDeleteRemovesOnlyThatKind) {
  // `arrowsGone` and `boxesGone` drive the expected lists, keys and counters alike, so one row
  // describes the whole outcome. Each kind is tried with both answers.
  struct Case {
    const char* action;
    const char* answer;
    bool arrowsGone;
    bool boxesGone;
  };
  const Case cases[] = {{"arrows_clear", "Cancel", false, false},
                        {"arrows_clear", "Delete", true, false},
                        {"boxes_clear", "Cancel", false, false},
                        {"boxes_clear", "Delete", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + ", " + c.answer);
    m_hands.clear();
    VoxelProject* project = OpenNew();
    ASSERT_NE(project, nullptr);
    DecoratorToolManager* decorations = project->GetDecoratorToolManager();
    ASSERT_NE(decorations, nullptr);
    const glm::ivec4 red(240, 0, 15, 255);
    // Three arrows against two boxes: with unequal counts, a mix-up of the two kinds can't give
    // matching numbers.
    decorations->PushArrow({1, 2, 3, 1}, {4, 5, 6, 1}, 0.01f, red);
    decorations->PushArrow({0, 2, 3, 1}, {4, 0, 6, 1}, 0.01f, red);
    decorations->PushArrow({7, 2, 3, 1}, {4, 5, 9, 1}, 0.01f, red);
    decorations->PushBox({1, 1, 1, 1}, {2, 2, 2, 1}, 0.01f, red);
    decorations->PushBox({3, 1, 1, 1}, {2, 5, 2, 1}, 0.01f, red);
    m_display->SetViewVisible(k_promptView, false);
    Hand& h = MakeHand();

    h.Send(c.action);
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView)) << "no prompt";
    const std::string kinds = std::string(c.action) == "arrows_clear" ? "arrows" : "boxes";
    Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Delete all " + kinds + "?");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")),
              "All " + kinds + " will be deleted from the Voxmira project.");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Cancel");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Delete");
    Element* third = VF::GUI::FindChild(prompt, "Option3Button");
    ASSERT_NE(third, nullptr);
    // The third button exists in the shared prompt but must be hidden, as this question has only
    // two answers.
    EXPECT_FALSE(third->m_visible);
    // Gives any work already queued the chance to finish, so the unchanged counts below show that
    // nothing is deleted before the answer, not merely that a deletion is still pending.
    Frame();
    EXPECT_EQ(decorations->GetArrowContainer().size(), 3u) << "deleted before an answer";
    EXPECT_EQ(decorations->GetBoxContainer().size(), 2u) << "deleted before an answer";

    Answer(c.answer);
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
    EXPECT_EQ(decorations->GetArrowContainer().size(), c.arrowsGone ? 0u : 3u);
    EXPECT_EQ(decorations->GetBoxContainer().size(), c.boxesGone ? 0u : 2u);

    // Checks the disk as well as the lists above, since a deletion could empty the lists and still
    // leave its records to come back when the project is opened again.
    const Json::Value stored = Stored(*project);
    std::set<std::string> keys;
    for (const Json::Value& k : stored["keys"]) keys.insert(k.asString());
    // The sets are compared whole, so leftover keys fail as well as lost ones. After
    // "arrows_clear" with "Delete", only "default::boxDecorations::0" and
    // "default::boxDecorations::1" may remain.
    std::set<std::string> want;
    if (!c.arrowsGone)
      for (int i = 0; i < 3; ++i) want.insert("default::arrowDecorations::" + std::to_string(i));
    if (!c.boxesGone)
      for (int i = 0; i < 2; ++i) want.insert("default::boxDecorations::" + std::to_string(i));
    EXPECT_EQ(keys, want);
    for (const Json::Value& size : stored["sizes"]) EXPECT_TRUE(size.asInt() == 88 || size.asInt() == 72) << size;
    const Json::Value& counters = stored["counters"];
    EXPECT_EQ(counters["m_arrow_count"].asInt(), c.arrowsGone ? 0 : 3);
    // The next id goes back to 0 together with the count. With the arrows kept, ids 0 to 2 are in
    // use and the next one is 3.
    EXPECT_EQ(counters["m_next_arrow_id"].asInt(), c.arrowsGone ? 0 : 3);
    EXPECT_EQ(counters["m_box_count"].asInt(), c.boxesGone ? 0 : 2);
    EXPECT_EQ(counters["m_next_box_id"].asInt(), c.boxesGone ? 0 : 2);
  }
}

// Without a project the prompt still asks; its "Delete" then finds no
// project and does nothing.
TEST_F(DecoratorMenuTest, WithoutAProjectTheClearPromptsDeleteDoesNothing) {
  m_core->CloseProjects();
  Hand& h = MakeHand();
  ASSERT_NE(h.panel, nullptr);
  for (const char* action : {"arrows_clear", "boxes_clear"}) {
    SCOPED_TRACE(action);
    // The first action's prompt must not count for the second, so the view is hidden before each
    // one.
    m_display->SetViewVisible(k_promptView, false);
    h.Send(action);
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
    Answer("Delete");
    // The prompt must close even though its "Delete" had nothing to act on; otherwise it would
    // stay open over the menu.
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
  }
  // The colour and wrist actions work without a project; the kind switch
  // does not switch.
  h.Send("select_decorator_color", "5");
  EXPECT_EQ(h.scene->GetColorIndex(), 5);
  h.Send("wrist_selection_action");
  // The reset also has to leave the tool idle with arrows when there is no project behind it, with
  // the panel in agreement.
  EXPECT_EQ(h.logic->mode, DecoratorToolLogic::ArrowIdle);
  EXPECT_EQ(h.Kinds()->GetSelectedIndex(), 0);
}

}  // namespace
