// The counting tool's three-tab panel, built from the shipped
// "CountingToolMenu.xml" on a full Core over converted 64^3 projects: the
// elements and the options of its radio groups per channel count, the tabs
// (their buttons' colours against "_ColorVariables.xml" read by xml.etree,
// bold titles, contents shown and taking presses), the kernel in voxel
// diagonals against a float32 model and in config.xml, the proofreading
// stride over a grid of known regions and stored sessions whose strides are
// below 1 or above the largest, one hand's change rebuilding the other hand's tab, deleting every point
// through the prompt (the store read by plyvel), the automatic count's
// colour with the grip held, both branches of the region from the points,
// the panel without a project, and texts that are no option.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "toolchain/support/toolpaneltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using namespace ToolPanel;

constexpr const char* k_model = "countingmenu_model.py";
constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;
constexpr int k_side = 64;
const float k_nan = std::numeric_limits<float>::quiet_NaN();

const char* const k_tabButtons[3] = {"manualTab", "automatedTab", "proofreadTab"};
const char* const k_tabContents[3] = {"manualTabContent", "automatedTabContent", "proofreadTabContent"};
const char* const k_tabLabels[3] = {"ManualLabel", "AutomatedLabel", "ProofreadLabel"};
const char* const k_tabTitles[3] = {"Manual", "Automated", "Proofread"};
// Controls inside each tab's content that take presses while it shows.
const std::vector<std::vector<const char*>> k_tabControls = {
    {"show_counting_points_checkbox", "create_roi_with_points"},
    {"run_tiled", "auto_count_vr_option"},
    {"resume_session", "region_overlap_option"},
};

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle(k_model, command, request);
}

Json::Value VecJson(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

VF::GUI::SeekBar* Seek(Element* element) { return dynamic_cast<VF::GUI::SeekBar*>(element); }
bool TakesInput(Element* element) {
  auto* input = dynamic_cast<VF::GUI::PointerElement*>(element);
  return input != nullptr && input->m_inputEnabled;
}

// One hand's counting tool: its scene, logic and panel, made as the class
// registry makes them for the catalogue.
struct Hand {
  std::unique_ptr<Tool> tool;
  CountingToolScene* scene = nullptr;
  CountingToolLogic* logic = nullptr;
  CountingToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  // What the panel's element sends.
  void Send(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
};

// Where a written project lies: the folder to open and its metadata store.
struct WrittenProject {
  fs::path volume;
  fs::path database;
};

class CountingMenuTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    ToolPanelTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    // Known settings for every case; the scope puts the process's back.
    m_settings.SetInt("autoCountChn", 0);
    m_settings.SetBool("autoCountUseLowRes", false);
    m_settings.SetBool("autoCountVROff", false);
    m_settings.SetFloat("autoCountKernel", 10.0f);
    m_settings.SetBool("showLastCountResult", true);
    m_settings.SetBool("showProofRegionOvelap", false);
    m_settings.SetBool("showAllProofPoints", false);
  }

  Hand& MakeHand(bool right) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), "CountingTool");
    hand->tool->rightHand = right;
    hand->scene = dynamic_cast<CountingToolScene*>(ToolClassRegistry::Create(hand->tool.get(), "CountingToolScene"));
    hand->logic = dynamic_cast<CountingToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "CountingToolLogic"));
    hand->menu =
        dynamic_cast<CountingToolMenuHandler*>(ToolClassRegistry::Create(hand->tool.get(), "CountingToolMenuHandler"));
    EXPECT_NE(hand->scene, nullptr);
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "CountingToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }
  // A panel built again, as the menus rebuild it.
  static void Rebuild(Hand& hand) {
    hand.panel.reset();
    hand.panel = hand.menu->BuildMenu();
  }

  // A converted 64^3 UINT16 project of one brick, with `channels` channels
  // and the voxel size; with `keepStore` its metadata store is left as a
  // folder for a test to write into before it is opened.
  WrittenProject WriteProject(glm::vec3 voxelSize, ProjectIO::Channels channels = ProjectIO::SingleChannel,
                              bool keepStore = false) {
    const fs::path parent = m_dir / ("project" + std::to_string(m_written++));
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, channels, glm::ivec3(k_side), 1, 0);
    file.SetVoxelSize(voxelSize);
    Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, channels),
                                           glm::ivec3(k_side));
    std::memset(raster.GetData(), 40, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    WrittenProject written{parent / "volume", fs::path(file.GetDBAccessor().GetPath())};
    // A closed store is not archived into the project: opening takes it
    // up from its folder.
    if (keepStore) file.GetDBAccessor().Close();
    file.Close();
    return written;
  }

  VoxelProject* Open(const WrittenProject& written) {
    // A project's octree binds to the Core's projects as it opens: the one
    // it replaces goes first.
    m_core->CloseProjects();
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    if (!project->OpenProjectFile(written.volume.string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project at " << written.volume << " does not open";
      return nullptr;
    }
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    return project;
  }

  VoxelProject* OpenNew(glm::vec3 voxelSize, ProjectIO::Channels channels = ProjectIO::SingleChannel) {
    return Open(WriteProject(voxelSize, channels));
  }

  // The project's store closed for plyvel; its folder.
  static std::string CloseStore(VoxelProject& project) {
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    const std::string folder = fs::path(database.GetPath()).string();
    database.Close();
    return folder;
  }

  // The theme colours and the palette as a render proxy holds them, read
  // from the source tree's theme by the model.
  Json::Value Theme() {
    Json::Value request(Json::objectValue);
    request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
    for (const char* name : {"Background", "Transparent", "FaintBackground", "Accent", "InactiveLightGray",
                             "AccentDark"})
      request["names"].append(name);
    return Model("colours", request);
  }
  glm::vec4 ThemeColour(const char* name) {
    if (m_theme.isNull()) m_theme = Theme();
    return VecOf(m_theme["theme"][name]);
  }

  Json::Value StoredConfig(const std::vector<std::string>& names) {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    for (const std::string& name : names) request["names"].append(name);
    return Model("config", request);
  }

  // The main-thread part of a frame: the shared pool's callbacks and jobs.
  static void Frame() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  Json::Value m_theme;
  int m_written = 0;
};

