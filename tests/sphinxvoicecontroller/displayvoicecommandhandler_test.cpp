// The room and display commands on the application's full Core: each
// switch read back from the saved configuration file by Python's
// xml.etree, the configuration's change listener counted, what goes to the
// session, the room, the podium, the help page and the configuration menu.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "confetti/confettimanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "interactiveobject/objectscene.h"
#include "menustates/configmenustate.h"
#include "menustates/istate.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "podium/podium.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/multiplayerclientprobe.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "voicetestproject.h"

namespace {

// GUI actions that reach one mask.
class ActionListener : public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  // Actions are kept in order of arrival, repeats included, so a test can look for one that
  // arrived and for one that did not.
  void OnEvent(VF::EventArg<VF::BasicEvents::GUIAction> event) override { actions.push_back(event.action); }
  std::vector<std::string> actions;
};

// The fixture swaps the configuration's change callback for a counter while a test runs. Tests
// either clear m_changes after their own setup or compare it with an earlier reading, because the
// setup calls to SetBool go through the same configuration.
class DisplayVoiceCommandTest : public VoiceCommandCoreTest {
 protected:
  void SetUp() override {
    VoiceCommandCoreTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the fixture would go on with a half-built core.
    if (HasFatalFailure()) return;
    // The callback is static and outlives the fixture, so the old one is kept here for TearDown to
    // put back.
    m_listener = ConfigManager::m_variableChangedCallback;
    // The lambda captures this, so it must be gone before the fixture is destroyed. It does not
    // pass the change on to the saved listener.
    ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
  }
  void TearDown() override {
    // Restored before the base class tears down, so that changes made during shutdown no longer
    // reach the counter.
    ConfigManager::SetVariableChangedCallback(m_listener);
    // A test that stops early at a failed ASSERT can leave the client Connected, so the Idle state
    // is put back here. GoogleTest runs TearDown even after a fatal failure in SetUp, hence the
    // null check on the core.
    if (m_core != nullptr) MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
    VoiceCommandCoreTest::TearDown();
  }
  // The named booleans as config.xml holds them, read by xml.etree.
  Json::Value Saved(const std::vector<std::string>& names) const {
    // The script path and the file path are quoted for the shell. The variable names below are
    // appended as they are, so they must be plain words without spaces or shell characters.
    std::string line = std::string(VOXMIRA_PYTHON) + " " +
                       TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/config_bools.py") + " " +
                       TestSupport::ShellQuote(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData).string());
    for (const std::string& name : names) line += " " + name;
    std::string output;
    // The redirect puts the script's error text into output, where a failure prints it. EXPECT is
    // used because GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &output), 0) << output;
    return TestSupport::ParseJson(output);
  }
  // Returns copies of the items in the order they were sent. The client's list keeps growing until
  // ClearSentItems, so a test that counts items clears the list before it speaks.
  std::vector<MultiplayerClient::SentItem> Sent(const std::string& writer) const {
    std::vector<MultiplayerClient::SentItem> found;
    for (const auto& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer == writer) found.push_back(item);
    return found;
  }

  // The callback found at SetUp, held so that TearDown can restore it.
  std::function<void()> m_listener;
  // Number of change notifications since the counter was last set to zero.
  int m_changes = 0;
};

