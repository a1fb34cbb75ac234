// The cut plane tool's two-tab panel, built from the shipped
// "CutPlaneToolMenu.xml" and "CutPlaneItemTemplate.xml" on a full Core over
// converted 64^3 projects, against scripts/cutplanemenu_model.py: the
// elements and the actions they send; the tabs (button colours against
// "_ColorVariables.xml" read by xml.etree, bold titles, contents shown and
// taking presses) and which page's events each tab takes; the Settings
// events in the settings and in config.xml (xml.etree) for either hand; the
// slab width in the project's range with its unit; the angle offset in
// whole degrees; the list of cuts (offsets, names, arguments, colours, the
// selected one, the subscription of each hand); deleting a cut, also while
// an attached project is current; the head slab; the shared cut-meshes
// value of a session; one hand's change refilling the other's page; bad
// arguments and values; no project; a missing item template.
#include <gtest/gtest.h>

#include <cctype>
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
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/menuelements.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "toolchain/support/toolpaneltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using namespace ToolPanel;

constexpr const char* k_model = "cutplanemenu_model.py";
constexpr int k_side = 64;
constexpr float k_frame = 1.0f / 60.0f;
const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();
const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
const std::string k_greekMu = "\xCE\xBC" "m";

const char* const k_tabButtons[2] = {"settingsTab", "cutsTab"};
const char* const k_tabContents[2] = {"settingsTabContent", "cutsTabContent"};
const char* const k_tabLabels[2] = {"SettingsLabel", "CutsLabel"};
const char* const k_tabTitles[2] = {"Settings", "Cuts"};

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle(k_model, command, request);
}

Json::Value VecJson(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

VF::GUI::Slider* AsSlider(Element* element) { return dynamic_cast<VF::GUI::Slider*>(element); }
VF::GUI::PointerElement* AsPointer(Element* element) { return dynamic_cast<VF::GUI::PointerElement*>(element); }
bool TakesInput(Element* element) {
  auto* input = AsPointer(element);
  return input != nullptr && input->m_inputEnabled;
}

// The plane the tests keep in slot i (the model's).
glm::vec4 SlotPlane(int slot) { return {0.0f, 0.0f, 1.0f, -static_cast<float>(slot + 1)}; }

// The first top layout value of an element: its offset in a list.
const VF::GUI::LayoutValue* TopValue(const Element* element) {
  for (const VF::GUI::LayoutValue& value : element->m_layout)
    if (value.side == VF::GUI::LayoutSide::Top) return &value;
  return nullptr;
}

// The newest sent item of that writer; null when there is none.
const MultiplayerClient::SentItem* LastSent(const MultiplayerClient* client, const std::string& writer) {
  const auto& items = client->GetSentItems();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->writer == writer) return &*it;
  return nullptr;
}
std::size_t SentCount(const MultiplayerClient* client, const std::string& writer) {
  std::size_t count = 0;
  for (const auto& item : client->GetSentItems()) count += item.writer == writer ? 1u : 0u;
  return count;
}

// The settings the panel writes, as read back.
struct Settings {
  std::vector<bool> bools;
  std::vector<float> floats;
  bool operator==(const Settings& other) const {
    if (bools != other.bools || floats.size() != other.floats.size()) return false;
    for (std::size_t i = 0; i < floats.size(); ++i)
      if (!(floats[i] == other.floats[i] || (std::isnan(floats[i]) && std::isnan(other.floats[i])))) return false;
    return true;
  }
};
const char* const k_boolNames[] = {"useSlabClippingR", "useSlabClippingL", "showPatchR", "showPatchL",
                                   "snapToAxis",       "showAllPlanes",    "cutMesh",    "cutSWC"};
const char* const k_floatNames[] = {"slabWidthR", "slabWidthL", "slicePatchSizeR", "slicePatchSizeL",
                                    "cutplaneAngleOffset"};
Settings ReadSettings() {
  Settings s;
  for (const char* name : k_boolNames) s.bools.push_back(ConfigManager::GetBoolVariable(name));
  for (const char* name : k_floatNames) s.floats.push_back(ConfigManager::GetFloatVariable(name));
  return s;
}

// One hand's cut plane tool: its radial menu, its hand and its panel, made
// as the class registry makes them for the catalogue.
struct Hand {
  std::unique_ptr<Tool> tool;
  RadialMenuComponent* radial = nullptr;
  CutPlane* cut = nullptr;
  CutPlaneToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;
  bool right = true;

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
  void Update() { menu->Update(k_frame); }
  // Clears what a tab switch left pending.
  void ShowTab(int tab) {
    Send(k_tabButtons[tab]);
    Update();
  }
  // A child that only a refill of the page takes out of the cut list.
  void Mark() {
    Element* list = Find("cut_list_container");
    ASSERT_NE(list, nullptr);
    if (!Refilled()) return;
    auto marker = std::make_unique<Element>();
    marker->SetName("refill_marker");
    list->AddChild(std::move(marker));
  }
  bool Refilled() const { return Find("refill_marker") == nullptr; }
  // The items the page lists (the marker is none).
  std::size_t ItemCount() const {
    std::size_t count = 0;
    if (Element* list = Find("cut_list_container"))
      for (const std::unique_ptr<Element>& child : list->m_children) count += child->GetName() != "refill_marker" ? 1u : 0u;
    return count;
  }
  std::string Suffixed(const char* stem) const { return std::string(stem) + (right ? "R" : "L"); }
};

struct WrittenProject {
  fs::path volume;
};

class CutPlaneMenuTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    ToolPanelTest::SetUp();
    if (HasFatalFailure()) return;
    // Known settings for every case; the scope puts the process's back.
    for (const char* name : k_boolNames) m_settings.SetBool(name, false);
    m_settings.SetFloat("slabWidthR", 5.0f);
    m_settings.SetFloat("slabWidthL", 5.0f);
    m_settings.SetFloat("slicePatchSizeR", 0.25f);
    m_settings.SetFloat("slicePatchSizeL", 0.25f);
    m_settings.SetFloat("cutplaneAngleOffset", 0.0f);
    // Something for the "not written" checks to compare against.
    ConfigManager::SaveConfig();
  }
  void TearDown() override {
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ToolPanelTest::TearDown();
  }

  // With `build` false the panel is left for the test to build.
  Hand& MakeHand(bool right, bool build = true) {
    auto hand = std::make_unique<Hand>();
    hand->right = right;
    hand->tool = std::make_unique<Tool>(m_core.get(), "CutplaneTool");
    hand->tool->rightHand = right;
    hand->radial =
        dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hand->tool.get(), "RadialMenuComponent"));
    hand->cut = dynamic_cast<CutPlane*>(ToolClassRegistry::Create(hand->tool.get(), "CutPlane"));
    hand->menu =
        dynamic_cast<CutPlaneToolMenuHandler*>(ToolClassRegistry::Create(hand->tool.get(), "CutPlaneToolMenuHandler"));
    EXPECT_NE(hand->radial, nullptr);
    EXPECT_NE(hand->cut, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->cut != nullptr) hand->cut->Configure(pugi::xml_node());
    if (build && hand->menu != nullptr) {
      hand->panel = hand->menu->BuildMenu();
      EXPECT_NE(hand->panel, nullptr) << "CutPlaneToolMenu.xml did not load";
    }
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }
  static void Rebuild(Hand& hand) {
    hand.panel.reset();
    hand.panel = hand.menu->BuildMenu();
  }

  // A converted 64^3 UINT16 project of one brick with that voxel size and
  // the unit stored as these bytes (none stored when null).
  WrittenProject WriteProject(glm::vec3 voxelSize, const char* unit = "\xCE\xBC" "m") {
    const fs::path parent = m_dir / ("project" + std::to_string(m_written++));
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
    file.SetVoxelSize(voxelSize);
    if (unit != nullptr) file.SetVoxelUnit(unit);
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_side));
    std::memset(raster.GetData(), 40, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    WrittenProject written{parent / "volume"};
    file.Close();
    return written;
  }

  VoxelProject* OpenProject(const WrittenProject& written, bool attached) {
    auto* project = new VoxelProject(m_core.get(), attached);
    project->Init();
    if (!project->OpenProjectFile(written.volume.string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project at " << written.volume << " does not open";
      return nullptr;
    }
    if (attached) {
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
    }
    project->SetIsCurrent(true);
    return project;
  }

  VoxelProject* OpenNew(glm::vec3 voxelSize = k_voxelSize, const char* unit = "\xCE\xBC" "m") {
    m_hands.clear();
    m_core->CloseProjects();
    return OpenProject(WriteProject(voxelSize, unit), false);
  }

  // The listed slots hold the model's planes; then `selected` is selected.
  static void PlaceCuts(VoxelProject& project, const std::vector<int>& used, int selected) {
    OctreeDriver* octree = project.GetOctree();
    octree->ResetCutplane(false);
    for (const int slot : used) {
      octree->SelectCutplaneIndex(slot);
      octree->SetCutPlaneObject(SlotPlane(slot), false);
    }
    octree->SelectCutplaneIndex(selected);
  }

  Json::Value Theme() {
    Json::Value request(Json::objectValue);
    request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
    for (const char* name : {"Background", "Transparent", "FaintBackground"}) request["names"].append(name);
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
  // What config.xml holds of one variable: its tag and value text.
  std::pair<std::string, std::string> Stored(const std::string& name) {
    const Json::Value stored = StoredConfig({name})[name];
    if (!stored.isObject()) return {"absent", ""};
    return {stored["tag"].asString(), stored["value"].asString()};
  }
  void ExpectStoredBool(const std::string& name, bool value) {
    const auto [tag, text] = Stored(name);
    EXPECT_EQ(tag, "bool") << name;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower, value ? "true" : "false") << name << " is stored as " << text;
  }
  void ExpectStoredFloat(const std::string& name, double value) {
    const auto [tag, text] = Stored(name);
    ASSERT_EQ(tag, "float") << name;
    EXPECT_NEAR(std::stod(text), value, 1e-5 * (1.0 + std::fabs(value))) << name << " is stored as " << text;
  }

  // The items that the page lists and the model's, one by one.
  void ExpectItems(Hand& h, const Json::Value& want, const std::string& when) {
    Element* list = h.Find("cut_list_container");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_children.size(), want["items"].size()) << when;
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list);
    ASSERT_NE(scroll, nullptr) << "the cut list is no scroll window";
    EXPECT_FLOAT_EQ(scroll->GetScrollLength(), want["scrollLength"].asFloat()) << when;
    EXPECT_FLOAT_EQ(scroll->GetSnapStep(), 90.0f) << when;
    const glm::vec4 background = ThemeColour("Background");
    const std::uint64_t mask = h.right ? 8u : 16u;
    for (Json::ArrayIndex n = 0; n < want["items"].size(); ++n) {
      const Json::Value& w = want["items"][n];
      const std::string slot = w["argument"].asString();
      SCOPED_TRACE(when + ": item of slot " + slot);
      Element* item = list->m_children[n].get();
      const VF::GUI::LayoutValue* top = TopValue(item);
      ASSERT_NE(top, nullptr) << "the item has no top value";
      EXPECT_EQ(top->unit, VF::GUI::LayoutUnit::Pt);
      EXPECT_FLOAT_EQ(top->value, w["top"].asFloat());
      EXPECT_EQ(item->FindChild("item_root"), nullptr) << "the item's root kept its template name";
      Element* root = item->FindChild(w["rootName"].asString());
      ASSERT_NE(root, nullptr) << "no " << w["rootName"].asString();
      EXPECT_EQ(h.Find(w["rootName"].asString()), root);
      auto* rootButton = AsPointer(root);
      auto* deleteButton = AsPointer(item->FindChild("delete_item"));
      ASSERT_NE(rootButton, nullptr);
      ASSERT_NE(deleteButton, nullptr);
      EXPECT_EQ(rootButton->m_action, "select_cut");
      EXPECT_EQ(rootButton->m_argument, slot);
      EXPECT_EQ(deleteButton->m_action, "delete_cut_item");
      EXPECT_EQ(deleteButton->m_argument, slot);
      EXPECT_EQ(Text(item->FindChild("item_name")), w["name"].asString());
      EXPECT_TRUE(SameColour(ProxyColour(item->FindChild("item_color")), VecOf(w["colour"])));
      if (w["selected"].asBool()) {
        EXPECT_TRUE(SameColour(ProxyColour(root), background)) << "the selected cut is not marked";
      } else {
        EXPECT_TRUE(SameColour(ProxyColour(root), m_templateRootColour)) << "a cut not selected is marked";
      }
      // The item's buttons take presses from the hand's menu layer.
      for (VF::GUI::PointerElement* button : {rootButton, deleteButton}) {
        EXPECT_EQ(static_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>*>(button)->GetEventManager(),
                  m_core->GetEventManager());
        EXPECT_EQ(button->m_eventMask, mask);
      }
    }
  }

  // The colour the template's root has before the page marks it.
  void ReadTemplateRootColour() {
    std::unique_ptr<Element> item = GUILoader::GetInstance().LoadDOC("CutPlaneItemTemplate.xml");
    ASSERT_NE(item, nullptr);
    m_templateRootColour = ProxyColour(item->FindChild("item_root"));
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  Json::Value m_theme;
  glm::vec4 m_templateRootColour{-9.0f};
  int m_written = 0;
};

// Every element the handler looks up is there, of its kind, on its page,
// and the controls send the actions the handler acts on.
TEST_F(CutPlaneMenuTest, ThePanelsElementsAndTheActionsTheySend) {
  ASSERT_NE(OpenNew(), nullptr);
  Hand& h = MakeHand(true);
  ASSERT_NE(h.panel, nullptr);
  struct Control {
    const char* name;
    const char* kind;
    int page;  // -1 outside both pages
    const char* action;
  };
  const Control controls[] = {
      {"settingsTab", "Button", -1, "settingsTab"},
      {"cutsTab", "Button", -1, "cutsTab"},
      {"SettingsLabel", "Label", -1, nullptr},
      {"CutsLabel", "Label", -1, nullptr},
      {"settingsTabContent", "Element", -1, nullptr},
      {"cutsTabContent", "Element", -1, nullptr},
      {"slab_clipping_checkbox", "CheckBox", 0, "slab_clipping"},
      {"head_slab_checkbox", "CheckBox", 0, "head_slab"},
      {"slab_width_slider", "Slider", 0, "slab_width"},
      {"slab_width_value", "Label", 0, nullptr},
      {"show_patch_checkbox", "CheckBox", 0, "data_patch"},
      {"orthogonal_patch_checkbox", "CheckBox", 0, "orthogonal_patches"},
      {"patch_size_slider", "Slider", 0, "cut_patch_size"},
      {"patch_size_value", "Label", 0, nullptr},
      {"cutplane_angle_offset_slider", "Slider", 0, "cutplane_angle_offset"},
      {"cutplane_angle_offset_value", "Label", 0, nullptr},
      {"snap_to_axis_checkbox", "CheckBox", 0, "snap_to_axis"},
      {"cutSWC", "CheckBox", 0, "cutSWC"},
      {"check_cutMesh", "CheckBox", 0, "volaction_cutMesh"},
      {"show_all_checkbox", "CheckBox", 1, "show_all"},
      {"cut_list_container", "ScrollWindow", 1, nullptr},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    Element* element = h.Find(c.name);
    ASSERT_NE(element, nullptr);
    const std::string kind = c.kind;
    const bool right = kind == "Button"         ? dynamic_cast<VF::GUI::Button*>(element) != nullptr
                       : kind == "Label"        ? dynamic_cast<VF::GUI::Label*>(element) != nullptr
                       : kind == "CheckBox"     ? dynamic_cast<VF::GUI::CheckBox*>(element) != nullptr
                       : kind == "Slider"       ? AsSlider(element) != nullptr
                       : kind == "ScrollWindow" ? dynamic_cast<VF::GUI::ScrollWindow*>(element) != nullptr
                                                : true;
    EXPECT_TRUE(right) << "is no " << kind;
    if (c.page >= 0) {
      EXPECT_EQ(VF::GUI::FindChild(h.Find(k_tabContents[c.page]), c.name), element)
          << "not inside " << k_tabContents[c.page];
      EXPECT_EQ(VF::GUI::FindChild(h.Find(k_tabContents[1 - c.page]), c.name), nullptr)
          << "inside " << k_tabContents[1 - c.page];
    }
    if (c.action != nullptr) {
      if (VF::GUI::Slider* slider = AsSlider(element)) {
        EXPECT_EQ(slider->GetAction(), c.action);
      } else {
        ASSERT_NE(AsPointer(element), nullptr);
        EXPECT_EQ(AsPointer(element)->m_action, c.action);
      }
    }
  }
  // The template's parts.
  std::unique_ptr<Element> item = GUILoader::GetInstance().LoadDOC("CutPlaneItemTemplate.xml");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(dynamic_cast<VF::GUI::Button*>(item->FindChild("item_root")), nullptr);
  EXPECT_NE(dynamic_cast<VF::GUI::Label*>(item->FindChild("item_name")), nullptr);
  EXPECT_NE(dynamic_cast<VF::GUI::Button*>(item->FindChild("delete_item")), nullptr);
  EXPECT_NE(item->FindChild("item_color"), nullptr);
  EXPECT_NE(TopValue(item.get()), nullptr) << "the template has no top value to place it by";
}

