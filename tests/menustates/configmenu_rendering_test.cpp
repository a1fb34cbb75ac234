// The settings menu's Rendering tab on a full Core: every action as a table
// of cases against config.xml as Python's xml.etree reads it
// (scripts/configmenu_config.py) and against the room's own state; the
// steppers at their ends and from stored values outside their lists; the
// session's packed sky box item, the values read from the world state in
// client state 2 and what is sent in states 2 and 3; mirror mode; the
// brightness slider and box; foveation on the projects; the depth hint
// for one and two projects; and the reset.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "configmenutest.h"
#include "core/core.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vrwidgets/vrselector.h"

namespace {

namespace fs = std::filesystem;

using Sent = std::vector<std::pair<std::string, std::string>>;

// Fixture of the Rendering tab's tests on a full core. A test puts settings, room, world state and
// client state where it wants them, clears the list of sent items, presses one control and then
// compares four places: the stored setting, the tab's labels and boxes, the room's own state and
// what was sent. The order matters, because anything the preparation stores or sends would
// otherwise be counted as the press's doing.
class ConfigMenuRenderingTest : public ConfigMenuTest {
 protected:
  void SetUp() override {
    ConfigMenuTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the lines below would go on to use a core that may not be there.
    if (HasFatalFailure()) return;
    // The tab's variables are put back after the test.
    for (const char* name : {"showSubBoundBoxs", "forceIsotropicity", "FXAA", "MSAA", "useAutoRoomBrightness",
                             "interpolateVoxels", "renderMeshBackFaces", "meshTexLuminanceOn", "shinySurfaces"})
      m_settings.SetBool(name, ConfigManager::GetBoolVariable(name));
    // The value written is the one just read, so the setting stays as it is. Each variable must be
    // listed under its own type, here the integers. A test that changes a further variable needs
    // it added to these lists, or the change outlives the test.
    for (const char* name : {"maxLevel", "skyboxID", "voxel_render_target_size"})
      m_settings.SetInt(name, ConfigManager::GetIntVariable(name));
    for (const char* name : {"blockStop", "skyboxBrightness", "roomBrightness"})
      m_settings.SetFloat(name, ConfigManager::GetFloatVariable(name));
    m_settings.SetString("foveatedRendering", ConfigManager::GetStringVariable("foveatedRendering"));
    m_room = m_core->GetRoom();
    m_client = m_core->GetMultiplayerClient();
    m_world = m_core->GetWorldState();
    ASSERT_NE(m_room, nullptr);
  }
  // Closes the files that Install collected. They stay open for the whole test, since the projects
  // given to the core were opened on them.
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // The menu is pushed only when there is none, so a test may call PushMenu itself first. The
  // assertion leaves this helper alone, not the calling test. Sending the tab's button is needed
  // before any of its actions, because the action table belongs to the tab that is open.
  void ShowRendering() {
    if (m_menu == nullptr) PushMenu();
    Send("button_octreeTab");
    ASSERT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::Rendering);
  }
  // A project file of `levels` pyramid levels opened as the main or the
  // attached project.
  VoxelProject* Install(int levels, bool attached) {
    // The folder is numbered by the files already held, p0 and then p1, so a main and an attached
    // project in one test don't write to the same place.
    const fs::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    fs::create_directories(folder);
    ProjectIO::Project file = ProjectIO::CreateProject(folder, "levels");
    file.SetUnpaddedImageDimensions(glm::ivec3(4));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, levels);
    m_files.push_back(file);
    // The pointer goes to the core as its main or attached project, and no test deletes it. The
    // same flag is given to the constructor and picks the slot below, so the two agree.
    auto* project = new VoxelProject(m_core.get(), attached);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    if (attached) {
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
    }
    return project;
  }
  // What was sent of the room's items (the prompt panel sends its own).
  Sent SentRoomItems() const {
    // Filters by the writer's name and keeps the order of sending, so a test can compare whole
    // lists. A new writer for a room item has to be added here; otherwise its sends are dropped
    // and the checks for "nothing sent" pass without seeing it.
    static const std::set<std::string> k_roomWriters = {"UpdateSkyboxID",          "UpdateIsRoomOn",
                                                       "UpdateAutoBrightness",    "UpdateRoomBrightnessValue",
                                                       "UpdateConferenceTableID", "UpdateChairCount"};
    Sent items;
    for (const MultiplayerClient::SentItem& item : m_client->GetSentItems())
      if (k_roomWriters.count(item.writer) != 0) items.emplace_back(item.writer, item.value);
    return items;
  }
  // The whole file is compared rather than one variable, so a press that stores something
  // unexpected shows up too.
  std::string ConfigBytes() const { return TestSupport::ReadFileBytes(ConfigFile()); }
  bool WindowsShown() const {
    // The room model must exist before this is called. A missing wall node gives the same false as
    // a hidden one, so only an expected true proves that the node was found.
    const VF::SceneNode* windows = m_room->GetRoomModel()->FindChild("wall_px002");
    return windows != nullptr && windows->IsVisible();
  }

  // These three pointers are borrowed from the core in SetUp and are not freed here.
  RoomManager* m_room = nullptr;
  MultiplayerClient* m_client = nullptr;
  StateSync::WorldState* m_world = nullptr;
  std::vector<ProjectIO::Project> m_files;
};

