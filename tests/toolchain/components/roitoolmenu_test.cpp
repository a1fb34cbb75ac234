// The ROI tool's panel from the shipped RoiToolMenu.xml on a full Core over
// a converted project, two hands: the tabs against the document as
// xml.etree reads it (scripts/roimenu_model.py); the list of stored regions
// written with LevelDB's Python binding (tests/projects/scripts/
// roi_oracle.py) against the model's rows; the General events as a table
// of (event, argument) -> (manager, client record, HUD, dirty pair);
// deleting a region after the other hand changed the selection; arguments
// that are no number; no project; the Masks tab's stepping, exclusive
// switches, visibility and refusals; the list as tesseract reads it off the
// drawn panel; the mask colour picker against numpy's model
// (scripts/colorpicker_model.py), its confirmation and its drawn square.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "hud/hud.h"
#include "menustates/menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "projectfileio/project.h"
#include "support/densevoxelrendererprobe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using namespace ToolPanel;

struct Hand : PanelHand<RoiToolScene, RoiToolLogic, RoiToolMenuHandler> {
  static constexpr const char* k_tool = "RoiTool";
};

const std::string k_roiOracle = std::string(VOXMIRA_SOURCE_DIR) + "/tests/projects/scripts/roi_oracle.py";
const std::string k_menus = std::string(VOXMIRA_SOURCE_DIR) + "/resources/Menus";
const std::string k_model = std::string(VOXMIRA_SOURCE_DIR) + "/tests/toolchain/scripts/roimenu_model.py";
const std::string k_pickerModel = std::string(VOXMIRA_SOURCE_DIR) + "/tests/toolchain/scripts/colorpicker_model.py";

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("roimenu_model.py", command, request);
}

const VF::GUI::LayoutValue* TopValue(const Element* element) {
  for (const VF::GUI::LayoutValue& value : element->m_layout)
    if (value.side == VF::GUI::LayoutSide::Top) return &value;
  return nullptr;
}

std::string Argument(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr ? button->m_argument : "(no button)";
}
std::string Action(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr ? button->m_action : "(no button)";
}

class RoiToolMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"eraseCurrentMask", "overwriteExistingMaskOnly", "maskBlank", "dilateCurrentMask",
                             "showThresholdedMasks"})
      m_settings.SetBool(name, false);
  }

  glm::vec4 ThemeColour(const char* name) {
    if (m_theme.isNull()) {
      Json::Value request(Json::objectValue);
      request["file"] = k_menus + "/_ColorVariables.xml";
      for (const char* n : {"Background", "Transparent", "FaintBackground", "Accent", "InactiveLightGray"})
        request["names"].append(n);
      m_theme = Model("colours", request);
    }
    return VecOf(m_theme["theme"][name]);
  }

  // Stores the regions as the project's records ("roiMeta::<id>", 28 bytes,
  // voxel units) with LevelDB's Python binding, plus any raw records, and
  // has the manager read them again.
  void StoreRois(VoxelProject& project, const std::vector<std::int32_t>& ids, const std::string& extra = "") {
    ProjectIO::DBAccessor db = project.GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(k_roiOracle, db.GetPath(), db);
    std::string listing;
    int n = 0;
    for (const std::int32_t id : ids) {
      listing += "roi " + project.GetCurrentExperiment() + " " + std::to_string(id) + " " + std::to_string(n) +
                 " 1 1 " + std::to_string(n + 4) + " 5 3\n";
      ++n;
    }
    store.Write(listing + extra);
    project.GetROIManager()->InjectDB(db);
  }

  std::string DumpRois(VoxelProject& project) {
    ProjectIO::DBAccessor db = project.GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(k_roiOracle, db.GetPath(), db);
    return store.Closed("dump");
  }

  // The bytes stored under `key` of the current experiment, hex, read with
  // LevelDB's Python binding while the engine has the store closed.
  std::string StoredHex(VoxelProject& project, const std::string& key) {
    ProjectIO::DBAccessor db = project.GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(k_model, db.GetPath(), db);
    return store.Closed("stored", TestSupport::ShellQuote(project.GetCurrentExperiment() + "::" + key));
  }

  // The renderer's mask-colour texel of `id` (x the low byte, y the high
  // byte), as GL holds it.
  static std::uint32_t Texel(DenseVoxelRenderer& renderer, std::uint16_t id) {
    const std::shared_ptr<VF::Texture> colours = DenseVoxelRendererProbe(renderer).MaskColors();
    if (!colours) return 0xDEADBEEFu;
    std::vector<std::uint32_t> pixels(256 * 256, 0);
    colours->Bind(7);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    colours->Unbind();
    return pixels[static_cast<std::size_t>((id >> 8) * 256 + (id & 0xFF))];
  }

  // The client in a session until the end of the scope, back to idle
  // whatever happens: the Core outlives the test.
  struct ActiveSession {
    explicit ActiveSession(MultiplayerClient& c) : client(c) { client.SetState(2); }
    ~ActiveSession() { client.SetState(0); }
    MultiplayerClient& client;
  };

  std::string Hud() const { return m_core->GetHUD() != nullptr ? m_core->GetHUD()->GetText() : "(no HUD)"; }

  Json::Value m_theme;
};