// Each tab action: both buttons "FaintBackground" but the chosen one
// "Background", its title bold and the other plain, its content shown with
// its controls taking presses and the other hidden and deaf; the next
// update colours the other button "Transparent" and fills the page. A
// rebuilt panel opens on Settings. Also without a project.
TEST_F(CutPlaneMenuTest, TabsSwitchTheirContentTitlesAndButtonColours) {
  const glm::vec4 background = ThemeColour("Background");
  const glm::vec4 faint = ThemeColour("FaintBackground");
  const glm::vec4 transparent = ThemeColour("Transparent");
  ASSERT_FALSE(SameColour(background, faint)) << "the theme cannot tell the tabs apart";
  ASSERT_FALSE(SameColour(transparent, faint));
  const char* const controls[2] = {"slab_clipping_checkbox", "show_all_checkbox"};

  auto expectTab = [&](Hand& h, int tab, const glm::vec4& other, const std::string& when) {
    EXPECT_EQ(h.menu->activeTab, tab) << when;
    for (int i = 0; i < 2; ++i) {
      const bool current = i == tab;
      EXPECT_TRUE(SameColour(ProxyColour(h.Find(k_tabButtons[i])), current ? background : other))
          << when << ": " << k_tabButtons[i];
      EXPECT_EQ(Text(h.Find(k_tabLabels[i])), current ? std::string("<b>") + k_tabTitles[i] + "</b>" : k_tabTitles[i])
          << when;
      Element* content = h.Find(k_tabContents[i]);
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(content->m_visible, current) << when << ": " << k_tabContents[i];
      EXPECT_EQ(TakesInput(h.Find(controls[i])), current) << when << ": " << controls[i];
    }
  };

  for (const bool withProject : {true, false}) {
    SCOPED_TRACE(withProject ? "with a project" : "without a project");
    m_hands.clear();
    VoxelProject* project = nullptr;
    if (withProject) {
      project = OpenNew();
      ASSERT_NE(project, nullptr);
      PlaceCuts(*project, {0, 3}, 0);
    } else {
      m_core->CloseProjects();
    }
    Hand& h = MakeHand(true);
    ASSERT_NE(h.panel, nullptr);
    expectTab(h, 0, faint, "built");
    const int sequence[] = {1, 0, 1, 1, 0};
    for (std::size_t step = 0; step < std::size(sequence); ++step) {
      const int tab = sequence[step];
      const std::string name = k_tabButtons[tab];
      h.Mark();
      h.Send(name);
      expectTab(h, tab, faint, "after " + name);
      EXPECT_TRUE(h.menu->rebuildPending) << name;
      h.Update();
      expectTab(h, tab, transparent, "updated after " + name);
      // Without a project only the first update fills the page.
      EXPECT_EQ(h.Refilled(), withProject || step == 0) << "after " << name;
      EXPECT_EQ(h.menu->rebuildPending, !withProject);
      EXPECT_EQ(h.ItemCount(), tab == 1 && withProject ? 2u : 0u) << "after " << name;
    }
    h.Send("cutsTab");
    Rebuild(h);
    expectTab(h, 0, faint, "rebuilt");
  }
}

// Each page takes only its own events: "show_all", "select_cut" and
// "delete_cut_item" on the Settings tab and every Settings event on the
// Cuts tab change nothing (no setting, no save, nothing sent, no mark, no
// refill pending, the head slab, the patches, the cuts and the radial menu
// as they were); unknown names neither. Beside them, "show_all" on its
// own tab takes.
TEST_F(CutPlaneMenuTest, EachPageTakesOnlyItsOwnEvents) {
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  PlaceCuts(*project, {0, 1, 2}, 1);
  CutPlaneManager* cuts = project->GetCutPlaneManager();
  HeadSlabManager* slab = project->GetSlabManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  Hand& h = MakeHand(true);
  h.cut->UpdateSlabSection(false);
  struct Ignored {
    int tab;
    const char* action;
    const char* argument;
    bool checked;
    float value;
  };
  const Ignored ignored[] = {
      {0, "show_all", "", true, 0.0f},
      {0, "select_cut", "2", false, 0.0f},
      {0, "delete_cut_item", "0", false, 0.0f},
      {1, "slab_clipping", "", true, 0.0f},
      {1, "head_slab", "", true, 0.0f},
      {1, "slab_width", "", false, 3.0f},
      {1, "data_patch", "", true, 0.0f},
      {1, "orthogonal_patches", "", true, 0.0f},
      {1, "cut_patch_size", "", false, 0.5f},
      {1, "snap_to_axis", "", true, 0.0f},
      {1, "cutplane_angle_offset", "", false, 30.0f},
      {1, "volaction_cutMesh", "", true, 0.0f},
      {1, "cutSWC", "", true, 0.0f},
      {0, "no_such_action", "1", true, 1.0f},
      {1, "no_such_action", "1", true, 1.0f},
      {0, "Settings", "", true, 1.0f},
  };
  const std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
  const std::vector<glm::vec4> colours = cuts->GetColors();
  for (const Ignored& i : ignored) {
    SCOPED_TRACE(std::string(i.action) + " on the " + k_tabTitles[i.tab] + " tab");
    h.ShowTab(i.tab);
    cuts->SetRefreshFlags({false, false});
    const Settings before = ReadSettings();
    const std::string labels[] = {Text(h.Find("slab_width_value")), Text(h.Find("patch_size_value")),
                                  Text(h.Find("cutplane_angle_offset_value"))};
    const std::size_t sent = client->GetSentItems().size();
    const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());

    h.Send(i.action, i.argument, i.checked, i.value);
    EXPECT_TRUE(ReadSettings() == before) << "a setting changed";
    EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt) << "config.xml was written";
    EXPECT_EQ(client->GetSentItems().size(), sent) << "something was sent";
    EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, false));
    EXPECT_FALSE(h.menu->rebuildPending);
    EXPECT_FALSE(slab->GetEnabled());
    EXPECT_FALSE(project->GetOctree()->GetIsOrthogonalPatchesEnabled());
    EXPECT_EQ(project->GetOctree()->GetCutPlaneList(), planes);
    EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 1);
    EXPECT_EQ(cuts->GetColors(), colours);
    EXPECT_FALSE(h.cut->showAllPlanes);
    EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Right), "Use Slab Clipping");
    EXPECT_EQ(Text(h.Find("slab_width_value")), labels[0]);
    EXPECT_EQ(Text(h.Find("patch_size_value")), labels[1]);
    EXPECT_EQ(Text(h.Find("cutplane_angle_offset_value")), labels[2]);
  }

  // On its own tab "show_all" takes: stored, the hand's outlines, the
  // page refilled and the other hand marked.
  h.ShowTab(1);
  cuts->SetRefreshFlags({false, false});
  h.Send("show_all", "", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("showAllPlanes"));
  ExpectStoredBool("showAllPlanes", true);
  EXPECT_TRUE(h.cut->showAllPlanes);
  EXPECT_TRUE(h.menu->rebuildPending);
  EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, true));
  h.Update();
  EXPECT_TRUE(Checked(h.Find("show_all_checkbox")));
}