// Checks the action table from both sides: the actions listed by hand must be known, and so must
// each action that a control in the built document sends.
TEST_F(ConfigMenuRenderingTest, TheTabIsOfferedAndBuildsWithItsOwnActions) {
  PushMenu();
  for (const char* shown : {"button_octreeTab", "OctreeLabel"}) EXPECT_TRUE(Find(shown)->m_visible) << shown;
  ShowRendering();
  EXPECT_EQ(Text("OctreeLabel"), "<b>Rendering</b>");
  for (const char* action :
       {"volaction_inc_workingset", "volaction_dec_workingset", "volaction_inc_maxdepth", "volaction_dec_maxdepth",
        "showSubBoundingBoxes", "forceIsotropicity", "skybox_next", "skybox_prev", "table_next", "table_prev",
        "add_chair", "remove_chair", "skyboxBrightness", "roomBrightness", "autoBrightness", "enableGreenScreen",
        "enableFXAA", "enableMSAA", "showRoom", "keepTVandFloor", "foveation_prev", "foveation_next",
        "foveation_quality_prev", "foveation_quality_next", "interpolateVoxels", "renderInsideOfMeshes",
        "enableTexMeshShading", "shinySurfaces", "octree_resetDefaults"})
    EXPECT_TRUE(m_menu->HasAction(action)) << action;
  // Every action the document's controls send is handled.
  std::vector<std::string> sent;
  // A std::function held by name, because the lambda calls itself through the captured reference
  // to go down the tree.
  std::function<void(VF::GUI::Element*)> walk = [&](VF::GUI::Element* node) {
    // The action string belongs to pointer elements. Other nodes fail the cast and send nothing,
    // but their children are still visited.
    if (auto* control = dynamic_cast<VF::GUI::PointerElement*>(node))
      if (!control->m_action.empty()) sent.push_back(control->m_action);
    for (auto& child : node->m_children) walk(child.get());
  };
  walk(Find("TabContent"));
  // Guards the loop that follows: if the walk found no controls, that loop would check nothing and
  // pass.
  EXPECT_GE(sent.size(), 20u);
  for (const std::string& action : sent) EXPECT_TRUE(m_menu->HasAction(action)) << action;
  // Another tab's table no longer holds them.
  Send("button_generalTab");
  // Changing tabs replaces the action table, so an action of this tab has no handler once General
  // is open.
  EXPECT_FALSE(m_menu->HasAction("skybox_next"));
}

TEST_F(ConfigMenuRenderingTest, TheWorkingSetStepperWrapsWithinItsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The range is 0.1 to 2.0 in steps of 0.1, and it wraps: 1.9 up gives 2.0, and the next press up
  // gives 0.1. From outside the range the direction alone decides, so both 5.0 and -3.0 go to 0.1
  // on up and to 2.0 on down. NaN compares false with everything, so it needs rows of its own.
  const struct {
    float from;
    bool up;
    const char* stored;
    const char* label;
  } k_cases[] = {
      {2.0f, true, "0.100000", "0.100 "},
      {0.1f, false, "2.000000", "2.000 "},
      {1.0f, true, "1.100000", "1.100 "},
      {1.0f, false, "0.900000", "0.900 "},
      // One step below an end reaches it.
      {1.9f, true, "2.000000", "2.000 "},
      {0.2f, false, "0.100000", "0.100 "},
      // Stored outside the range, or no number: into the range at its ends.
      {5.0f, true, "0.100000", "0.100 "},
      {5.0f, false, "2.000000", "2.000 "},
      {-3.0f, true, "0.100000", "0.100 "},
      {-3.0f, false, "2.000000", "2.000 "},
      {nan, true, "0.100000", "0.100 "},
      {nan, false, "2.000000", "2.000 "},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.up ? " up" : " down"));
    ConfigManager::SetFloatVariable("blockStop", c.from);
    // Read after the direct set above, so that the count compared below covers the press alone.
    // One press must make exactly one change.
    const int changes = m_changes;
    Send(c.up ? "volaction_inc_workingset" : "volaction_dec_workingset");
    EXPECT_EQ(Stored("blockStop"), c.stored);
    EXPECT_EQ(Text("label_workingset_size"), c.label);
    EXPECT_EQ(m_changes, changes + 1);
  }
  // Built from the stored value; the format ends with a space.
  ConfigManager::SetFloatVariable("blockStop", 0.7f);
  // Pressing the button of the tab that is already open builds it again from the settings. Tests
  // use this throughout to bring a directly set value onto the labels.
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_workingset_size"), "0.700 ");
}

TEST_F(ConfigMenuRenderingTest, TheDepthStepperStaysWithinZeroToTen) {
  // This stepper stops at its ends instead of wrapping. The results are those of stepping first
  // and limiting afterwards: 99 down gives 98 and then 10, not 9, and -5 up gives -4 and then 0,
  // not 1. The largest and smallest int are there because a plain step from them would overflow,
  // which is undefined for signed numbers.
  const struct {
    int from;
    bool up;
    const char* stored;
    const char* label;
  } k_cases[] = {
      {0, false, "0", "None"},
      {0, true, "1", "1"},
      {1, false, "0", "None"},
      {9, true, "10", "10"},
      {10, true, "10", "10"},
      {10, false, "9", "9"},
      {99, false, "10", "10"},
      {-5, true, "0", "None"},
      {std::numeric_limits<int>::max(), true, "10", "10"},
      {std::numeric_limits<int>::min(), false, "0", "None"},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.up ? " up" : " down"));
    ConfigManager::SetIntVariable("maxLevel", c.from);
    Send(c.up ? "volaction_inc_maxdepth" : "volaction_dec_maxdepth");
    EXPECT_EQ(Stored("maxLevel"), c.stored);
    EXPECT_EQ(Text("label_maxdepth"), c.label);
  }
  // Zero stands for no limit, hence the label "None" instead of a number.
  ConfigManager::SetIntVariable("maxLevel", 0);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_maxdepth"), "None");
  ConfigManager::SetIntVariable("maxLevel", 4);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_maxdepth"), "4");
}

TEST_F(ConfigMenuRenderingTest, TheSkyboxStepperWalksItsOrderAndGreenScreenBlocksIt) {
  // The order is a ring of nine ids, -1 and then 0 to 7. Next from 7 gives -1, and previous from
  // -1 gives 7. An id outside the ring goes to -1 on next and to 7 on previous, whichever side it
  // lies on. Green screen, -2, is not part of the ring and is handled after the loop.
  const struct {
    int from;
    bool next;
    int to;
    const char* name;
  } k_cases[] = {
      {7, true, -1, "None"},   {-1, true, 0, "Nebulae"}, {0, true, 1, "Sunny"},     {3, true, 4, "Studio"},
      {6, true, 7, "Courtroom"}, {0, false, -1, "None"}, {-1, false, 7, "Courtroom"}, {5, false, 4, "Studio"},
      // An id that names nothing enters the order at its ends.
      {42, true, -1, "None"},  {42, false, 7, "Courtroom"}, {-5, true, -1, "None"}, {-5, false, 7, "Courtroom"},
  };
  ShowRendering();
  // WindowsShown goes through the room model without checking it, so the model has to be there
  // first.
  ASSERT_NE(m_room->GetRoomModel(), nullptr);
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.next ? " next" : " previous"));
    ConfigManager::SetIntVariable("skyboxID", c.from);
    // Puts the windows in the state opposite to the expected one. For a step to sky 4 they are
    // hidden first, so seeing them afterwards proves that the press itself showed them.
    m_room->HideWindows(c.to >= 0);
    Send(c.next ? "skybox_next" : "skybox_prev");
    EXPECT_EQ(Stored("skyboxID"), std::to_string(c.to));
    EXPECT_EQ(Text("label_skybox_name"), c.name);
    // No sky: the solid wall in place of the windows.
    EXPECT_EQ(WindowsShown(), c.to >= 0);
  }
  // Green screen: both steppers do nothing at all.
  ConfigManager::SetIntVariable("skyboxID", -2);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  EXPECT_TRUE(Checked("check_enable_greenscreen"));
  // Taken after the green screen is stored and the tab rebuilt, so any later difference in the
  // file or the count comes from the two presses.
  const std::string before = ConfigBytes();
  const int changes = m_changes;
  for (const char* action : {"skybox_next", "skybox_prev"}) {
    Send(action);
    EXPECT_EQ(ConfigBytes(), before);
    EXPECT_EQ(m_changes, changes);
    EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  }
}