// The panel opens on General with the brush options in one row and both
// surface sliders at 0; each tab event colours its button "Background" and
// the others "FaintBackground", bolds its title, shows only its content,
// sets the own refresh without touching the other hand's flag; the rename
// button goes on Masks unless in torch mode. The next update paints the
// other buttons "Transparent".
TEST_F(RoiToolMenuTest, TabsShowOnlyTheirContentAndLeaveTheOtherHandAlone) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  Json::Value request(Json::objectValue);
  request["menus"] = k_menus;
  const Json::Value tabs = Model("tabs", request)["tabs"];
  ASSERT_EQ(tabs.size(), 4u);

  Hand& hand = MakeHand(true);
  ASSERT_NE(hand.panel, nullptr);
  EXPECT_EQ(hand.menu->GetCurrentTab(), 0);
  VF::GUI::RadioButton* brush = Radio(hand.Find("radio_buttons_brush_options"));
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->GetOptionCount(), 2);
  EXPECT_EQ(OptionLabel(brush, 0), "Sphere");
  EXPECT_EQ(OptionLabel(brush, 1), "Cube");
  for (const char* name : {"mc_smoothness_slider", "mc_depth_slider"}) {
    auto* slider = dynamic_cast<VF::GUI::Slider*>(hand.Find(name));
    ASSERT_NE(slider, nullptr) << name;
    EXPECT_EQ(slider->GetValue(), 0.0f) << name;
  }

  ROIManager* rois = project->GetROIManager();
  for (const bool torch : {false, true}) {
    m_core->SetTorchMode(torch);
    // Torch mode is read when the tab is chosen; a panel hidden the rename
    // button in before is built again.
    hand.panel = hand.menu->BuildMenu();
    for (Json::ArrayIndex chosen = 0; chosen < tabs.size(); ++chosen) {
      const std::string when = tabs[chosen]["button"].asString() + (torch ? " in torch mode" : "");
      rois->SetAreMenusDirty({false, false});
      hand.Send(tabs[chosen]["button"].asString());
      EXPECT_EQ(hand.menu->GetCurrentTab(), static_cast<int>(chosen)) << when;
      EXPECT_TRUE(hand.menu->GetRefreshPending()) << when;
      EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, false)) << when;
      for (Json::ArrayIndex i = 0; i < tabs.size(); ++i) {
        const bool current = i == chosen;
        const Json::Value& tab = tabs[i];
        EXPECT_TRUE(SameColour(ProxyColour(hand.Find(tab["button"].asString())),
                               ThemeColour(current ? "Background" : "FaintBackground")))
            << when << ": " << tab["button"].asString();
        const std::string title = tab["title"].asString();
        EXPECT_EQ(Text(hand.Find(tab["label"].asString())), current ? "<b>" + title + "</b>" : title) << when;
        Element* content = hand.Find(tab["content"].asString());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->m_visible, current) << when << ": " << tab["content"].asString();
      }
      if (chosen == 1) EXPECT_EQ(hand.Find("rename_mask_btn")->m_visible, torch) << when;
      hand.menu->Update(0.0f);
      EXPECT_FALSE(hand.menu->GetRefreshPending()) << when;
      for (Json::ArrayIndex i = 0; i < tabs.size(); ++i)
        EXPECT_TRUE(SameColour(ProxyColour(hand.Find(tabs[i]["button"].asString())),
                               ThemeColour(i == chosen ? "Background" : "Transparent")))
            << when << " after the update: " << tabs[i]["button"].asString();
    }
  }
  m_core->SetTorchMode(false);
}

// Stored regions 5, 0 and -2 (and the int range's ends) list in the
// manager's order with the model's names, arguments, tops and colours; a
// record of the wrong length is skipped and the rest list; none stored
// gives an empty list of length 0.
TEST_F(RoiToolMenuTest, TheStoredRegionsListAsTheModelLaysThemOut) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  const struct {
    const char* name;
    std::vector<std::int32_t> ids;
    std::int32_t selected;
    std::string extra;
  } cases[] = {
      {"none", {}, 0, ""},
      {"5, 0 and -2", {5, 0, -2}, 5, ""},
      {"the int range's ends", {INT_MAX, INT_MIN, 1}, INT_MIN, ""},
      {"a short record beside", {3, -1}, 0, "raw " + project->GetCurrentExperiment() + "::roiMeta::9 0900000001\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty family.
    OpenConverted();
    project = m_project;
    ASSERT_NE(project, nullptr);
    StoreRois(*project, c.ids, c.extra);
    project->GetROIManager()->SetSelectedRoiID(c.selected);
    hand.panel = hand.menu->BuildMenu();
    ASSERT_NE(hand.panel, nullptr);

    Json::Value request(Json::objectValue);
    request["menus"] = k_menus;
    request["selected"] = c.selected;
    request["ids"] = Json::Value(Json::arrayValue);
    for (const std::int32_t id : c.ids) request["ids"].append(id);
    const Json::Value model = Model("list", request);

    auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(hand.Find("roi_list_container"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_children.size(), model["rows"].size());
    EXPECT_EQ(list->GetScrollLength(), model["scrollLength"].asFloat());
    for (Json::ArrayIndex i = 0; i < model["rows"].size(); ++i) {
      const Json::Value& row = model["rows"][i];
      Element* item = list->m_children[i].get();
      const VF::GUI::LayoutValue* top = TopValue(item);
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(top->unit, VF::GUI::LayoutUnit::Pt);
      EXPECT_EQ(top->value, row["top"].asFloat()) << i;
      Element* root = item->FindChild(row["name"].asString());
      ASSERT_NE(root, nullptr) << row["name"].asString();
      EXPECT_EQ(Argument(root), row["argument"].asString());
      EXPECT_EQ(Action(root), row["action"].asString());
      EXPECT_EQ(Text(item->FindChild("item_name")), row["title"].asString());
      EXPECT_TRUE(SameColour(ProxyColour(root), ThemeColour(row["colour"].asCString()))) << row["name"].asString();
    }
  }
}

// The General events as a table on the right hand's panel.
TEST_F(RoiToolMenuTest, GeneralEventsChangeWhatTheirRowSaysAndMarkOnlyTheOtherHand) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  StoreRois(*project, {5, 6, -2});
  ROIManager* rois = project->GetROIManager();
  Hand& right = MakeHand(true);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);

  // Selecting a region: the manager's selection, the client's record, the
  // broadcast's dirty pair; the right hand's event leaves (false, true).
  client->ClearSentItems();
  const std::size_t sentBefore = client->GetSentRois().size();
  rois->SetAreMenusDirty({false, false});
  right.Send("roi", "5");
  EXPECT_EQ(rois->GetSelectedRoiID(), 5);
  ASSERT_EQ(client->GetSentRois().size(), sentBefore + 1);
  EXPECT_EQ(client->GetSentRois().back().box.first, rois->GetMin());
  EXPECT_EQ(client->GetSentRois().back().box.second, rois->GetMax());
  EXPECT_TRUE(client->GetSentRois().back().first);
  EXPECT_FALSE(client->GetSentRois().back().second);
  EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, true));
  EXPECT_TRUE(right.menu->GetRefreshPending());

  // The same region again changes nothing further and is not handled.
  rois->SetAreMenusDirty({false, false});
  right.Send("roi", "5");
  EXPECT_EQ(client->GetSentRois().size(), sentBefore + 1);
  EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, false));

  // An overlapping region caps the mask id at 16 and sets edit mode 0.
  project->SetMaskID(300, false);
  rois->SetMaskEditMode(2);
  right.Send("roi", "-2");
  EXPECT_EQ(rois->GetSelectedRoiID(), -2);
  EXPECT_EQ(rois->GetMaskID(), 16);
  EXPECT_EQ(rois->GetMaskEditMode(), 0);
  EXPECT_TRUE(client->GetSentRois().back().second);

  // A region that is not stored (a row pressed after the other hand
  // deleted it) is not selected.
  {
    TestSupport::LogCapture log;
    right.Send("roi", "9");
    EXPECT_EQ(rois->GetSelectedRoiID(), -2);
    EXPECT_NE(log.Text().find("\"roi\" 9"), std::string::npos) << log.Text();
  }

  // "mask" takes whole 16-bit numbers only.
  const struct {
    const char* argument;
    int mask;
  } masks[] = {{"300", 300}, {"70000", 300}, {"-1", 300}, {"3x", 300}, {"", 300}, {"65535", 65535}, {"7", 7}};
  for (const auto& m : masks) {
    right.Send("mask", m.argument);
    EXPECT_EQ(rois->GetMaskID(), m.mask) << '"' << m.argument << '"';
  }

  // Arguments that are no number change nothing, with one warning naming
  // the event.
  for (const char* event : {"roi", "select_dilate_channel", "select_dilate_direction", "delete_mask"}) {
    TestSupport::LogCapture log;
    const std::int32_t selected = rois->GetSelectedRoiID();
    const int channel = rois->GetMaskDilateChannel();
    rois->SetAreMenusDirty({false, false});
    right.Send(event, "two");
    EXPECT_EQ(rois->GetSelectedRoiID(), selected) << event;
    EXPECT_EQ(rois->GetMaskDilateChannel(), channel) << event;
    EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, false)) << event;
    EXPECT_NE(log.Text().find(std::string("\"") + event + "\""), std::string::npos) << log.Text();
  }

  right.Send("select_dilate_channel", "2");
  EXPECT_EQ(rois->GetMaskDilateChannel(), 2);
  right.Send("select_dilate_direction", "3");
  EXPECT_EQ(ConfigManager::GetIntVariable("dilateDirLock"), 3);
  right.Send("dilate_current", {}, true);
  right.Send("show_thresholded_masks", {}, true);
  Json::Value request(Json::objectValue);
  request["file"] = ConfigFile().string();
  for (const char* name : {"dilateCurrentMask", "showThresholdedMasks", "dilateDirLock"})
    request["names"].append(name);
  const Json::Value stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["dilateCurrentMask"]["value"].asString(), "True") << stored.toStyledString();
  EXPECT_EQ(stored["showThresholdedMasks"]["value"].asString(), "True") << stored.toStyledString();
  EXPECT_EQ(stored["dilateDirLock"]["value"].asString(), "3") << stored.toStyledString();

  // The level 3.7 asks for fixed level 2; the driver's clamp decides and a
  // refusal says so. A value that is not finite changes nothing.
  OctreeDriver* octree = project->GetOctree();
  VF::BasicEvents::GUIAction level;
  level.action = "set_max_block_level";
  level.value = 3.7f;
  level.inProgress = false;
  right.menu->OnMenuEvent(level);
  if (octree->GetFixedLevel() != 2)
    EXPECT_NE(Hud().find("Higher levels are prohibited"), std::string::npos) << Hud();
  const int fixed = octree->GetFixedLevel();
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    TestSupport::LogCapture log;
    rois->SetAreMenusDirty({false, false});
    level.value = bad;
    right.menu->OnMenuEvent(level);
    EXPECT_EQ(octree->GetFixedLevel(), fixed);
    EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, false));
    EXPECT_NE(log.Text().find("\"set_max_block_level\""), std::string::npos) << log.Text();
  }

  // The lock finish: both flags set, then this hand's cleared.
  rois->SetAreMenusDirty({false, false});
  right.Send("fix_res", {}, true);
  EXPECT_EQ(octree->GetResolutionMode(), 1);
  EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, true));

  // Deselecting empties the selection.
  right.Send("deselect_roi");
  EXPECT_EQ(rois->GetSelectedRoiID(), 0);
}

