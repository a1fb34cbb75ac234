// The skeleton tracing tool's panel from the shipped SWCToolMenu.xml, for
// both hands of a started application: BuildMenu per project (the channel
// options, the node types and their colours against
// scripts/swcmenu_model.py, the check boxes from the mode and the
// settings, the helper radius), the tabs and their bold titles, the event
// table (config.xml read back with xml.etree, one change callback each),
// events of the other tab and project-bound events without a project, the
// clearing prompt read by tesseract on view 7, texts that are no number,
// 1,000 node types and names of 4 kB, helper radii that join nothing, and
// a panel that lacks an element; then both tabs on view 4 through
// tests/menustates/scripts/menu_screen.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
// The menu screens' checker and reader live with the menu tests; this
// program's own scripts folder is the tools'.
#pragma push_macro("VOXMIRA_TEST_SCRIPTS_DIR")
#undef VOXMIRA_TEST_SCRIPTS_DIR
#define VOXMIRA_TEST_SCRIPTS_DIR VOXMIRA_MENU_SCRIPTS_DIR
#include "menustates/menuscreentest.h"
#pragma pop_macro("VOXMIRA_TEST_SCRIPTS_DIR")
#include "menustates/menustatemachine.h"
#include "misc/stringformat.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/swctoollogicprobe.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/promptanswer.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace PlacedProject;
using ToolPanel::Checked;
using ToolPanel::OptionLabel;
using ToolPanel::Radio;
using ToolPanel::Text;
using VF::GUI::Element;
using Mode = SWCToolLogic::Mode;
const bool k_ownHome = TestSupport::UseProgramHome();
constexpr int k_promptView = 7;
constexpr int k_toolMenuView = 4;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr const char* k_defaultTypes = "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite";

fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

bool Enabled(Element* element) {
  if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(element)) return pointer->m_inputEnabled;
  struct Open : VF::GUI::Slider {
    static bool Of(VF::GUI::Slider* s) { return static_cast<Open*>(s)->m_inputEnabled; }
  };
  auto* slider = dynamic_cast<VF::GUI::Slider*>(element);
  return slider != nullptr && Open::Of(slider);
}

// One hand of the tool: its components and the panel its handler built.
struct Hand {
  std::shared_ptr<Tool> tool;
  SWCToolLogic* logic = nullptr;
  SWCToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  void Send(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
  void Build() { panel = menu->BuildMenu(); }
};

class SWCToolMenuTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    // The settings keep the names given: literals.
    for (const char* name : {"swcCutR", "swcCutL", "lockRadiusR", "lockRadiusL"}) m_settings.SetBool(name, false);
    for (const char* name : {"assistedTracingCh.R", "assistedTracingCh.L"}) m_settings.SetInt(name, 0);
    for (const char* name : {"patchSizeR", "patchSizeL"}) m_settings.SetFloat(name, 0.1f);
    m_settings.SetString("swcTypes", k_defaultTypes);
    StartWithRightTool("SWCTool");
    if (HasFatalFailure()) return;
    FixRoom();
    ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
  }
  void TearDown() override {
    ConfigManager::SetVariableChangedCallback(nullptr);
    m_left.reset();
    m_right.reset();
    PlacedProjectTest::TearDown();
  }

  Hand& RightHand() {
    if (!m_right) m_right = MakeHand(m_tool);
    return *m_right;
  }
  Hand& LeftHand() {
    if (!m_left) {
      std::shared_ptr<Tool> tool = m_app.GetToolchain()->GetToolFactory().GetLeftTool("SWCTool");
      EXPECT_NE(tool, nullptr);
      m_leftController->SetRightHand(false);
      tool->SetController(m_leftController);
      m_left = MakeHand(tool);
    }
    return *m_left;
  }
  static std::unique_ptr<Hand> MakeHand(const std::shared_ptr<Tool>& tool) {
    auto hand = std::make_unique<Hand>();
    hand->tool = tool;
    hand->logic = tool->GetComponent<SWCToolLogic>();
    hand->menu = dynamic_cast<SWCToolMenuHandler*>(tool->GetComponent<ToolMenuHandler>());
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    return hand;
  }

  VoxelProject* OpenTwoChannels() {
    const auto sample = [](int x, int y, int z, int c) { return static_cast<std::uint8_t>((x + y + z + 60 * c) % 256); };
    return OpenArrived(ConvertedVolume::WriteChannels(m_dir / "two", glm::vec3(1.0f), 16, ProjectIO::TwoChannels, sample));
  }

  Json::Value Model(const std::string& command, const Json::Value& request) {
    return TestSupport::RunScriptOracle("swcmenu_model.py", command, request);
  }
  Json::Value Stored(const std::vector<std::string>& names) {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    for (const std::string& name : names) request["names"].append(name);
    return Model("config", request);
  }

  void BuildCases(int project);

  // The right hand's panel on its assisted tab, in Linking over a project
  // of `points` counting points 2 apart in a row, joined at radius 2.5.
  Hand& LinkedHand(int points) {
    Hand& h = RightHand();
    if (OpenVolumes(glm::vec3(1.0f), false) == nullptr) {
      ADD_FAILURE() << "no project";
      return h;
    }
    for (int i = 0; i < points; ++i)
      m_project->GetCountingPointManager()->InsertPoint(glm::vec3(1.0f + 2.0f * static_cast<float>(i), 1.0f, 1.0f), 0);
    m_project->GetSWCManager()->SetHelperGraphRadius(2.5f);
    h.Build();
    h.Send("assistedTab");
    h.logic->SetMode(SWCToolLogic::Linking);
    SWCToolLogicProbe::JoinCalculation(*h.logic);
    return h;
  }

  std::shared_ptr<TestSupport::TestController> m_leftController = TestSupport::MakeTestController("left");
  std::unique_ptr<Hand> m_right;
  std::unique_ptr<Hand> m_left;
  int m_changes = 0;
};