TEST_F(ConfigMenuRenderingTest, TheTabNamesEverySkyboxAndShowsTheNumberOfAnUnknownOne) {
  // The ids -1 and -2 have names as well as 0 to 7. The values -3 and 8 are the nearest ones
  // without a name on either side, where a lookup that is off by one would show.
  const std::pair<int, const char*> k_names[] = {
      {0, "Nebulae"}, {1, "Sunny"}, {2, "Sunset"}, {3, "Airport"}, {4, "Studio"}, {5, "Beach"},
      {6, "Field"}, {7, "Courtroom"}, {-1, "None"}, {-2, "Green Screen"},
      // Past the ten names: the number, no name read beyond them.
      {-3, "-3"}, {-12, "-12"}, {8, "8"}, {1000, "1000"},
  };
  PushMenu();
  for (const auto& [id, name] : k_names) {
    SCOPED_TRACE(id);
    ConfigManager::SetIntVariable("skyboxID", id);
    Send("button_octreeTab");
    EXPECT_EQ(Text("label_skybox_name"), name);
    // Only -2 ticks the box; other negative ids such as -1, -3 and -12 leave it clear.
    EXPECT_EQ(Checked("check_enable_greenscreen"), id == -2);
  }
}

// Worked through: id -2 with the flag is -2 xor 8 = -10. Unpacked, -10 % 8 = -2 and -10 / 8 = -1,
// which is not zero, so the flag is set. Without the flag, -2 / 8 = 0. An id therefore has to stay
// between -7 and 7 to come back whole.
TEST_F(ConfigMenuRenderingTest, GreenScreenAndKeepFloorWithTheSessionsPacking) {
  // The sent item is flag x 8 exclusive-or id; the session unpacks it by
  // remainder and truncating division, so negative ids survive.
  ShowRendering();
  // Alone: stored, the local flag, nothing sent.
  m_room->KeepFloorAndTV(true);
  // Cleared after the room's flag is set, so the list can hold nothing but the sends of the
  // presses.
  m_client->ClearSentItems();
  Toggle("enableGreenScreen", true);
  EXPECT_EQ(Stored("skyboxID"), "-2");
  EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  EXPECT_TRUE(m_room->GetKeepTVandFloor());
  EXPECT_TRUE(SentRoomItems().empty());
  // Switching green screen off does not bring back the sky that was there before it; the id
  // becomes -1.
  Toggle("enableGreenScreen", false);
  EXPECT_EQ(Stored("skyboxID"), "-1");
  EXPECT_EQ(Text("label_skybox_name"), "None");

  const struct {
    int state;
    int item;         // the world state's SkyboxID
    // In the rows with state 2 this is the opposite of the flag packed in the item, so the number
    // sent shows which of the two was used. Item 3 has no flag: with the room's flag set the press
    // still sends -2, not -10.
    bool localKeep;   // the room's own flag
    bool checked;
    const char* sent;
    // A user's press also copies the session's flag into the room: item -10 leaves it set although
    // it began clear, and item 3 clears it although it began set.
    bool roomKeeps;
  } k_cases[] = {
      // As a user the flag is the session's (item -10: id -2, flag set).
      {2, -10, false, true, "-10", true},
      {2, -10, false, false, "-9", true},
      {2, 3, true, true, "-2", false},
      // As the narrating host the flag is the room's.
      {3, 0, true, true, "-10", true},
      {3, 0, false, false, "-1", false},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + " item " + std::to_string(c.item));
    m_client->SetState(c.state);
    m_world->SetSkyboxID(c.item);
    m_room->KeepFloorAndTV(c.localKeep);
    m_client->ClearSentItems();
    Toggle("enableGreenScreen", c.checked);
    EXPECT_EQ(Stored("skyboxID"), c.checked ? "-2" : "-1");
    // The whole list is compared, so a second send or a different item fails as well.
    EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateSkyboxID", c.sent}}));
    EXPECT_EQ(m_room->GetKeepTVandFloor(), c.roomKeeps);
  }

  // Keep the TV and floor: nothing stored; the id's bit 3 flipped when on.
  const struct {
    int state;
    int item;
    // Our own sky id. In state 3 it is the one packed: 3 with the flag gives 3 xor 8 = 11, and -1
    // gives -9. In state 2 it is left aside for the session's id: item 13 is id 5 with the flag,
    // so switching the box off sends 5, although 0 is stored.
    int stored;
    bool checked;
    const char* sent;  // empty: nothing sent
  } k_keep[] = {
      {0, 0, 3, true, ""},     {3, 0, 3, true, "11"},  {3, 0, 3, false, "3"},
      {3, 0, -1, true, "-9"},  {2, 13, 0, true, "13"}, {2, 13, 0, false, "5"},
      {2, -10, 4, false, "-2"},
  };
  for (const auto& c : k_keep) {
    SCOPED_TRACE("keep: state " + std::to_string(c.state) + " item " + std::to_string(c.item));
    m_client->SetState(c.state);
    m_world->SetSkyboxID(c.item);
    ConfigManager::SetIntVariable("skyboxID", c.stored);
    m_client->ClearSentItems();
    // Read after the id is stored directly, since the box itself must leave the file as it was.
    const std::string before = ConfigBytes();
    Toggle("keepTVandFloor", c.checked);
    EXPECT_EQ(ConfigBytes(), before);
    EXPECT_EQ(m_room->GetKeepTVandFloor(), c.checked);
    const Sent expected = std::string(c.sent).empty() ? Sent{} : Sent{{"UpdateSkyboxID", c.sent}};
    EXPECT_EQ(SentRoomItems(), expected);
  }
}

