// The mesh selector's panel from the shipped MeshSelectorToolMenu.xml on a
// full Core over a converted project with three surfaces, "skull.obj"
// (tags A and B), "jaw.obj" (A) and "teeth.obj" (none): the rows, their
// numbers, places and percentages; a drag that fades everything but its
// row and the display's views but the hand's own, writing the tag's
// opacity to the store (read back by LevelDB's Python binding) at its final
// event only; the global row, which never writes; the other hand's panel
// following; "opacities"; the precedence stored in config.xml (xml.etree)
// and sent, and what the surfaces show under it; refused values and
// arguments; and the list emptied once when the project closes.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/jsontext.h"
#include "support/gldepthtarget.h"
#include "support/glprojectframe.h"
#include "support/keyframemanagerprobe.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/support/meshsetpicture.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfcamera.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace ToolPanel;
using Menu = MeshSelectorToolMenuHandler;

constexpr const char* k_all = "<b>All Surfaces</b>";
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

struct Hand : PanelHand<void, MeshSelectorToolLogic, MeshSelectorToolMenuHandler> {
  static constexpr const char* k_tool = "MeshSelectorTool";
  VF::GUI::ScrollWindow* List() const {
    return dynamic_cast<VF::GUI::ScrollWindow*>(Find("mesh_tags_scrollwindow"));
  }
  // The rows in list order.
  std::vector<Element*> Rows() const {
    std::vector<Element*> rows;
    if (VF::GUI::ScrollWindow* list = List())
      for (const std::unique_ptr<Element>& row : list->m_children) rows.push_back(row.get());
    return rows;
  }
  Element* Row(const std::string& tag) const {
    for (Element* row : Rows())
      if (Text(row->FindChild("tag_name")) == tag) return row;
    return nullptr;
  }
  float SliderValue(const std::string& tag) const {
    Element* row = Row(tag);
    auto* slider = row != nullptr ? dynamic_cast<VF::GUI::Slider*>(row->FindChild("mesh_tag_opacity_slider")) : nullptr;
    return slider != nullptr ? slider->GetValue() : -1.0f;
  }
  std::string Shown(const std::string& tag) const {
    Element* row = Row(tag);
    return row != nullptr ? Text(row->FindChild("opacity_value_" + tag)) : "(no row)";
  }
  void Slide(const std::string& tag, float value, bool dragging) {
    VF::BasicEvents::GUIAction event;
    event.action = "mesh_tag_opacity";
    event.argument = tag;
    event.value = value;
    event.inProgress = dragging;
    menu->OnMenuEvent(event);
  }
};

// The row's top (the first among its layout values); -1 for a row with
// none. The tags' rows are placed in points, the global row keeps the
// template's top, which is 0 in any unit.
float Top(Element* row) {
  for (const VF::GUI::LayoutValue& value : row->m_layout) {
    if (value.side != VF::GUI::LayoutSide::Top) continue;
    return value.unit == VF::GUI::LayoutUnit::Pt || value.value == 0.0f ? value.value : -2.0f;
  }
  return -1.0f;
}

class MeshSelectorToolMenuTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("useHighestMeshTagOpacity", false);
  }
  void TearDown() override {
    // Focus mode is shared by every panel: a failed test must not leave it
    // on for the next.
    if (Menu::IsFocusActive() && !m_hands.empty()) m_hands.front()->Slide("A", 50.0f, false);
    ToolPanelFixture::TearDown();
  }

  // The converted project with the three surfaces; `tags` false leaves
  // every surface untagged.
  VoxelProject* Open(bool tags = true) {
    VoxelProject* project = OpenConverted();
    if (project == nullptr) return nullptr;
    MeshSet* meshes = project->GetMeshSetPtr().get();
    if (meshes == nullptr) {
      ADD_FAILURE() << "the project has no mesh set";
      return nullptr;
    }
    const struct {
      const char* name;
      std::vector<std::string> tags;
    } surfaces[] = {{"skull.obj", {"A", "B"}}, {"jaw.obj", {"A"}}, {"teeth.obj", {}}};
    ProjectIO::DBAccessor db = project->GetMeshManager()->GetDBAccessor();
    for (const auto& s : surfaces) {
      // A surface's tags come from the store as it joins the set.
      if (tags && !s.tags.empty() &&
          !ProjectIO::StoreRecord(db, project->GetMeshManager()->Key(std::string("meshSpecificTags::") + s.name),
                                  s.tags)) {
        ADD_FAILURE() << "the tags of " << s.name << " were not stored";
        return nullptr;
      }
      std::shared_ptr<SurfaceMesh> mesh = MeshSetTests::Square(s.name);
      mesh->SetVisible(true);
      meshes->AddMesh(mesh);
      m_surfaces.push_back(mesh);
    }
    // The tags' opacities come with the first pass over the surfaces.
    meshes->UpdateTagOpacities();
    return project;
  }
  MeshManager& Manager() { return *m_project->GetMeshManager(); }
  float OpacityOf(const char* name) {
    for (const auto& mesh : m_surfaces)
      if (mesh->GetName() == name) return mesh->m_opacity;
    return -1.0f;
  }

  // The store's float32 records under `keys`, read by plyvel with the
  // store closed; null for a missing key.
  Json::Value Stored(const std::vector<std::string>& keys) {
    ProjectIO::DBAccessor db = m_project->GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/meshselector_store.py", db.GetPath(),
                                   db);
    std::string rest;
    for (const std::string& key : keys) rest += " " + TestSupport::ShellQuote(key);
    return TestSupport::ParseJson(store.Closed("floats", rest));
  }

  std::vector<std::shared_ptr<SurfaceMesh>> m_surfaces;
};

TEST_F(MeshSelectorToolMenuTest, TheRowsAreNumberedPlacedAndShowTheirPercentages) {
  const struct {
    const char* name;
    bool tags;
    std::vector<std::string> rows;     // tag names in list order
    std::vector<std::string> numbers;  // their "tag_number" texts
    std::vector<float> tops;           // pt; the global row keeps the template's
    float length;
  } cases[] = {
      {"tags A and B", true, {k_all, "A", "B"}, {"", "(1/3)", "(2/3)"}, {0.0f, 165.0f, 330.0f}, 495.0f},
      {"no tags", false, {k_all}, {""}, {0.0f}, 165.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_hands.clear();
    m_surfaces.clear();
    ASSERT_NE(Open(c.tags), nullptr);
    if (c.tags) Manager().SetTagOpacity("A", 0.4f, false);
    Hand& hand = MakeHand();
    ASSERT_NE(hand.List(), nullptr);
    const std::vector<Element*> rows = hand.Rows();
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(c.rows[i]);
      EXPECT_EQ(rows[i]->GetName(), "item_root");
      EXPECT_EQ(Text(rows[i]->FindChild("tag_name")), c.rows[i]);
      EXPECT_EQ(Text(rows[i]->FindChild("tag_number")), c.numbers[i]);
      EXPECT_EQ(Top(rows[i]), c.tops[i]);
      auto* slider = dynamic_cast<VF::GUI::Slider*>(rows[i]->FindChild("mesh_tag_opacity_slider"));
      ASSERT_NE(slider, nullptr);
      EXPECT_EQ(slider->GetArgument(), c.rows[i]);
      EXPECT_EQ(slider->GetAction(), "mesh_tag_opacity");
    }
    EXPECT_EQ(hand.List()->GetScrollLength(), c.length);
    EXPECT_EQ(hand.List()->GetSnapStep(), 165.0f);
    EXPECT_EQ(hand.Shown(k_all), "100%");
    if (c.tags) {
      EXPECT_EQ(hand.Shown("A"), "40%");
      EXPECT_FLOAT_EQ(hand.SliderValue("A"), 40.0f);
      EXPECT_EQ(hand.Shown("B"), "100%");
      // Building the list applied the opacities: the lowest of each
      // surface's tags and the global one.
      EXPECT_FLOAT_EQ(OpacityOf("skull.obj"), 0.4f);
      EXPECT_FLOAT_EQ(OpacityOf("jaw.obj"), 0.4f);
      EXPECT_FLOAT_EQ(OpacityOf("teeth.obj"), 1.0f);
    }
  }
}