// BuildMenu per project and settings: the channels offered ("None" and one
// per image channel), the node types in order with their type's colour and
// the last entry of the current type selected (swcmenu_model.py), the
// check boxes from the logic's mode and the hand's settings, the patch size
// and, on the assisted tab, the helper radius's whole part.
struct BuildCase {
  const char* name;
  int project;  // 0 none, 1 one channel, 2 two channels
  const char* types;
  std::int32_t nodeType;
  Mode mode;
  bool cut, lock;
  int channel;
  float patch;
  std::vector<std::string> channels;
  int selectedChannel;
};
const BuildCase k_buildCases[] = {
    {"two channels, edit, the last Axon", 2, "0:Undefined;2:Axon;1:Soma;2:Axon again", 2, SWCToolLogic::EditType,
     false, true, 2, 0.5f, {"None", "Ch. 1", "Ch. 2"}, 2},
    {"two channels, linking, no type matches", 2, k_defaultTypes, 9, SWCToolLogic::LinkTrace, true, false, 1, 0.1f,
     {"None", "Ch. 1", "Ch. 2"}, 1},
    {"no project", 0, k_defaultTypes, 0, SWCToolLogic::Place, false, false, 0, 0.1f, {"None"}, 0},
    {"one channel, Sholl, locked", 1, "0:Undefined;7:Spine;2:Axon", 7, SWCToolLogic::Sholl, true, true, 1, 0.25f,
     {"None", "Ch. 1"}, 1},
};