TEST_F(DisplayVoiceCommandTest, SwitchesSaveTheConfigurationTellItsListenerAndSayWhatChanged) {
  m_settings.SetBool("demoMode", false);
  m_settings.SetBool("watertight", false);
  m_settings.SetBool("cutSWC", true);
  m_settings.SetBool("interpolateVoxels", true);
  m_settings.SetBool("RenderToolsForScreenshot", false);
  // Cleared after the starting values are set, so that notifications from those calls do not
  // count.
  m_changes = 0;
  // One spoken phrase with the exact answer expected, the stored variable and its value
  // afterwards, and the number of notifications this phrase alone may cause.
  struct Row {
    const char* phrase;
    std::string shown;
    const char* variable;  // null: nothing is stored
    bool saved;
    int changes;
  };
  // The rows share one configuration and depend on their order. The first turns demoMode from
  // false to true with one notification; the second finds it true, answers that it is already
  // enabled and notifies nobody. Watertight goes false, true, false, and the last row turns it on
  // again. The hint for a bare feature name is not the opposite of the present value: voxel
  // interpolation is already off when its hint says to turn it off.
  const std::vector<Row> rows = {
      {"enable demo mode", Wrapped("Demo Mode turned on"), "demoMode", true, 1},
      {"enable demo mode", Wrapped("Demo Mode already enabled"), "demoMode", true, 0},
      {"toggle watertight roi", Wrapped("Watertight ROI turned on"), "watertight", true, 1},
      {"toggle watertight roi", Wrapped("Watertight ROI turned off"), "watertight", false, 1},
      {"disable trace cuts", Wrapped("Trace Cuts turned off"), "cutSWC", false, 1},
      {"hide trace cuts", Wrapped("Trace Cuts already disabled"), "cutSWC", false, 0},
      {"turn off voxel interpolation", Wrapped("Voxel Interpolation turned off"), "interpolateVoxels", false, 1},
      {"show the menus in captures", Wrapped("Tools/Menus in Captures turned on"), "RenderToolsForScreenshot", true, 1},
      {"mesh cuts", Hint("Turn off mesh cuts"), nullptr, false, 0},
      {"interpolate voxels", Hint("Turn off voxel interpolation"), nullptr, false, 0},
      {"3d scale bar", Hint("Turn off 3D scale bar"), nullptr, false, 0},
      {"demo mode", Hint("Turn off demo mode"), nullptr, false, 0},
      // Only the feature itself is the phrase the rules see.
      {"please show water tight roi now", Wrapped("Watertight ROI turned on"), "watertight", true, 1},
  };
  for (const Row& row : rows) {
    // Taken anew for every row, so the difference below belongs to this phrase and not to the rows
    // before it.
    const int before = m_changes;
    EXPECT_EQ(Say(row.phrase), row.shown) << row.phrase;
    EXPECT_EQ(m_changes - before, row.changes) << row.phrase;
    // A hint row has no variable to read back; its zero notifications and its exact text are the
    // whole check.
    if (row.variable != nullptr) {
      const Json::Value saved = Saved({row.variable});
      EXPECT_EQ(saved[row.variable].asBool(), row.saved) << row.phrase << "\n" << saved.toStyledString();
      // The value in memory is checked beside the file, since a switch could update one and miss
      // the other.
      EXPECT_EQ(ConfigManager::GetBoolVariable(row.variable), row.saved) << row.phrase;
    }
  }
}