// Every element the handler looks up is there and of its kind; the colour
// group offers the seven colours (their linear colours the model's) on
// four rows of two with the scene's colour chosen; the channel group one
// option per channel of the project (one without a project, "Ch. n"
// labels, the default colour) with "autoCountChn" chosen as far as the
// channels reach; the resolution group "Low"/"High"; the check boxes from
// the settings and the project's show options.
TEST_F(CountingMenuTest, ThePanelsElementsAndTheOptionsOfItsGroups) {
  const Json::Value theme = Theme();
  const glm::vec4 accentDark = VecOf(theme["theme"]["AccentDark"]);
  const Json::Value& palette = theme["palette"];
  ASSERT_EQ(palette["names"].size(), 7u);

  const std::vector<std::pair<const char*, std::vector<const char*>>> kinds = {
      {"Button", {"manualTab", "automatedTab", "proofreadTab", "start_proofread", "calculate_subregions",
                  "save_session"}},
      {"Element", {"manualTabContent", "automatedTabContent", "proofreadTabContent"}},
      {"Label", {"ManualLabel", "AutomatedLabel", "ProofreadLabel", "kernel_value", "proofread_stride_value",
                 "region_count_Label"}},
      {"RadioButton", {"count_color_radio_button", "auto_channel_radio_button", "auto_res_radio_button"}},
      {"CheckBox", {"show_counting_points_checkbox", "show_outsideROI_checkbox", "show_outsideCutplanes_checkbox",
                    "auto_count_vr_option", "show_last_result_option", "region_overlap_option",
                    "all_proof_points_option", "show_proof_results_option"}},
      {"SeekBar", {"auto_count_kernel_slider", "proofread_stride_slider"}},
  };

  struct Case {
    const char* name;
    int channels;  // 0: no project
    int chosenChannel;
    int shownChannel;
  };
  const Case cases[] = {
      {"no project", 0, 2, 0}, {"one channel", 1, 2, 0}, {"two channels", 2, 3, 1},
      {"three channels", 3, 1, 1}, {"four channels", 4, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    VoxelProject* project = nullptr;
    if (c.channels > 0) {
      project = OpenNew(glm::vec3(1.0f), static_cast<ProjectIO::Channels>(c.channels));
      ASSERT_NE(project, nullptr);
      ASSERT_EQ(project->GetChannelCount(), c.channels);
      project->GetCountingPointManager()->SetShowCount(false, {false, false});
      project->GetCountingPointManager()->SetShowOutsideROI(true, {false, false});
      project->GetCountingPointManager()->SetShowOutsideCutplanes(false, {false, false});
    } else {
      m_core->CloseProjects();
    }
    m_settings.SetInt("autoCountChn", c.chosenChannel);
    m_settings.SetBool("autoCountUseLowRes", true);
    m_settings.SetBool("autoCountVROff", true);
    m_settings.SetBool("showLastCountResult", false);
    m_settings.SetBool("showProofRegionOvelap", true);

    Hand& h = MakeHand(true);
    // The colour chosen before the panel opens.
    h.scene->SetColorIndex(4);
    Rebuild(h);
    ASSERT_NE(h.panel, nullptr);

    for (const auto& [kind, names] : kinds) {
      for (const char* name : names) {
        Element* element = h.Find(name);
        ASSERT_NE(element, nullptr) << name;
        const std::string k = kind;
        const bool right = k == "Button"        ? dynamic_cast<VF::GUI::Button*>(element) != nullptr
                           : k == "Label"       ? dynamic_cast<VF::GUI::Label*>(element) != nullptr
                           : k == "RadioButton" ? Radio(element) != nullptr
                           : k == "CheckBox"    ? dynamic_cast<VF::GUI::CheckBox*>(element) != nullptr
                           : k == "SeekBar"     ? Seek(element) != nullptr
                                                : !element->m_children.empty();
        EXPECT_TRUE(right) << name << " is no " << kind;
      }
    }

    VF::GUI::RadioButton* colours = Radio(h.Find("count_color_radio_button"));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->GetOptionCount(), 7);
    EXPECT_EQ(colours->m_rows, 4);
    EXPECT_EQ(colours->m_columns, 2);
    EXPECT_EQ(colours->GetSelectedIndex(), 4);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(OptionLabel(colours, i), palette["names"][i].asString()) << "colour " << i;
      EXPECT_TRUE(SameColour(ProxyColour(colours->GetOptionCheckBox(i)), VecOf(palette["linear"][i])))
          << "colour " << i;
      EXPECT_EQ(colours->GetOptionCheckBox(i)->m_argument, std::to_string(i));
      EXPECT_EQ(colours->GetOptionCheckBox(i)->m_action, "select_count_color");
      EXPECT_EQ(Checked(colours->GetOptionCheckBox(i)), i == 4) << "colour " << i;
    }

    VF::GUI::RadioButton* channels = Radio(h.Find("auto_channel_radio_button"));
    ASSERT_NE(channels, nullptr);
    const int shown = c.channels == 0 ? 1 : c.channels;
    EXPECT_EQ(channels->GetOptionCount(), shown);
    EXPECT_EQ(channels->m_rows, 1);
    EXPECT_EQ(channels->m_columns, shown);
    EXPECT_EQ(channels->GetSelectedIndex(), c.shownChannel);
    for (int i = 0; i < shown; ++i) {
      EXPECT_EQ(OptionLabel(channels, i), "Ch. " + std::to_string(i + 1));
      EXPECT_TRUE(SameColour(ProxyColour(channels->GetOptionCheckBox(i)), accentDark)) << "channel " << i;
      EXPECT_EQ(channels->GetOptionCheckBox(i)->m_action, "select_count_chn");
    }

    VF::GUI::RadioButton* resolution = Radio(h.Find("auto_res_radio_button"));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->GetOptionCount(), 2);
    EXPECT_EQ(OptionLabel(resolution, 0), "Low");
    EXPECT_EQ(OptionLabel(resolution, 1), "High");
    EXPECT_EQ(resolution->GetSelectedIndex(), 0) << "\"autoCountUseLowRes\" is on";
    EXPECT_EQ(resolution->GetOptionCheckBox(0)->m_action, "select_count_res");

    EXPECT_TRUE(Checked(h.Find("auto_count_vr_option")));
    EXPECT_FALSE(Checked(h.Find("show_last_result_option")));
    EXPECT_TRUE(Checked(h.Find("region_overlap_option")));
    if (project != nullptr) {
      EXPECT_FALSE(Checked(h.Find("show_counting_points_checkbox")));
      EXPECT_TRUE(Checked(h.Find("show_outsideROI_checkbox")));
      EXPECT_FALSE(Checked(h.Find("show_outsideCutplanes_checkbox")));
    }
  }
}