// The cases of one kind of project, over one opening of it.
void SWCToolMenuTest::BuildCases(int project) {
  if (project == 1) {
    ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
    ASSERT_EQ(m_project->GetChannelCount(), 1);
  } else if (project == 2) {
    ASSERT_NE(OpenTwoChannels(), nullptr);
    ASSERT_EQ(m_project->GetChannelCount(), 2);
  }
  for (const BuildCase& c : k_buildCases) {
    if (c.project != project) continue;
    SCOPED_TRACE(c.name);
    m_right.reset();
    m_settings.SetString("swcTypes", c.types);
    m_settings.SetBool("swcCutR", c.cut);
    m_settings.SetBool("lockRadiusR", c.lock);
    m_settings.SetInt("assistedTracingCh.R", c.channel);
    m_settings.SetFloat("patchSizeR", c.patch);
    Hand& h = RightHand();
    h.logic->SetNodeType(c.nodeType);
    SWCToolLogicProbe::SetModeDirectly(*h.logic, c.mode);
    if (SWCManager* manager = m_project != nullptr ? m_project->GetSWCManager() : nullptr)
      manager->SetHelperGraphRadius(6.7f);
    h.Build();
    ASSERT_NE(h.panel, nullptr);

    VF::GUI::RadioButton* channels = Radio(h.Find("swc_channel_radio_button"));
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->GetOptionCount(), static_cast<int>(c.channels.size()));
    for (std::size_t i = 0; i < c.channels.size(); ++i)
      EXPECT_EQ(OptionLabel(channels, static_cast<int>(i)), c.channels[i]);
    EXPECT_EQ(channels->GetSelectedIndex(), c.selectedChannel);

    Json::Value request(Json::objectValue);
    request["types"] = c.types;
    request["current"] = c.nodeType;
    const Json::Value want = Model("types", request);
    VF::GUI::RadioButton* types = Radio(h.Find("swc_color_radio_button"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->GetOptionCount(), static_cast<int>(want["names"].size()));
    // Each type's palette colour, as the option's proxy keeps it.
    Json::Value palette(Json::objectValue);
    for (const Json::Value& number : want["numbers"]) {
      const glm::vec4 c = GetVec4Color(number.asInt()) / 255.0f;
      Json::Value rgba(Json::arrayValue);
      for (int k = 0; k < 4; ++k) rgba.append(c[k]);
      palette["colours"].append(rgba);
    }
    const Json::Value shown = want["names"].empty() ? Json::Value() : Model("linear", palette)["colours"];
    for (Json::ArrayIndex i = 0; i < want["names"].size(); ++i) {
      const int index = static_cast<int>(i);
      EXPECT_EQ(OptionLabel(types, index), want["names"][i].asString()) << i;
      EXPECT_TRUE(ToolPanel::SameColour(ToolPanel::ProxyColour(types->GetOptionCheckBox(index)),
                                        ToolPanel::VecOf(shown[i])))
          << i;
    }
    EXPECT_EQ(types->GetSelectedIndex(), want["selected"].asInt());
    auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("swc_types_scrollwindow"));
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->GetScrollLength(), 70.0f * static_cast<float>(want["names"].size()));

    EXPECT_EQ(Checked(h.Find("trace_cut_checkbox")), c.cut);
    EXPECT_EQ(Checked(h.Find("swctool_lockRadius")), c.lock);
    EXPECT_EQ(Checked(h.Find("edit_node_type_checkbox")), c.mode == SWCToolLogic::EditType);
    EXPECT_EQ(Checked(h.Find("sholl_analysis_checkbox")), c.mode == SWCToolLogic::Sholl);
    EXPECT_EQ(Checked(h.Find("linker_type_checkbox")), c.mode == SWCToolLogic::LinkTrace);
    EXPECT_EQ(Text(h.Find("patch_size_value")), FormatString("%.2f", static_cast<double>(c.patch)));
    auto* patch = dynamic_cast<VF::GUI::Slider*>(h.Find("patch_size_slider"));
    ASSERT_NE(patch, nullptr);
    EXPECT_FLOAT_EQ(patch->GetValue(), c.patch);

    h.Send("assistedTab");
    if (c.project != 0) {
      EXPECT_EQ(Text(h.Find("knn_value")), "6");
      auto* knn = dynamic_cast<VF::GUI::Slider*>(h.Find("knn_slider"));
      ASSERT_NE(knn, nullptr);
      EXPECT_FLOAT_EQ(knn->GetValue(), 6.0f);
    }
    h.Send("manualTab");
  }
}

TEST_F(SWCToolMenuTest, BuildMenuWithoutAProjectOffersNoChannel) { BuildCases(0); }
TEST_F(SWCToolMenuTest, BuildMenuOverOneChannelOffersIt) { BuildCases(1); }
TEST_F(SWCToolMenuTest, BuildMenuOverTwoChannelsOffersBoth) { BuildCases(2); }