// Tag names are shown as stored: long, with markup, "::" or bytes that are
// no UTF-8; each row's slider carries its own name back.
TEST_F(MeshSelectorToolMenuTest, OddTagNamesAreShownAsStoredAndTheirSlidersReachThem) {
  ASSERT_NE(Open(false), nullptr);
  const std::vector<std::string> names = {std::string(65536, 'x'), "<c#ff0000ff>red</c>", "a::b", "\xff\xfe"};
  for (const std::string& name : names) Manager().SetTagOpacity(name, 0.5f, false);
  Hand& hand = MakeHand();
  ASSERT_EQ(hand.Rows().size(), names.size() + 1);
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 20));
    ASSERT_NE(hand.Row(name), nullptr);
    EXPECT_EQ(hand.Shown(name), "50%");
    hand.Slide(name, 70.0f, false);
    EXPECT_FLOAT_EQ(Manager().GetTagOpacity(name), 0.7f);
    EXPECT_EQ(hand.Shown(name), "70%");
  }
}

// A tag whose key would pass the store's limit is refused by the mesh
// manager at the final event: the reason is on the HUD, nothing is written
// under the key or a cut of it, and the opacity still holds for the
// session. A name that just fits is stored and says nothing.
TEST_F(MeshSelectorToolMenuTest, ATagWhoseKeyWouldNotFitIsRefusedWithItsReasonOnTheHud) {
  ASSERT_NE(Open(false), nullptr);
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  const std::string prefix = "default::tagOpacities::";
  const std::size_t limit = ProjectIO::DBAccessor::k_maxComposedKeyLength;
  const struct {
    const char* what;
    std::size_t length;
    bool stored;
  } cases[] = {{"just fits", limit - prefix.size(), true},
               {"one byte over", limit - prefix.size() + 1, false},
               {"64 kB", 65536, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name(c.length, c.stored ? 'f' : 'o');
    Manager().SetTagOpacity(name, 0.5f, false);
    Hand& hand = MakeHand();
    ASSERT_NE(hand.Row(name), nullptr);
    hud->ShowMessage("", 0);
    hand.Slide(name, 40.0f, true);
    EXPECT_EQ(hud->GetMessage(), "") << "refused while still dragging";
    hand.Slide(name, 30.0f, false);
    EXPECT_FLOAT_EQ(Manager().GetTagOpacity(name), 0.3f);
    EXPECT_EQ(hud->GetMessage(), c.stored ? std::string()
                                          : std::string("The tag's name is too long to store its opacity;<n>it holds "
                                                        "until the project closes."));
    const std::string key = prefix + name;
    const std::string cut = key.substr(0, limit);
    const Json::Value stored = Stored({key, cut});
    if (c.stored) {
      ASSERT_TRUE(stored[key].isDouble()) << c.what;
      EXPECT_FLOAT_EQ(stored[key].asFloat(), 0.3f);
    } else {
      EXPECT_TRUE(stored[key].isNull());
      EXPECT_TRUE(stored[cut].isNull()) << "a cut key was written";
    }
  }
}

TEST_F(MeshSelectorToolMenuTest, ADragFadesAllButItsRowAndStoresOnlyItsFinalValue) {
  ASSERT_NE(Open(), nullptr);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  // Views 4 (this hand's menu) and 7 shown, 9 hidden, before the drag.
  for (int view = 0; view < Menu::k_viewCount; ++view) display->SetViewVisible(view, view == 4 || view == 7);
  m_machine->ReloadToolbar(m_core->GetEventManager());
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  Element* toolMenu = m_machine->GetToolMenuRoot(true);
  ASSERT_NE(toolMenu, nullptr);
  Element* radio = right.Find("mesh_opacity_radio_button");
  ASSERT_NE(radio, nullptr);
  const std::string key = "default::tagOpacities::A";
  // What loading the surfaces asked of both panels is done.
  right.menu->Update(0.016f);
  left.menu->Update(0.016f);
  ASSERT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, false));
  // A world-state key frame under the play head: the final event records
  // it again, the drag's steps do not.
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  keyFrames->SetAreKeyFramesActive(true);
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {2000, 500});
  const auto track = KeyFrameManagerProbe::RefreshLog();
  const std::size_t recorded = track->GetRecordings().size();

  right.Slide("A", 30.0f, true);
  EXPECT_TRUE(Menu::IsFocusActive());
  EXPECT_FLOAT_EQ(Manager().GetTagOpacity("A"), 0.3f);
  EXPECT_FLOAT_EQ(OpacityOf("jaw.obj"), 0.3f);
  EXPECT_EQ(right.Shown("A"), "30%");
  EXPECT_TRUE(right.Row("A")->m_visible);
  EXPECT_FALSE(right.Row("B")->m_visible);
  EXPECT_FALSE(right.Row(k_all)->m_visible);
  EXPECT_FALSE(radio->m_visible);
  EXPECT_FALSE(VF::GUI::FindChild(toolMenu, "ToolNameRight")->m_visible);
  EXPECT_TRUE(VF::GUI::FindChild(toolMenu, "UserContentRight")->m_visible);
  for (int view = 0; view < Menu::k_viewCount; ++view) EXPECT_EQ(display->IsViewVisible(view), view == 4) << view;
  // Another step of the same drag: the views hidden by the first are not
  // taken for the ones to bring back.
  right.Slide("A", 20.0f, true);
  EXPECT_TRUE(Stored({key})[key].isNull()) << "written while still dragging";
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, false));
  EXPECT_EQ(track->GetRecordings().size(), recorded);

  m_core->GetMultiplayerClient()->ClearSentItems();
  right.Slide("A", 25.0f, false);
  EXPECT_FALSE(Menu::IsFocusActive());
  for (Element* row : right.Rows()) EXPECT_TRUE(row->m_visible);
  EXPECT_TRUE(radio->m_visible);
  EXPECT_TRUE(VF::GUI::FindChild(toolMenu, "ToolNameRight")->m_visible);
  for (int view = 0; view < Menu::k_viewCount; ++view)
    EXPECT_EQ(display->IsViewVisible(view), view == 4 || view == 7) << view;
  ASSERT_EQ(track->GetRecordings().size(), recorded + 1);
  EXPECT_EQ(track->GetRecordings().back().time, std::make_pair(2000, 500));
  const Json::Value stored = Stored({key});
  ASSERT_TRUE(stored[key].isDouble()) << TestSupport::CompactJson(stored);
  EXPECT_FLOAT_EQ(stored[key].asFloat(), 0.25f);
  bool sent = false;
  for (const auto& item : m_core->GetMultiplayerClient()->GetSentItems())
    sent = sent || item.writer == "UpdateSurfaceTagOpacities";
  EXPECT_TRUE(sent);

  // The left panel still shows 100 % until its Update, which clears its
  // own flag only.
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, true));
  EXPECT_EQ(left.Shown("A"), "100%");
  right.menu->Update(0.016f);
  EXPECT_EQ(left.Shown("A"), "100%");
  left.menu->Update(0.016f);
  EXPECT_EQ(left.Shown("A"), "25%");
  EXPECT_FLOAT_EQ(left.SliderValue("A"), 25.0f);
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, false));
  // A drag on the left hand keeps view 5 (its own menu) and asks the
  // right hand.
  display->SetViewVisible(5, true);
  left.Slide("B", 60.0f, true);
  EXPECT_TRUE(display->IsViewVisible(5));
  EXPECT_FALSE(display->IsViewVisible(4));
  EXPECT_FALSE(display->IsViewVisible(7));
  left.Slide("B", 60.0f, false);
  EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(true, false));
  EXPECT_TRUE(display->IsViewVisible(4));
  EXPECT_TRUE(display->IsViewVisible(7));
}