TEST_F(ConfigMenuRenderingTest, SkyboxStepsInASessionSendThePackedItem) {
  // Worked through for the first row: item 11 is id 3 with the flag, next is 4, and 4 xor 8 = 12
  // is sent. In the fourth row -9 is id -1 with the flag, next is 0, and 8 is sent. The last row
  // steps from our 0 to -1 and sends -1 xor 8 = -9.
  const struct {
    int state;
    int item;
    bool localKeep;
    int stored;
    bool next;
    int to;
    const char* sent;
  } k_cases[] = {
      // As a user: from the session's id (11: id 3, flag), its flag sent.
      {2, 11, false, 0, true, 4, "12"},
      {2, 11, false, 0, false, 2, "10"},
      {2, 7, true, 0, true, -1, "-1"},
      {2, -9, false, 5, true, 0, "8"},
      // As the narrating host: from our id, the room's flag.
      {3, 11, true, 6, true, 7, "15"},
      {3, 11, false, 0, false, -1, "-1"},
      {3, 11, true, 0, false, -1, "-9"},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + " item " + std::to_string(c.item));
    m_client->SetState(c.state);
    m_world->SetSkyboxID(c.item);
    m_room->KeepFloorAndTV(c.localKeep);
    ConfigManager::SetIntVariable("skyboxID", c.stored);
    m_client->ClearSentItems();
    Send(c.next ? "skybox_next" : "skybox_prev");
    // A user's step starts from the session's id but is stored in the user's own setting: with 0
    // stored and 3 in the session, next stores 4.
    EXPECT_EQ(Stored("skyboxID"), std::to_string(c.to));
    EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateSkyboxID", c.sent}}));
  }
  // The session's green screen blocks a user's steppers.
  m_client->SetState(2);
  m_world->SetSkyboxID(-2);
  // Our own id 3 could be stepped, so it is the session's -2 that stops the press.
  ConfigManager::SetIntVariable("skyboxID", 3);
  m_client->ClearSentItems();
  Send("skybox_next");
  EXPECT_EQ(Stored("skyboxID"), "3");
  EXPECT_TRUE(SentRoomItems().empty());
  // Alone, nothing is sent.
  m_client->SetState(0);
  // The world state still holds -2, but in state 0 it is not consulted and our 3 moves on to 4.
  Send("skybox_next");
  EXPECT_EQ(Stored("skyboxID"), "4");
  EXPECT_TRUE(SentRoomItems().empty());
}

TEST_F(ConfigMenuRenderingTest, AUserSeesTheRoomAsTheSessionHasIt) {
  // Each of our own values is set to differ from the session's below (sky 1 against 5, brightness
  // 0.8 against 0.35, each box the other way round), so a control that read the wrong side would
  // show it.
  ConfigManager::SetIntVariable("skyboxID", 1);
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", true);
  ConfigManager::SetFloatVariable("roomBrightness", 0.8f);
  m_room->SetRoomVisibleState(true);
  m_room->KeepFloorAndTV(false);
  StateSync::WorldState& shared = *m_world;
  shared.SetSkyboxID(13);  // id 5 with the keep flag
  shared.SetIsRoomOn(false);
  shared.SetUseAutoBrightness(false);
  shared.SetRoomBrightness(0.35f);
  m_client->SetState(2);
  ShowRendering();
  EXPECT_EQ(Text("label_skybox_name"), "Beach");
  EXPECT_TRUE(Checked("check_keepTVandFloor"));
  EXPECT_FALSE(Checked("check_enable_greenscreen"));
  EXPECT_FALSE(Checked("check_showRoom"));
  // Despite its name this box is ticked while automatic brightness is on, so the session's false
  // clears it.
  EXPECT_FALSE(Checked("check_manual_brightness"));
  EXPECT_NEAR(SliderValue("roomBrightnessSlider"), 0.35f, 1e-6f);
  EXPECT_EQ(Text("roomBrightnessValue"), "35%");
  // The session's green screen, with the flag.
  shared.SetSkyboxID(-10);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  EXPECT_TRUE(Checked("check_enable_greenscreen"));
  EXPECT_TRUE(Checked("check_keepTVandFloor"));
  // A session id past the names shows its number.
  shared.SetSkyboxID(-5);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_skybox_name"), "-5");
  // The division truncates towards zero, so -5 / 8 = 0 and the flag is clear. Rounding down would
  // give -1 and tick the box by mistake.
  EXPECT_FALSE(Checked("check_keepTVandFloor"));
  // A brightness that is no number: ours is shown instead.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // Infinity is tried besides NaN because it passes a test for NaN alone and yet has no
    // percentage to show.
    shared.SetRoomBrightness(bad);
    Send("button_octreeTab");
    EXPECT_NEAR(SliderValue("roomBrightnessSlider"), 0.8f, 1e-6f);
    EXPECT_EQ(Text("roomBrightnessValue"), "80%");
  }
  // Alone again: our own settings and room.
  m_client->SetState(3);
  // State 3 reads our own side, although the world state still holds the id -5 and an infinite
  // brightness.
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_skybox_name"), "Sunny");
  EXPECT_FALSE(Checked("check_keepTVandFloor"));
  EXPECT_TRUE(Checked("check_showRoom"));
  EXPECT_TRUE(Checked("check_manual_brightness"));
  EXPECT_EQ(Text("roomBrightnessValue"), "80%");
  // Our own brightness that is no number shows neutral.
  m_client->SetState(0);
  ConfigManager::SetFloatVariable("roomBrightness", std::numeric_limits<float>::quiet_NaN());
  ConfigManager::SetFloatVariable("skyboxBrightness", std::numeric_limits<float>::quiet_NaN());
  Send("button_octreeTab");
  EXPECT_EQ(Text("roomBrightnessValue"), "100%");
  EXPECT_EQ(Text("skyboxBrightnessValue"), "100%");
}