// The tabs: the current one's title bold, its content shown and the other
// hidden; the tab buttons in the card's colour or clear, every update.
TEST_F(SWCToolMenuTest, TheTabsSwitchWithTheirBoldTitles) {
  Hand& h = RightHand();
  h.Build();
  ASSERT_NE(h.panel, nullptr);
  Json::Value request(Json::objectValue);
  request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
  request["names"].append("Background");
  request["names"].append("Transparent");
  const Json::Value theme = Model("theme", request);
  const glm::vec4 background = ToolPanel::VecOf(theme["Background"]);
  const glm::vec4 clear = ToolPanel::VecOf(theme["Transparent"]);
  const auto expectTab = [&](int tab, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(h.menu->GetTab(), tab);
    EXPECT_EQ(Text(h.Find("ManualLabel")), tab == 0 ? "<b>Manual</b>" : "Manual");
    EXPECT_EQ(Text(h.Find("AssistedLabel")), tab == 1 ? "<b>Assisted</b>" : "Assisted");
    EXPECT_EQ(h.Find("manualTabContent")->m_visible, tab == 0);
    EXPECT_EQ(h.Find("assistedTabContent")->m_visible, tab == 1);
    EXPECT_TRUE(ToolPanel::SameColour(ToolPanel::ProxyColour(h.Find("manualTab")), tab == 0 ? background : clear));
    EXPECT_TRUE(ToolPanel::SameColour(ToolPanel::ProxyColour(h.Find("assistedTab")), tab == 1 ? background : clear));
  };
  expectTab(0, "built");
  h.Send("assistedTab");
  expectTab(1, "assisted");
  h.menu->Update(0.01f);
  expectTab(1, "assisted, updated");
  h.Send("manualTab");
  expectTab(0, "manual");
  h.Send("assistedTab");
  h.Build();
  expectTab(1, "rebuilt on the assisted tab");
}

// The events of both tabs as one table, for each hand: every "R" or "L"
// setting written for the panel's hand alone, in config.xml (xml.etree)
// with one change callback; the logic's mode and node type, the points'
// visibility and the helper radius as each row says.
TEST_F(SWCToolMenuTest, EveryEventActsForThePanelsHand) {
  ASSERT_NE(OpenTwoChannels(), nullptr);
  SWCManager* manager = m_project->GetSWCManager();
  CountingPointManager* points = m_project->GetCountingPointManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(points, nullptr);
  struct Row {
    int tab;
    const char* event;
    const char* argument;
    bool checked;
    float value;
    const char* stem;  // the hand's setting written, or null
    const char* tag;
    const char* stored;
    std::function<void(Hand&)> check;
  };
  const std::vector<Row> rows = {
      {0, "swctool_snapping", "2", false, 0.0f, "assistedTracingCh.", "int", "2", nullptr},
      {0, "swctool_cut", "", true, 0.0f, "swcCut", "bool", "True", nullptr},
      {0, "swc_patch_size", "", false, 0.35f, "patchSize", "float", "0.350000",
       [](Hand& h) { EXPECT_EQ(Text(h.Find("patch_size_value")), "0.35"); }},
      {0, "swctool_lockRadius", "", true, 0.0f, "lockRadius", "bool", "True", nullptr},
      {0, "select_swc_color", "3", false, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetNodeType(), 3); }},
      {0, "edit_node_type", "", true, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::EditType); }},
      {0, "edit_node_type", "", false, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place); }},
      {0, "sholl_analysis", "", true, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) {
         EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Sholl);
         EXPECT_TRUE(Checked(h.Find("sholl_analysis_checkbox")));
       }},
      {0, "sholl_analysis", "", false, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place); }},
      {1, "show_counting_points", "", false, 0.0f, nullptr, nullptr, nullptr,
       [points](Hand&) {
         EXPECT_FALSE(points->GetShowCount());
         EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(true, true));
       }},
      {1, "set_knn_radius", "", false, 7.9f, nullptr, nullptr, nullptr,
       [manager](Hand& h) {
         EXPECT_FLOAT_EQ(manager->GetHelperGraphRadius(), 7.9f);
         EXPECT_EQ(Text(h.Find("knn_value")), "7");
       }},
      {1, "linker_type", "", true, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) {
         EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Linking);
         SWCToolLogicProbe::JoinCalculation(*h.logic);
       }},
      {1, "wrist_selection_action", "", false, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place); }},
      {1, "linker_type", "", false, 0.0f, nullptr, nullptr, nullptr,
       [](Hand& h) { EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place); }},
  };
  for (const bool right : {true, false}) {
    Hand& h = right ? RightHand() : LeftHand();
    h.Build();
    ASSERT_NE(h.panel, nullptr);
    const char* mine = right ? "R" : "L";
    const char* other = right ? "L" : "R";
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.event) + " on the " + (right ? "right" : "left") + " hand");
      h.Send(row.tab == 0 ? "manualTab" : "assistedTab");
      const int changes = m_changes;
      const std::string otherName = row.stem != nullptr ? std::string(row.stem) + other : std::string();
      const Json::Value otherBefore = row.stem != nullptr ? Stored({otherName})[otherName] : Json::Value();
      h.Send(row.event, row.argument, row.checked, row.value);
      if (row.stem != nullptr) {
        const std::string name = std::string(row.stem) + mine;
        EXPECT_EQ(m_changes - changes, 1) << "one save and one callback";
        const Json::Value stored = Stored({name, otherName});
        ASSERT_TRUE(stored[name].isObject()) << name << " in " << ConfigFile() << ":\n"
                                             << TestSupport::ReadFileBytes(ConfigFile()).substr(0, 3000);
        EXPECT_EQ(stored[name]["tag"].asString(), row.tag);
        EXPECT_EQ(stored[name]["value"].asString(), row.stored);
        EXPECT_EQ(stored[otherName], otherBefore) << "the other hand's " << otherName;
      }
      if (row.check) row.check(h);
    }
  }
}