// "Delete" erases the region shown when the question was asked, even when
// the other hand selected another one before the answer; "Cancel" leaves
// the store as it was.
TEST_F(RoiToolMenuTest, DeletingErasesTheRegionShownWhenAskedNotTheOneSelectedSince) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  StoreRois(*project, {5, 6, -2});
  ROIManager* rois = project->GetROIManager();
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  right.Send("roi", "5");
  ASSERT_EQ(rois->GetSelectedRoiID(), 5);
  const std::string before = DumpRois(*project);
  ASSERT_NE(before.find("::roiMeta::5 "), std::string::npos) << before;

  right.Send("delete_roi");
  Answer("Cancel");
  EXPECT_EQ(DumpRois(*project), before);

  right.Send("delete_roi");
  left.Send("roi", "6");
  ASSERT_EQ(rois->GetSelectedRoiID(), 6);
  Answer("Delete");
  const std::string after = DumpRois(*project);
  EXPECT_EQ(after.find("::roiMeta::5 "), std::string::npos) << after;
  EXPECT_NE(after.find("::roiMeta::6 "), std::string::npos) << after;
  EXPECT_NE(after.find("::roiMeta::-2 "), std::string::npos) << after;
  EXPECT_EQ(rois->GetSelectedRoiID(), 6);
  for (const ROIManager::RoiMeta& meta : rois->GetRoiList()) EXPECT_NE(meta.id, 5);

  // A region gone before the answer: nothing is erased.
  right.Send("delete_roi");  // 6 is shown now
  rois->EraseROI(6, false);
  const std::string gone = DumpRois(*project);
  Answer("Delete");
  EXPECT_EQ(DumpRois(*project), gone);
}

// Without a project the list empties and the reset and delete buttons go
// "InactiveLightGray", whatever the tab; events do nothing.
TEST_F(RoiToolMenuTest, WithoutAProjectTheListEmptiesAndTheButtonsWait) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  StoreRois(*project, {1, 2});
  Hand& hand = MakeHand(true);
  project->GetROIManager()->SetSelectedRoiID(1);
  hand.menu->RefreshMenu();
  auto* list = hand.Find("roi_list_container");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->m_children.size(), 2u);
  EXPECT_TRUE(SameColour(ProxyColour(hand.Find("roi_reset_button")), ThemeColour("Accent")));
  for (const char* tab : {"masksTab", "generalTab"}) {
    hand.Send(tab);
    m_core->CloseProjects();
    m_project = nullptr;
    hand.menu->Update(0.0f);
    EXPECT_TRUE(list->m_children.empty()) << tab;
    for (const char* name : {"roi_reset_button", "roi_delete_button"})
      EXPECT_TRUE(SameColour(ProxyColour(hand.Find(name)), ThemeColour("InactiveLightGray"))) << tab << " " << name;
    for (const char* event : {"roi", "mask", "next_mask", "deselect_roi", "lock_roi", "toggle_mask_visibility"})
      hand.Send(event, "1");
    project = OpenConverted();
    ASSERT_NE(project, nullptr);
  }
}