TEST_F(ConfigMenuRenderingTest, TheRoomBoxHidesTheRoomAndTellsTheSession) {
  ConfigManager::SetIntVariable("skyboxID", 0);
  m_room->SetRoomVisibleState(true);
  ShowRendering();
  EXPECT_TRUE(Checked("check_showRoom"));
  // Checked while the room is visible, so that the null node after the press can only come from
  // hiding it.
  ASSERT_NE(m_room->GetNode(), nullptr);
  const std::string before = ConfigBytes();
  m_client->ClearSentItems();
  Toggle("showRoom", false);
  EXPECT_FALSE(m_room->GetRoomVisibilityState());
  // No room node to draw.
  EXPECT_EQ(m_room->GetNode(), nullptr);
  Toggle("showRoom", true);
  EXPECT_TRUE(m_room->GetRoomVisibilityState());
  EXPECT_NE(m_room->GetNode(), nullptr);
  // Both presses are recorded here although the test sets no client state. The sky box stepper, by
  // contrast, sends nothing in state 0.
  EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateIsRoomOn", "false"}, {"UpdateIsRoomOn", "true"}}));
  EXPECT_EQ(ConfigBytes(), before);
  m_room->SetRoomVisibleState(false);
  Send("button_octreeTab");
  EXPECT_FALSE(Checked("check_showRoom"));
}

// The modes form a ring of four: 0 OFF, 1 Conference, 2 Round Table, 3 Interview. The new mode
// then limits the chairs: none for OFF, at most 10 for Conference, at most 12 for Round Table and
// always 2 for Interview. So 20 chairs at the round table become 10 on stepping back to
// Conference.
TEST_F(ConfigMenuRenderingTest, TheTableStepperSeatsItsChairs) {
  const struct {
    int mode;
    int chairs;
    bool next;
    int toMode;
    const char* label;
    int toChairs;
    // Conference rewrites the chair label only when the count had to be cut. In the second row the
    // room has 7 chairs and the label still reads "0" from the row before, and it stays so;
    // stepping from 20 chairs writes "10".
    const char* chairLabel;  // "keep": the label as it was
  } k_cases[] = {
      {3, 2, true, 0, "OFF", 0, "0"},
      {0, 7, true, 1, "Conference", 7, "keep"},
      {0, 0, false, 3, "Interview", 2, "2"},
      {1, 6, true, 2, "Round Table", 6, "6"},
      {2, 12, true, 3, "Interview", 2, "2"},
      {1, 8, false, 0, "OFF", 0, "0"},
      {3, 2, false, 2, "Round Table", 2, "2"},
      {2, 20, false, 1, "Conference", 10, "10"},
      {2, 11, false, 1, "Conference", 10, "10"},
      // A mode outside the four counts as none.
      {200, 5, true, 1, "Conference", 5, "keep"},
      {200, 5, false, 3, "Interview", 2, "2"},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.chairs) + (c.next ? " next" : " previous"));
    m_room->SetTableSeating(static_cast<std::uint8_t>(c.mode));
    m_room->SetChairCount(c.chairs);
    const std::string label = Text("chair_label");
    // Table mode and chair count belong to the room and are not settings, so the file must stay
    // the same byte for byte.
    const std::string before = ConfigBytes();
    m_client->ClearSentItems();
    Send(c.next ? "table_next" : "table_prev");
    EXPECT_EQ(m_room->GetTableMode(), c.toMode);
    EXPECT_EQ(Text("label_table"), c.label);
    EXPECT_EQ(m_room->GetChairCount(), c.toChairs);
    EXPECT_EQ(Text("chair_label"), std::string(c.chairLabel) == "keep" ? label : c.chairLabel);
    EXPECT_EQ(ConfigBytes(), before);
    EXPECT_TRUE(SentRoomItems().empty());
  }
  // In a session: the mode a user starts from is the session's; both send.
  const struct {
    // The mode comes from the session for a user and from the room for the host, while the chairs
    // come from the room in both. In the second row, session mode 1 steps to 2 although the room
    // is at 3, and the room's 2 chairs are sent. A session mode of 250 counts as none and steps to
    // 1.
    int state;
    int sharedMode;
    int localMode;
    int chairs;
    int toMode;
    const char* sentChairs;
  } k_session[] = {{2, 3, 0, 0, 0, "0"}, {2, 1, 3, 2, 2, "2"}, {3, 3, 1, 4, 2, "4"}, {2, 250, 2, 9, 1, "9"}};
  for (const auto& c : k_session) {
    SCOPED_TRACE("state " + std::to_string(c.state) + " shared " + std::to_string(c.sharedMode));
    m_client->SetState(c.state);
    m_world->SetFurnitureSettingID(static_cast<std::uint8_t>(c.sharedMode));
    m_room->SetTableSeating(static_cast<std::uint8_t>(c.localMode));
    m_room->SetChairCount(c.chairs);
    m_client->ClearSentItems();
    Send("table_next");
    EXPECT_EQ(m_room->GetTableMode(), c.toMode);
    // The lists are compared in order, so the table has to be sent before the chairs.
    EXPECT_EQ(SentRoomItems(),
              (Sent{{"UpdateConferenceTableID", std::to_string(c.toMode)}, {"UpdateChairCount", c.sentChairs}}));
  }
}

TEST_F(ConfigMenuRenderingTest, TheChairStepperKeepsWhatTheTableSeats) {
  // The two directions differ at the ends: remove at none wraps to the table's limit, 0 to 10 in
  // Conference, while add at the limit stays there. Interview holds 2 both ways, and OFF or an
  // unknown mode such as 9 holds none. Add from 30 is merely cut to 12, but from 31 it gives 0.
  const struct {
    int mode;
    int chairs;
    bool add;
    int toChairs;
  } k_cases[] = {
      {1, 0, false, 10},  {1, 10, true, 10}, {1, 5, true, 6},    {1, 5, false, 4},  {1, 1, false, 0},
      {2, 0, false, 12},  {2, 12, true, 12}, {2, 11, true, 12},  {3, 2, true, 2},   {3, 2, false, 2},
      {0, 0, true, 0},    {0, 0, false, 0},
      // Beyond 30 "add" starts again at none.
      {2, 31, true, 0},   {2, 30, true, 12},
      // The room's own count out of the 8 bits.
      {1, 300, false, 10}, {1, -4, true, 1},
      {9, 4, true, 0},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.chairs) + (c.add ? " add" : " remove"));
    m_room->SetTableSeating(static_cast<std::uint8_t>(c.mode));
    // A count of -4 is taken as none, so add gives 1. Merely cutting it to 8 bits would make it
    // 252, which lies beyond 30, and add would then give 0.
    m_room->SetChairCount(c.chairs);
    m_client->ClearSentItems();
    Send(c.add ? "add_chair" : "remove_chair");
    EXPECT_EQ(m_room->GetChairCount(), c.toChairs);
    EXPECT_EQ(Text("chair_label"), std::to_string(c.toChairs));
    EXPECT_TRUE(SentRoomItems().empty());
  }
  // A user counts from the session's chairs; the room's count is sent.
  m_client->SetState(2);
  // The session's 4 and the room's 9 differ so that the result shows the source: 5 comes from the
  // session, whereas 9 would have given 10.
  m_world->SetChairCount(4);
  m_room->SetTableSeating(1);
  m_room->SetChairCount(9);
  m_client->ClearSentItems();
  Send("add_chair");
  EXPECT_EQ(m_room->GetChairCount(), 5);
  EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateChairCount", "5"}}));
  // The host counts from the room, which the press above left at 5, so one less is 4. The
  // session's count, still 4, would have given 3.
  m_client->SetState(3);
  m_client->ClearSentItems();
  Send("remove_chair");
  EXPECT_EQ(m_room->GetChairCount(), 4);
  EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateChairCount", "4"}}));
}