// Events of the other tab change nothing; the project-bound ones change
// nothing without a project, and the helper radius's slider goes back to 1.
TEST_F(SWCToolMenuTest, OtherTabsEventsAndProjectBoundEventsWithoutAProjectAreIgnored) {
  Hand& h = RightHand();
  h.Build();
  h.Send("assistedTab");
  const int changes = m_changes;
  h.Send("swctool_cut", "", true);
  h.Send("swctool_snapping", "1");
  h.Send("swc_patch_size", "", false, 0.9f);
  h.Send("sholl_analysis", "", true);
  EXPECT_EQ(m_changes, changes);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("swcCutR"));
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place);
  // No project: linking, the calculation and the radius do nothing.
  h.Send("linker_type", "", true);
  h.Send("calculate_nodes");
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place);
  EXPECT_EQ(SWCToolLogicProbe::ThreadStarts(*h.logic), 0);
  auto* knn = dynamic_cast<VF::GUI::Slider*>(h.Find("knn_slider"));
  ASSERT_NE(knn, nullptr);
  knn->SetValue(40.0f);
  h.Send("set_knn_radius", "", false, 40.0f);
  EXPECT_FLOAT_EQ(knn->GetValue(), 1.0f);
  h.Send("manualTab");
  h.Send("linker_type", "", true);
  h.Send("edit_node_type", "", true);
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place);
}

// "calculate_nodes" in a link trace clears the graph, calculates it anew
// and returns to Linking; the assisted controls are inactive meanwhile
// and active once it is done.
TEST_F(SWCToolMenuTest, CalculatingAgainFromALinkTraceReturnsToLinking) {
  Hand& h = LinkedHand(3);
  ASSERT_FALSE(HasFatalFailure());
  SWCManager* manager = m_project->GetSWCManager();
  SWCToolLogicProbe::SetModeDirectly(*h.logic, SWCToolLogic::LinkTrace);
  const std::int64_t starts = SWCToolLogicProbe::ThreadStarts(*h.logic);
  h.Send("calculate_nodes");
  EXPECT_EQ(SWCToolLogicProbe::ThreadStarts(*h.logic), starts + 1);
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Linking);
  SWCToolLogicProbe::JoinCalculation(*h.logic);
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(manager->GetHelperNodeCount(), 3);
  h.Send("assistedTab");
  for (const char* name : {"knn_slider", "calculate_nodes", "clear_nodes", "linker_type_checkbox"})
    EXPECT_TRUE(Enabled(h.Find(name))) << name;
  h.menu->SetAssistedControlsEnabled(false);
  for (const char* name : {"knn_slider", "calculate_nodes", "clear_nodes", "linker_type_checkbox",
                           "edit_node_type_checkbox", "sholl_analysis_checkbox"})
    EXPECT_FALSE(Enabled(h.Find(name))) << name;
  EXPECT_TRUE(Enabled(h.Find("show_counting_points_checkbox")));
}