// Focus mode is shared: a drag begun on the right panel and ended on the
// left one brings back every view the first hid, the left menu too, and
// leaves the right menu as it was. The display has no controllers here, so
// its radial views (9 to 13) show nothing yet; one of them, shown, must
// not come back hidden, and shows once its controller is there.
TEST_F(MeshSelectorToolMenuTest, ADragEndedOnTheOtherHandsPanelBringsBackEveryViewItHid) {
  ASSERT_NE(Open(), nullptr);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  const auto before = [](int view) { return view == 4 || view == 5 || view == 11; };
  for (int view = 0; view < Menu::k_viewCount; ++view) display->SetViewVisible(view, before(view));
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  right.Slide("A", 30.0f, true);
  EXPECT_TRUE(display->IsViewVisible(4));
  EXPECT_FALSE(display->IsViewVisible(5));
  left.Slide("B", 40.0f, true);
  left.Slide("B", 40.0f, false);
  EXPECT_FALSE(Menu::IsFocusActive());
  for (int view = 0; view < Menu::k_viewCount; ++view) EXPECT_EQ(!display->IsViewHidden(view), before(view)) << view;
  right.Slide("A", 30.0f, false);
  for (int view = 0; view < Menu::k_viewCount; ++view) EXPECT_EQ(!display->IsViewHidden(view), before(view)) << view;
  EXPECT_FALSE(display->IsViewVisible(11));
  auto controller = TestSupport::MakeTestController("right");
  display->SetControllers(controller, nullptr);
  EXPECT_TRUE(display->IsViewVisible(11));
  display->SetControllers(nullptr, nullptr);
}