TEST_F(DisplayVoiceCommandTest, LabelsMeshCutsRoomPodiumAndColorBlindModeFollowTheirOwnRules) {
  VoxelProject* project = OpenMain();
  // Labels start on, to meet the already-enabled answer. The other three start off, so that
  // turning them on is a real change.
  m_settings.SetBool("showLabels", true);
  m_settings.SetBool("cutMesh", false);
  m_settings.SetBool("useColorBlindMode", false);
  m_settings.SetBool("scaleBar", false);
  // The label menus are marked for refresh even when nothing changes.
  project->GetLabelManager()->SetAreMenusDirty({false, false});
  EXPECT_EQ(Say("show the labels"), Wrapped("Label Annotations already enabled"));
  EXPECT_EQ(project->GetLabelManager()->GetAreMenusDirty(), (std::pair<bool, bool>(true, true)));

  // The session hears of the surface cuts, and the cut-plane menus refresh.
  project->GetCutPlaneManager()->SetRefreshFlags({false, false});
  // Both records are emptied here, so the single item and the first trace matches below can come
  // from this phrase alone.
  m_core->GetMultiplayerClient()->ClearSentItems();
  ShellTrace::Clear();
  EXPECT_EQ(Say("use mesh cuts"), Wrapped("Mesh cuts turned on"));
  ASSERT_EQ(Sent("UpdateCutMeshes").size(), 1u);
  EXPECT_EQ(Sent("UpdateCutMeshes")[0].value, "true");
  // The session hears of it before the user reads the answer.
  std::ptrdiff_t sentAt = -1;
  // Signed, so that -1 can mean that no such entry was found.
  std::ptrdiff_t shownAt = -1;
  const std::vector<std::string> trace = ShellTrace::Entries();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // The first match is kept for both events. The display entry is compared by its beginning
    // only, so whatever follows the text in the trace does not matter.
    if (sentAt < 0 && trace[i] == "MultiplayerClient::UpdateCutMeshes(1)") sentAt = static_cast<std::ptrdiff_t>(i);
    if (shownAt < 0 && trace[i].rfind("HUD::DisplayText(" + Wrapped("Mesh cuts turned on"), 0) == 0)
      shownAt = static_cast<std::ptrdiff_t>(i);
  }
  // Both positions must be found before they are compared: with sentAt at -1 and shownAt at 4, the
  // order check would pass although nothing was sent.
  ASSERT_GE(sentAt, 0);
  ASSERT_GE(shownAt, 0);
  EXPECT_LT(sentAt, shownAt);
  EXPECT_EQ(project->GetCutPlaneManager()->GetRefreshFlags(), (std::pair<bool, bool>(true, true)));
  EXPECT_TRUE(Saved({"cutMesh"})["cutMesh"].asBool());

  // A participant's room is the session's: already hidden there.
  RoomManager& room = *m_core->GetRoom();
  // The local room is visible while the world state below says it is off. The two disagree on
  // purpose, so the answer shows which one the command goes by.
  room.SetRoomVisibleState(true);
  MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Connected, 1);
  m_core->GetWorldState()->SetIsRoomOn(false);
  m_core->GetMultiplayerClient()->ClearSentItems();
  EXPECT_EQ(Say("hide the room"), Wrapped("Already hiding room"));
  // The local room is still visible, which shows that the command stopped at the session's value
  // and changed nothing here.
  EXPECT_TRUE(room.GetRoomVisibilityState());
  EXPECT_TRUE(Sent("UpdateIsRoomOn").empty());
  // Shown: the change is seen, not said, and the session hears it.
  EXPECT_EQ(Say("show the room"), "");
  // The local room was visible before as well, so this cannot prove the change by itself; the item
  // sent to the session does.
  EXPECT_TRUE(room.GetRoomVisibilityState());
  ASSERT_EQ(Sent("UpdateIsRoomOn").size(), 1u);
  EXPECT_EQ(Sent("UpdateIsRoomOn")[0].value, "true");
  EXPECT_EQ(Say("room"), Hint("Turn off the room"));

  // A participant's 3D scale bar is stored but left out of the scene.
  const std::size_t objects = m_core->GetObjectScene()->GetLayerObjects("Default").size();
  EXPECT_EQ(Say("show 3d scale bar"), Wrapped("3D Scale Bar turned on"));
  EXPECT_TRUE(Saved({"scaleBar"})["scaleBar"].asBool());
  // The same number of objects as before means that no bar was added, although the setting was
  // saved as true.
  EXPECT_EQ(m_core->GetObjectScene()->GetLayerObjects("Default").size(), objects);
  // The already-enabled answer names the feature as "Scale bar", not "3D Scale Bar" as the
  // switching answers do.
  EXPECT_EQ(Say("show the 3d scale bar"), Wrapped("Scale bar already enabled"));
  // Back to Idle, so that the same phrases now take the path without a session.
  MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
  // Alone, the bar goes into the scene and out again.
  EXPECT_EQ(Say("hide 3d scale bar"), Wrapped("3D Scale Bar turned off"));
  // The setting was still true from the participant's part, so the bar had to be hidden first.
  // Otherwise this phrase would be answered as already enabled and would put nothing into the
  // scene.
  EXPECT_EQ(Say("show 3d scale bar"), Wrapped("3D Scale Bar turned on"));
  const auto shown = m_core->GetObjectScene()->GetLayerObjects("Default");
  const std::shared_ptr<InteractiveObject> bar = project->GetMeasuringToolManager()->GetScaleBarObject();
  ASSERT_NE(bar, nullptr);
  // The bar is looked up by its pointer, which a count of the layer's objects could not tell from
  // some other object.
  EXPECT_NE(std::find(shown.begin(), shown.end(), bar), shown.end());
  EXPECT_EQ(Say("hide 3d scale bar"), Wrapped("3D Scale Bar turned off"));
  const auto hidden = m_core->GetObjectScene()->GetLayerObjects("Default");
  EXPECT_EQ(std::find(hidden.begin(), hidden.end(), bar), hidden.end());

  // The podium: changes are seen, not said.
  Podium& podium = *m_core->GetPodium();
  // Starts hidden, so the toggle below must show it. The bare word still answers "Turn off
  // podium", whatever the state.
  podium.SetVisible(false);
  EXPECT_EQ(Say("podium"), Wrapped("Turn off podium"));
  EXPECT_EQ(Say("toggle the podium"), "");
  EXPECT_TRUE(podium.IsVisible());
  EXPECT_EQ(Say("show the podium"), Wrapped("Podium already enabled"));
  EXPECT_EQ(Say("hide the podium"), "");
  EXPECT_FALSE(podium.IsVisible());

  // Colour-blind mode: the bare phrase changes nothing; one channel keeps
  // its colour.
  const VoxelProject::Colors colour = project->GetColorIdForChannel(0);
  // Cleared so that the bare phrase must leave exactly 0 and the full command exactly 1.
  m_changes = 0;
  EXPECT_EQ(Say("color blind"), Wrapped("Turn on color blind mode"));
  EXPECT_EQ(m_changes, 0);
  EXPECT_FALSE(Saved({"useColorBlindMode"})["useColorBlindMode"].asBool());
  EXPECT_EQ(Say("turn on color blind"), "");
  EXPECT_EQ(m_changes, 1);
  EXPECT_TRUE(Saved({"useColorBlindMode"})["useColorBlindMode"].asBool());
  EXPECT_EQ(project->GetColorIdForChannel(0), colour);

  // Confetti: a burst, nothing said.
  const std::size_t bursts = m_core->GetConfettiManager()->GetBursts().size();
  EXPECT_EQ(Say("celebrate"), "");
  // Compared with the count taken just before, so bursts already there do not matter.
  EXPECT_EQ(m_core->GetConfettiManager()->GetBursts().size(), bursts + ConfettiManager::k_fountainBursts);
}