// "clear_nodes" asks first, as a person reads it on view 7 (tesseract
// through menu_screen.py); "Cancel" keeps the helper graph, "Delete"
// clears it and hides it.
TEST_F(SWCToolMenuTest, ClearingTheNodesAsksAndOnlyDeleteClears) {
  Hand& h = LinkedHand(2);
  ASSERT_FALSE(HasFatalFailure());
  SWCManager* manager = m_project->GetSWCManager();
  manager->SetVisualizeHelperGraph(true);
  ASSERT_EQ(manager->GetHelperNodeCount(), 2);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  MenuStateMachine* machine = m_core->GetMenuStateMachine();

  h.Send("clear_nodes");
  ASSERT_TRUE(display->IsViewVisible(k_promptView));
  Element* prompt = machine->GetPromptRoot();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Delete all nodes?");
  EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")), "All nodes will be deleted from the Voxmira project.");
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/Prompt.xml");
  screen.hidden = {"Icon", "Option3Button"};
  screen.texts = {{"promptTitle", "Delete all nodes?"},
                  {"promptLabel", "All nodes will be deleted from the Voxmira project."},
                  {"option1Label", "Cancel"},
                  {"option2Label", "Delete"}};
  screen.check = {"promptTitle", "promptLabel", "option1Label", "option2Label"};
  MenuScreen::DrawScreen(*display, k_promptView, *prompt, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *display, k_promptView, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);

  ToolPanel::AnswerPrompt(*m_core, "Cancel");
  EXPECT_FALSE(display->IsViewVisible(k_promptView));
  EXPECT_EQ(manager->GetHelperNodeCount(), 2);
  EXPECT_TRUE(manager->GetVisualizeHelperGraph());
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Linking);

  h.Send("clear_nodes");
  ASSERT_TRUE(display->IsViewVisible(k_promptView));
  ToolPanel::AnswerPrompt(*m_core, "Delete");
  EXPECT_EQ(manager->GetHelperNodeCount(), 0);
  EXPECT_FALSE(manager->GetVisualizeHelperGraph());
  EXPECT_EQ(h.logic->GetMode(), SWCToolLogic::Place);

  // An answer that comes after the tool went reaches no tool.
  h.Send("clear_nodes");
  ASSERT_TRUE(display->IsViewVisible(k_promptView));
  m_right.reset();
  m_tool.reset();
  ToolPanel::AnswerPrompt(*m_core, "Delete");
  EXPECT_FALSE(manager->GetVisualizeHelperGraph());
}