// Each tab action: every tab button "FaintBackground" but the chosen one
// "Background", its title bold and the others plain, its content shown with
// its controls taking presses and the others hidden and deaf. The next
// update colours the other buttons "Transparent"; a rebuilt panel opens on
// the tab last used. Also without a project.
TEST_F(CountingMenuTest, TabsSwitchTheirContentTitlesAndButtonColours) {
  const glm::vec4 background = ThemeColour("Background");
  const glm::vec4 faint = ThemeColour("FaintBackground");
  const glm::vec4 transparent = ThemeColour("Transparent");
  ASSERT_FALSE(SameColour(background, faint)) << "the theme cannot tell the tabs apart";

  auto expectTab = [&](Hand& h, int tab, const glm::vec4& others, const std::string& when) {
    EXPECT_EQ(h.menu->currentTab, tab) << when;
    for (int i = 0; i < 3; ++i) {
      const bool current = i == tab;
      EXPECT_TRUE(SameColour(ProxyColour(h.Find(k_tabButtons[i])), current ? background : others))
          << when << ": " << k_tabButtons[i];
      EXPECT_EQ(Text(h.Find(k_tabLabels[i])), current ? std::string("<b>") + k_tabTitles[i] + "</b>" : k_tabTitles[i])
          << when;
      Element* content = h.Find(k_tabContents[i]);
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(content->m_visible, current) << when << ": " << k_tabContents[i];
      for (const char* control : k_tabControls[static_cast<std::size_t>(i)])
        EXPECT_EQ(TakesInput(h.Find(control)), current) << when << ": " << control;
    }
  };

  for (const bool withProject : {true, false}) {
    SCOPED_TRACE(withProject ? "with a project" : "without a project");
    m_hands.clear();
    if (withProject) {
      ASSERT_NE(OpenNew(glm::vec3(1.0f)), nullptr);
    } else {
      m_core->CloseProjects();
    }
    Hand& h = MakeHand(true);
    ASSERT_NE(h.panel, nullptr);
    expectTab(h, 0, faint, "built");
    const int sequence[] = {1, 2, 0, 2, 1, 1};
    for (const int tab : sequence) {
      h.Send(k_tabButtons[tab]);
      expectTab(h, tab, faint, std::string("after ") + k_tabButtons[tab]);
      h.menu->Update(1.0f / 60.0f);
      expectTab(h, tab, transparent, std::string("updated after ") + k_tabButtons[tab]);
    }
    h.Send("proofreadTab");
    Rebuild(h);
    expectTab(h, 2, faint, "rebuilt");
  }
}

// The Automated tab's kernel, a configuration value in project units shown
// in diagonals of the voxel size's (x, y), against the float32 model: the
// label, the slider and what config.xml holds after the save (xml.etree).
// A voxel size without length counts as 1 with one warning.
TEST_F(CountingMenuTest, TheKernelInVoxelDiagonalsAndWhatIsStored) {
  struct Case {
    const char* name;
    bool project;
    glm::vec3 voxelSize;
    float kernel;
  };
  const Case cases[] = {
      {"10 over (0.5, 0.5, 2)", true, {0.5f, 0.5f, 2.0f}, 10.0f},
      {"100 over (0.5, 0.5, 2): clamped to 60", true, {0.5f, 0.5f, 2.0f}, 100.0f},
      {"0.2 over (0.5, 0.5, 2): at least 1", true, {0.5f, 0.5f, 2.0f}, 0.2f},
      {"NaN: 60", true, {0.5f, 0.5f, 2.0f}, k_nan},
      {"no extent in x and y", true, {0.0f, 0.0f, 2.0f}, 10.0f},
      {"anisotropic x and y", true, {3.0f, 4.0f, 1.0f}, 42.0f},
      {"no project", false, {1.0f, 1.0f, 1.0f}, 25.0f},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value item(Json::objectValue);
    item["voxelSize"] = c.project ? VecJson(c.voxelSize) : Json::Value();
    item["kernel"] = std::isnan(c.kernel) ? Json::Value("NaN") : Json::Value(static_cast<double>(c.kernel));
    request["cases"].append(item);
  }
  const Json::Value want = Model("kernel", request)["cases"];
  ASSERT_EQ(want.size(), std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(c.name);
    m_hands.clear();
    if (c.project) {
      ASSERT_NE(OpenNew(c.voxelSize), nullptr);
    } else {
      m_core->CloseProjects();
    }
    m_settings.SetFloat("autoCountKernel", c.kernel);
    TestSupport::LogCapture log;
    Hand& h = MakeHand(true);
    ASSERT_NE(h.panel, nullptr);
    h.Send("automatedTab");
    EXPECT_EQ(Text(h.Find("kernel_value")), w["label"].asString());
    VF::GUI::SeekBar* slider = Seek(h.Find("auto_count_kernel_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetValue(), w["slider"].asFloat());
    EXPECT_FLOAT_EQ(slider->GetMinimum(), 1.0f);
    EXPECT_FLOAT_EQ(slider->GetMaximum(), 60.0f);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("autoCountKernel"), w["stored"].asFloat());
    const Json::Value stored = StoredConfig({"autoCountKernel"})["autoCountKernel"];
    ASSERT_TRUE(stored.isObject()) << "config.xml holds no \"autoCountKernel\"";
    EXPECT_EQ(stored["tag"].asString(), "float");
    EXPECT_NEAR(std::stod(stored["value"].asString()), w["stored"].asDouble(), 1e-5 * (1.0 + w["stored"].asDouble()));
    // The tab built again warns no more.
    h.Send("manualTab");
    h.Send("automatedTab");
    EXPECT_EQ(log.Count("has no extent in x and y"), w["replaced"].asBool() ? 1u : 0u) << log.Text();
  }
}

// The slider of the Automated tab: the value chosen is shown and stored in
// project units (the model's), the other hand's panel is marked, and the
// other panel rebuilt shows what was chosen.
TEST_F(CountingMenuTest, AKernelChosenOnTheSliderIsStoredAndShown) {
  const glm::vec3 voxelSize(0.5f, 0.5f, 2.0f);
  // 13, 26, 31 and 47 come back from the project units a hair under the
  // whole number: both panels still show it.
  const float values[] = {20.0f, 0.5f, 75.0f, k_nan, 33.4f, 13.0f, 26.0f, 31.0f, 47.0f};
  Json::Value request(Json::objectValue);
  for (const float v : values) {
    Json::Value item(Json::objectValue);
    item["voxelSize"] = VecJson(voxelSize);
    // JSON has no NaN: the model reads the word.
    item["value"] = std::isnan(v) ? Json::Value("NaN") : Json::Value(static_cast<double>(v));
    request["cases"].append(item);
  }
  const Json::Value want = Model("setkernel", request)["cases"];
  ASSERT_EQ(want.size(), std::size(values));
  VoxelProject* project = OpenNew(voxelSize);
  ASSERT_NE(project, nullptr);
  CountingPointManager* points = project->GetCountingPointManager();
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  right.Send("automatedTab");
  left.Send("automatedTab");
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE("value " + std::to_string(values[i]));
    points->SetAreMenusDirty({false, false});
    right.Send("set_kernel_size", "", false, values[i]);
    EXPECT_EQ(Text(right.Find("kernel_value")), w["label"].asString());
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("autoCountKernel"), w["stored"].asFloat());
    const Json::Value stored = StoredConfig({"autoCountKernel"})["autoCountKernel"];
    ASSERT_TRUE(stored.isObject());
    EXPECT_NEAR(std::stod(stored["value"].asString()), w["stored"].asDouble(), 1e-5 * (1.0 + w["stored"].asDouble()));
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, true));
    left.menu->Update(1.0f / 60.0f);
    EXPECT_EQ(Text(left.Find("kernel_value")), w["rebuiltLabel"].asString());
    EXPECT_EQ(Text(left.Find("kernel_value")), w["label"].asString()) << "the two panels disagree";
  }
}