TEST_F(ConfigMenuRenderingTest, TheTabShowsTheRoomsTableAndChairs) {
  const struct {
    int mode;
    int chairs;
    const char* label;
    int shownChairs;
  } k_cases[] = {
      {0, 5, "OFF", 0},        {1, 7, "Conference", 7}, {1, 40, "Conference", 10}, {2, 12, "Round Table", 12},
      {2, 99, "Round Table", 12}, {3, 9, "Interview", 2}, {7, 5, "OFF", 0},          {1, -3, "Conference", 0},
  };
  PushMenu();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.chairs));
    m_room->SetTableSeating(static_cast<std::uint8_t>(c.mode));
    m_room->SetChairCount(c.chairs);
    Send("button_octreeTab");
    EXPECT_EQ(Text("label_table"), c.label);
    EXPECT_EQ(Text("chair_label"), std::to_string(c.shownChairs));
    // Building the tab also writes the limited count back into the room: with 40 chairs in
    // Conference, merely opening the tab leaves 10. Mode 7 is shown as OFF and leaves none.
    EXPECT_EQ(m_room->GetChairCount(), c.shownChairs);
  }
}

TEST_F(ConfigMenuRenderingTest, InMirrorModeTheTableAndChairsOnlyShowTheirMessage) {
  ShowRendering();
  m_room->SetTableSeating(1);
  m_room->SetChairCount(4);
  // Rebuilt before mirror mode goes on, so the labels already read "Conference" and "4" and a
  // refused press can be seen to leave them alone.
  Send("button_octreeTab");
  m_world->SetIsMirrorModeEnabled(true);
  HUD* hud = m_core->GetHUD();
  for (const int state : {0, 2, 3}) {
    m_client->SetState(state);
    const struct {
      const char* action;
      const char* message;
    } k_presses[] = {{"table_next", "Cannot Adjust Table in Mirror Mode"},
                     {"table_prev", "Cannot Adjust Table in Mirror Mode"},
                     {"add_chair", "Cannot Adjust Chairs in Mirror Mode"},
                     {"remove_chair", "Cannot Adjust Chairs in Mirror Mode"}};
    for (const auto& press : k_presses) {
      SCOPED_TRACE(std::string(press.action) + " state " + std::to_string(state));
      // Empties the message first. Two presses in a row expect the same text, so without this the
      // second could pass on the message left by the first.
      hud->ShowMessage("", 0);
      m_client->ClearSentItems();
      Send(press.action);
      EXPECT_EQ(hud->GetMessage(), press.message);
      EXPECT_TRUE(hud->IsMessageLabelVisible());
      EXPECT_EQ(m_room->GetTableMode(), 1);
      EXPECT_EQ(m_room->GetChairCount(), 4);
      EXPECT_EQ(Text("label_table"), "Conference");
      EXPECT_EQ(Text("chair_label"), "4");
      EXPECT_TRUE(SentRoomItems().empty());
    }
  }
  // With mirror mode off, the same press works again, 4 to 5, so the refusals above came from that
  // mode.
  m_world->SetIsMirrorModeEnabled(false);
  m_client->SetState(0);
  Send("add_chair");
  EXPECT_EQ(m_room->GetChairCount(), 5);
}

TEST_F(ConfigMenuRenderingTest, TheFoveationSteppersAndTheProjectsFoveation) {
  // Next walks Off, On, Auto and round again, and previous walks it backwards. Any other stored
  // text goes to Auto in both directions, and the match is exact, so "on" in small letters counts
  // as unknown.
  const struct {
    const char* from;
    bool next;
    const char* to;
  } k_cases[] = {
      {"Auto", false, "On"}, {"On", false, "Off"}, {"Off", false, "Auto"},
      {"Auto", true, "Off"}, {"Off", true, "On"},  {"On", true, "Auto"},
      {"Sometimes", true, "Auto"}, {"Sometimes", false, "Auto"}, {"", true, "Auto"}, {"on", false, "Auto"},
  };
  // Both projects are opened before the first press, because a press has to reach the main and the
  // attached one alike, not just store the text.
  VoxelProject* main = Install(1, false);
  VoxelProject* attached = Install(1, true);
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(selector, nullptr);
  // Kept so that the selector can be put back after the loop has forced its state.
  const std::int32_t selectorState = selector->GetCurrentState();
  ShowRendering();
  // Each row runs in both states, because "Auto" gives a different result in each while "On" and
  // "Off" do not.
  for (const int vrState : {0, 2}) {
    selector->SetState(vrState);
    for (const auto& c : k_cases) {
      SCOPED_TRACE(std::string(c.from) + (c.next ? " next" : " previous") + " vr " + std::to_string(vrState));
      ConfigManager::SetStringVariable("foveatedRendering", c.from);
      Send(c.next ? "foveation_next" : "foveation_prev");
      EXPECT_EQ(Stored("foveatedRendering"), c.to);
      EXPECT_EQ(Text("label_foveation_option"), c.to);
      // "Auto" foveates while a head-set mode is on.
      const bool foveated = std::string(c.to) == "On" || (std::string(c.to) == "Auto" && vrState == 2);
      EXPECT_EQ(main->GetIsFoveatedEnabled(), foveated);
      EXPECT_EQ(attached->GetIsFoveatedEnabled(), foveated);
    }
  }
  selector->SetState(selectorState);
  // A stored text outside the three is shown as text, bounded.
  ConfigManager::SetStringVariable("foveatedRendering", "<c#ff0000ff>" + std::string(10000, 'x'));
  Send("button_octreeTab");
  const std::string shown = Text("label_foveation_option");
  EXPECT_EQ(shown.find('<'), std::string::npos);
  EXPECT_LE(shown.size(), 64u);
  ConfigManager::SetStringVariable("foveatedRendering", "On");
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_foveation_option"), "On");
}