// The Settings events of either hand: the hand's or the shared variable
// (and config.xml as xml.etree reads it), the other hand's variable kept,
// what the panel shows, the radial section, the project's octree and what
// is sent; the events that refresh mark only the other hand's page.
TEST_F(CutPlaneMenuTest, SettingsEventsStoreShowAndSendForEitherHand) {
  struct Case {
    const char* action;
    bool checked;
    float value;
    const char* stem;  // per-hand variable stem, or null
    const char* shared;  // shared variable, or null
    bool isFloat;
    bool refresh;
  };
  const Case cases[] = {
      {"slab_clipping", true, 0.0f, "useSlabClipping", nullptr, false, false},
      {"slab_clipping", false, 0.0f, "useSlabClipping", nullptr, false, false},
      {"data_patch", true, 0.0f, "showPatch", nullptr, false, false},
      {"cut_patch_size", false, 0.4375f, "slicePatchSize", nullptr, true, false},
      {"slab_width", false, 7.125f, "slabWidth", nullptr, true, false},
      {"snap_to_axis", true, 0.0f, nullptr, "snapToAxis", false, true},
      {"volaction_cutMesh", true, 0.0f, nullptr, "cutMesh", false, false},
      {"volaction_cutMesh", false, 0.0f, nullptr, "cutMesh", false, false},
      {"cutSWC", true, 0.0f, nullptr, "cutSWC", false, false},
      {"orthogonal_patches", true, 0.0f, nullptr, nullptr, false, true},
      {"orthogonal_patches", false, 0.0f, nullptr, nullptr, false, true},
  };
  for (const bool right : {true, false}) {
    VoxelProject* project = OpenNew();
    ASSERT_NE(project, nullptr);
    CutPlaneManager* cuts = project->GetCutPlaneManager();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    Hand& h = MakeHand(right);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(right ? "right: " : "left: ") + c.action + (c.checked ? " on" : " off"));
      // Each case starts from the opposite of what it sets.
      for (const char* name : k_boolNames) m_settings.SetBool(name, !c.checked);
      m_settings.SetFloat("slicePatchSizeR", 0.25f);
      m_settings.SetFloat("slicePatchSizeL", 0.25f);
      m_settings.SetFloat("slabWidthR", 5.0f);
      m_settings.SetFloat("slabWidthL", 5.0f);
      project->GetOctree()->EnableOrthogonalPatches(!c.checked);
      h.cut->UpdateSlabSection(!c.checked);
      h.ShowTab(0);
      cuts->SetRefreshFlags({false, false});
      h.Mark();
      const std::size_t sent = client->GetSentItems().size();

      h.Send(c.action, "", c.checked, c.value);
      if (c.stem != nullptr) {
        const std::string mine = h.Suffixed(c.stem);
        const std::string other = std::string(c.stem) + (right ? "L" : "R");
        if (c.isFloat) {
          EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(mine.c_str()), c.value);
          ExpectStoredFloat(mine, c.value);
          EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(other.c_str()), std::string(c.stem) == "slabWidth" ? 5.0f : 0.25f);
        } else {
          EXPECT_EQ(ConfigManager::GetBoolVariable(mine.c_str()), c.checked);
          ExpectStoredBool(mine, c.checked);
          EXPECT_EQ(ConfigManager::GetBoolVariable(other.c_str()), !c.checked);
        }
      }
      if (c.shared != nullptr) {
        EXPECT_EQ(ConfigManager::GetBoolVariable(c.shared), c.checked);
        ExpectStoredBool(c.shared, c.checked);
      }
      const std::string action = c.action;
      if (action == "slab_clipping") {
        EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Right), c.checked ? "Use Plane Cuts" : "Use Slab Clipping");
      } else {
        EXPECT_EQ(h.radial->GetSectionLabel(RadialSection::Right), c.checked ? "Use Slab Clipping" : "Use Plane Cuts")
            << "the radial section changed";
      }
      if (action == "cut_patch_size") {
        EXPECT_EQ(Text(h.Find("patch_size_value")), "0.438");
      }
      if (action == "slab_width") {
        EXPECT_EQ(Text(h.Find("slab_width_value")), "7.12 \xC2\xB5m");
      }
      if (action == "orthogonal_patches") {
        EXPECT_EQ(project->GetOctree()->GetIsOrthogonalPatchesEnabled(), c.checked);
      } else {
        EXPECT_EQ(project->GetOctree()->GetIsOrthogonalPatchesEnabled(), !c.checked);
      }
      if (action == "volaction_cutMesh") {
        ASSERT_EQ(client->GetSentItems().size(), sent + 1);
        EXPECT_EQ(client->GetSentItems().back().writer, "UpdateCutMeshes");
        EXPECT_EQ(client->GetSentItems().back().value, c.checked ? "true" : "false");
      } else {
        EXPECT_EQ(client->GetSentItems().size(), sent) << "something was sent";
      }
      EXPECT_EQ(h.menu->rebuildPending, c.refresh);
      EXPECT_EQ(cuts->GetRefreshFlags(), c.refresh ? std::make_pair(!right, right) : std::make_pair(false, false));
      EXPECT_FALSE(h.Refilled()) << "the page was filled before the update";
      h.Update();
      EXPECT_EQ(h.Refilled(), c.refresh);
      if (action == "snap_to_axis") {
        EXPECT_EQ(h.cut->snapToAxis, c.checked) << "the hand did not follow the setting";
        EXPECT_EQ(Checked(h.Find("snap_to_axis_checkbox")), c.checked);
      }
      if (action == "orthogonal_patches") {
        EXPECT_EQ(Checked(h.Find("orthogonal_patch_checkbox")), c.checked);
      }
      // A panel built again shows what was chosen.
      Rebuild(h);
      const std::pair<const char*, const char*> boxes[] = {{"slab_clipping", "slab_clipping_checkbox"},
                                                           {"data_patch", "show_patch_checkbox"},
                                                           {"snap_to_axis", "snap_to_axis_checkbox"},
                                                           {"volaction_cutMesh", "check_cutMesh"},
                                                           {"cutSWC", "cutSWC"},
                                                           {"orthogonal_patches", "orthogonal_patch_checkbox"}};
      for (const auto& [event, box] : boxes) {
        if (action == event) {
          EXPECT_EQ(Checked(h.Find(box)), c.checked) << box;
        }
      }
      if (action == "cut_patch_size") {
        EXPECT_EQ(Text(h.Find("patch_size_value")), "0.438");
        EXPECT_FLOAT_EQ(AsSlider(h.Find("patch_size_slider"))->GetValue(), c.value);
      }
    }
  }
}

// The slab width in the project's range [smallest voxel size, 0.2 x the
// diagonal] (the model's float32): a panel filled from a stored width
// shows it clamped and stores it back only when it had to be clamped;
// SetSlabWidth (the wheel) shows and stores the clamped width; the slider's
// event stores and shows what it sends. "%.2f %s" with the project's unit,
// micrometres written with the Greek mu or in Latin-1 shown with the micro
// sign in UTF-8.
TEST_F(CutPlaneMenuTest, TheSlabWidthInTheProjectsRangeWithItsUnit) {
  struct Case {
    const char* name;
    glm::vec3 voxelSize;
    const char* unit;
    float width;
    bool right;
  };
  const Case cases[] = {
      {"0: the smallest voxel size", k_voxelSize, "\xCE\xBC" "m", 0.0f, true},
      {"huge: 0.2 x the diagonal", k_voxelSize, "\xCE\xBC" "m", 1.0e9f, true},
      {"inside", k_voxelSize, "nm", 3.3f, true},
      {"negative, Latin-1 micro sign", k_voxelSize, "\xB5m", -4.0f, false},
      {"micro sign already", k_voxelSize, "\xC2\xB5m", 12.345f, true},
      {"infinite", glm::vec3(2.0f, 3.0f, 1.0f), "mm", k_inf, false},
      {"below a voxel of 1", glm::vec3(2.0f, 3.0f, 1.0f), "mm", 1.0e-3f, true},
      {"a mu unit of four bytes is kept", k_voxelSize, "\xCE\xBCm ", 2.0f, true},
      {"no unit stored", k_voxelSize, nullptr, 9.0f, false},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value item(Json::objectValue);
    item["voxelSize"] = VecJson(c.voxelSize);
    item["side"] = k_side;
    item["width"] = std::isinf(c.width) ? Json::Value("inf") : Json::Value(static_cast<double>(c.width));
    item["unit"] = c.unit != nullptr ? Json::Value(Hex(c.unit)) : Json::Value();
    request["cases"].append(item);
  }
  const Json::Value want = Model("slab", request)["cases"];
  ASSERT_EQ(want.size(), std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(c.name);
    VoxelProject* project = OpenNew(c.voxelSize, c.unit);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetProjectFile().GetProjectDimensions(), static_cast<float>(k_side) * c.voxelSize)
        << "the project is not of the model's size";
    const std::string variable = c.right ? "slabWidthR" : "slabWidthL";
    m_settings.SetFloat(variable.c_str(), c.width);
    const bool clamps = w["clamped"].asFloat() != c.width;
    const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());

    Hand& h = MakeHand(c.right);
    auto* slider = AsSlider(h.Find("slab_width_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetMinimum(), w["minimum"].asFloat());
    EXPECT_FLOAT_EQ(slider->GetMaximum(), w["maximum"].asFloat());
    EXPECT_FLOAT_EQ(slider->GetValue(), w["clamped"].asFloat());
    EXPECT_EQ(Hex(Text(h.Find("slab_width_value"))), w["label"].asString()) << Text(h.Find("slab_width_value"));
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(variable.c_str()), w["clamped"].asFloat());
    if (clamps) {
      ExpectStoredFloat(variable, w["clamped"].asDouble());
    } else {
      EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt) << "a width in range was stored again";
    }

    // The wheel's path, from another width.
    m_settings.SetFloat(variable.c_str(), 4.0f);
    slider->SetValue(4.0f);
    h.menu->SetSlabWidth(c.width);
    EXPECT_FLOAT_EQ(slider->GetValue(), w["clamped"].asFloat());
    EXPECT_EQ(Hex(Text(h.Find("slab_width_value"))), w["label"].asString());
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(variable.c_str()), w["clamped"].asFloat());
    ExpectStoredFloat(variable, w["clamped"].asDouble());

    // The slider's own event stores what it sends.
    if (w.isMember("sent")) {
      h.Send("slab_width", "", false, c.width);
      EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(variable.c_str()), c.width);
      ExpectStoredFloat(variable, c.width);
      EXPECT_EQ(Hex(Text(h.Find("slab_width_value"))), w["sent"].asString());
    }
  }

  // Widths that are no number change nothing.
  ASSERT_NE(OpenNew(), nullptr);
  m_settings.SetFloat("slabWidthR", 4.0f);
  Hand& h = MakeHand(true);
  const std::string label = Text(h.Find("slab_width_value"));
  const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());
  h.menu->SetSlabWidth(k_nan);
  h.Send("slab_width", "", false, k_nan);
  h.Send("slab_width", "", false, -k_inf);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), 4.0f);
  EXPECT_FLOAT_EQ(AsSlider(h.Find("slab_width_slider"))->GetValue(), 4.0f);
  EXPECT_EQ(Text(h.Find("slab_width_value")), label);
  EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt);
}