TEST_F(MeshSelectorToolMenuTest, TheGlobalRowSetsEveryUntaggedSurfaceAndNeverWrites) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  const std::string key = std::string("default::tagOpacities::") + k_all;
  hand.Slide(k_all, 35.0f, true);
  hand.Slide(k_all, 45.0f, false);
  EXPECT_FLOAT_EQ(Manager().GetSurfaceGlobalOpacity(), 0.45f);
  EXPECT_EQ(Manager().GetTagOpacities().count(k_all), 0u);
  EXPECT_FLOAT_EQ(OpacityOf("teeth.obj"), 0.45f);
  EXPECT_FLOAT_EQ(OpacityOf("skull.obj"), 0.45f);
  EXPECT_EQ(hand.Shown(k_all), "45%");
  EXPECT_TRUE(Stored({key})[key].isNull());
}

// A value outside the slider's range is held to it; one that is no number
// changes nothing.
TEST_F(MeshSelectorToolMenuTest, SliderValuesAreHeldToTheRangeAndNaNIsIgnored) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  const struct {
    float value;
    float opacity;
    const char* shown;
  } cases[] = {{150.0f, 1.0f, "100%"}, {-5.0f, 0.0f, "0%"}, {k_nan, 0.0f, "0%"}, {62.4f, 0.624f, "62%"},
               {k_nan, 0.624f, "62%"}, {std::numeric_limits<float>::infinity(), 0.624f, "62%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    hand.Slide("B", c.value, false);
    EXPECT_FLOAT_EQ(Manager().GetTagOpacity("B"), c.opacity);
    EXPECT_EQ(hand.Shown("B"), c.shown);
    EXPECT_FALSE(Menu::IsFocusActive());
  }
}

TEST_F(MeshSelectorToolMenuTest, OpacitiesSetsEveryTagAndTheGlobalOpacityAndStoresTheTags) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  keyFrames->SetAreKeyFramesActive(true);
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {700, 100});
  const auto track = KeyFrameManagerProbe::RefreshLog();
  const struct {
    const char* argument;
    float x;
  } cases[] = {{"0", 0.0f}, {"1", 1.0f}, {"0", 0.0f}, {"x", 1.0f}, {"0", 0.0f}, {"", 1.0f}, {"0", 0.0f}, {"00", 1.0f}, {"0", 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.argument + "\"");
    const std::size_t recorded = track->GetRecordings().size();
    hand.Send("opacities", c.argument);
    ASSERT_EQ(track->GetRecordings().size(), recorded + 1);
    EXPECT_EQ(track->GetRecordings().back().time, std::make_pair(700, 100));
    EXPECT_FLOAT_EQ(Manager().GetSurfaceGlobalOpacity(), c.x);
    for (const char* tag : {"A", "B"}) EXPECT_FLOAT_EQ(Manager().GetTagOpacity(tag), c.x) << tag;
    for (const char* surface : {"skull.obj", "jaw.obj", "teeth.obj"}) EXPECT_FLOAT_EQ(OpacityOf(surface), c.x);
    const std::string shown = c.x == 0.0f ? "0%" : "100%";
    for (const char* row : {k_all, "A", "B"}) {
      EXPECT_EQ(hand.Shown(row), shown) << row;
      EXPECT_FLOAT_EQ(hand.SliderValue(row), c.x * 100.0f) << row;
    }
  }
  const Json::Value stored = Stored({"default::tagOpacities::A", "default::tagOpacities::B"});
  EXPECT_FLOAT_EQ(stored["default::tagOpacities::A"].asFloat(), 0.0f) << TestSupport::CompactJson(stored);
  EXPECT_FLOAT_EQ(stored["default::tagOpacities::B"].asFloat(), 0.0f);
  EXPECT_TRUE(stored["default::tagOpacities::A"].isDouble());
}