TEST_F(ConfigMenuRenderingTest, TheFoveationQualityStepperAndItsNames) {
  // The sizes 512, 720 and 1080 form a ring. An unknown size such as 333 enters it at 512 on next,
  // but at 720 on previous.
  const struct {
    int from;
    bool next;
    int to;
    const char* name;
  } k_cases[] = {
      {512, true, 720, "Mid"},   {720, true, 1080, "High"}, {1080, true, 512, "Low"}, {333, true, 512, "Low"},
      {512, false, 1080, "High"}, {720, false, 512, "Low"},  {1080, false, 720, "Mid"}, {333, false, 720, "Mid"},
  };
  ShowRendering();
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.next ? " next" : " previous"));
    ConfigManager::SetIntVariable("voxel_render_target_size", c.from);
    Send(c.next ? "foveation_quality_next" : "foveation_quality_prev");
    EXPECT_EQ(Stored("voxel_render_target_size"), std::to_string(c.to));
    EXPECT_EQ(Text("label_foveation_quality"), c.name);
  }
  // The names don't follow the size evenly: 512 itself is Low, 511 and even -7 are Mid, and High
  // begins at 1024, not at 1080.
  const std::pair<int, const char*> k_names[] = {{512, "Low"}, {511, "Mid"}, {720, "Mid"}, {1023, "Mid"},
                                                 {1024, "High"}, {1080, "High"}, {-7, "Mid"}};
  for (const auto& [size, name] : k_names) {
    ConfigManager::SetIntVariable("voxel_render_target_size", size);
    Send("button_octreeTab");
    EXPECT_EQ(Text("label_foveation_quality"), name) << size;
  }
}

TEST_F(ConfigMenuRenderingTest, TheBrightnessSliderSwitchesAutomaticBrightnessOff) {
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", true);
  ConfigManager::SetFloatVariable("roomBrightness", 1.0f);
  ShowRendering();
  EXPECT_TRUE(Checked("check_manual_brightness"));
  EXPECT_EQ(Text("roomBrightnessValue"), "100%");
  // Held: only the label and the slider follow.
  Slide("roomBrightness", 0.5f, true);
  EXPECT_EQ(Text("roomBrightnessValue"), "50%");
  EXPECT_EQ(Stored("roomBrightness"), "1.000000");
  EXPECT_EQ(Stored("useAutoRoomBrightness"), "true");
  EXPECT_TRUE(Checked("check_manual_brightness"));
  // Settled: stored, automatic off, box cleared.
  Slide("roomBrightness", 0.45f, false);
  EXPECT_EQ(Stored("roomBrightness"), "0.450000");
  EXPECT_EQ(Stored("useAutoRoomBrightness"), "false");
  EXPECT_FALSE(Checked("check_manual_brightness"));
  EXPECT_EQ(Text("roomBrightnessValue"), "45%");
  EXPECT_NEAR(SliderValue("roomBrightnessSlider"), 0.45f, 1e-6f);
  EXPECT_TRUE(SentRoomItems().empty());
  // The box puts it back on.
  Toggle("autoBrightness", true);
  EXPECT_EQ(Stored("useAutoRoomBrightness"), "true");
  EXPECT_TRUE(Checked("check_manual_brightness"));
  // In a session both changes are sent.
  for (const int state : {2, 3}) {
    SCOPED_TRACE(state);
    m_client->SetState(state);
    m_client->ClearSentItems();
    Slide("roomBrightness", 1.5f, true);
    EXPECT_TRUE(SentRoomItems().empty());
    Slide("roomBrightness", 1.5f, false);
    // Automatic brightness is sent as off before the value, in that order. The value goes out as
    // "1.5", without the six decimals of the stored form.
    EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateAutoBrightness", "false"}, {"UpdateRoomBrightnessValue", "1.5"}}));
    m_client->ClearSentItems();
    // Besides checking the box, this turns automatic brightness on again, so the pass for state 3
    // starts from the same place as the one for state 2.
    Toggle("autoBrightness", true);
    EXPECT_EQ(SentRoomItems(), (Sent{{"UpdateAutoBrightness", "true"}}));
  }
  // The sky box's slider is a plain one.
  m_client->SetState(0);
  Slide("skyboxBrightness", 1.25f, true);
  EXPECT_EQ(Text("skyboxBrightnessValue"), "125%");
  // Compared as "not yet 1.25" because this test never sets a starting value for the sky box
  // brightness.
  EXPECT_NE(Stored("skyboxBrightness"), "1.250000");
  Slide("skyboxBrightness", 1.25f, false);
  EXPECT_EQ(Stored("skyboxBrightness"), "1.250000");
  // The box was last ticked at the end of the loop above, and moving the sky box slider must not
  // clear it as the room's slider does.
  EXPECT_EQ(Stored("useAutoRoomBrightness"), "true");
}