// The angle offset in whole degrees, halves away from zero: stored (and in
// config.xml), shown with "%d", sent to the session; the other hand's page
// is marked and this hand's flag left as it was. A panel filled from a
// stored offset shows it truncated toward zero.
TEST_F(CutPlaneMenuTest, TheAngleOffsetInWholeDegrees) {
  const float values[] = {12.5f, -12.5f, 0.49f, -0.5f, 89.5f, -0.49f, 44.2f, -179.5f};
  Json::Value request(Json::objectValue);
  for (const float v : values) request["values"].append(static_cast<double>(v));
  const Json::Value want = Model("angle", request)["cases"];
  ASSERT_EQ(want.size(), std::size(values));

  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  CutPlaneManager* cuts = project->GetCutPlaneManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE("offset " + std::to_string(values[i]));
    Hand& h = i % 2 == 0 ? right : left;
    Hand& other = i % 2 == 0 ? left : right;
    // This hand's own flag stays as it was, whichever it is.
    const bool ownFlag = i % 4 < 2;
    cuts->SetRefreshFlags(h.right ? std::make_pair(ownFlag, false) : std::make_pair(false, ownFlag));
    const std::size_t sent = SentCount(client, "UpdateCutplaneAngleOffset");

    h.Send("cutplane_angle_offset", "", false, values[i]);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cutplaneAngleOffset"), w["stored"].asFloat());
    ExpectStoredFloat("cutplaneAngleOffset", w["stored"].asDouble());
    EXPECT_EQ(Text(h.Find("cutplane_angle_offset_value")), w["label"].asString());
    ASSERT_EQ(SentCount(client, "UpdateCutplaneAngleOffset"), sent + 1);
    const Json::Value sentValue = TestSupport::ParseJson(LastSent(client, "UpdateCutplaneAngleOffset")->value);
    EXPECT_DOUBLE_EQ(sentValue.asDouble(), w["stored"].asDouble());
    EXPECT_EQ(cuts->GetRefreshFlags(), h.right ? std::make_pair(ownFlag, true) : std::make_pair(true, ownFlag));
    EXPECT_FALSE(h.menu->rebuildPending);

    other.Update();
    EXPECT_EQ(Text(other.Find("cutplane_angle_offset_value")), w["label"].asString()) << "the other page disagrees";
    EXPECT_FLOAT_EQ(AsSlider(other.Find("cutplane_angle_offset_slider"))->GetValue(), w["stored"].asFloat());
  }

  // A stored offset that is no whole number: truncated on the page.
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE("stored " + std::to_string(values[i]));
    m_settings.SetFloat("cutplaneAngleOffset", values[i]);
    Rebuild(right);
    EXPECT_EQ(Text(right.Find("cutplane_angle_offset_value")), w["shown"].asString());
    EXPECT_FLOAT_EQ(AsSlider(right.Find("cutplane_angle_offset_slider"))->GetValue(), values[i]);
  }

  // A value that is no number changes nothing and sends nothing.
  m_settings.SetFloat("cutplaneAngleOffset", 7.0f);
  const std::size_t sent = client->GetSentItems().size();
  right.Send("cutplane_angle_offset", "", false, k_nan);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cutplaneAngleOffset"), 7.0f);
  EXPECT_EQ(client->GetSentItems().size(), sent);
}

// The Cuts page lists one item per slot in use at 90 pt per slot index
// (empty slots leave gaps), named and sent by its slot, in the slot's
// colour, the selected one marked, its buttons taking the hand's menu
// layer (8 right, 16 left); the scroll length covers all ten slots. A
// press on an item selects its cut and marks it after the refill.
TEST_F(CutPlaneMenuTest, TheCutsListOneItemPerSlotInUse) {
  struct Case {
    const char* name;
    std::vector<int> used;
    int selected;
    std::vector<int> moved;
    bool right;
  };
  const std::vector<Case> cases = {
      {"slots 0 and 3", {0, 3}, 3, {}, true},
      {"no cuts", {}, 0, {}, true},
      {"all ten, left hand", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {}, false},
      {"1, 2 and 5, an empty slot selected", {1, 2, 5}, 7, {}, true},
      {"colours moved by earlier deletions", {0, 1, 2, 4}, 4, {0, 2}, false},
      {"only slot 9", {9}, 9, {}, true},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value item(Json::objectValue);
    item["used"] = Json::Value(Json::arrayValue);
    for (const int slot : c.used) item["used"].append(slot);
    item["selected"] = c.selected;
    item["moved"] = Json::Value(Json::arrayValue);
    for (const int slot : c.moved) item["moved"].append(slot);
    request["cases"].append(item);
  }
  const Json::Value want = Model("cuts", request)["cases"];
  ASSERT_EQ(want.size(), cases.size());
  ReadTemplateRootColour();
  ASSERT_FALSE(SameColour(m_templateRootColour, ThemeColour("Background")))
      << "the template's item cannot be told from a selected one";

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    VoxelProject* project = OpenNew();
    ASSERT_NE(project, nullptr);
    PlaceCuts(*project, c.used, c.selected);
    for (const int slot : c.moved) project->GetCutPlaneManager()->MoveColorToEnd(slot);
    Hand& h = MakeHand(c.right);
    h.ShowTab(1);
    ExpectItems(h, want[static_cast<Json::ArrayIndex>(i)], "listed");
  }

  // Slots 0 and 3, slot 3 selected: a press on item 0 selects it.
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  PlaceCuts(*project, {0, 3}, 3);
  Hand& h = MakeHand(true);
  h.ShowTab(1);
  auto* press = AsPointer(h.Find("item_root_0"));
  ASSERT_NE(press, nullptr);
  project->GetCutPlaneManager()->SetRefreshFlags({false, false});
  h.Send(press->m_action, press->m_argument);
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);
  EXPECT_EQ(project->GetCutPlaneManager()->GetRefreshFlags(), std::make_pair(false, true));
  h.Update();
  Json::Value again(Json::objectValue);
  Json::Value item(Json::objectValue);
  item["used"].append(0);
  item["used"].append(3);
  item["selected"] = 0;
  again["cases"].append(item);
  ExpectItems(h, Model("cuts", again)["cases"][0], "after the press");
}