// "setup_proofread" over points laid out so that the grid has K x K regions
// (one along the thin axis): the largest stride is N - 2. The slider's
// range and value, the stride, the coverage and region texts after the
// set-up and for each slider step (the model's); while proofreading the
// slider goes back to the stride, which stays; the session buttons' states
// and colours; saving ends the session.
TEST_F(CountingMenuTest, TheProofreadStrideOverAGridOfKnownRegions) {
  struct Step {
    float slider;
    bool running;
  };
  struct Case {
    const char* name;
    int k;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"3 x 3 regions", 3, {{4.0f, false}, {0.0f, false}, {6.7f, false}, {2.0f, false}}},
      {"4 x 4 regions", 4, {{11.0f, false}, {13.0f, false}, {3.5f, false}, {1.0f, false}}},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value item(Json::objectValue);
    item["k"] = c.k;
    for (const Step& s : c.steps) {
      Json::Value step(Json::objectValue);
      step["slider"] = static_cast<double>(s.slider);
      step["running"] = s.running;
      item["steps"].append(step);
    }
    // While the session runs, whatever the slider sends.
    Json::Value running(Json::objectValue);
    running["slider"] = 0.0;
    running["running"] = true;
    item["steps"].append(running);
    request["cases"].append(item);
  }
  const Json::Value want = Model("stride", request)["cases"];
  ASSERT_EQ(want.size(), cases.size());

  const glm::vec4 accent = ThemeColour("Accent");
  const glm::vec4 inactive = ThemeColour("InactiveLightGray");
  auto expectButtons = [&](Hand& h, bool start, bool calculate, bool save, const std::string& when) {
    const std::pair<const char*, bool> buttons[] = {
        {"start_proofread", start}, {"calculate_subregions", calculate}, {"save_session", save}};
    for (const auto& [name, active] : buttons) {
      EXPECT_EQ(TakesInput(h.Find(name)), active) << when << ": " << name;
      EXPECT_TRUE(SameColour(ProxyColour(h.Find(name)), active ? accent : inactive)) << when << ": " << name;
    }
  };

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(c.name);
    m_hands.clear();
    // Voxels of 3: a volume of +-96 holds the largest box, 80 to a side (a
    // region is held inside its project's box).
    VoxelProject* project = OpenNew(glm::vec3(3.0f));
    ASSERT_NE(project, nullptr);
    CountingPointManager* points = project->GetCountingPointManager();
    CountProofreader* proofreader = project->GetCountProofreader();
    // A flat box of K x K cells of 20 units, 60 points near each centre:
    // K - 1 cells to a side hold more than 100 points in one.
    const float cell = 20.0f;
    const float side = cell * static_cast<float>(c.k);
    ROIManager* roi = project->GetROIManager();
    roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(side, side, 4.0f), false);
    roi->SetIsRoiDrawn(true);
    for (int x = 0; x < c.k; ++x) {
      for (int y = 0; y < c.k; ++y) {
        for (int n = 0; n < 60; ++n) {
          const float dx = static_cast<float>(n % 8) - 3.5f;
          const float dy = static_cast<float>(n / 8) - 3.5f;
          points->InsertPoint(glm::vec3(cell * (static_cast<float>(x) + 0.5f) + dx,
                                        cell * (static_cast<float>(y) + 0.5f) + dy, 1.0f + 0.03f * static_cast<float>(n)),
                              n % 3);
        }
      }
    }
    Hand& h = MakeHand(true);
    h.Send("proofreadTab");
    expectButtons(h, false, true, false, "before the set-up");
    h.Send("setup_proofread");
    ASSERT_EQ(proofreader->GetRegionCount(), w["regionCount"].asInt()) << "the layout gives another grid";
    ASSERT_EQ(proofreader->GetMaxSamplingStep(), w["largest"].asInt());

    const Json::Value& setup = w["setup"];
    VF::GUI::SeekBar* slider = Seek(h.Find("proofread_stride_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetMinimum(), setup["range"][0].asFloat());
    EXPECT_FLOAT_EQ(slider->GetMaximum(), setup["range"][1].asFloat());
    EXPECT_FLOAT_EQ(slider->GetValue(), setup["slider"].asFloat());
    EXPECT_EQ(proofreader->GetSamplingStep(), 1);
    EXPECT_EQ(Text(h.Find("proofread_stride_value")), setup["coverage"].asString());
    EXPECT_EQ(Text(h.Find("region_count_Label")), setup["regions"].asString());
    expectButtons(h, true, true, false, "set up");

    for (Json::ArrayIndex s = 0; s < w["steps"].size(); ++s) {
      const Json::Value& step = w["steps"][s];
      const bool running = request["cases"][static_cast<Json::ArrayIndex>(i)]["steps"][s]["running"].asBool();
      const float sent = request["cases"][static_cast<Json::ArrayIndex>(i)]["steps"][s]["slider"].asFloat();
      SCOPED_TRACE("slider at " + std::to_string(sent) + (running ? " while proofreading" : ""));
      if (running) {
        h.Send("start_proofread");
        ASSERT_EQ(points->GetState(), 1);
      }
      points->SetAreMenusDirty({false, false});
      h.Send("set_proofread_stride", "", false, sent);
      EXPECT_EQ(proofreader->GetSamplingStep(), step["stride"].asInt());
      EXPECT_FLOAT_EQ(slider->GetValue(), step["slider"].asFloat());
      EXPECT_EQ(Text(h.Find("proofread_stride_value")), step["coverage"].asString());
      EXPECT_EQ(Text(h.Find("region_count_Label")), step["regions"].asString());
      EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, true));
    }
    // The tab built again shows the same.
    const Json::Value& last = w["steps"][w["steps"].size() - 1];
    h.Send("proofreadTab");
    EXPECT_FLOAT_EQ(slider->GetValue(), last["slider"].asFloat());
    EXPECT_EQ(Text(h.Find("proofread_stride_value")), last["coverage"].asString());
    EXPECT_EQ(Text(h.Find("region_count_Label")), last["regions"].asString());
    expectButtons(h, false, false, true, "proofreading");

    h.Send("save_session");
    EXPECT_EQ(points->GetState(), 0);
    expectButtons(h, false, true, false, "saved");
  }
}