TEST_F(ConfigMenuRenderingTest, TheTogglesStoreTheirVariablesAndTheTabReadsThem) {
  // Action names and variable names often differ, for instance enableTexMeshShading and
  // meshTexLuminanceOn, so each pair is written out. The automatic brightness box is missing here
  // because its test stands with the slider's; its tick is still read through the second table.
  const std::pair<const char*, const char*> k_toggles[] = {
      {"showSubBoundingBoxes", "showSubBoundBoxs"}, {"forceIsotropicity", "forceIsotropicity"},
      {"enableFXAA", "FXAA"},                       {"enableMSAA", "MSAA"},
      {"renderInsideOfMeshes", "renderMeshBackFaces"}, {"enableTexMeshShading", "meshTexLuminanceOn"},
      {"shinySurfaces", "shinySurfaces"},           {"interpolateVoxels", "interpolateVoxels"},
  };
  const std::pair<const char*, const char*> k_boxes[] = {
      {"check_showSubBoundingBoxes", "showSubBoundBoxs"}, {"check_forceIsotropicity", "forceIsotropicity"},
      {"check_enable_fxaa", "FXAA"},                      {"check_enable_msaa", "MSAA"},
      {"check_renderInsideOfMeshes", "renderMeshBackFaces"}, {"check_enableTexMeshShading", "meshTexLuminanceOn"},
      {"check_enableShinySurfaces", "shinySurfaces"},     {"check_interpolateVoxels", "interpolateVoxels"},
      {"check_manual_brightness", "useAutoRoomBrightness"},
  };
  ShowRendering();
  for (const auto& [action, variable] : k_toggles) {
    SCOPED_TRACE(action);
    // Both values are pressed, so whatever was stored before, at least one of the two presses has
    // to change it.
    for (const bool on : {true, false}) {
      const int changes = m_changes;
      Toggle(action, on);
      EXPECT_EQ(Stored(variable), on ? "true" : "false");
      EXPECT_EQ(m_changes, changes + 1);
    }
  }
  // Sets the variables directly and rebuilds the tab, the opposite path to the loop above. Using
  // both values catches a box that always shows the same.
  for (const bool on : {true, false}) {
    for (const auto& [box, variable] : k_boxes) ConfigManager::SetBoolVariable(variable, on);
    Send("button_octreeTab");
    for (const auto& [box, variable] : k_boxes) EXPECT_EQ(Checked(box), on) << box;
  }
}

TEST_F(ConfigMenuRenderingTest, TheDepthHintNamesTheOpenProjectsDepths) {
  PushMenu();
  ShowRendering();
  EXPECT_EQ(Text("MaxDepthHint"), "");
  // The depth of a file of n pyramid levels is n + 1.
  Install(2, false);
  Send("button_octreeTab");
  EXPECT_EQ(Text("MaxDepthHint"), "<c#ffffff99>The opened project has a max depth of 3.</c>");
  Install(4, true);
  Send("button_octreeTab");
  EXPECT_EQ(Text("MaxDepthHint"), "<c#ffffff99>The opened projects have max depths of 3 and 5.</c>");
  // Closes the main and the attached project together, after which the hint has to be empty again.
  m_core->CloseProjects();
  Send("button_octreeTab");
  EXPECT_EQ(Text("MaxDepthHint"), "");
}

TEST_F(ConfigMenuRenderingTest, TheResetRestoresTheTabsSettingsButNotFoveationOrTheRoom) {
  // The values are chosen away from the defaults that the labels show at the end: 0.4 against
  // 1.000, depth 7 against None, sky 5 against Nebulae, size 1080 against Mid. A setting that
  // already stood at its default would not show whether the reset reached it.
  ConfigManager::SetFloatVariable("blockStop", 0.4f);
  ConfigManager::SetIntVariable("maxLevel", 7);
  ConfigManager::SetIntVariable("skyboxID", 5);
  ConfigManager::SetIntVariable("voxel_render_target_size", 1080);
  ConfigManager::SetFloatVariable("roomBrightness", 0.3f);
  ConfigManager::SetFloatVariable("skyboxBrightness", 1.7f);
  ConfigManager::SetStringVariable("foveatedRendering", "Off");
  for (const char* name : {"showSubBoundBoxs", "forceIsotropicity", "FXAA", "renderMeshBackFaces"})
    ConfigManager::SetBoolVariable(name, true);
  for (const char* name : {"MSAA", "useAutoRoomBrightness", "interpolateVoxels", "meshTexLuminanceOn", "shinySurfaces"})
    ConfigManager::SetBoolVariable(name, false);
  // The room's visibility, its flag, table and chairs are set so that a reset going too far would
  // be noticed.
  m_room->SetRoomVisibleState(false);
  m_room->KeepFloorAndTV(true);
  m_room->SetTableSeating(2);
  m_room->SetChairCount(9);
  // In a session, so that a send made by the reset would be recorded; the sky id goes from 5 to 0
  // and still nothing may be sent.
  m_client->SetState(3);
  ShowRendering();
  const fs::path before = SnapshotConfig("before.xml");
  m_client->ClearSentItems();
  Send("octree_resetDefaults");
  EXPECT_EQ(PromptText("promptLabel"), "This will change all <b>Rendering</b> settings back to their defaults.");
  // Cancel changes nothing.
  Answer("promptOption1");
  // The answer is given one frame to take effect before the file is compared.
  Frame();
  EXPECT_EQ(TestSupport::ReadFileBytes(ConfigFile()), TestSupport::ReadFileBytes(before));
  Send("octree_resetDefaults");
  Answer("promptOption2");
  Frame();
  const fs::path after = SnapshotConfig("after.xml");
  const std::string verdict =
      ResetVerdict(before, after,
                   {"blockStop", "maxLevel", "showSubBoundBoxs", "forceIsotropicity", "skyboxID", "FXAA", "MSAA",
                    "useAutoRoomBrightness", "skyboxBrightness", "roomBrightness", "voxel_render_target_size",
                    "interpolateVoxels", "renderMeshBackFaces", "meshTexLuminanceOn", "shinySurfaces"});
  EXPECT_EQ(verdict.rfind("OK ", 0), 0u) << verdict;
  // Foveation is left out of the list above on purpose of this check: its "Off" must survive the
  // reset. A setting added to the tab's reset belongs in that list.
  EXPECT_EQ(Stored("foveatedRendering"), "Off");
  EXPECT_FALSE(m_room->GetRoomVisibilityState());
  EXPECT_TRUE(m_room->GetKeepTVandFloor());
  EXPECT_EQ(m_room->GetTableMode(), 2);
  EXPECT_EQ(m_room->GetChairCount(), 9);
  EXPECT_EQ(SentRoomItems(), Sent{});
  // The tab shows the defaults.
  EXPECT_EQ(Text("label_workingset_size"), "1.000 ");
  // The tab's button is not pressed again here, so the reset itself must have brought the labels
  // up to date.
  EXPECT_EQ(Text("label_maxdepth"), "None");
  EXPECT_EQ(Text("label_skybox_name"), "Nebulae");
  EXPECT_EQ(Text("label_foveation_quality"), "Mid");
  EXPECT_EQ(Text("label_foveation_option"), "Off");
}

}  // namespace