// "delete_cut_item" on the Cuts page: the slot goes as the driver removes
// it (the model's), its colour moves to the end so the later cuts keep
// theirs, slot 0 is selected when the selected cut went and the driver's
// new selection kept otherwise, the peers get the new list, the page lists
// the rest at once, the world-state key frame is taken up again while key
// frames are active, and only the other hand is marked.
TEST_F(CutPlaneMenuTest, DeletingACutKeepsTheOtherCutsColoursAndSelection) {
  struct Case {
    const char* name;
    std::vector<int> used;
    int selected;
    int deleted;
    bool keyFrames;
  };
  const std::vector<Case> cases = {
      {"the selected cut", {0, 1, 2, 3, 4}, 2, 2, false},
      {"another cut", {0, 1, 2, 3, 4}, 4, 1, true},
      {"the last cut, the first selected", {0, 1, 2, 3, 4}, 0, 4, false},
      {"the only cut", {0}, 0, 0, true},
      {"slot 3 after a gap", {0, 3}, 1, 3, false},
      {"slot 0 of slots 0 and 3, selected", {0, 3}, 0, 0, false},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value item(Json::objectValue);
    for (const int slot : c.used) item["used"].append(slot);
    item["selected"] = c.selected;
    item["delete"] = c.deleted;
    request["cases"].append(item);
  }
  const Json::Value want = Model("cuts", request)["cases"];
  ASSERT_EQ(want.size(), cases.size());
  ReadTemplateRootColour();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(c.name);
    VoxelProject* project = OpenNew();
    ASSERT_NE(project, nullptr);
    PlaceCuts(*project, c.used, c.selected);
    CutPlaneManager* cuts = project->GetCutPlaneManager();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    keyFrames->SetAreKeyFramesActive(c.keyFrames);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {2000, 500});
    auto track = KeyFrameManagerProbe::RefreshLog();
    ASSERT_NE(track, nullptr);
    const std::size_t recorded = track->GetRecordings().size();
    const std::vector<glm::vec4> coloursBefore = cuts->GetColors();
    Hand& right = MakeHand(true);
    Hand& left = MakeHand(false);
    right.ShowTab(1);
    left.ShowTab(1);
    cuts->SetRefreshFlags({false, false});
    const std::size_t sent = SentCount(client, "UpdateCutplanes");

    // The delete button of the deleted cut's item, pressed.
    VF::GUI::PointerElement* button = nullptr;
    for (const std::unique_ptr<Element>& listed : right.Find("cut_list_container")->m_children)
      if (listed->FindChild("item_root_" + std::to_string(c.deleted)) != nullptr)
        button = AsPointer(listed->FindChild("delete_item"));
    ASSERT_NE(button, nullptr) << "no item for slot " << c.deleted;
    right.Send(button->m_action, button->m_argument);

    const std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
    ASSERT_EQ(planes.size(), w["planes"].size());
    for (Json::ArrayIndex p = 0; p < w["planes"].size(); ++p)
      EXPECT_EQ(planes[p], VecOf(w["planes"][p])) << "slot " << p;
    EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), w["selected"].asInt());
    ASSERT_EQ(cuts->GetColors().size(), w["colours"].size());
    for (Json::ArrayIndex k = 0; k < w["colours"].size(); ++k)
      EXPECT_EQ(cuts->GetColors()[k], VecOf(w["colours"][k])) << "colour " << k;
    // Each cut left keeps the colour it had: plane d = -(j + 1) was slot j.
    for (std::size_t p = 0; p < planes.size(); ++p) {
      if (planes[p] == glm::vec4(0.0f)) continue;
      const int was = static_cast<int>(-planes[p].w) - 1;
      EXPECT_EQ(cuts->GetColor(static_cast<int>(p)), coloursBefore[static_cast<std::size_t>(was)])
          << "the cut from slot " << was << " changed colour";
    }
    ASSERT_EQ(SentCount(client, "UpdateCutplanes"), sent + 1);
    const Json::Value peers = TestSupport::ParseJson(LastSent(client, "UpdateCutplanes")->value);
    ASSERT_EQ(peers.size(), w["planes"].size());
    for (Json::ArrayIndex p = 0; p < peers.size(); ++p) EXPECT_EQ(VecOf(peers[p]), VecOf(w["planes"][p]));
    ASSERT_EQ(track->GetRecordings().size(), recorded + (c.keyFrames ? 1u : 0u));
    if (c.keyFrames) {
      EXPECT_EQ(track->GetRecordings().back().time, std::make_pair(2000, 500));
      EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
    }
    ExpectItems(right, w, "right at once");
    EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, true));
    left.Update();
    ExpectItems(left, w, "left after its update");
    EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, false));
  }
}

// With an attached project current, the page lists the main project's
// cuts: deleting and selecting act on the main project (its cuts, its
// colours, its selection, what the peers get); the attached project's cuts,
// colours and selection stay as they were.
TEST_F(CutPlaneMenuTest, WithAnAttachedProjectCurrentTheMainProjectsCutsAreEdited) {
  Json::Value request(Json::objectValue);
  Json::Value item(Json::objectValue);
  for (const int slot : {0, 1, 2, 3}) item["used"].append(slot);
  item["selected"] = 2;
  item["delete"] = 2;
  request["cases"].append(item);
  Json::Value selectedAfter = item;
  selectedAfter.removeMember("delete");
  request["cases"].append(selectedAfter);
  const Json::Value want = Model("cuts", request)["cases"];
  ReadTemplateRootColour();

  m_hands.clear();
  m_core->CloseProjects();
  VoxelProject* main = OpenProject(WriteProject(k_voxelSize), false);
  ASSERT_NE(main, nullptr);
  VoxelProject* attached = OpenProject(WriteProject(glm::vec3(1.0f)), true);
  ASSERT_NE(attached, nullptr);
  main->SetIsCurrent(false);
  ASSERT_EQ(m_core->GetCurrentProject(), attached);
  ASSERT_EQ(m_core->GetProject(), main);
  PlaceCuts(*main, {0, 1, 2, 3}, 2);
  PlaceCuts(*attached, {0, 1}, 1);
  attached->GetCutPlaneManager()->MoveColorToEnd(0);
  const std::vector<glm::vec4> attachedPlanes = attached->GetOctree()->GetCutPlaneList();
  const std::vector<glm::vec4> attachedColours = attached->GetCutPlaneManager()->GetColors();
  MultiplayerClient* client = m_core->GetMultiplayerClient();

  Hand& h = MakeHand(true);
  h.ShowTab(1);
  ExpectItems(h, want[1], "the main project's cuts listed");
  h.Send("delete_cut_item", "2");
  const Json::Value& w = want[0];
  const std::vector<glm::vec4> planes = main->GetOctree()->GetCutPlaneList();
  for (Json::ArrayIndex p = 0; p < w["planes"].size(); ++p) EXPECT_EQ(planes[p], VecOf(w["planes"][p])) << "slot " << p;
  EXPECT_EQ(main->GetOctree()->GetCutplaneIndex(), 0) << "the deleted cut was the main project's selected one";
  for (Json::ArrayIndex k = 0; k < w["colours"].size(); ++k)
    EXPECT_EQ(main->GetCutPlaneManager()->GetColors()[k], VecOf(w["colours"][k])) << "colour " << k;
  EXPECT_EQ(attached->GetOctree()->GetCutPlaneList(), attachedPlanes);
  EXPECT_EQ(attached->GetOctree()->GetCutplaneIndex(), 1);
  EXPECT_EQ(attached->GetCutPlaneManager()->GetColors(), attachedColours);
  const MultiplayerClient::SentItem* sent = LastSent(client, "UpdateCutplanes");
  ASSERT_NE(sent, nullptr);
  const Json::Value peers = TestSupport::ParseJson(sent->value);
  ASSERT_EQ(peers.size(), w["planes"].size());
  for (Json::ArrayIndex p = 0; p < peers.size(); ++p) EXPECT_EQ(VecOf(peers[p]), VecOf(w["planes"][p]));
  ExpectItems(h, w, "after the deletion");

  h.Send("select_cut", "1");
  EXPECT_EQ(main->GetOctree()->GetCutplaneIndex(), 1);
  EXPECT_EQ(attached->GetOctree()->GetCutplaneIndex(), 1);
  h.Send("select_cut", "0");
  EXPECT_EQ(main->GetOctree()->GetCutplaneIndex(), 0);
  EXPECT_EQ(attached->GetOctree()->GetCutplaneIndex(), 1);

  // The refill flags are the main project's too: once both pages have
  // caught up, neither refills frame after frame (a refill remakes the
  // item buttons, and a press and release in two frames would never click).
  Hand& left = MakeHand(false);
  left.ShowTab(1);
  for (int frame = 0; frame < 3; ++frame) {
    h.Update();
    left.Update();
  }
  EXPECT_EQ(main->GetCutPlaneManager()->GetRefreshFlags(), std::make_pair(false, false));
  h.Mark();
  left.Mark();
  for (int frame = 0; frame < 3; ++frame) {
    h.Update();
    left.Update();
  }
  EXPECT_FALSE(h.Refilled()) << "the right page refilled with nothing changed";
  EXPECT_FALSE(left.Refilled()) << "the left page refilled with nothing changed";
  // A change through one hand still reaches the other.
  h.Send("select_cut", "1");
  left.Update();
  EXPECT_TRUE(left.Refilled()) << "the left page missed the right hand's change";
}