// "skull.obj" carries A at 0.2 and B at 0.9: the highest shows 0.9 under a
// global opacity of at most 0.9 and the global one above it, the lowest
// the smaller of 0.2 and the global one.
TEST_F(MeshSelectorToolMenuTest, ThePrecedenceIsStoredSentAndDecidesWhatATwiceTaggedSurfaceShows) {
  ASSERT_NE(Open(), nullptr);
  Hand& right = MakeHand(true);
  Manager().SetTagOpacity("A", 0.2f, false);
  Manager().SetTagOpacity("B", 0.9f, false);
  MultiplayerClient* client = m_core->GetMultiplayerClient();

  const struct {
    const char* argument;
    bool highest;
    float global;
    float skull;
  } cases[] = {{"1", true, 0.5f, 0.9f},  {"1", true, 0.9f, 0.9f},   {"7", true, 0.95f, 0.95f},
               {"0", false, 0.5f, 0.2f}, {"0", false, 0.1f, 0.1f},  {"-3", false, 1.0f, 0.2f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Manager().SetSurfaceGlobalOpacity(c.global);
    client->ClearSentItems();
    Manager().SetTagListRefreshFlags(0);
    right.Send("opacity_precedence", c.argument);
    EXPECT_EQ(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"), c.highest);
    EXPECT_FLOAT_EQ(OpacityOf("skull.obj"), c.skull);
    ASSERT_FALSE(client->GetSentItems().empty());
    EXPECT_EQ(client->GetSentItems().back().writer, "UpdateUseHighestTagOpacity");
    EXPECT_EQ(client->GetSentItems().back().value, c.highest ? "true" : "false");
    EXPECT_EQ(Manager().GetTagListRefreshFlags(), std::make_pair(false, true));
  }
  Json::Value request(Json::objectValue);
  request["file"] = ConfigFile().string();
  request["names"].append("useHighestMeshTagOpacity");
  Json::Value stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["useHighestMeshTagOpacity"]["value"].asString(), "False") << stored.toStyledString();

  // Arguments that are no whole decimal change nothing and send nothing.
  right.Send("opacity_precedence", "1");
  for (const char* refused : {"x", "1.5", "", " 0", "0x1", "99999999999"}) {
    SCOPED_TRACE(refused);
    client->ClearSentItems();
    right.Send("opacity_precedence", refused);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
    EXPECT_TRUE(client->GetSentItems().empty());
  }
  stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["useHighestMeshTagOpacity"]["value"].asString(), "True") << stored.toStyledString();
  // A panel built now ticks the stored choice.
  Hand& again = MakeHand(false);
  ASSERT_NE(Radio(again.Find("mesh_opacity_radio_button")), nullptr);
  EXPECT_EQ(Radio(again.Find("mesh_opacity_radio_button"))->GetSelectedIndex(), 1);
  EXPECT_EQ(OptionLabel(Radio(again.Find("mesh_opacity_radio_button")), 0), "Use Lowest Tag Opacity");
  EXPECT_EQ(OptionLabel(Radio(again.Find("mesh_opacity_radio_button")), 1), "Use Highest Tag Opacity");
}