// The Masks tab: stepping skips 0 and wraps at 65535; the erase and
// overwrite switches exclude each other; visibility of a mask without
// voxels is refused with its text; hiding and showing twice restores the
// stored word, upper byte included.
TEST_F(RoiToolMenuTest, MaskStepsSwitchesAndRefusals) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  ROIManager* rois = project->GetROIManager();
  Hand& hand = MakeHand(true);
  hand.Send("masksTab");

  const struct {
    const char* event;
    int from;
    int to;
  } steps[] = {{"next_mask", 65535, 1}, {"next_mask", 1, 2},          {"previous_mask", 1, 65535},
               {"previous_mask", 0, 65535}, {"previous_mask", 300, 299}, {"next_mask", 0, 1}};
  for (const auto& s : steps) {
    project->SetMaskID(static_cast<std::uint16_t>(s.from), false);
    rois->SetAreMenusDirty({false, false});
    hand.Send(s.event);
    EXPECT_EQ(rois->GetMaskID(), s.to) << s.event << " from " << s.from;
    EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(true, true)) << s.event;
  }

  ConfigManager::SetBoolVariable("overwriteExistingMaskOnly", true);
  hand.menu->Update(0.0f);
  hand.Send("erase_current", {}, true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("eraseCurrentMask"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("overwriteExistingMaskOnly"));
  EXPECT_TRUE(hand.menu->GetRefreshPending());
  hand.menu->Update(0.0f);
  EXPECT_TRUE(Checked(hand.Find("erase_current_checkbox")));
  EXPECT_FALSE(Checked(hand.Find("overwrite_existing_only_checkbox")));
  hand.Send("overwrite_existing_only", {}, true);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("eraseCurrentMask"));
  hand.Send("overwrite_existing_only", {}, false);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("eraseCurrentMask"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("overwriteExistingMaskOnly"));

  // "ROIBrushType" 1 selects Cube; 2 leaves the selection alone.
  hand.Send("brush_option", "1");
  hand.menu->RefreshMenu();
  EXPECT_EQ(Radio(hand.Find("radio_buttons_brush_options"))->GetSelectedIndex(), 1);
  ConfigManager::SetIntVariable("ROIBrushType", 2);
  hand.menu->RefreshMenu();
  EXPECT_EQ(Radio(hand.Find("radio_buttons_brush_options"))->GetSelectedIndex(), 1);

  // A fresh project paints no voxels: every mask operation is refused.
  project->SetMaskID(7, false);
  const std::uint32_t colour = rois->GetMaskColorByID(7);
  const struct {
    const char* event;
    const char* text;
  } refusals[] = {
      {"toggle_mask_visibility", "Only existing masks can be hidden.<n>Apply this mask to some region before hiding."},
      {"rename_mask", "Only existing masks can be renamed.<n>Apply this mask to some region before renaming."},
      {"reset_mask_name", "Only existing mask names can be reset."},
  };
  for (const auto& r : refusals) {
    ASSERT_EQ(rois->GetNextUnusedMaskID(6), 7) << "mask 7 is painted in a fresh project";
    rois->SetAreMenusDirty({false, false});
    hand.Send(r.event);
    EXPECT_EQ(Hud(), r.text) << r.event;
    EXPECT_EQ(rois->GetMaskColorByID(7), colour) << r.event;
    EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, true)) << r.event;
    if (VoicePrompt* prompt = m_core->GetVoicePrompt()) EXPECT_FALSE(prompt->IsShown()) << r.event;
  }
}

// On a project whose mask file paints 3, 7 and 300: hiding and showing 7
// twice restores its stored word exactly (upper byte included), with the
// hidden bit and the renderer's texel (x = low byte, y = high byte) in
// step; a dictated name loses its forbidden characters and "Save" stores
// it under "mask::7"; resetting gives the number back.
TEST_F(RoiToolMenuTest, AnExistingMasksVisibilityAndNameRoundTrip) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  ROIManager* rois = project->GetROIManager();
  Hand& hand = MakeHand(true);
  hand.Send("masksTab");
  project->SetMaskID(7, false);
  ASSERT_EQ(rois->GetNextUnusedMaskID(6), 8) << "mask 7 is not painted";
  const std::uint32_t stored = rois->GetMaskColorByID(7);
  ASSERT_EQ(stored, 0x5a604020u) << std::hex << stored;

  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  auto texel = [&](std::uint16_t id) { return Texel(*renderer, id); };

  hand.Send("toggle_mask_visibility");
  EXPECT_EQ(rois->GetMaskColorByID(7), stored | 0x80000000u);
  EXPECT_EQ(texel(7), stored | 0x80000000u);
  EXPECT_TRUE(hand.Find("current_mask_hidden")->m_visible);
  hand.menu->Update(0.0f);
  EXPECT_FALSE(Checked(hand.Find("mask_visibility_checkbox")));
  hand.Send("toggle_mask_visibility");
  EXPECT_EQ(rois->GetMaskColorByID(7), stored);
  EXPECT_EQ(texel(7), stored);
  EXPECT_FALSE(hand.Find("current_mask_hidden")->m_visible);
  hand.menu->Update(0.0f);
  EXPECT_TRUE(Checked(hand.Find("mask_visibility_checkbox")));
  // The swatch shows the stored colour, opaque, as a proxy keeps it
  // (each of r, g, b raised to 2.2).
  auto linear = [](int byte) { return std::pow(static_cast<float>(byte) / 255.0f, 2.2f); };
  EXPECT_TRUE(SameColour(ProxyColour(hand.Find("current_mask_swatch")),
                         glm::vec4(linear(0x20), linear(0x40), linear(0x60), 1.0f)));

  VoicePrompt* prompt = m_core->GetVoicePrompt();
  ASSERT_NE(prompt, nullptr);
  hand.Send("rename_mask");
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_EQ(prompt->GetPending().prompt, "Dictate new name:");
  EXPECT_EQ(prompt->GetPending().saveText, "Save");
  EXPECT_EQ(prompt->GetPending().cancelText, "Cancel");
  EXPECT_EQ(prompt->GetWrapWidth(), 733);
  EXPECT_EQ(prompt->GetWrapStyle(), "Large");
  EXPECT_EQ(prompt->GetPending().fontScale, 2.0f);
  prompt->TypeText("a/b.c\\:*\"<>|");
  EXPECT_EQ(prompt->GetText(), "abc");
  // The current mask changes before the answer: the name goes to 7.
  project->SetMaskID(3, false);
  ASSERT_TRUE(prompt->PressSave());
  EXPECT_EQ(rois->GetMaskNameByID(7), "abc");
  // A stored string: its byte count (uint32, little-endian), then the bytes.
  EXPECT_EQ(StoredHex(*project, "mask::7"), "value 03000000616263\n");
  EXPECT_EQ(rois->GetMaskNameByID(3), "nucleus");
  hand.menu->Update(0.0f);
  EXPECT_EQ(Text(hand.Find("current_mask_label")), "nucleus");

  project->SetMaskID(7, false);
  hand.Send("reset_mask_name");
  Answer("Reset");
  EXPECT_EQ(rois->GetMaskNameByID(7), "7");
}