// The head slab: "head_slab" switches the main project's head slab and
// gives it the hand that sent it; each hand's box shows whether the slab is
// on and is its own, also when the slab changes elsewhere.
TEST_F(CutPlaneMenuTest, TheHeadSlabBoxFollowsTheProjectsSlabAndHand) {
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  HeadSlabManager* slab = project->GetSlabManager();
  ASSERT_NE(slab, nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  struct Step {
    const char* name;
    int sender;  // 0 right, 1 left, -1 the slab set directly
    bool checked;
    bool enabled;
    bool rightHand;
  };
  const Step steps[] = {
      {"right switches it on", 0, true, true, true},
      {"left takes it", 1, true, true, false},
      {"left switches it off", 1, false, false, false},
      {"right switches it off", 0, false, false, true},
      {"set on for the left hand", -1, false, true, false},
      {"set on for the right hand", -1, false, true, true},
      {"right switches it on again", 0, true, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.sender < 0) {
      slab->SetEnabled(s.enabled);
      slab->SetRightHand(s.rightHand);
    } else {
      (s.sender == 0 ? right : left).Send("head_slab", "", s.checked);
    }
    EXPECT_EQ(slab->GetEnabled(), s.enabled);
    EXPECT_EQ(slab->GetRightHand(), s.rightHand);
    // Opposite of what the update must show, so the update is seen.
    MenuElements::SetChecked(right.Find("head_slab_checkbox"), !(s.enabled && s.rightHand));
    MenuElements::SetChecked(left.Find("head_slab_checkbox"), !(s.enabled && !s.rightHand));
    right.Update();
    left.Update();
    EXPECT_EQ(Checked(right.Find("head_slab_checkbox")), s.enabled && s.rightHand);
    EXPECT_EQ(Checked(left.Find("head_slab_checkbox")), s.enabled && !s.rightHand);
  }
}

// "check_cutMesh" during a session (state 2) or a narration (state 2):
// the update shows the world state's shared value once a shared or
// recorded state has been applied; a refill shows it whenever one of them
// runs. Otherwise the box shows "cutMesh".
TEST_F(CutPlaneMenuTest, ASessionOrNarrationShowsTheSharedCutMeshesValue) {
  struct Case {
    const char* name;
    int client;
    int narration;
    bool applied;
    bool shared;
    bool cutMesh;
    bool updated;
    bool filled;
  };
  const Case cases[] = {
      {"a session, applied", 2, 0, true, true, false, true, true},
      {"a session, not yet applied", 2, 0, false, true, false, false, true},
      {"a narration, applied", 0, 2, true, true, false, true, true},
      {"a narration, not applied, shared off", 0, 2, false, false, true, true, false},
      {"hosting", 3, 0, true, true, false, false, false},
      {"a paused session", 4, 0, true, true, false, false, false},
      {"idle, applied", 0, 0, true, true, false, false, false},
      {"a session, applied, shared off", 2, 0, true, false, true, false, false},
  };
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  StateSync::WorldState* world = m_core->GetWorldState();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(narration, nullptr);
  ASSERT_NE(world, nullptr);
  Hand& h = MakeHand(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->SetState(0);
    NarrationPlayerProbe::SetState(narration, 0);
    world->SetReceivedUpdate(false);
    world->SetCutMeshes(!c.shared);
    m_settings.SetBool("cutMesh", c.cutMesh);
    Rebuild(h);
    ASSERT_EQ(Checked(h.Find("check_cutMesh")), c.cutMesh);
    project->GetCutPlaneManager()->SetRefreshFlags({false, false});
    client->SetState(c.client);
    NarrationPlayerProbe::SetState(narration, c.narration);
    world->SetReceivedUpdate(c.applied);
    world->SetCutMeshes(c.shared);
    h.Update();
    EXPECT_EQ(Checked(h.Find("check_cutMesh")), c.updated) << "after the update";
    h.ShowTab(0);
    EXPECT_EQ(Checked(h.Find("check_cutMesh")), c.filled) << "after a refill";
  }
  client->SetState(0);
  NarrationPlayerProbe::SetState(narration, 0);
  world->SetReceivedUpdate(false);
}

// A change through one hand's panel marks only the other hand's page: that
// page is refilled at its next update and shows the change; the changing
// hand refills its own page once (at the event or at its update), never
// through the other's mark, and neither refills again without a change.
// A cut written by the hand marks both pages, each refilled once.
TEST_F(CutPlaneMenuTest, OneHandsChangeRefillsTheOtherHandsPageWithinAFrame) {
  enum OwnFill { k_none, k_atEvent, k_atUpdate };
  struct Case {
    const char* name;
    bool changerIsRight;
    int tab;
    const char* action;
    const char* argument;
    bool checked;
    float value;
    const char* observed;
    std::function<std::string(Hand&, const char*)> read;
    const char* before;
    const char* after;
    OwnFill own;
  };
  const auto checkbox = [](Hand& h, const char* name) {
    return std::string(Checked(h.Find(name)) ? "checked" : "unchecked");
  };
  const auto text = [](Hand& h, const char* name) { return Text(h.Find(name)); };
  const glm::vec4 background = ThemeColour("Background");
  const auto marked = [background](Hand& h, const char* name) {
    Element* element = h.Find(name);
    if (element == nullptr) return std::string("absent");
    return std::string(SameColour(ProxyColour(element), background) ? "marked" : "plain");
  };
  const auto items = [](Hand& h, const char*) { return std::to_string(h.ItemCount()); };
  const std::vector<Case> cases = {
      {"right: snap to axis", true, 0, "snap_to_axis", "", true, 0.0f, "snap_to_axis_checkbox", checkbox,
       "unchecked", "checked", k_atUpdate},
      {"left: orthogonal patches", false, 0, "orthogonal_patches", "", true, 0.0f, "orthogonal_patch_checkbox",
       checkbox, "unchecked", "checked", k_atUpdate},
      {"right: angle offset", true, 0, "cutplane_angle_offset", "", false, 30.0f, "cutplane_angle_offset_value",
       text, "0", "30", k_none},
      {"left: select a cut", false, 1, "select_cut", "3", false, 0.0f, "item_root_3", marked, "plain", "marked",
       k_atUpdate},
      {"right: show all", true, 1, "show_all", "", true, 0.0f, "show_all_checkbox", checkbox, "unchecked",
       "checked", k_atUpdate},
      {"right: delete a cut", true, 1, "delete_cut_item", "1", false, 0.0f, "cut_list_container", items, "3", "2",
       k_atEvent},
      {"left: delete a cut", false, 1, "delete_cut_item", "0", false, 0.0f, "cut_list_container", items, "3", "2",
       k_atEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : k_boolNames) m_settings.SetBool(name, false);
    m_settings.SetFloat("cutplaneAngleOffset", 0.0f);
    VoxelProject* project = OpenNew();
    ASSERT_NE(project, nullptr);
    PlaceCuts(*project, {0, 1, 3}, 0);
    CutPlaneManager* cuts = project->GetCutPlaneManager();
    Hand& right = MakeHand(true);
    Hand& left = MakeHand(false);
    Hand& changer = c.changerIsRight ? right : left;
    Hand& other = c.changerIsRight ? left : right;
    right.ShowTab(c.tab);
    left.ShowTab(c.tab);
    cuts->SetRefreshFlags({false, false});
    right.Mark();
    left.Mark();
    ASSERT_EQ(c.read(other, c.observed), c.before);

    changer.Send(c.action, c.argument, c.checked, c.value);
    const std::pair<bool, bool> otherOnly(!c.changerIsRight, c.changerIsRight);
    EXPECT_EQ(cuts->GetRefreshFlags(), otherOnly);
    EXPECT_FALSE(other.Refilled());
    EXPECT_EQ(c.read(other, c.observed), c.before) << "the other page changed before its update";
    EXPECT_EQ(changer.Refilled(), c.own == k_atEvent);

    changer.Update();
    EXPECT_EQ(changer.Refilled(), c.own != k_none);
    EXPECT_EQ(cuts->GetRefreshFlags(), otherOnly) << "the changing hand took the other's mark";
    changer.Mark();
    changer.Update();
    EXPECT_FALSE(changer.Refilled()) << "the changing hand refilled twice";

    other.Update();
    EXPECT_TRUE(other.Refilled()) << "the other hand did not refill";
    EXPECT_EQ(c.read(other, c.observed), c.after);
    EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, false));
    other.Mark();
    other.Update();
    EXPECT_FALSE(other.Refilled()) << "refilled without a change";
  }

  // A cut written by the right hand's tool marks both pages.
  Hand& right = *m_hands[0];
  Hand& left = *m_hands[1];
  CutPlaneManager* cuts = m_core->GetCurrentProject()->GetCutPlaneManager();
  right.Mark();
  left.Mark();
  right.menu->RequestRefresh(true);
  EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(true, true));
  right.Update();
  EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, true));
  left.Update();
  EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, false));
  EXPECT_TRUE(right.Refilled());
  EXPECT_TRUE(left.Refilled());
  right.Mark();
  right.Update();
  EXPECT_FALSE(right.Refilled());
}