// Sessions stored with strides below 1 and above the largest (written by
// the model with plyvel before the project opens) resume; a resumed session
// has no coverage table, so the largest stride is 2 and R = 3 regions. The
// region text divides by a stride of at least 1, and shows 1 region from a
// stride that reaches the largest.
TEST_F(CountingMenuTest, StoredSessionsOfAnyStrideShowTheirRegions) {
  struct Case {
    int stride;
    float slider;
    const char* regions;
  };
  const Case cases[] = {
      {0, 2.0f, "3 of 3 regions"}, {-3, 5.0f, "3 of 3 regions"}, {1, 1.0f, "3 of 3 regions"},
      {2, 0.0f, "1 of 3 regions"}, {5, -3.0f, "1 of 3 regions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stored stride " + std::to_string(c.stride));
    m_hands.clear();
    m_core->CloseProjects();
    const WrittenProject written = WriteProject(glm::vec3(1.0f), ProjectIO::SingleChannel, /*keepStore=*/true);
    Json::Value session(Json::objectValue);
    session["regionsProofed"] = 2;
    session["regionCount"] = 4;
    session["additions"] = 1;
    session["deletions"] = 0;
    session["currentRegion"] = 1;
    session["samplingStep"] = c.stride;
    session["originalCount"] = 7;
    session["finalCount"] = 8;
    for (const char* name : {"predictedTotal", "percentProofed", "sampleMean", "sampleStandardDeviation",
                             "samplingError"})
      session[name] = 1.0;
    session["proofreadTime"] = 12.5;
    session["regionSize"] = VecJson(glm::vec3(32.0f, 32.0f, 64.0f));
    session["boxMin"] = VecJson(glm::vec3(0.0f));
    session["boxMax"] = VecJson(glm::vec3(64.0f));
    for (int r = 0; r < 4; ++r) {
      session["regions"].append(
          VecJson(glm::vec3(32.0f * static_cast<float>(r % 2), 32.0f * static_cast<float>(r / 2), 0.0f)));
    }
    session["proofedRegions"].append(0);
    session["proofedRegions"].append(1);
    session["timePerRegion"]["0"] = 5.0;
    session["timePerRegion"]["1"] = 7.5;
    session["countPerRegion"]["0"] = 3;
    session["countPerRegion"]["1"] = 5;
    Json::Value request(Json::objectValue);
    request["db"] = written.database.string();
    request["experiment"] = "default";
    request["session"] = session;
    ASSERT_GT(Model("session", request)["bytes"].asInt(), 92);

    VoxelProject* project = Open(written);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetCountProofreader()->GetSession().samplingStep, c.stride)
        << "the stored session was not read";
    Hand& h = MakeHand(true);
    h.Send("proofreadTab");
    EXPECT_EQ(Text(h.Find("region_count_Label")), "") << "no regions before the session resumes";
    h.Send("resume_session");
    EXPECT_EQ(project->GetCountingPointManager()->GetState(), 1);
    EXPECT_EQ(project->GetCountProofreader()->GetSamplingStep(), c.stride);
    VF::GUI::SeekBar* slider = Seek(h.Find("proofread_stride_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetMaximum(), 1.0f);
    EXPECT_FLOAT_EQ(slider->GetValue(), c.slider);
    EXPECT_EQ(Text(h.Find("proofread_stride_value")), "100.00");
    // The tab built again.
    h.Send("proofreadTab");
    EXPECT_EQ(Text(h.Find("region_count_Label")), c.regions);
  }
}

// A change through one hand's panel marks the other hand's: that panel
// rebuilds its current tab at its next update (its content shown again
// and the control showing the new value) and clears its flag; the hand
// that made the change does not rebuild its own.
TEST_F(CountingMenuTest, OneHandsChangeRebuildsTheOtherHandsTab) {
  struct Case {
    const char* name;
    bool changerIsRight;
    int tab;
    const char* action;
    const char* argument;
    bool checked;
    float value;
    const char* observed;
    std::function<std::string(Element*)> read;
    const char* before;
    const char* after;
  };
  const auto checkbox = [](Element* e) { return std::string(Checked(e) ? "checked" : "unchecked"); };
  const auto selected = [](Element* e) {
    VF::GUI::RadioButton* radio = Radio(e);
    return radio != nullptr ? "option " + std::to_string(radio->GetSelectedIndex()) : std::string("(no radio)");
  };
  const auto text = [](Element* e) { return Text(e); };
  const std::vector<Case> cases = {
      {"left: points outside the ROI", false, 0, "show_outsideROI", "", false, 0, "show_outsideROI_checkbox",
       checkbox, "checked", "unchecked"},
      {"left: points shown", false, 0, "show_counting_points", "", false, 0, "show_counting_points_checkbox", checkbox,
       "checked", "unchecked"},
      {"right: points outside the cut planes", true, 0, "show_outsideCutplanes", "", false, 0,
       "show_outsideCutplanes_checkbox", checkbox, "checked", "unchecked"},
      {"left: resolution", false, 1, "select_count_res", "0", false, 0, "auto_res_radio_button", selected, "option 1",
       "option 0"},
      {"left: channel", false, 1, "select_count_chn", "1", false, 0, "auto_channel_radio_button", selected,
       "option 0", "option 1"},
      {"right: VR off while counting", true, 1, "auto_count_VRoff", "", true, 0, "auto_count_vr_option", checkbox,
       "unchecked", "checked"},
      {"left: the last result", false, 1, "show_last_result", "", false, 0, "show_last_result_option", checkbox,
       "checked", "unchecked"},
      {"left: kernel", false, 1, "set_kernel_size", "", false, 30.0f, "kernel_value", text, "14", "30"},
      {"left: region overlap", false, 2, "show_region_overlap", "", true, 0, "region_overlap_option", checkbox,
       "unchecked", "checked"},
      {"right: every proof point", true, 2, "show_all_proof_points", "", true, 0, "all_proof_points_option", checkbox,
       "unchecked", "checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    // Every case starts from the settings of the fixture.
    m_settings.SetInt("autoCountChn", 0);
    m_settings.SetBool("autoCountUseLowRes", false);
    m_settings.SetBool("autoCountVROff", false);
    m_settings.SetFloat("autoCountKernel", 10.0f);
    m_settings.SetBool("showLastCountResult", true);
    m_settings.SetBool("showProofRegionOvelap", false);
    m_settings.SetBool("showAllProofPoints", false);
    VoxelProject* project = OpenNew(glm::vec3(0.5f, 0.5f, 2.0f), ProjectIO::TwoChannels);
    ASSERT_NE(project, nullptr);
    CountingPointManager* points = project->GetCountingPointManager();
    points->SetShowCount(true, {false, false});
    points->SetShowOutsideROI(true, {false, false});
    points->SetShowOutsideCutplanes(true, {false, false});
    Hand& right = MakeHand(true);
    Hand& left = MakeHand(false);
    Hand& changer = c.changerIsRight ? right : left;
    Hand& other = c.changerIsRight ? left : right;
    changer.Send(k_tabButtons[c.tab]);
    other.Send(k_tabButtons[c.tab]);
    points->SetAreMenusDirty({false, false});
    EXPECT_EQ(c.read(other.Find(c.observed)), c.before);
    // What only a rebuild of the tab puts back.
    changer.Find(k_tabContents[c.tab])->m_visible = false;
    other.Find(k_tabContents[c.tab])->m_visible = false;

    changer.Send(c.action, c.argument, c.checked, c.value);
    const std::pair<bool, bool> marked(!c.changerIsRight, c.changerIsRight);
    EXPECT_EQ(points->GetAreMenusDirty(), marked);
    EXPECT_EQ(c.read(other.Find(c.observed)), c.before) << "the other panel changed before its update";

    changer.menu->Update(1.0f / 60.0f);
    EXPECT_FALSE(changer.Find(k_tabContents[c.tab])->m_visible) << "the changing hand rebuilt its own tab";
    EXPECT_EQ(points->GetAreMenusDirty(), marked);

    other.menu->Update(1.0f / 60.0f);
    EXPECT_TRUE(other.Find(k_tabContents[c.tab])->m_visible) << "the other hand did not rebuild";
    EXPECT_EQ(c.read(other.Find(c.observed)), c.after);
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, false));

    // Nothing marked: no rebuild.
    other.Find(k_tabContents[c.tab])->m_visible = false;
    other.menu->Update(1.0f / 60.0f);
    EXPECT_FALSE(other.Find(k_tabContents[c.tab])->m_visible);
  }

  // The wrist's selection marks both panels: each rebuilds once.
  Hand& right = *m_hands[0];
  Hand& left = *m_hands[1];
  CountingPointManager* points = m_core->GetCurrentProject()->GetCountingPointManager();
  right.Find(k_tabContents[2])->m_visible = false;
  left.Find(k_tabContents[2])->m_visible = false;
  left.Send("wrist_selection_action");
  EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(true, true));
  right.menu->Update(1.0f / 60.0f);
  EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, true));
  left.menu->Update(1.0f / 60.0f);
  EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_TRUE(right.Find(k_tabContents[2])->m_visible);
  EXPECT_TRUE(left.Find(k_tabContents[2])->m_visible);
}