// Deleting mask 7 while the session is active sends the delete stroke
// (flags 0x40000 + 7, every other byte 0) after "Delete", nothing after
// "Cancel"; trimming sets the driver's cull flag after "Trim"; showing the
// mask colours sends the shared flag word in a one-frame project.
TEST_F(RoiToolMenuTest, DeletingTrimmingAndMaskColoursReachTheRendererAndTheSession) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  const ActiveSession session(*client);
  ASSERT_TRUE(client->IsActiveState());
  const std::size_t before = client->GetSentMaskStrokes().size();
  hand.Send("delete_mask", "7");
  Answer("Cancel");
  EXPECT_EQ(client->GetSentMaskStrokes().size(), before);
  hand.Send("delete_mask", "7");
  Answer("Delete");
  ASSERT_EQ(client->GetSentMaskStrokes().size(), before + 1);
  const MultiplayerClient::StrokeRecord& stroke = client->GetSentMaskStrokes().back();
  for (std::size_t i = 0; i < stroke.size(); ++i) {
    // The flags word: bytes 16 to 19, little-endian.
    const std::uint8_t want = i == 16 ? 0x07 : i == 18 ? 0x04 : 0x00;
    EXPECT_EQ(stroke[i], want) << "byte " << i;
  }
  client->SetState(0);

  hand.Send("masksTab");
  OctreeDriver* octree = project->GetOctree();
  octree->SetCullMask(false);
  hand.Send("trim_current_mask");
  Answer("Cancel");
  EXPECT_FALSE(octree->GetCullMask());
  hand.Send("trim_current_mask");
  Answer("Trim");
  EXPECT_TRUE(octree->GetCullMask());

  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(project->GetFrameCount(), 1);
  for (const bool show : {true, false}) {
    client->ClearSentItems();
    hand.Send("view_mask_colors", {}, show);
    EXPECT_EQ(renderer->GetShowMaskColors(), show);
    const int word = 4 + 8 * (renderer->GetShowMaskedVoxels() ? 1 : 0) + 16 * (renderer->GetShowUnmaskedVoxels() ? 1 : 0) +
                     32 * (show ? 1 : 0);
    bool sent = false;
    for (const auto& item : client->GetSentItems())
      if (item.writer == "UpdateShowHideMasks") sent = item.value == std::to_string(word);
    EXPECT_TRUE(sent) << show;
  }
}

// The stored regions as a person reads them: the General tab drawn on the
// tool menu's view, the list's part of the picture read by tesseract,
// which finds each row's name in the manager's order.
TEST_F(RoiToolMenuTest, TheListedRegionsReadAsTheirNames) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  StoreRois(*project, {5, 0, -2});
  Hand& hand = MakeHand(true);
  hand.panel = hand.menu->BuildMenu();
  ASSERT_NE(hand.panel, nullptr);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  constexpr int k_toolMenuView = 4;
  MenuScreen::DrawScreen(*display, k_toolMenuView, *hand.panel, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const std::filesystem::path picture = m_dir / "general.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
  Element* list = hand.Find("roi_list_container");
  ASSERT_NE(list, nullptr);
  // The list's rectangle in pixels: canvas units (y up from the centre, 1
  // is half the height) to rows from the top.
  const VF::FBO* target = display->GetFrameBuffer(k_toolMenuView);
  const float w = static_cast<float>(target->m_width);
  const float h = static_cast<float>(target->m_height);
  const float aspect = w / h;
  const glm::vec2 lo = list->m_centre - list->m_halfSize;
  const glm::vec2 hi = list->m_centre + list->m_halfSize;
  const int x0 = std::max(0, static_cast<int>((lo.x / aspect + 1.0f) * 0.5f * w));
  const int x1 = std::min(static_cast<int>(w), static_cast<int>((hi.x / aspect + 1.0f) * 0.5f * w));
  const int y0 = std::max(0, static_cast<int>((1.0f - hi.y) * 0.5f * h));
  const int y1 = std::min(static_cast<int>(h), static_cast<int>((1.0f - lo.y) * 0.5f * h));
  ASSERT_LT(x0, x1);
  ASSERT_LT(y0, y1);
  std::string output;
  const std::string crop = (m_dir / "list.png").string();
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " +
                                        TestSupport::ShellQuote("import sys; from PIL import Image, ImageOps; "
                                                                "im = Image.open(sys.argv[1]).convert('L').crop((" +
                                                                std::to_string(x0) + "," + std::to_string(y0) + "," +
                                                                std::to_string(x1) + "," + std::to_string(y1) +
                                                                ")); im = ImageOps.invert(im); "
                                                                "im.resize((im.width * 3, im.height * 3)).save(sys.argv[2])") +
                                        " " + TestSupport::ShellQuote(picture.string()) + " " +
                                        TestSupport::ShellQuote(crop),
                                    &output),
            0)
      << output;
  ASSERT_EQ(TestSupport::RunCommand("tesseract " + TestSupport::ShellQuote(crop) + " - --psm 6 2>/dev/null", &output),
            0)
      << output;
  // The rows as the model orders them, without their bold markup, are the
  // lines tesseract reads (three times enlarged, where it tells O from 0).
  Json::Value request(Json::objectValue);
  request["menus"] = k_menus;
  request["selected"] = 0;
  request["ids"] = Json::Value(Json::arrayValue);
  for (const std::int32_t id : {5, 0, -2}) request["ids"].append(id);
  const Json::Value rows = Model("list", request)["rows"];
  std::vector<std::string> want;
  for (const Json::Value& row : rows) {
    std::string kept;
    bool tag = false;
    for (const char c : row["title"].asString()) {
      if (c == '<' || c == '>') tag = c == '<';
      else if (!tag) kept += c;
    }
    want.push_back(kept);
  }
  std::vector<std::string> lines;
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);)
    if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
  EXPECT_EQ(lines, want) << "picture: " << picture;
}