// Slot arguments that are no slot change nothing: no decimal integer, or
// a slot outside 0 to 9. No selection, no cut or colour, nothing sent, no
// mark, no refill. A patch size that is no number is not stored.
TEST_F(CutPlaneMenuTest, ArgumentsThatAreNoSlotChangeNothing) {
  const char* const arguments[] = {"", "abc", "3x", " 3", "3 ", "+3", "3.0", "-1", "10", "12", "0x3",
                                   "99999999999", "1e1", "\xD9\xA3"};
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  PlaceCuts(*project, {0, 1, 2, 3}, 1);
  CutPlaneManager* cuts = project->GetCutPlaneManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  Hand& h = MakeHand(true);
  h.ShowTab(1);
  const std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
  const std::vector<glm::vec4> colours = cuts->GetColors();
  for (const char* action : {"select_cut", "delete_cut_item"}) {
    for (const char* argument : arguments) {
      SCOPED_TRACE(std::string(action) + " \"" + argument + "\"");
      cuts->SetRefreshFlags({false, false});
      h.Mark();
      const std::size_t sent = client->GetSentItems().size();
      h.Send(action, argument);
      EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 1);
      EXPECT_EQ(project->GetOctree()->GetCutPlaneList(), planes);
      EXPECT_EQ(cuts->GetColors(), colours);
      EXPECT_EQ(client->GetSentItems().size(), sent);
      EXPECT_EQ(cuts->GetRefreshFlags(), std::make_pair(false, false));
      EXPECT_FALSE(h.menu->rebuildPending);
      EXPECT_FALSE(h.Refilled());
    }
  }
  // A slot does take.
  h.Send("select_cut", "2");
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 2);
  h.Send("delete_cut_item", "9");
  EXPECT_EQ(project->GetOctree()->GetCutPlaneList(), planes) << "slot 9 holds no cut";
  h.Send("delete_cut_item", "0");
  EXPECT_EQ(project->GetOctree()->GetCutPlaneList()[0], SlotPlane(1));

  h.ShowTab(0);
  const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());
  const std::string label = Text(h.Find("patch_size_value"));
  h.Send("cut_patch_size", "", false, k_nan);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slicePatchSizeR"), 0.25f);
  EXPECT_EQ(Text(h.Find("patch_size_value")), label);
  EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt);
}

// Without a project: the page is filled at the first update and then left
// alone; the events' project parts do nothing (no head slab, no slab width,
// nothing at all for the orthogonal patches, no cut deleted or sent), the
// rest still works; the wheel's width changes nothing. Opening and closing
// a project fills the page once more.
TEST_F(CutPlaneMenuTest, WithoutAProjectTheProjectPartsDoNothingAndThePageFillsOnce) {
  m_core->CloseProjects();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  Hand& h = MakeHand(true);
  ASSERT_NE(h.panel, nullptr);
  EXPECT_FALSE(Checked(h.Find("orthogonal_patch_checkbox")));
  h.Mark();
  h.Update();
  EXPECT_TRUE(h.Refilled()) << "the first update without a project fills the page";
  for (int frame = 0; frame < 3; ++frame) {
    h.Mark();
    h.Update();
    EXPECT_FALSE(h.Refilled()) << "filled again in frame " << frame;
  }

  const std::string widthLabel = Text(h.Find("slab_width_value"));
  const fs::file_time_type savedAt = fs::last_write_time(ConfigFile());
  const std::size_t sent = client->GetSentItems().size();
  h.menu->rebuildPending = false;
  h.Send("head_slab", "", true);
  h.Send("slab_width", "", false, 3.0f);
  h.Send("orthogonal_patches", "", true);
  h.menu->SetSlabWidth(3.0f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), 5.0f);
  EXPECT_EQ(Text(h.Find("slab_width_value")), widthLabel);
  EXPECT_FALSE(h.menu->rebuildPending) << "the orthogonal patches refreshed without a project";
  EXPECT_EQ(fs::last_write_time(ConfigFile()), savedAt) << "config.xml was written";
  EXPECT_EQ(client->GetSentItems().size(), sent);

  // What needs no project still works.
  h.Send("cutplane_angle_offset", "", false, 7.5f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cutplaneAngleOffset"), 8.0f);
  EXPECT_EQ(Text(h.Find("cutplane_angle_offset_value")), "8");
  ASSERT_NE(LastSent(client, "UpdateCutplaneAngleOffset"), nullptr);
  h.Send("volaction_cutMesh", "", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cutMesh"));
  ASSERT_NE(LastSent(client, "UpdateCutMeshes"), nullptr);
  EXPECT_EQ(LastSent(client, "UpdateCutMeshes")->value, "true");
  h.Send("cutsTab");
  h.menu->rebuildPending = false;
  const std::size_t sentBefore = client->GetSentItems().size();
  h.Send("delete_cut_item", "0");
  EXPECT_EQ(client->GetSentItems().size(), sentBefore);
  h.Send("select_cut", "1");
  EXPECT_TRUE(h.menu->rebuildPending) << "a selection refreshes the page";
  h.Send("show_all", "", true);
  EXPECT_TRUE(h.cut->showAllPlanes);
  EXPECT_EQ(h.ItemCount(), 0u);

  // A project opened and closed again.
  VoxelProject* project = OpenProject(WriteProject(k_voxelSize), false);
  ASSERT_NE(project, nullptr);
  h.Update();
  EXPECT_TRUE(h.menu->rebuildPending == false);
  m_core->CloseProjects();
  h.Mark();
  h.Update();
  EXPECT_TRUE(h.Refilled()) << "closing the project did not fill the page once more";
  h.Mark();
  h.Update();
  EXPECT_FALSE(h.Refilled());
}

// A missing "CutPlaneItemTemplate.xml" beside the panel: the panel opens
// all the same, the loader says which file is missing, and the page lists
// no items.
TEST_F(CutPlaneMenuTest, AMissingItemTemplateListsNoItems) {
  VoxelProject* project = OpenNew();
  ASSERT_NE(project, nullptr);
  PlaceCuts(*project, {0, 3}, 0);
  // A folder of menus that holds the panel and not its item template.
  const fs::path resources = m_dir / "resources";
  fs::create_directories(resources / "PanelOnly");
  fs::copy_file(fs::path(VOXMIRA_RESOURCES_DIR) / "Menus" / "CutPlaneToolMenu.xml",
                resources / "PanelOnly" / "CutPlaneToolMenu.xml");
  VF::FileSystem::AddResourcesSearchPath(resources);
  Hand& h = MakeHand(true, /*build=*/false);
  TestSupport::LogCapture log;
  GUILoader::GetInstance().SetGUIDirectory("PanelOnly/");
  // The panel's handler made and its panel built from that folder.
  h.menu =
      dynamic_cast<CutPlaneToolMenuHandler*>(ToolClassRegistry::Create(h.tool.get(), "CutPlaneToolMenuHandler"));
  ASSERT_NE(h.menu, nullptr);
  ASSERT_EQ(h.tool->GetComponent<ToolMenuHandler>(), h.menu);
  h.panel = h.menu->BuildMenu();
  ASSERT_NE(h.panel, nullptr) << log.Text();
  EXPECT_TRUE(log.Has("Missing file: CutPlaneItemTemplate.xml")) << log.Text();
  EXPECT_TRUE(h.menu->itemTemplate == nullptr);
  h.ShowTab(1);
  Rebuild(h);
  h.ShowTab(1);
  Element* list = h.Find("cut_list_container");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->m_children.size(), 0u);
  EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::ScrollWindow*>(list)->GetScrollLength(), 900.0f);
  h.Send("delete_cut_item", "3");
  EXPECT_EQ(project->GetOctree()->GetCutPlaneList()[3], glm::vec4(0.0f));
  EXPECT_EQ(list->m_children.size(), 0u);
}

}  // namespace