// "delete_all_points" asks first ("Delete all counting points?", two
// buttons); the points are gone from the store (plyvel) only after the
// prompt's "Delete", all kept after "Cancel". Not on the Manual tab.
TEST_F(CountingMenuTest, DeletingEveryPointWaitsForThePromptsDelete) {
  struct Case {
    const char* answer;
    bool erased;
  };
  const Case cases[] = {{"Delete", true}, {"Cancel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    m_hands.clear();
    VoxelProject* project = OpenNew(glm::vec3(1.0f));
    ASSERT_NE(project, nullptr);
    CountingPointManager* points = project->GetCountingPointManager();
    points->InsertPoint(glm::vec3(1.0f, 2.0f, 3.0f), 0);
    points->InsertPoint(glm::vec3(4.0f, 5.0f, 6.0f), 2);
    points->InsertPoint(glm::vec3(7.0f, 8.0f, 9.0f), 5);
    m_display->SetViewVisible(k_promptView, false);
    Hand& h = MakeHand(true);

    h.Send("delete_all_points");
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView)) << "a prompt from the Manual tab";
    h.Send("automatedTab");
    h.Send("delete_all_points");
    ASSERT_TRUE(m_display->IsViewVisible(k_promptView)) << "no prompt";
    Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Delete all counting points?");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")), "This cannot be undone.");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option1Label")), "Delete");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Cancel");
    Element* third = VF::GUI::FindChild(prompt, "Option3Button");
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->m_visible);
    Frame();
    EXPECT_EQ(points->GetCountPointList().size(), 3u) << "erased before an answer";

    // The button whose label reads the answer, pressed.
    std::string action;
    for (int option = 1; option <= 2; ++option) {
      const std::string n = std::to_string(option);
      if (Text(VF::GUI::FindChild(prompt, "option" + n + "Label")) != c.answer) continue;
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option" + n + "Button"));
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->m_visible);
      action = button->m_action;
    }
    ASSERT_FALSE(action.empty()) << "no button reads " << c.answer;
    VF::BasicEvents::GUIAction press;
    press.action = action;
    press.inProgress = false;
    m_core->GetEventManager()->Emit(press, k_promptLayer);
    Frame();
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
    EXPECT_EQ(points->GetCountPointList().size(), c.erased ? 0u : 3u);

    Json::Value request(Json::objectValue);
    request["db"] = CloseStore(*project);
    request["experiment"] = "default";
    const Json::Value stored = Model("points", request);
    if (c.erased) {
      for (const Json::Value& key : stored["keys"])
        EXPECT_EQ(key.asString().find("countingPoints::"), std::string::npos) << key.asString();
    } else {
      ASSERT_EQ(stored["points"].size(), 3u);
      const int colours[] = {0, 2, 5};
      for (Json::ArrayIndex p = 0; p < 3; ++p) {
        EXPECT_EQ(stored["points"][p]["colour"].asInt(), colours[p]);
        EXPECT_EQ(stored["points"][p]["size"].asInt(), 20);
      }
    }
  }
}