// The mask colour picker's prompt: its controls by name in the view the
// menus show it in.
Element* PickerElement(MenuStateMachine& machine, const char* name) {
  return VF::GUI::FindChild(machine.GetPromptRoot(), name);
}

glm::vec3 PickerUColor(MenuStateMachine& machine) {
  Element* square = PickerElement(machine, "ColorPicker");
  if (square == nullptr || square->GetProxy().GetMaterial() == nullptr) return glm::vec3(-1.0f);
  const auto& material = square->GetProxy().GetMaterial();
  const VF::Parameter* colour = material->GetMaterial()->FindParameter("u_color");
  if (colour == nullptr) return glm::vec3(-2.0f);
  float stored[3];
  std::memcpy(stored, material->GetValues().data() + colour->GetWordIndex(), sizeof(stored));
  return {stored[0], stored[1], stored[2]};
}

glm::vec4 Linear(const glm::vec3& srgb) {
  return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), 1.0f};
}

class ColorPickerTest : public RoiToolMenuTest {
 protected:
  // The prompt's own parameter events, as its slider and square send them.
  void Slide(float h) { Setter("slide_hue", h, 0.0f); }
  void Drag(float x, float y) { Setter("drag_color", x, y); }
  void Setter(const char* argument, float value, float value2) {
    VF::BasicEvents::GUIAction event;
    event.action = "prompt_setter";
    event.argument = argument;
    event.value = value;
    event.value2 = value2;
    m_core->GetEventManager()->Emit(event, k_promptLayer);
  }
  bool PromptShown() { return m_core->GetVirtualDisplay()->IsViewVisible(7); }

  // The three colour bytes and the alpha byte of `id` in the stored colour
  // map "maskColorMap::1" (16 bytes of header, then 4 per id), hex, as
  // LevelDB's Python binding reads them.
  std::string StoredMapEntry(VoxelProject& project, std::uint16_t id) {
    const std::string dump = StoredHex(project, "maskColorMap::1");
    const std::size_t at = std::string("value ").size() + 2 * (16 + 4 * static_cast<std::size_t>(id));
    return dump.size() >= at + 8 ? dump.substr(at, 8) : "(no entry: " + dump.substr(0, 40) + ")";
  }

  std::string SentTexels(MultiplayerClient& client) {
    std::string sent;
    for (const auto& item : client.GetSentItems())
      if (item.writer == "UpdateMaskTexelByID") sent += item.value;
    return sent;
  }
};

// Opening shows the slider at 0, the cursor at the top right corner (1,
// 0.5), the square's hue and the preview red; the event neither refreshes
// the panel nor marks a hand. 1,012 slider and cursor positions (the fixed
// edges, then random ones) sent as the prompt sends them give the hue and
// picked colours of numpy's float64 model; the preview and the cursor
// follow.
TEST_F(ColorPickerTest, OpeningResetsAndTheColourFollowsTheModel) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("masksTab");
  hand.menu->Update(0.0f);
  ROIManager* rois = project->GetROIManager();
  rois->SetAreMenusDirty({false, false});
  // A picker left dragged elsewhere starts over.
  RoiToolMenuHandler::GetColorPickerState().saturation = 0.25f;
  RoiToolMenuHandler::GetColorPickerState().pickedColour = glm::vec3(0.5f);
  hand.Send("set_mask_color");
  ASSERT_TRUE(PromptShown());
  EXPECT_FALSE(hand.menu->GetRefreshPending());
  EXPECT_EQ(rois->GetAreMenusDirty(), std::make_pair(false, false));
  const RoiToolMenuHandler::ColorPickerState& state = RoiToolMenuHandler::GetColorPickerState();
  EXPECT_EQ(state.hueColour, glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(state.pickedColour, glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(state.saturation, 1.0f);
  EXPECT_EQ(state.darkness, 0.0f);
  auto* slider = dynamic_cast<VF::GUI::Slider*>(PickerElement(*m_machine, "HueSlider"));
  auto* cursor = dynamic_cast<VF::GUI::Draggable*>(PickerElement(*m_machine, "ColorPickerCursor"));
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(slider->GetValue(), 0.0f);
  EXPECT_EQ(cursor->GetPosition(), glm::vec2(1.0f, 0.5f));
  EXPECT_EQ(PickerUColor(*m_machine), glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(SameColour(ProxyColour(PickerElement(*m_machine, "ColorPreview")), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)));
  // A press on the cursor reaches the square under it.
  EXPECT_FALSE(cursor->m_inputEnabled);

  // The named hues in float32, exactly.
  EXPECT_EQ(RoiToolMenuHandler::HueColour(0.5f), glm::vec3(0.0f, 1.0f, 1.0f));
  EXPECT_EQ(RoiToolMenuHandler::HueColour(1.0f / 6.0f), glm::vec3(1.0f, 1.0f, 0.0f));

  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_pickerModel) +
                                        " cases 217 1000",
                                    &output),
            0)
      << output;
  Json::Value model;
  ASSERT_TRUE(Json::Reader().parse(output, model)) << output.substr(0, 200);
  const Json::Value& cases = model["cases"];
  ASSERT_EQ(cases.size(), 1012u);
  for (const Json::Value& c : cases) {
    const float h = c["h"].asFloat();
    const float x = c["x"].asFloat();
    const float y = c["y"].asFloat();
    SCOPED_TRACE(testing::Message() << "h " << h << " x " << x << " y " << y);
    Slide(h);
    Drag(x, y);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(state.hueColour[i], c["hue"][i].asDouble(), 2e-6) << i;
      EXPECT_NEAR(state.pickedColour[i], c["picked"][i].asDouble(), 4e-6) << i;
    }
    EXPECT_FLOAT_EQ(state.saturation, (x + 1.0f) * 0.5f);
    EXPECT_FLOAT_EQ(state.darkness, 0.5f - y);
    if (::testing::Test::HasFailure()) break;
  }
  const Json::Value& last = cases[cases.size() - 1];
  EXPECT_EQ(cursor->GetPosition(), glm::vec2(last["x"].asFloat(), last["y"].asFloat()));
  EXPECT_FLOAT_EQ(slider->GetValue(), 0.0f) << "the slider is the user's: the handler leaves it";
  EXPECT_EQ(PickerUColor(*m_machine), state.hueColour);
  EXPECT_TRUE(SameColour(ProxyColour(PickerElement(*m_machine, "ColorPreview")), Linear(state.pickedColour)));

  // Beyond the ranges the ends hold; a position that is no number changes
  // nothing; another argument is ignored.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Slide(7.0f);
  EXPECT_EQ(state.hueColour, glm::vec3(1.0f, 0.0f, 0.0f));
  Slide(-std::numeric_limits<float>::infinity());
  EXPECT_EQ(state.hueColour, glm::vec3(1.0f, 0.0f, 0.0f));
  Drag(5.0f, -3.0f);
  EXPECT_EQ(cursor->GetPosition(), glm::vec2(1.0f, -0.5f));
  EXPECT_EQ(state.saturation, 1.0f);
  EXPECT_EQ(state.darkness, 1.0f);
  EXPECT_EQ(state.pickedColour, glm::vec3(0.0f));
  Slide(0.5f);
  Drag(0.0f, 0.0f);
  const RoiToolMenuHandler::ColorPickerState before = state;
  Slide(nan);
  Drag(nan, 0.2f);
  Drag(0.2f, nan);
  Setter("hue", 0.9f, 0.1f);
  Setter("", 0.9f, 0.1f);
  EXPECT_EQ(state.hueColour, before.hueColour);
  EXPECT_EQ(state.pickedColour, before.pickedColour);
  EXPECT_EQ(cursor->GetPosition(), glm::vec2(0.0f, 0.0f));
  Answer("Cancel");
}