TEST_F(DisplayVoiceCommandTest, VoxelInterpolationEmptiesTheBrickCachesOfBothProjects) {
  VoxelProject* project = OpenMain();
  m_settings.SetBool("interpolateVoxels", true);
  OctreeDriverTestAccess octree(*project->GetOctree());
  // Five bricks are set as loaded, so an emptied cache shows as a drop from 5 to 0 without any
  // real loading.
  octree.SetLoadState(5, std::uint64_t(1) << 30);
  EXPECT_EQ(Say("show voxel interpolation"), Wrapped("Voxel Interpolation already enabled"));
  EXPECT_EQ(octree.LoadedCount(), 5u) << "nothing changed, nothing cleared";
  EXPECT_EQ(Say("toggle interpolate voxels"), Wrapped("Voxel Interpolation turned off"));
  EXPECT_EQ(octree.LoadedCount(), 0u) << "the bricks load again with the new sampling";
  EXPECT_FALSE(Saved({"interpolateVoxels"})["interpolateVoxels"].asBool());

  // With a project attached beside it, both load their bricks again.
  VoxelProject* attached = OpenAttached();
  ASSERT_EQ(m_core->GetAttachedProject(), attached);
  OctreeDriverTestAccess attachedOctree(*attached->GetOctree());
  // The toggle above left the main count at 0, so both octrees are filled again, with 5 and 3.
  // Interpolation is off at this point, which makes the next phrase a real change and not an
  // already-enabled answer.
  octree.SetLoadState(5, std::uint64_t(1) << 30);
  attachedOctree.SetLoadState(3, std::uint64_t(1) << 30);
  EXPECT_EQ(Say("enable voxel interpolation"), Wrapped("Voxel Interpolation turned on"));
  EXPECT_EQ(octree.LoadedCount(), 0u);
  EXPECT_EQ(attachedOctree.LoadedCount(), 0u) << "the attached project kept its bricks of the old sampling";
  EXPECT_TRUE(Saved({"interpolateVoxels"})["interpolateVoxels"].asBool());
}