// The colour of the automatic points: the scene's colour, and Red (0) while
// the grip holds the eraser, for "run_tiled" (the counter then runs: a
// second run finds it) and "start_proofread".
TEST_F(CountingMenuTest, AutomaticPointsTakeTheColourAndRedWhileErasing) {
  struct Case {
    const char* name;
    int tab;
    const char* action;
    int colour;
    bool grip;
    int recorded;
  };
  const Case cases[] = {
      {"run, Cyan", 1, "run_tiled", 4, false, 4},
      {"run, Cyan with the grip", 1, "run_tiled", 4, true, 0},
      {"run, Violet with the grip", 1, "run_tiled", 6, true, 0},
      {"proofread, Yellow", 2, "start_proofread", 2, false, 2},
      {"proofread, Yellow with the grip", 2, "start_proofread", 2, true, 0},
  };
  const auto controller = TestSupport::MakeTestController("right");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    VoxelProject* project = OpenNew(glm::vec3(1.0f));
    ASSERT_NE(project, nullptr);
    CountingPointManager* points = project->GetCountingPointManager();
    points->SetAutoCountColor(5);
    Hand& h = MakeHand(true);
    h.Send(k_tabButtons[c.tab]);
    h.Send("select_count_color", std::to_string(c.colour));
    ASSERT_EQ(h.scene->GetColorIndex(), c.colour);
    if (c.grip) {
      controller->SetButton(VF::VR::IController::Grip, VF::VR::IController::k_pressed);
      h.logic->OnPress(controller, nullptr, VF::VR::IController::Grip);
      ASSERT_EQ(h.scene->GetColorIndex(), CountingToolScene::k_eraserIndex);
    }
    TestSupport::LogCapture log;
    h.Send(c.action);
    EXPECT_EQ(points->GetAutoCountColor(), c.recorded);
    if (std::string(c.action) == "run_tiled") {
      h.Send("run_tiled");
      EXPECT_TRUE(log.Has("Auto counter running")) << "no counter was started: " << log.Text();
    } else {
      EXPECT_EQ(points->GetState(), 1);
    }
    if (c.grip) {
      h.logic->OnUnpress(controller, nullptr, VF::VR::IController::Grip);
      controller->SetButton(VF::VR::IController::Grip, 0);
      EXPECT_EQ(h.scene->GetColorIndex(), c.colour);
    }
  }
}

// "create_roi_with_points": a shown region's box, or the project's box when
// none is shown, becomes region 0 (its metadata saved); a locked region of
// a chosen id above 0 is kept. Then the region is locked, both menus are
// marked and the mask and its histogram are asked for.
TEST_F(CountingMenuTest, ARegionFromThePointsInBothBranches) {
  struct Case {
    const char* name;
    bool shown;
    bool locked;
    int selected;
    bool kept;
    bool projectBox;
  };
  const Case cases[] = {
      {"no region shown: the project's box", false, false, 4, false, true},
      {"a shown region", true, false, 4, false, false},
      {"a shown, locked region 0", true, true, 0, false, false},
      {"a shown, locked region 3: kept", true, true, 3, true, false},
      {"a locked region 3 not shown: the project's box", false, true, 3, false, true},
  };
  // Inside the project's box of +-(16, 16, 64): a box is held inside it.
  const glm::vec3 low(3.0f, 4.0f, 5.0f);
  const glm::vec3 high(12.0f, 14.0f, 40.0f);
  const glm::vec3 voxelSize(0.5f, 0.5f, 2.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    VoxelProject* project = OpenNew(voxelSize);
    ASSERT_NE(project, nullptr);
    ROIManager* roi = project->GetROIManager();
    roi->SetRoiBB(low, high, false);
    roi->SetShowRoi(c.shown);
    roi->SetLocked(c.locked);
    roi->SetSelectedRoiID(c.selected);
    roi->SetAreMenusDirty({false, false});
    const std::size_t savedBefore = roi->GetRoiList().size();
    const std::size_t callsBefore = project->GetCalls().size();
    project->GetCountingPointManager()->InsertPoint(glm::vec3(10.0f, 10.0f, 10.0f), 0);
    Hand& h = MakeHand(true);

    h.Send("create_roi_with_points");
    const auto box = project->GetTransformation()->GetBoundingBox();
    const glm::vec3 wantLow = c.projectBox ? box.first : low;
    const glm::vec3 wantHigh = c.projectBox ? box.second : high;
    EXPECT_EQ(roi->GetMin(), wantLow);
    EXPECT_EQ(roi->GetMax(), wantHigh);
    // A new region takes the store's first id, 1; a kept one stays selected.
    EXPECT_EQ(roi->GetSelectedRoiID(), c.kept ? c.selected : 1);
    EXPECT_TRUE(roi->GetShowRoi());
    ASSERT_EQ(roi->GetRoiList().size(), savedBefore + (c.kept ? 0u : 1u));
    const ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
    std::string stored;
    const bool found = database.GetRaw(database.GetExperimentName() + "::roiMeta::1", stored);
    EXPECT_EQ(found, !c.kept);
    if (!c.kept) {
      // int32 id, then both corners in voxels.
      ASSERT_EQ(stored.size(), 28u);
      std::int32_t id = 0;
      float corners[6] = {};
      std::memcpy(&id, stored.data(), 4);
      std::memcpy(corners, stored.data() + 4, 24);
      EXPECT_EQ(id, 1);
      const glm::vec3 storedLow(corners[0], corners[1], corners[2]);
      const glm::vec3 storedHigh(corners[3], corners[4], corners[5]);
      EXPECT_EQ(storedLow, wantLow / voxelSize);
      EXPECT_EQ(storedHigh, wantHigh / voxelSize);
    }
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(true, true));
    const std::vector<VoxelProject::Call>& calls = project->GetCalls();
    ASSERT_GT(calls.size(), callsBefore);
    EXPECT_EQ(calls.back(), VoxelProject::Call::CreateHistogram);

    // Only on the Manual tab.
    h.Send("automatedTab");
    const std::size_t savedNow = roi->GetRoiList().size();
    const std::size_t callsNow = project->GetCalls().size();
    h.Send("create_roi_with_points");
    EXPECT_EQ(roi->GetRoiList().size(), savedNow);
    EXPECT_EQ(project->GetCalls().size(), callsNow);
  }
}