// Confirming writes the picked colour to the current mask: the renderer's
// texel, the manager, the stored colour map (LevelDB's Python binding) and
// the session, the mask's hidden bit and upper byte kept; opened and
// confirmed at once that is pure red; half darkness gives r = 127. A
// cancelled picker changes nothing; without a project nothing opens and a
// late confirmation writes nothing.
TEST_F(ColorPickerTest, ConfirmingWritesTheColourEverywhereAndCancellingNothing) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  ROIManager* rois = project->GetROIManager();
  Hand& hand = MakeHand(true);
  hand.Send("masksTab");
  project->SetMaskID(7, false);
  ASSERT_EQ(rois->GetMaskColorByID(7), 0x5a604020u);
  hand.Send("toggle_mask_visibility");
  ASSERT_EQ(rois->GetMaskColorByID(7), 0xda604020u);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  const ActiveSession session(*client);
  ASSERT_TRUE(client->IsActiveState());
  const std::string storedBefore = StoredMapEntry(*project, 7);

  // Cancelled after a drag: nothing outside the picker changes.
  client->ClearSentItems();
  hand.Send("set_mask_color");
  ASSERT_TRUE(PromptShown());
  Slide(0.5f);
  Drag(-0.3f, 0.1f);
  Answer("Cancel");
  EXPECT_FALSE(PromptShown());
  EXPECT_EQ(rois->GetMaskColorByID(7), 0xda604020u);
  EXPECT_EQ(Texel(*renderer, 7), 0xda604020u);
  EXPECT_EQ(StoredMapEntry(*project, 7), storedBefore);
  EXPECT_EQ(SentTexels(*client), "");

  struct Case {
    const char* what;
    std::vector<std::pair<const char*, glm::vec2>> moves;
    std::uint32_t colour;  // hidden bit and upper byte 0x5a kept
    const char* stored;    // r, g, b, then the alpha the map keeps
  };
  const Case cases[] = {
      {"opened and confirmed", {}, 0xda0000ffu, "ff0000"},
      {"half darkness", {{"drag_color", {1.0f, 0.0f}}}, 0xda00007fu, "7f0000"},
      {"cyan, saturation 0.03 counts as none", {{"slide_hue", {0.5f, 0.0f}}, {"drag_color", {-0.94f, 0.5f}}},
       0xdaffffffu, "ffffff"},
      {"cyan, saturation 0.97 counts as full", {{"slide_hue", {0.5f, 0.0f}}, {"drag_color", {0.94f, 0.5f}}},
       0xdaffff00u, "00ffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client->ClearSentItems();
    hand.Send("set_mask_color");
    ASSERT_TRUE(PromptShown());
    for (const auto& [argument, value] : c.moves) Setter(argument, value.x, value.y);
    Answer("Apply");
    EXPECT_EQ(rois->GetMaskColorByID(7), c.colour) << std::hex << rois->GetMaskColorByID(7);
    EXPECT_EQ(Texel(*renderer, 7), c.colour) << std::hex << Texel(*renderer, 7);
    EXPECT_EQ(StoredMapEntry(*project, 7).substr(0, 6), c.stored);
    EXPECT_EQ(SentTexels(*client), "[[7," + std::to_string(c.colour) + "]]");
  }
  // Still hidden, and the alpha byte of the stored map is the map's own.
  EXPECT_TRUE(rois->GetMaskColorByID(7) & 0x80000000u);
  EXPECT_EQ(StoredMapEntry(*project, 7).substr(6), storedBefore.substr(6));
  // Another mask is untouched.
  EXPECT_EQ(rois->GetMaskColorByID(3), 0xffc0c0c0u);

  // Not in a session: the colour is kept but nothing is sent.
  client->SetState(0);
  client->ClearSentItems();
  hand.Send("set_mask_color");
  Answer("Apply");
  EXPECT_EQ(rois->GetMaskColorByID(7), 0xda0000ffu);
  EXPECT_EQ(SentTexels(*client), "");

  // The answer arrives after the project has gone: nothing is written.
  hand.Send("set_mask_color");
  ASSERT_TRUE(PromptShown());
  Drag(1.0f, 0.0f);
  m_core->CloseProjects();
  m_project = nullptr;
  Answer("Apply");
  hand.Send("set_mask_color");
  EXPECT_FALSE(PromptShown());
}

// The picker as a person sees it: the prompt drawn on its view, the square
// read back and compared pixel by pixel with numpy's model of the formula
// at the hue the slider gave (cyan), around the cursor where the square was
// last pressed; its saturated corner at 180 degrees.
TEST_F(ColorPickerTest, TheSquareShowsWhatConfirmingWouldPick) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("masksTab");
  hand.Send("set_mask_color");
  ASSERT_TRUE(PromptShown());
  Slide(0.5f);
  Drag(0.4f, 0.1f);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  MenuScreen::DrawScreen(*display, 7, *m_machine->GetPromptRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const std::filesystem::path picture = m_dir / "picker.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*display, 7, picture));
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_pickerModel) +
                                        " square " + TestSupport::ShellQuote(picture.string()) + " 0.5 0.4 0.1 " +
                                        (display->GetFrameBuffer(7)->m_sRGB ? "1" : "0"),
                                    &output),
            0)
      << output;
  EXPECT_NE(output.find("OK square"), std::string::npos) << output << "picture: " << picture;
  const std::size_t at = output.find("HUE ");
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NEAR(std::stod(output.substr(at + 4)), 180.0, 10.0) << output;
  Answer("Cancel");
}