TEST_F(DisplayVoiceCommandTest, ColorBlindModeRecoloursTheChannelsOfAMultichannelProject) {
  // Three channels are needed here, since a project with one channel keeps its colour.
  VoxelProject* project = OpenMain(3);
  m_settings.SetBool("useColorBlindMode", false);
  using C = VoxelProject::Colors;
  // Starting from off, the toggle turns the mode on: channel 0 becomes Violet, channel 1 Yellow
  // and channel 2 LightBlue. Disabling it gives Red, Green and Blue.
  EXPECT_EQ(Say("toggle color blind"), "");
  EXPECT_EQ(std::vector<C>({project->GetColorIdForChannel(0), project->GetColorIdForChannel(1),
                            project->GetColorIdForChannel(2)}),
            std::vector<C>({C::Violet, C::Yellow, C::LightBlue}));
  EXPECT_EQ(Say("disable color blind"), "");
  EXPECT_EQ(std::vector<C>({project->GetColorIdForChannel(0), project->GetColorIdForChannel(1),
                            project->GetColorIdForChannel(2)}),
            std::vector<C>({C::Red, C::Green, C::Blue}));
}

TEST_F(DisplayVoiceCommandTest, WhatCanISayOpensTheMenuOnItsVoiceCommandsAndTheRoomResetsWithoutAProject) {
  // Two listeners on different masks, because the two actions must each arrive on one mask and
  // stay off the other.
  ActionListener page, tabs;
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&page, 1);
  m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&tabs, 2);
  // Closed first, so that an open menu afterwards is the work of the phrase.
  m_machine->SetIsMenuOpen(false);
  EXPECT_EQ(Say("what can i say"), "");
  EXPECT_TRUE(m_machine->IsMenuOpen());
  const auto has = [](const std::vector<std::string>& list, const char* action) {
    return std::find(list.begin(), list.end(), action) != list.end();
  };
  EXPECT_TRUE(has(tabs.actions, "tutorials")) << "on mask 2";
  EXPECT_FALSE(has(page.actions, "tutorials")) << "not on mask 1";
  EXPECT_TRUE(has(page.actions, "button_commandsTab")) << "on mask 1";
  EXPECT_FALSE(has(tabs.actions, "button_commandsTab")) << "not on mask 2";
  // The listeners are locals whose addresses were given to the event manager, so they are taken
  // out before they go out of scope. The checks since the subscription are EXPECTs, which do not
  // return early and skip this.
  m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&page);
  m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&tabs);

  // This test opens no project; the assertion makes sure that the reset below really runs without
  // one.
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  ShellTrace::Clear();
  EXPECT_EQ(Say("reset the room"), Wrapped("Room reset"));
  bool reset = false;
  for (const std::string& entry : ShellTrace::Entries())
    reset = reset || entry == "KeyFrameManager::ResetCameraTransformation";
  // The answer alone would not show that the camera was reset, so the call is looked for in the
  // trace.
  EXPECT_TRUE(reset);
}

TEST_F(DisplayVoiceCommandTest, TheConfigurationMenuInFrontShowsTheNewValues) {
  m_settings.SetBool("demoMode", false);
  auto* config = m_machine->PushState<ConfigMenuState>();
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(m_machine->GetFrontState()->GetType(), IState::Config);
  // Pushing the state can leave entries of its own, so the trace is emptied before the binds are
  // counted.
  ShellTrace::Clear();
  EXPECT_EQ(Say("enable demo mode"), Wrapped("Demo Mode turned on"));
  // Its controls were bound again: every event, not only a change.
  int binds = 0;
  for (const std::string& entry : ShellTrace::Entries()) binds += entry == "ConfigMenuState::BindEvents" ? 1 : 0;
  EXPECT_EQ(binds, 1);
  // Confetti changes no setting, yet the menu in front is bound again after it.
  EXPECT_EQ(Say("confetti"), "");
  binds = 0;
  for (const std::string& entry : ShellTrace::Entries()) binds += entry == "ConfigMenuState::BindEvents" ? 1 : 0;
  // The trace was not cleared in between, so the count starts over from the first command: one
  // bind for demo mode and one for confetti.
  EXPECT_EQ(binds, 2);
}

}  // namespace