// Texts that are no whole number: the event is ignored with one warning
// naming it and the text; a "swcTypes" entry without a number is left out
// of the list with one warning. A channel the project does not offer is no
// channel either.
TEST_F(SWCToolMenuTest, TextsThatAreNoNumberAreIgnoredWithOneWarning) {
  ASSERT_NE(OpenTwoChannels(), nullptr);
  m_settings.SetInt("assistedTracingCh.R", 1);
  Hand& h = RightHand();
  h.Build();
  h.logic->SetNodeType(2);
  for (const char* text : {"", "x", "1x", " 1", "+1", "3", "-1", "99999999999"}) {
    TestSupport::LogCapture log;
    h.Send("swctool_snapping", text);
    EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.R"), 1) << text;
    EXPECT_EQ(log.Count("Skeleton tool: \"swctool_snapping\" with \"" + std::string(text) + "\""), 1u) << log.Text();
  }
  for (const char* text : {"", "x", "1x", " 1", "+1", "99999999999"}) {
    TestSupport::LogCapture log;
    h.Send("select_swc_color", text);
    EXPECT_EQ(h.logic->GetNodeType(), 2) << text;
    EXPECT_EQ(log.Count("Skeleton tool: \"select_swc_color\" with \"" + std::string(text) + "\""), 1u) << log.Text();
  }
  TestSupport::LogCapture log;
  h.Send("select_swc_color", "abc");
  EXPECT_EQ(log.Count("\"select_swc_color\" with \"abc\""), 1u) << log.Text();
  // An index outside the list is ignored quietly.
  for (const char* text : {"5", "-1"}) {
    log.Clear();
    h.Send("select_swc_color", text);
    EXPECT_EQ(h.logic->GetNodeType(), 2) << text;
    EXPECT_EQ(log.Text(), "") << text;
  }

  m_settings.SetString("swcTypes", "0:Undefined;x:Broken;1:Soma;:Nameless;2:Axon");
  log.Clear();
  h.Build();
  VF::GUI::RadioButton* types = Radio(h.Find("swc_color_radio_button"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->GetOptionCount(), 3);
  EXPECT_EQ(OptionLabel(types, 2), "Axon");
  EXPECT_EQ(log.Count("left out of the list"), 2u) << log.Text();
  EXPECT_EQ(log.Count("\"x:Broken\""), 1u) << log.Text();
  // The index is the list's: option 2 is Axon.
  h.Send("select_swc_color", "1");
  EXPECT_EQ(h.logic->GetNodeType(), 1);
}

// 1,000 node types: one option each, the list 70 points a type and
// scrolling; a name of 4 kB is cut at whole characters to the row, with
// an ellipsis.
TEST_F(SWCToolMenuTest, AThousandTypesAndLongNamesFitTheList) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += std::to_string(i) + ":Type " + std::to_string(i) + ";";
  std::string longName;
  while (longName.size() < 4096) longName += "Dendrit\xC3\xA9 ";
  many += "1000:" + longName;
  m_settings.SetString("swcTypes", many);
  Hand& h = RightHand();
  h.Build();
  VF::GUI::RadioButton* types = Radio(h.Find("swc_color_radio_button"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->GetOptionCount(), 1001);
  EXPECT_EQ(OptionLabel(types, 999), "Type 999");
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("swc_types_scrollwindow"));
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->GetScrollLength(), 70070.0f);
  const std::string shown = OptionLabel(types, 1000);
  ASSERT_LT(shown.size(), longName.size());
  const std::string ellipsis = "\xE2\x80\xA6";
  ASSERT_GE(shown.size(), ellipsis.size());
  EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
  const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
  EXPECT_EQ(longName.compare(0, kept.size(), kept), 0) << "a prefix of the name";
  EXPECT_NE(static_cast<unsigned char>(longName[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(72, 72);
  const int width = engine.MeasureText(shown, glm::ivec4(255), engine.GetFontStyle("Medium")).x;
  engine.SetDPI(dpi.x, dpi.y);
  EXPECT_LE(width, SWCToolMenuHandler::k_typeNameWidth);
  EXPECT_GT(width, SWCToolMenuHandler::k_typeNameWidth - 40) << "cut no shorter than needed";
}

// Helper radii that join nothing (NaN, 0, below) are refused: the graph
// keeps its radius and "knn_value" shows it; patch sizes of 0 and NaN are
// stored as sent, for the tracing that bounds them.
TEST_F(SWCToolMenuTest, RadiiThatJoinNothingAreRefusedAndPatchSizesKept) {
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  SWCManager* manager = m_project->GetSWCManager();
  manager->SetHelperGraphRadius(5.0f);
  Hand& h = RightHand();
  h.Build();
  h.Send("assistedTab");
  for (const float radius : {k_nan, 0.0f, -3.0f, -std::numeric_limits<float>::infinity()}) {
    TestSupport::LogCapture log;
    h.Send("set_knn_radius", "", false, radius);
    EXPECT_FLOAT_EQ(manager->GetHelperGraphRadius(), 5.0f) << radius;
    EXPECT_EQ(Text(h.Find("knn_value")), "5") << radius;
    EXPECT_EQ(log.Count("joins no nodes"), 1u) << log.Text();
  }
  h.Send("manualTab");
  for (const float size : {0.0f, k_nan}) {
    h.Send("swc_patch_size", "", false, size);
    const float stored = ConfigManager::GetFloatVariable("patchSizeR");
    EXPECT_TRUE(std::isnan(size) ? std::isnan(stored) : stored == size) << size;
  }
}

// A panel file without one of its elements: that control is left out with
// one error line naming the file and the element; the rest is filled and
// the tabs still switch.
TEST_F(SWCToolMenuTest, APanelWithoutAnElementSkipsThatControl) {
  const fs::path menus = m_dir / "res" / "SwcMenus";
  fs::create_directories(menus);
  const fs::path shipped = fs::path(VOXMIRA_RESOURCES_DIR) / "Menus";
  for (const char* file : {"CheckBoxTemplate.xml", "_ColorVariables.xml"}) fs::copy_file(shipped / file, menus / file);
  std::string text = TestSupport::ReadFileBytes(shipped / "SWCToolMenu.xml");
  const std::string cut = "name=\"knn_value\"";
  ASSERT_NE(text.find(cut), std::string::npos);
  text.replace(text.find(cut), cut.size(), "name=\"renamed_value\"");
  TestSupport::WriteFileBytes(menus / "SWCToolMenu.xml", text);
  VF::FileSystem::AddResourcesSearchPath((m_dir / "res").string());
  GUILoader::GetInstance().SetGUIDirectory("SwcMenus/");
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  Hand& h = RightHand();
  TestSupport::LogCapture log;
  h.Build();
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  ASSERT_NE(h.panel, nullptr);
  h.Send("assistedTab");
  h.Send("set_knn_radius", "", false, 9.0f);
  for (int i = 0; i < 5; ++i) h.menu->Update(0.01f);
  h.Send("manualTab");
  h.Send("assistedTab");
  EXPECT_EQ(log.Count("SWCToolMenu.xml: the skeleton tool's panel has no element \"knn_value\""), 1u) << log.Text();
  EXPECT_EQ(Text(h.Find("AssistedLabel")), "<b>Assisted</b>");
  EXPECT_FLOAT_EQ(m_project->GetSWCManager()->GetHelperGraphRadius(), 9.0f);
}

// Both tabs as a person sees them on view 4: every element at the
// rectangle the layout model gives it and the titles, node types and
// channel options read by tesseract (menu_screen.py).
TEST_F(SWCToolMenuTest, BothTabsReadAsLaidOutOnTheToolMenuView) {
  ASSERT_NE(OpenTwoChannels(), nullptr);
  m_settings.SetInt("assistedTracingCh.R", 1);
  Hand& h = RightHand();
  h.logic->SetNodeType(1);
  h.Build();
  h.menu->Update(0.0f);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  for (const int tab : {0, 1}) {
    SCOPED_TRACE(tab == 0 ? "manual" : "assisted");
    h.Send(tab == 0 ? "manualTab" : "assistedTab");
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/SWCToolMenu.xml");
    screen.hidden = {tab == 0 ? "assistedTabContent" : "manualTabContent"};
    screen.texts = {{"ManualLabel", tab == 0 ? "<b>Manual</b>" : "Manual"},
                    {"AssistedLabel", tab == 1 ? "<b>Assisted</b>" : "Assisted"}};
    screen.check = {"ManualLabel", "AssistedLabel"};
    // The channel group is as wide as its three options.
    screen.layout["swc_channel_radio_button"] = {{"width.rel", 60.0f}};
    if (tab == 0) {
      screen.texts["patch_size_value"] = "0.10";
      for (const char* name : {"NodeTypeTitle", "EditNodeTypeLabel", "ShollAnalysisLabel", "AssistedChannelTitle",
                               "patch_size_value", "edit_node_type_checkbox", "swc_types_scrollwindow"})
        screen.check.push_back(name);
    } else {
      screen.texts["knn_value"] = FormatString("%d", static_cast<int>(m_project->GetSWCManager()->GetHelperGraphRadius()));
      for (const char* name : {"LinkerTypeLabel", "KnnTitle", "calculate_nodes", "clear_nodes", "knn_value"})
        screen.check.push_back(name);
      // The buttons' colour away from their labels.
      for (const char* button : {"calculate_nodes", "clear_nodes"}) screen.samples[button] = glm::vec2(0.05f, 0.2f);
    }
    MenuScreen::DrawScreen(*display, k_toolMenuView, *h.panel, screen.clear);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *display, k_toolMenuView, m_dir.Path());
    MenuScreen::ExpectShown(screen, verdicts);
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(m_dir.Path() / "view4.png", fs::path(keep) / (tab == 0 ? "swc_manual.png" : "swc_assisted.png"),
                    fs::copy_options::overwrite_existing);
    if (tab != 0) continue;
    // The filled groups: their options' labels where the radio buttons put
    // them, read back from the picture.
    std::vector<glm::ivec4> boxes;
    std::vector<std::string> words;
    for (const auto& [radio, index, word] : std::vector<std::tuple<const char*, int, std::string>>{
             {"swc_color_radio_button", 1, "Soma"},
             {"swc_color_radio_button", 2, "Axon"},
             {"swc_channel_radio_button", 1, "Ch. 1"}}) {
      VF::GUI::RadioButton* group = Radio(h.Find(radio));
      ASSERT_NE(group, nullptr);
      Element* label = group->m_children[static_cast<std::size_t>(index)]->FindChild("CheckBoxLabel");
      ASSERT_NE(label, nullptr);
      auto* text = dynamic_cast<VF::GUI::Label*>(label);
      ASSERT_NE(text, nullptr);
      boxes.push_back(MenuScreen::LabelInkBox(*text));
      words.push_back(word);
    }
    EXPECT_EQ(MenuScreen::ReadBoxes(m_dir.Path() / "view4.png", boxes), words);
  }
}

}  // namespace