// 10,000 random events on each tab of both hands' panels (every action
// the document sends, the tab events between them, arguments of every
// kind, values that are no number), prompts and the voice prompt answered
// now and then (the division prompt's counts stepped, staying within
// 1..8), updates between: nothing escapes, the selection is always
// 0 or a stored region, and the tab is the last one chosen.
TEST_F(RoiToolMenuTest, RandomEventsOnEveryTabKeepThePanelsConsistent) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  StoreRois(*project, {1, 2, -1, INT_MAX, INT_MIN});
  Json::Value request(Json::objectValue);
  request["menus"] = k_menus;
  const Json::Value tabs = Model("tabs", request)["tabs"];
  ASSERT_EQ(tabs.size(), 4u);
  std::vector<std::string> actions;
  for (const Json::Value& tab : tabs)
    for (const Json::Value& control : tab["controls"]) actions.push_back(control.asString());
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  // The controls' actions, read off the built panel.
  std::vector<std::string> sent;
  for (const std::string& name : actions) sent.push_back(Action(right.Find(name)));
  for (const char* extra : {"roi", "mask", "delete_mask", "set_max_block_level", "set_mask_color"})
    sent.push_back(extra);
  const char* const arguments[] = {"", "0", "1", "2", "7", "300", "65535", "65536", "-1", "-2", "2147483647",
                                   "-2147483648", "99999999999", "x", " 1", "1 ", "0x10", "+3", "1e3"};
  const float values[] = {0.0f, 1.0f, 3.7f, -5.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  std::mt19937 random(217);
  ROIManager* rois = project->GetROIManager();
  VoicePrompt* prompt = m_core->GetVoicePrompt();
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(tabs[tab]["button"].asString());
    int chosen[2] = {-1, -1};
    for (int i = 0; i < 10000; ++i) {
      Hand& hand = random() % 2 == 0 ? right : left;
      int& current = chosen[&hand == &right ? 0 : 1];
      if (current != tab || random() % 50 == 0) {
        current = random() % 8 == 0 ? static_cast<int>(random() % 4) : tab;
        hand.Send(tabs[current]["button"].asString());
      }
      VF::BasicEvents::GUIAction event;
      event.action = sent[random() % sent.size()];
      event.argument = arguments[random() % std::size(arguments)];
      event.checked = random() % 2 == 0;
      event.value = values[random() % std::size(values)];
      event.inProgress = false;
      hand.menu->OnMenuEvent(event);
      if (random() % 4 == 0) hand.menu->Update(0.011f);
      if (prompt != nullptr && prompt->IsShown()) {
        if (random() % 2 == 0) {
          prompt->TypeText(arguments[random() % std::size(arguments)]);
          prompt->PressSave();
        } else {
          prompt->PressCancel();
        }
      }
      Element* shown = m_machine->GetPromptRoot();
      if (shown != nullptr && VF::GUI::FindChild(shown, "ColorPicker") != nullptr && random() % 2 == 0) {
        VF::BasicEvents::GUIAction setter;
        setter.action = "prompt_setter";
        setter.argument = random() % 2 == 0 ? "slide_hue" : "drag_color";
        setter.value = values[random() % std::size(values)];
        setter.value2 = values[random() % std::size(values)];
        m_core->GetEventManager()->Emit(setter, k_promptLayer);
      }
      // The division prompt's counts, by its own arguments and others.
      if (shown != nullptr && VF::GUI::FindChild(shown, "Label_x_value") != nullptr && random() % 2 == 0) {
        VF::BasicEvents::GUIAction setter;
        setter.action = "prompt_setter";
        setter.argument = random() % 2 == 0 ? std::to_string(random() % 6) : arguments[random() % std::size(arguments)];
        m_core->GetEventManager()->Emit(setter, k_promptLayer);
        const glm::ivec3 counts = RoiToolMenuHandler::GetDivisionCounts();
        ASSERT_TRUE(glm::all(glm::greaterThanEqual(counts, glm::ivec3(1))) &&
                    glm::all(glm::lessThanEqual(counts, glm::ivec3(8))));
      }
      if (random() % 16 == 0 && m_machine->GetPromptRoot() != nullptr) {
        for (const char* answer : {"Cancel", "Delete", "Trim", "Reset", "Apply", "Create"}) {
          Element* root = m_machine->GetPromptRoot();
          if (Text(VF::GUI::FindChild(root, "option2Label")) == answer) {
            Answer(random() % 2 == 0 ? "Cancel" : answer);
            break;
          }
        }
      }
      const std::int32_t selected = rois->GetSelectedRoiID();
      bool stored = selected == 0;
      for (const ROIManager::RoiMeta& meta : rois->GetRoiList()) stored = stored || meta.id == selected;
      ASSERT_TRUE(stored) << "selection " << selected << " after " << event.action << " " << event.argument;
      ASSERT_EQ(hand.menu->GetCurrentTab(), current);
      // The picker's colours stay colours whatever it was sent.
      const RoiToolMenuHandler::ColorPickerState& picker = RoiToolMenuHandler::GetColorPickerState();
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(picker.pickedColour[c] >= 0.0f && picker.pickedColour[c] <= 1.0f &&
                    picker.hueColour[c] >= 0.0f && picker.hueColour[c] <= 1.0f)
            << "picked " << picker.pickedColour[c] << " hue " << picker.hueColour[c];
    }
  }
}

TEST(RoiItemName, NamesOrdinaryAndOverlappingRegionsWithoutOverflow) {
  EXPECT_EQ(RoiToolMenuHandler::RoiItemName(5), "#5");
  EXPECT_EQ(RoiToolMenuHandler::RoiItemName(0), "OV#0");
  EXPECT_EQ(RoiToolMenuHandler::RoiItemName(-2), "OV#2");
  EXPECT_EQ(RoiToolMenuHandler::RoiItemName(INT_MAX), "#2147483647");
  EXPECT_EQ(RoiToolMenuHandler::RoiItemName(INT_MIN), "OV#2147483648");
}

}  // namespace