TEST_F(MeshSelectorToolMenuTest, ASurfaceAtFortyPercentIsNumpysMixOfItselfOpaqueAndTheBackground) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  MeshSet& meshes = *m_project->GetMeshSetPtr();
  // "jaw.obj" shares the square and tag A: only "skull.obj" is shown.
  for (const auto& mesh : m_surfaces) mesh->SetVisible(mesh->GetName() == "skull.obj");
  const std::shared_ptr<SurfaceMesh> skull = m_surfaces.front();
  skull->UploadBuffers(false);
  skull->m_colour = glm::vec3(230.0f, 120.0f, 40.0f);
  // Seen square on from in front of its face, wherever the set's update
  // places it in the room.
  meshes.Update(nullptr, glm::vec3(0.0f), 0.0f);
  const glm::mat4 world = meshes.GetMeshWorldMatrix(skull);
  const glm::vec3 centre = glm::vec3(world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 normal = glm::normalize(glm::mat3(world) * glm::vec3(0.0f, 0.0f, 1.0f));
  const float half = glm::length(glm::vec3(world * glm::vec4(0.5f, 0.0f, 0.0f, 1.0f)) - centre);
  ASSERT_GT(half, 0.0f);
  VF::Camera camera;
  TestSupport::Aim(camera, centre + 3.0f * half * normal, centre,
                   glm::normalize(glm::mat3(world) * glm::vec3(0.0f, 1.0f, 0.0f)));
  camera.SetClipPlanes(0.1f * half, 10.0f * half);
  camera.Update();
  constexpr int k_size = 64;
  const glm::vec3 background(40.0f, 90.0f, 160.0f);
  const auto draw = [&]() { return ToolPictures::DrawMeshSet(meshes, camera, k_size, background); };
  hand.Slide("A", 100.0f, false);
  ASSERT_FLOAT_EQ(skull->m_opacity, 1.0f);
  const std::vector<std::uint8_t> opaque = draw();
  hand.Slide("A", 40.0f, true);
  hand.Slide("A", 40.0f, false);
  ASSERT_FLOAT_EQ(skull->m_opacity, 0.4f);
  const std::vector<std::uint8_t> mixed = draw();
  ASSERT_EQ(opaque.size(), static_cast<std::size_t>(4 * k_size * k_size));

  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "opaque.rgba", std::string(opaque.begin(), opaque.end()));
  TestSupport::WriteFileBytes(dir / "mixed.rgba", std::string(mixed.begin(), mixed.end()));
  Json::Value request(Json::objectValue);
  request["opaque"] = (dir / "opaque.rgba").string();
  request["translucent"] = (dir / "mixed.rgba").string();
  request["size"] = k_size;
  for (int c = 0; c < 3; ++c) request["background"].append(background[c]);
  request["alpha"] = 0.4;
  const Json::Value answer = TestSupport::RunScriptOracle("opacity_mix.py", "", request);
  // The square fills the middle third of the view, lit as it is.
  EXPECT_GT(answer["covered"].asInt(), k_size * k_size / 20) << TestSupport::CompactJson(answer);
  EXPECT_LE(answer["worst"].asDouble(), 3.0) << TestSupport::CompactJson(answer);
  EXPECT_GE(answer["worst"].asDouble(), 0.0) << TestSupport::CompactJson(answer);
  EXPECT_LE(answer["outside"].asDouble(), 1.0) << TestSupport::CompactJson(answer);
}

TEST_F(MeshSelectorToolMenuTest, TheListEmptiesOnceWhenTheProjectClosesAndComesBackWithTheNextPanel) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  ASSERT_EQ(hand.Rows().size(), 3u);
  hand.menu->Update(0.016f);
  ASSERT_EQ(hand.Rows().size(), 3u);
  m_surfaces.clear();
  m_core->CloseProjects();
  m_project = nullptr;
  hand.menu->Update(0.016f);
  EXPECT_TRUE(hand.Rows().empty());
  EXPECT_EQ(hand.List()->GetScrollLength(), 0.0f);
  // Once only: a row put in afterwards stays through further frames.
  auto marker = std::make_unique<Element>();
  marker->SetName("item_root");
  hand.List()->AddChild(std::move(marker));
  hand.menu->Update(0.016f);
  EXPECT_EQ(hand.Rows().size(), 1u);
  // Events without a project change nothing.
  hand.Slide("A", 10.0f, false);
  hand.Send("opacities", "0");
  EXPECT_FALSE(Menu::IsFocusActive());

  ASSERT_NE(Open(), nullptr);
  hand.menu->Update(0.016f);
  hand.Send("wrist_selection_action");
  EXPECT_EQ(hand.Rows().size(), 3u);
}

}  // namespace