// Without a project only the tab actions work: the panel shows one channel,
// the stride display of a largest stride 2 (slider 0 of 0..1, coverage
// 100.00, no region text), and every other action changes nothing.
TEST_F(CountingMenuTest, WithoutAProjectOnlyTheTabsWork) {
  m_core->CloseProjects();
  m_display->SetViewVisible(k_promptView, false);
  Hand& h = MakeHand(true);
  ASSERT_NE(h.panel, nullptr);
  EXPECT_EQ(Radio(h.Find("auto_channel_radio_button"))->GetOptionCount(), 1);
  h.Send("proofreadTab");
  EXPECT_EQ(h.menu->currentTab, 2);
  VF::GUI::SeekBar* stride = Seek(h.Find("proofread_stride_slider"));
  ASSERT_NE(stride, nullptr);
  EXPECT_FLOAT_EQ(stride->GetMinimum(), 0.0f);
  EXPECT_FLOAT_EQ(stride->GetMaximum(), 1.0f);
  EXPECT_FLOAT_EQ(stride->GetValue(), 0.0f);
  EXPECT_EQ(Text(h.Find("proofread_stride_value")), "100.00");
  EXPECT_EQ(Text(h.Find("region_count_Label")), "");

  h.Send("automatedTab");
  EXPECT_EQ(h.menu->currentTab, 1);
  EXPECT_EQ(Text(h.Find("kernel_value")), "10");
  struct Ignored {
    int tab;
    const char* action;
    const char* argument;
    bool checked;
    float value;
  };
  const Ignored ignored[] = {
      {1, "select_count_color", "3", false, 0}, {1, "select_count_res", "0", false, 0},
      {1, "select_count_chn", "0", false, 0},   {1, "set_kernel_size", "", false, 30.0f},
      {1, "auto_count_VRoff", "", true, 0},     {1, "show_last_result", "", false, 0},
      {1, "run_tiled", "", false, 0},           {1, "delete_all_points", "", false, 0},
      {0, "show_counting_points", "", false, 0}, {0, "create_roi_with_points", "", false, 0},
      {2, "setup_proofread", "", false, 0},     {2, "set_proofread_stride", "", false, 0.0f},
      {2, "show_region_overlap", "", true, 0},  {2, "resume_session", "", false, 0},
      {2, "wrist_selection_action", "", false, 0},
  };
  for (const Ignored& i : ignored) {
    SCOPED_TRACE(i.action);
    h.Send(k_tabButtons[i.tab]);
    const std::string before = Text(h.Find(i.tab == 1 ? "kernel_value" : "proofread_stride_value"));
    const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());
    h.Send(i.action, i.argument, i.checked, i.value);
    EXPECT_EQ(h.scene->GetColorIndex(), 0);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("autoCountUseLowRes"));
    EXPECT_FALSE(ConfigManager::GetBoolVariable("autoCountVROff"));
    EXPECT_TRUE(ConfigManager::GetBoolVariable("showLastCountResult"));
    EXPECT_FALSE(ConfigManager::GetBoolVariable("showProofRegionOvelap"));
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("autoCountKernel"), 10.0f);
    EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt) << "config.xml was written";
    EXPECT_EQ(Text(h.Find(i.tab == 1 ? "kernel_value" : "proofread_stride_value")), before);
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView)) << "a prompt";
  }
}

// Texts that are no option of the panel change nothing (no setting, no
// selection, no save, no mark): not decimal, colour indices outside 0..6
// (7 is the grip's), channels beyond the project's (with a warning).
// Beside each group, a text that is an option does change it.
TEST_F(CountingMenuTest, TextsThatAreNoOptionChangeNothing) {
  struct Case {
    const char* action;
    const char* argument;
    bool takes;
    bool warns;
  };
  const Case cases[] = {
      {"select_count_color", "", false, false},     {"select_count_color", "abc", false, false},
      {"select_count_color", "3x", false, false},   {"select_count_color", " 3", false, false},
      {"select_count_color", "+3", false, false},   {"select_count_color", "3.0", false, false},
      {"select_count_color", "-1", false, false},   {"select_count_color", "7", false, false},
      {"select_count_color", "12", false, false},   {"select_count_color", "0x5", false, false},
      {"select_count_color", "5", true, false},     {"select_count_chn", "", false, false},
      {"select_count_chn", "one", false, false},    {"select_count_chn", "1 ", false, false},
      {"select_count_chn", "2", false, true},       {"select_count_chn", "5", false, true},
      {"select_count_chn", "-1", false, true},      {"select_count_chn", "99999999999", false, false},
      {"select_count_chn", "1", true, false},       {"select_count_res", "", false, false},
      {"select_count_res", "low", false, false},    {"select_count_res", "0.5", false, false},
      {"select_count_res", "0", true, false},
  };
  VoxelProject* project = OpenNew(glm::vec3(1.0f), ProjectIO::TwoChannels);
  ASSERT_NE(project, nullptr);
  CountingPointManager* points = project->GetCountingPointManager();
  Hand& h = MakeHand(true);
  h.Send("automatedTab");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " \"" + c.argument + "\"");
    h.scene->SetColorIndex(2);
    m_settings.SetInt("autoCountChn", 0);
    m_settings.SetBool("autoCountUseLowRes", false);
    h.Send("automatedTab");
    ASSERT_EQ(Radio(h.Find("auto_channel_radio_button"))->GetSelectedIndex(), 0);
    ASSERT_EQ(Radio(h.Find("auto_res_radio_button"))->GetSelectedIndex(), 1);
    points->SetAreMenusDirty({false, false});
    const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());
    TestSupport::LogCapture log;

    h.Send(c.action, c.argument);
    const std::string action = c.action;
    const int colour = action == "select_count_color" && c.takes ? 5 : 2;
    const int channel = action == "select_count_chn" && c.takes ? 1 : 0;
    const bool low = action == "select_count_res" && c.takes;
    EXPECT_EQ(h.scene->GetColorIndex(), colour);
    EXPECT_EQ(ConfigManager::GetIntVariable("autoCountChn"), channel);
    EXPECT_EQ(Radio(h.Find("auto_channel_radio_button"))->GetSelectedIndex(), channel);
    EXPECT_EQ(ConfigManager::GetBoolVariable("autoCountUseLowRes"), low);
    EXPECT_EQ(Radio(h.Find("auto_res_radio_button"))->GetSelectedIndex(), low ? 0 : 1);
    const bool saves = c.takes && action != "select_count_color";
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, saves));
    if (!saves) {
      EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt) << "config.xml was written";
    }
    EXPECT_EQ(log.Has("Counting tool: channel"), c.warns) << log.Text();
    if (c.warns) {
      EXPECT_TRUE(log.Has("the project has 2")) << log.Text();
    }
  }
}

}  // namespace
