// The label tool's edits: what the store holds afterwards (Python's LevelDB
// binding reads it, struct unpacks the values and "%f" forms the keys), the
// write rule of demonstrations, sessions and learning modules, what the
// multiplayer client and the key frame under edit are told, the nearest
// label through a placement worked out by numpy, and pointers that
// outlived their list (ASan).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "labeleditingtest.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"
#include "support/testproject.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace LabelEditing;
using Label = LabelManager::PlacedLabelInfo;
using Labels = std::vector<Label>;

// Two definitions (the label files' keys: stamp and text) in a project of
// voxel size 2.
const std::string k_twoDefinitions =
    "voxelsize 2 2 2\n"
    "define default 2024-03-05T14:07:09ZNucleus Nucleus\n"
    "define default 2024-03-05T14:07:10ZMembrane Membrane\n";
// Their lines in the oracle's state listing, and those with the voxel
// size's: the listing's end.
const std::string k_twoDefinitionLines =
    "labels::2024-03-05T14:07:09ZNucleus Nucleus\n"
    "labels::2024-03-05T14:07:10ZMembrane Membrane\n";
const std::string k_stateEnd = k_twoDefinitionLines + "voxelSize 2 2 2\n";

// The record key of a placed label, formed here with "%f" as the store's
// keys are (the oracle checks every stored key the same way).
std::string Key(const std::string& text, const glm::vec3& voxel, float scale) {
  char numbers[160];
  std::snprintf(numbers, sizeof(numbers), "%f_%f_%f_scale:%f", static_cast<double>(voxel.x),
                static_cast<double>(voxel.y), static_cast<double>(voxel.z), static_cast<double>(scale));
  return "labelInstancesScaled::" + text + numbers;
}
// Its line in the oracle's state listing.
std::string StateLine(const std::string& text, const glm::vec3& voxel, float scale) {
  return Key(text, voxel, scale) + " " + G9(voxel.x) + " " + G9(voxel.y) + " " + G9(voxel.z) + " " + G9(scale) +
         " key-ok " + text + "\n";
}

// Every edit of the tool, in the tool's order, on `manager`.
class LabelEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    // The project stands at the room's origin at its own size: room and
    // physical positions are the same numbers.
    ITransformation& placement = *m_project.GetTransformation();
    placement.SetRoomOffset(glm::vec3(0.0f));
    placement.SetRoomRotation(glm::mat4(1.0f));
    placement.SetPosition(glm::vec3(0.0f));
    placement.SetRotation(glm::mat4(1.0f));
    placement.SetScale(1.0f);
    placement.SetVoxelScale(glm::vec3(1.0f));
  }
  void TearDown() override { m_manager.reset(); }

  LabelManager& Open(LabelCore& core, Store& store) {
    m_manager = std::make_unique<LabelManager>(&core);
    m_manager->InjectDB(store.Db());
    return *m_manager;
  }
  LabelManager& Open() { return Open(m_core, m_store); }
  // The two definitions opened and Nucleus placed twice at `at` with scale
  // 0.0005: two labels of one text, place and scale.
  LabelManager& OpenWithTwins(const glm::vec3& at) {
    m_store.Write(k_twoDefinitions);
    LabelManager& manager = Open();
    manager.PlaceLabel(at, 0.0005f);
    manager.PlaceLabel(at, 0.0005f);
    return manager;
  }
  const ITransformation& Placement() { return *m_project.GetTransformation(); }
  // The label nearest to `room` (the identity placement), which must exist.
  Label* Nearest(LabelManager& manager, const glm::vec3& room) {
    Label* label = manager.GetNearestLabel(room, Placement());
    EXPECT_NE(label, nullptr) << "no label near " << G(room.x) << "," << G(room.y) << "," << G(room.z);
    return label;
  }

  TestSupport::SettingsScope m_settings;
  LabelCore m_core;
  Store m_store;
  TestSupport::TestProject m_project{nullptr, false, true};
  std::unique_ptr<LabelManager> m_manager;
};

// ---- The drag of the acceptance -------------------------------------------

TEST_F(LabelEditingTest, NucleusIsStoredInVoxelUnitsAndItsDragReplacesTheKeyOnlyOnRelease) {
  m_store.Write(k_twoDefinitions);
  LabelManager& manager = Open();
  ASSERT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Membrane"}));
  manager.SetCurrentLabelIndex(0);
  m_store.Snapshot();

  manager.PlaceLabel(glm::vec3(24.0f, 7.0f, 80.0f), 0.0005f);
  const std::string placedKey = "default::labelInstancesScaled::Nucleus12.000000_3.500000_40.000000_scale:0.000500";
  EXPECT_EQ(Oracle("key default Nucleus 12 3.5 40 0.0005"), placedKey + "\n");
  EXPECT_EQ(m_store.Snapshot(), "changed\n+ " + placedKey + "\n");
  EXPECT_EQ(m_store.State(), "labelInstancesScaled::Nucleus12.000000_3.500000_40.000000_scale:0.000500 12 3.5 40 " +
                                 G9(0.0005f) + " key-ok Nucleus\n" + k_stateEnd);

  // Reopened: physical again.
  LabelManager& reopened = Open();
  ASSERT_TRUE(Same(reopened.GetPlacedLabels(), {{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));

  // Every frame of the drag moves the label and leaves the store alone.
  Label* dragged = Nearest(reopened, glm::vec3(24.01f, 7.0f, 80.0f));
  ASSERT_NE(dragged, nullptr);
  const std::map<std::string, std::string> before = TestSupport::StoreContents(m_store.Db());
  for (int x = 25; x <= 30; ++x) {
    reopened.MoveLabel(dragged, glm::vec3(static_cast<float>(x), 7.0f, 80.0f));
    EXPECT_EQ(reopened.GetPlacedLabels().at(0).position, glm::vec3(static_cast<float>(x), 7.0f, 80.0f));
    EXPECT_EQ(TestSupport::StoreContents(m_store.Db()), before) << "the store changed at frame x = " << x;
  }
  EXPECT_EQ(m_store.Snapshot(), "same\n");

  reopened.SaveMovedLabel(dragged, glm::vec3(24.0f, 7.0f, 80.0f));
  const std::string movedKey = "default::labelInstancesScaled::Nucleus15.000000_3.500000_40.000000_scale:0.000500";
  EXPECT_EQ(Oracle("key default Nucleus 15 3.5 40 0.0005"), movedKey + "\n");
  EXPECT_EQ(m_store.Snapshot(), "changed\n- " + placedKey + "\n+ " + movedKey + "\n");
  EXPECT_EQ(m_store.State(), "labelInstancesScaled::Nucleus15.000000_3.500000_40.000000_scale:0.000500 15 3.5 40 " +
                                 G9(0.0005f) + " key-ok Nucleus\n" + k_stateEnd);
  EXPECT_TRUE(Same(Open().GetPlacedLabels(), {{glm::vec3(30.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
}

// ---- The write rule ----------------------------------------------------------

// A demonstration, a session (as a user or as the narrating host) and a
// learning module being played or recorded keep the store as it was: place,
// delete and clear still change the lists and tell the client and the key
// frame; saving a move does nothing at all. Idle and paused, the store
// follows every edit.
TEST_F(LabelEditingTest, OnlyIdleAndPausedClientsOutsideDemosAndModulesWriteTheStore) {
  struct Case {
    const char* name;
    bool demo;
    int client;
    bool played, recorded;
    bool writes;
  };
  const Case cases[] = {
      {"idle", false, 0, false, false, true},          {"paused", false, 4, false, false, true},
      {"demo", true, 0, false, false, false},          {"user", false, 2, false, false, false},
      {"host", false, 3, false, false, false},         {"played", false, 0, true, false, false},
      {"recorded", false, 0, false, true, false},      {"paused-played", false, 4, true, false, false},
      {"demo-paused", true, 4, false, false, false},
  };
  const std::string nucleus12 = Key("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f);
  const std::string nucleus15 = Key("Nucleus", glm::vec3(15.0f, 3.5f, 40.0f), 0.0005f);
  const std::string membrane = Key("Membrane", glm::vec3(1.0f, 2.0f, 3.0f), 0.001f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelCore core;
    Store store(c.name);
    store.Write(k_twoDefinitions + "placed default 12 3.5 40 0.0005 Nucleus\n");
    LabelManager& manager = Open(core, store);
    ASSERT_EQ(manager.GetPlacedLabels().size(), 1u);
    core.Client().SetUserId(6);
    core.EditKeyFrame(true, {4, 9});
    store.Snapshot();
    m_settings.SetBool("demoMode", c.demo);
    core.Client().SetState(c.client);
    core.Played().running = c.played;
    core.Recorded().running = c.recorded;
    const bool sends = c.client == 2 || c.client == 3;
    const bool local = c.client != 2;

    // What the client and the key frame are told after an edit that
    // notifies (`told`) or not; the sections and items are decoded at the
    // end, the key frames counted at once.
    std::size_t notifications = 0;
    ItemFile sections;
    std::string expectedSections, expectedItems;
    const auto expectTold = [&](const Labels& labels, bool told) {
      if (told) {
        ++notifications;
        if (sends) expectedItems += "527 " + Decoded(labels) + "\n";
      }
      EXPECT_EQ(core.Captures().size(), notifications);
      EXPECT_EQ(core.Client().GetSentUpdateItems().size(), sends ? notifications : 0u);
      if (local) {
        sections.AddSection(StateSync::StateBuffer::k_labelsSection,
                            core.World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection));
        expectedSections += "28 " + Decoded(labels) + "\n";
      }
    };
    // Python reads the store after each edit that writes; the others are
    // compared here and by Python once at the end.
    const std::map<std::string, std::string> unchanged = TestSupport::StoreContents(store.Db());
    const auto expectStore = [&](const std::string& diff) {
      if (c.writes) {
        EXPECT_EQ(store.Snapshot(), diff);
      } else {
        EXPECT_EQ(TestSupport::StoreContents(store.Db()), unchanged);
      }
    };

    manager.SetCurrentLabelIndex(1);
    manager.PlaceLabel(glm::vec3(2.0f, 4.0f, 6.0f), 0.001f);
    const Label nucleus{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f};
    const Label placed{glm::vec3(2.0f, 4.0f, 6.0f), "Membrane", 0.001f};
    ASSERT_TRUE(Same(manager.GetPlacedLabels(), {nucleus, placed}));
    expectTold({nucleus, placed}, true);
    expectStore("changed\n+ default::" + membrane + "\n");

    Label* dragged = Nearest(manager, glm::vec3(24.0f, 7.0f, 80.0f));
    ASSERT_NE(dragged, nullptr);
    manager.MoveLabel(dragged, glm::vec3(30.0f, 7.0f, 80.0f));
    const Label moved{glm::vec3(30.0f, 7.0f, 80.0f), "Nucleus", 0.0005f};
    expectTold({moved, placed}, true);
    manager.SaveMovedLabel(dragged, glm::vec3(24.0f, 7.0f, 80.0f));
    EXPECT_TRUE(Same(manager.GetPlacedLabels(), {moved, placed}));
    expectTold({moved, placed}, c.writes);
    expectStore("changed\n- default::" + nucleus12 + "\n+ default::" + nucleus15 + "\n");

    manager.DeleteLabel(placed);
    ASSERT_TRUE(Same(manager.GetPlacedLabels(), {moved}));
    expectTold({moved}, true);
    expectStore("changed\n- default::" + membrane + "\n");

    manager.ClearLabels();
    EXPECT_TRUE(manager.GetPlacedLabels().empty());
    expectTold({}, true);
    expectStore("changed\n- default::" + nucleus15 + "\n");
    EXPECT_EQ(core.SentItems(), expectedItems);
    if (local) {
      EXPECT_EQ(sections.DecodeSections(), expectedSections);
    }
    if (!c.writes) {
      // The store still holds the label as it was before the edits.
      EXPECT_EQ(store.Snapshot(), "same\n");
      EXPECT_EQ(store.State(), StateLine("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) + k_twoDefinitionLines +
                                   "voxelSize 2 2 2\n");
    }
    m_settings.SetBool("demoMode", false);
    m_manager.reset();
  }
}

// In a demonstration a drag still moves the label on screen and tells the
// session while it lasts; the release stores nothing, tells nobody and
// captures no key frame, and the store keeps the label where it was.
TEST_F(LabelEditingTest, ADragReleasedInADemonstrationStoresAndTellsNothing) {
  m_store.Write(k_twoDefinitions + "placed default 12 3.5 40 0.0005 Nucleus\n");
  LabelManager& manager = Open();
  m_core.EditKeyFrame(true, {1, 2});
  m_settings.SetBool("demoMode", true);
  Label* dragged = Nearest(manager, glm::vec3(24.0f, 7.0f, 80.0f));
  ASSERT_NE(dragged, nullptr);
  manager.MoveLabel(dragged, glm::vec3(30.0f, 7.0f, 80.0f));
  ASSERT_EQ(m_core.Captures().size(), 1u);
  const std::string section = m_core.LabelsSection();
  EXPECT_EQ(section, "28 1: Nucleus 30,7,80 0.0005\n");
  m_store.Snapshot();
  for (int release = 0; release < 3; ++release) manager.SaveMovedLabel(dragged, glm::vec3(24.0f, 7.0f, 80.0f));
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_EQ(m_core.Captures().size(), 1u);
  EXPECT_EQ(m_core.LabelsSection(), section);
  EXPECT_TRUE(Same(manager.GetPlacedLabels(), {{glm::vec3(30.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
  m_settings.SetBool("demoMode", false);
  EXPECT_TRUE(Same(Open().GetPlacedLabels(), {{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
}

// ---- Learning mode ---------------------------------------------------------

TEST_F(LabelEditingTest, InLearningModeEachLabelIsPlacedOnceAndComesBackWhenDeleted) {
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "a module recorded" : "a module played");
    LabelCore core;
    Store store(recorded ? "recorded" : "played");
    store.Write("voxelsize 2 2 2\ndefine default 2024-03-05T14:07:09Z Nucleus\n");
    LabelManager& manager = Open(core, store);
    ASSERT_EQ(manager.GetAvailableLabels(), std::vector<std::string>{"Nucleus"});
    (recorded ? core.Recorded().running : core.Played().running) = true;
    core.EditKeyFrame(true, {0, 0});
    store.Snapshot();

    manager.SetAreMenusDirty({false, false});
    manager.PlaceLabel(glm::vec3(24.0f, 7.0f, 80.0f), 0.0005f);
    EXPECT_TRUE(manager.GetAvailableLabels().empty());
    EXPECT_EQ(manager.GetCurrentLabelIndex(), 0);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    ASSERT_TRUE(Same(manager.GetPlacedLabels(), {{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
    EXPECT_EQ(core.LabelsSection(), "28 1: Nucleus 24,7,80 0.0005\n");
    // Nothing is left to place.
    manager.PlaceLabel(glm::vec3(1.0f, 1.0f, 1.0f), 0.0005f);
    EXPECT_EQ(manager.GetPlacedLabels().size(), 1u);
    EXPECT_EQ(core.Captures().size(), 1u);

    manager.SetAreMenusDirty({false, false});
    Label* placed = Nearest(manager, glm::vec3(24.0f, 7.0f, 80.03f));
    ASSERT_NE(placed, nullptr);
    manager.DeleteLabel(*placed);
    EXPECT_TRUE(manager.GetPlacedLabels().empty());
    EXPECT_EQ(manager.GetAvailableLabels(), std::vector<std::string>{"Nucleus"});
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_EQ(core.Captures().size(), 2u);
    EXPECT_EQ(core.LabelsSection(), "28 0:\n");

    // A label that matches nothing still gives its text back, and tells
    // nobody: no list changed.
    manager.SetAreMenusDirty({false, false});
    manager.DeleteLabel({glm::vec3(5.0f, 5.0f, 5.0f), "Ghost", 0.0005f});
    EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Ghost"}));
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_TRUE(manager.GetPlacedLabels().empty());
    EXPECT_EQ(core.Captures().size(), 2u);
    EXPECT_EQ(store.Snapshot(), "same\n");
    m_manager.reset();
  }
}

// The entry at the current index leaves, and the index goes back to 0.
TEST_F(LabelEditingTest, InLearningModePlacingTheThirdOfThreeLeavesTheFirstTwoAtIndexZero) {
  m_store.Write(k_twoDefinitions + "define default 2024-03-05T14:07:11ZCortex Cortex\n");
  LabelManager& manager = Open();
  ASSERT_EQ(manager.GetAvailableLabels().size(), 3u);
  m_core.Played().running = true;
  manager.SetCurrentLabelIndex(2);
  manager.PlaceLabel(glm::vec3(2.0f, 2.0f, 2.0f), 0.001f);
  EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Membrane"}));
  EXPECT_EQ(manager.GetCurrentLabelIndex(), 0);
  ASSERT_EQ(manager.GetPlacedLabels().size(), 1u);
  EXPECT_EQ(manager.GetPlacedLabels()[0].text, "Cortex");
  // Deleting gives the text back at the end.
  manager.DeleteLabel(manager.GetPlacedLabels()[0]);
  EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Membrane", "Cortex"}));
}

// Outside learning mode a label that matches nothing changes nothing: not
// the lists, not the menus, not the store, and nobody is told.
TEST_F(LabelEditingTest, OutsideLearningModeDeletingALabelThatMatchesNothingChangesNothing) {
  m_store.Write(k_twoDefinitions + "placed default 12 3.5 40 0.0005 Nucleus\n");
  LabelManager& manager = Open();
  m_core.EditKeyFrame(true, {0, 1});
  manager.SetAreMenusDirty({false, false});
  m_store.Snapshot();
  // Same text and scale, a position off by one float step; and a stranger.
  manager.DeleteLabel({glm::vec3(24.0f, 7.0f, std::nextafter(80.0f, 81.0f)), "Nucleus", 0.0005f});
  manager.DeleteLabel({glm::vec3(1.0f, 2.0f, 3.0f), "Ghost", 1.0f});
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_TRUE(Same(manager.GetPlacedLabels(), {{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
  EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Membrane"}));
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_TRUE(m_core.Captures().empty());
  EXPECT_EQ(m_core.World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection),
            StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection));
  // Found by its position alone, whatever the copy's text and scale say.
  manager.DeleteLabel({glm::vec3(24.0f, 7.0f, 80.0f), "Other", 3.0f});
  EXPECT_TRUE(manager.GetPlacedLabels().empty());
  EXPECT_EQ(m_store.Snapshot(), "changed\n- default::" + Key("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) + "\n");
}

// ---- What the session and the key frames are told --------------------------

// After each edit the client gets the whole list: idle, narrating host and
// paused keep it in the world state's labels section, a user and the host
// send it as this user's labels item; while a narration plays nothing at
// all. A session saves no move, so the release tells nobody there.
TEST_F(LabelEditingTest, EachEditGivesTheClientTheWholeListAsItsStateSays) {
  struct Case {
    int client;
    int narration;
    bool section, items;
  };
  const Case cases[] = {
      {0, 0, true, false},  {1, 0, false, true},  {2, 0, false, true},  {3, 0, true, true},  {4, 0, true, false},
      {0, 2, false, false}, {2, 2, false, false}, {3, 2, false, false}, {4, 2, false, false},
      {2, 3, false, true},  {0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("client state " + std::to_string(c.client) + ", narration " + std::to_string(c.narration));
    LabelCore core;
    Store store("state" + std::to_string(c.client) + "n" + std::to_string(c.narration));
    store.Write(k_twoDefinitions);
    LabelManager& manager = Open(core, store);
    core.Client().SetUserId(9);
    core.Client().SetState(c.client);
    NarrationPlayerProbe::SetState(core.GetNarrationPlayer(), c.narration);
    core.EditKeyFrame(true, {2, 5});
    const bool saves = c.client != 2 && c.client != 3;

    // Counted at once; the section after each edit and the items are
    // decoded at the end.
    std::size_t notifications = 0;
    ItemFile sections;
    std::string expectedSections, expectedItems;
    const auto expectTold = [&](const char* edit, const Labels& labels, bool told) {
      SCOPED_TRACE(edit);
      if (told) {
        ++notifications;
        if (c.items) expectedItems += "527 " + Decoded(labels) + "\n";
      }
      EXPECT_EQ(core.Captures().size(), notifications);
      EXPECT_EQ(core.Client().GetSentUpdateItems().size(), c.items ? notifications : 0u);
      const std::optional<std::string> section =
          core.World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection);
      if (c.section) {
        sections.AddSection(StateSync::StateBuffer::k_labelsSection, section);
        expectedSections += "28 " + Decoded(labels) + "\n";
      } else {
        EXPECT_EQ(section, StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection)) << "as built";
      }
    };

    const Label nucleus{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f};
    const Label membrane{glm::vec3(-2.5f, 4.0f, 0.125f), "Membrane", 0.002f};
    const Label moved{glm::vec3(30.0f, 7.0f, 80.0f), "Nucleus", 0.0005f};
    manager.SetCurrentLabelIndex(0);
    manager.PlaceLabel(nucleus.position, nucleus.scale);
    expectTold("place", {nucleus}, true);
    manager.SwitchToNextLabel();
    manager.PlaceLabel(membrane.position, membrane.scale);
    expectTold("place another", {nucleus, membrane}, true);
    Label* dragged = Nearest(manager, nucleus.position);
    ASSERT_NE(dragged, nullptr);
    manager.MoveLabel(dragged, moved.position);
    expectTold("move", {moved, membrane}, true);
    manager.SaveMovedLabel(dragged, nucleus.position);
    expectTold("save", {moved, membrane}, saves);
    manager.DeleteLabel(membrane);
    expectTold("delete", {moved}, true);
    manager.ClearLabels();
    expectTold("clear", {}, true);
    EXPECT_EQ(core.SentItems(), expectedItems);
    if (c.section) {
      EXPECT_EQ(sections.DecodeSections(), expectedSections);
    }
    m_manager.reset();
  }
}

// A key frame takes up the labels only while key frames are edited and the
// world-state track has a key frame at the current time: every time pair
// but (-1, -1), with "false" for each edit.
TEST_F(LabelEditingTest, AKeyFrameIsCapturedOnlyWhileActiveWithATimePair) {
  const std::pair<int, int> pairs[] = {{-1, -1}, {0, 0}, {3, 7}, {-1, 5}, {5, -1}};
  for (const bool active : {false, true}) {
    for (const auto& pair : pairs) {
      SCOPED_TRACE(std::string(active ? "active" : "not active") + ", pair (" + std::to_string(pair.first) + ", " +
                   std::to_string(pair.second) + ")");
      LabelCore core;
      Store store("keyframes" + std::to_string(active) + "_" + std::to_string(pair.first) + "_" +
                  std::to_string(pair.second));
      store.Write(k_twoDefinitions);
      LabelManager& manager = Open(core, store);
      core.EditKeyFrame(active, pair);
      // Other tracks' pairs are not the labels' business.

      manager.PlaceLabel(glm::vec3(1.0f, 2.0f, 3.0f), 0.001f);
      Label* label = Nearest(manager, glm::vec3(1.0f, 2.0f, 3.0f));
      ASSERT_NE(label, nullptr);
      manager.MoveLabel(label, glm::vec3(1.0f, 2.0f, 4.0f));
      manager.SaveMovedLabel(label, glm::vec3(1.0f, 2.0f, 3.0f));
      manager.DeleteLabel(manager.GetPlacedLabels().at(0));
      manager.ClearLabels();
      // Choosing a label and looking for one are no edits.
      manager.SwitchToNextLabel();
      manager.SetCurrentLabelIndex(0);
      manager.GetNearestLabel(glm::vec3(0.0f), Placement());

      // A pair no key frame can have (a negative start or length) leaves the
      // track without a key frame at the play head.
      const bool captures = active && pair.first >= 0 && pair.second >= 0;
      const std::vector<WorldStateRefresh>& recordings = core.Captures();
      ASSERT_EQ(recordings.size(), captures ? 5u : 0u);
      for (const WorldStateRefresh& recording : recordings) {
        EXPECT_EQ(recording.time, pair);
        EXPECT_FALSE(recording.keepCurrentCamera);
      }
      m_manager.reset();
    }
  }
}

// Without key frames at all the edits still reach the client.
TEST_F(LabelEditingTest, WithoutKeyFramesTheEditsStillReachTheClient) {
  LabelCore core(/*withKeyFrames=*/false);
  ASSERT_EQ(core.GetKeyFrameManager(), nullptr);
  m_store.Write(k_twoDefinitions);
  LabelManager& manager = Open(core, m_store);
  manager.PlaceLabel(glm::vec3(1.0f, 2.0f, 3.0f), 0.001f);
  EXPECT_EQ(core.LabelsSection(), "28 1: Nucleus 1,2,3 0.001\n");
  manager.ClearLabels();
  EXPECT_EQ(core.LabelsSection(), "28 0:\n");
  m_manager.reset();
}

// ---- GetNearestLabel --------------------------------------------------------

TEST_F(LabelEditingTest, TheNearestLabelStrictlyWithinReachWinsAndTiesKeepTheEarlier) {
  // 0.04 itself: the float distance of these two points is 0.04f exactly.
  const glm::vec3 reach(0.04f, 0.0f, 0.0f);
  ASSERT_EQ(glm::distance(Placement().ProjectToRoom(reach), glm::vec3(0.0f)), 0.04f);
  const glm::vec3 inside(std::nextafter(0.04f, 0.0f), 0.0f, 0.0f);
  ASSERT_LT(glm::distance(Placement().ProjectToRoom(inside), glm::vec3(0.0f)), 0.04f);
  struct Case {
    const char* name;
    std::vector<glm::vec3> positions;
    int expected;  // -1: none
  };
  const Case cases[] = {
      {"0.03 and 0.01: the second", {glm::vec3(0.03f, 0, 0), glm::vec3(0, 0.01f, 0)}, 1},
      {"0.01 and 0.03: the first", {glm::vec3(0, 0, -0.01f), glm::vec3(0.03f, 0, 0)}, 0},
      {"exactly 0.04: none", {reach}, -1},
      {"exactly 0.04 on the other axes: none",
       {glm::vec3(0, -0.04f, 0), glm::vec3(0, 0, 0.04f), glm::vec3(-0.04f, 0, 0)}, -1},
      {"a float step inside 0.04", {reach, inside}, 1},
      {"tie of three at 0.02: the first", {glm::vec3(0.05f, 0, 0), glm::vec3(0.02f, 0, 0), glm::vec3(0, -0.02f, 0),
                                          glm::vec3(0, 0, 0.02f)}, 1},
      {"tie, then a nearer one", {glm::vec3(0.02f, 0, 0), glm::vec3(0, 0.02f, 0), glm::vec3(0, 0, 0.0199f)}, 2},
      {"no labels", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelManager manager(&m_core);
    Labels placed;
    for (std::size_t i = 0; i < c.positions.size(); ++i) placed.push_back({c.positions[i], "L" + std::to_string(i), 1.0f});
    manager.LoadLabels({}, placed);
    Label* nearest = manager.GetNearestLabel(glm::vec3(0.0f), Placement());
    if (c.expected < 0) {
      EXPECT_EQ(nearest, nullptr);
      continue;
    }
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->text, "L" + std::to_string(c.expected));
    // The pointer is the list's own label: moving it moves that one.
    manager.MoveLabel(nearest, glm::vec3(9.0f));
    EXPECT_EQ(manager.GetPlacedLabels().at(static_cast<std::size_t>(c.expected)).position, glm::vec3(9.0f));
  }
}

// Distances are taken in the room: 0.03 project units at scale 2 are 0.06
// room units, out of reach; 0.015 are 0.03, within.
TEST_F(LabelEditingTest, ReachIsMeasuredInTheRoomNotInTheProject) {
  ITransformation& placement = *m_project.GetTransformation();
  placement.SetScale(2.0f);
  LabelManager manager(&m_core);
  manager.LoadLabels({}, {{glm::vec3(0.03f, 0, 0), "far", 1.0f}, {glm::vec3(0, 0.015f, 0), "near", 1.0f}});
  Label* nearest = manager.GetNearestLabel(glm::vec3(0.0f), placement);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->text, "near");
  EXPECT_EQ(manager.GetNearestLabel(glm::vec3(0.06f, 0.06f, 0), placement), nullptr);
}

// A project turned about a slanted axis, shown at 1/100 of its size with a
// voxel scale of 1.5 and moved off the origin: 600 touches near and between
// 60 labels pick what numpy's float64 model of the placement picks.
TEST_F(LabelEditingTest, ThroughATurnedScaledMovedPlacementTheNearestIsNumpys) {
  const glm::vec3 position(0.3f, 1.1f, -0.4f);
  const glm::vec3 axis(1.0f, 2.0f, -0.5f);
  const float angle = 0.7f;
  const float scale = 0.01f;
  const float voxelScale = 1.5f;
  ITransformation& placement = *m_project.GetTransformation();
  placement.SetPosition(position);
  placement.SetRotation(glm::rotate(glm::mat4(1.0f), angle, axis));
  placement.SetScale(scale);
  placement.SetVoxelScale(glm::vec3(voxelScale));

  std::mt19937 random(11113);
  std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> reach(0.0f, 0.06f);
  Labels placed;
  std::ostringstream input;
  input.precision(9);
  input << "placement " << position.x << " " << position.y << " " << position.z << " " << axis.x << " " << axis.y
        << " " << axis.z << " " << angle << " " << scale << " " << voxelScale << "\n";
  for (int i = 0; i < 60; ++i) {
    const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
    placed.push_back({p, "L" + std::to_string(i), 1.0f});
    input << "label " << p.x << " " << p.y << " " << p.z << "\n";
  }
  std::vector<glm::vec3> queries;
  for (int i = 0; i < 600; ++i) {
    glm::vec3 direction(unit(random), unit(random), unit(random));
    if (glm::length(direction) < 0.1f) direction = glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 at =
        placement.ProjectToRoom(placed[random() % placed.size()].position) + glm::normalize(direction) * reach(random);
    queries.push_back(at);
    input << "query " << at.x << " " << at.y << " " << at.z << "\n";
  }
  const TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp / "nearest.txt", input.str());
  std::istringstream answers(Oracle("nearest " + TestSupport::ShellQuote((temp / "nearest.txt").string())));

  LabelManager manager(&m_core);
  manager.LoadLabels({}, placed);
  std::string line;
  int found = 0;
  int none = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    ASSERT_TRUE(std::getline(answers, line)) << "the oracle gave " << i << " answers";
    if (line == "ambiguous") continue;
    const int expected = std::stoi(line);
    const Label* nearest = manager.GetNearestLabel(queries[i], placement);
    const int actual = nearest == nullptr ? -1 : std::stoi(nearest->text.substr(1));
    EXPECT_EQ(actual, expected) << "touch " << i;
    (expected < 0 ? none : found) += 1;
  }
  ASSERT_TRUE(std::getline(answers, line));
  std::printf("%s\n", line.c_str());
  // Both outcomes are well represented.
  EXPECT_GT(found, 200) << line;
  EXPECT_GT(none, 50) << line;
}

// ---- ClearLabels ------------------------------------------------------------

// Clearing deletes the placed records of the current experiment and nothing
// else: the definitions, another experiment's labels, an older record and a
// family whose name only begins the same stay, as do the available labels.
TEST_F(LabelEditingTest, ClearLabelsDeletesThePlacedRecordsOfTheExperimentOnly) {
  m_store.Write(k_twoDefinitions +
                "placed default 12 3.5 40 0.0005 Nucleus\n"
                "placed default 1 2 3 0.001 Membrane\n"
                "placed default 1 2 3 0.002 Membrane\n"
                "define other 2024-01-01T00:00:00ZNucleus Nucleus\n"
                "placed other 12 3.5 40 0.0005 Nucleus\n");
  LabelManager& manager = Open();
  ASSERT_EQ(manager.GetPlacedLabels().size(), 3u);
  // Written after the load, so that no conversion takes them.
  m_store.Write("older default 5 5 5 Nucleus\nraw default::labelInstancesScaledCopy::x 00\n");
  m_core.EditKeyFrame(true, {1, 1});
  manager.SetAreMenusDirty({false, false});
  m_store.Snapshot();

  manager.ClearLabels();
  EXPECT_TRUE(manager.GetPlacedLabels().empty());
  EXPECT_EQ(m_store.Snapshot(), "changed\n- default::" + Key("Membrane", glm::vec3(1, 2, 3), 0.001f) +
                                    "\n- default::" + Key("Membrane", glm::vec3(1, 2, 3), 0.002f) + "\n- default::" +
                                    Key("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) + "\n");
  EXPECT_EQ(manager.GetAvailableLabels(), (std::vector<std::string>{"Nucleus", "Membrane"}));
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_EQ(m_core.LabelsSection(), "28 0:\n");
  EXPECT_EQ(m_core.Captures().size(), 1u);
  EXPECT_EQ(m_store.State("other"), "labelInstancesScaled::Nucleus12.000000_3.500000_40.000000_scale:0.000500 12 3.5 40 " +
                                        G9(0.0005f) + " key-ok Nucleus\nlabels::2024-01-01T00:00:00ZNucleus Nucleus\n"
                                        "voxelSize 2 2 2\n");
  // An empty list clears again, and tells the client again.
  manager.ClearLabels();
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_EQ(m_core.Captures().size(), 2u);
}

// ---- Labels that share a record -------------------------------------------

// Two labels of one text, place and scale have one record. It stays while
// one of them still stands there (so the one the user still sees survives a
// reopening) and goes with the second; a third at another scale has a
// record of its own.
TEST_F(LabelEditingTest, TwoLabelsOfOneTextPlaceAndScaleShareOneRecordUntilBothAreGone) {
  const glm::vec3 at(24.0f, 7.0f, 80.0f);
  LabelManager& manager = OpenWithTwins(at);
  manager.PlaceLabel(at, 0.001f);
  ASSERT_EQ(manager.GetPlacedLabels().size(), 3u);
  const std::string shared = StateLine("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f);
  const std::string other = StateLine("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.001f);
  EXPECT_EQ(m_store.State(), shared + other + k_stateEnd);

  // DeleteLabel takes the first at that position: one of the pair.
  manager.DeleteLabel(manager.GetPlacedLabels()[0]);
  ASSERT_TRUE(Same(manager.GetPlacedLabels(), {{at, "Nucleus", 0.0005f}, {at, "Nucleus", 0.001f}}));
  EXPECT_EQ(m_store.State(), shared + other + k_stateEnd);
  EXPECT_TRUE(Same(Open().GetPlacedLabels(), {{at, "Nucleus", 0.0005f}, {at, "Nucleus", 0.001f}}));

  // The second of the pair: its record goes, the other scale's stays.
  ASSERT_EQ(m_manager->GetPlacedLabels().size(), 2u);
  m_manager->DeleteLabel(m_manager->GetPlacedLabels()[0]);
  EXPECT_EQ(m_store.State(), other + k_stateEnd);
  ASSERT_EQ(m_manager->GetPlacedLabels().size(), 1u);
  m_manager->DeleteLabel(m_manager->GetPlacedLabels()[0]);
  EXPECT_EQ(m_store.State(), k_stateEnd);
  EXPECT_TRUE(Open().GetPlacedLabels().empty());
}

// Moving one of two labels that share a record stores the moved one and
// keeps the record of the one left standing.
TEST_F(LabelEditingTest, SavingTheMoveOfOneOfTwoKeepsTheRecordOfTheOther) {
  const glm::vec3 at(24.0f, 7.0f, 80.0f);
  LabelManager& manager = OpenWithTwins(at);
  Label* dragged = Nearest(manager, at);
  ASSERT_NE(dragged, nullptr);
  manager.MoveLabel(dragged, glm::vec3(30.0f, 7.0f, 80.0f));
  manager.SaveMovedLabel(dragged, at);
  EXPECT_EQ(m_store.State(), StateLine("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) +
                                 StateLine("Nucleus", glm::vec3(15.0f, 3.5f, 40.0f), 0.0005f) + k_stateEnd);
  EXPECT_TRUE(Same(Open().GetPlacedLabels(),
                   {{at, "Nucleus", 0.0005f}, {glm::vec3(30.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));

  // The one left standing moved away in turn: its old record goes.
  dragged = Nearest(*m_manager, at);
  ASSERT_NE(dragged, nullptr);
  m_manager->MoveLabel(dragged, glm::vec3(20.0f, 7.0f, 80.0f));
  m_manager->SaveMovedLabel(dragged, at);
  EXPECT_EQ(m_store.State(), StateLine("Nucleus", glm::vec3(10.0f, 3.5f, 40.0f), 0.0005f) +
                                 StateLine("Nucleus", glm::vec3(15.0f, 3.5f, 40.0f), 0.0005f) + k_stateEnd);
}

// The other hand deletes a label while this hand drags it: the record where
// the label was stored goes, and a reload does not bring the label back.
// Of two sharing a record, the one left standing keeps it.
TEST_F(LabelEditingTest, DeletingALabelMidDragRemovesTheRecordWhereItWasStored) {
  const glm::vec3 at(24.0f, 7.0f, 80.0f);
  const glm::vec3 away(30.0f, 7.0f, 80.0f);
  m_store.Write(k_twoDefinitions);
  LabelManager& manager = Open();
  manager.SetCurrentLabelIndex(0);
  manager.PlaceLabel(at, 0.0005f);
  Label* dragged = Nearest(manager, at);
  ASSERT_NE(dragged, nullptr);
  for (float x = 25.0f; x <= away.x; x += 1.0f) manager.MoveLabel(dragged, glm::vec3(x, 7.0f, 80.0f));
  manager.DeleteLabel(manager.GetPlacedLabels().at(0));
  EXPECT_TRUE(manager.GetPlacedLabels().empty());
  EXPECT_EQ(m_store.State(), k_stateEnd);
  EXPECT_TRUE(Open().GetPlacedLabels().empty()) << Decoded(m_manager->GetPlacedLabels());

  // Twins: the dragged one goes, the other's (shared) record stays.
  LabelManager& twins = OpenWithTwins(at);
  dragged = Nearest(twins, at);
  ASSERT_NE(dragged, nullptr);
  twins.MoveLabel(dragged, away);
  twins.DeleteLabel({away, "Nucleus", 0.0005f});
  EXPECT_EQ(m_store.State(), StateLine("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) + k_stateEnd);
  EXPECT_TRUE(Same(Open().GetPlacedLabels(), {{at, "Nucleus", 0.0005f}}));

  // A move saved and then another drag deleted: the saved place's record goes.
  LabelManager& again = *m_manager;
  dragged = Nearest(again, at);
  ASSERT_NE(dragged, nullptr);
  again.MoveLabel(dragged, away);
  again.SaveMovedLabel(dragged, at);
  dragged = Nearest(again, away);
  ASSERT_NE(dragged, nullptr);
  again.MoveLabel(dragged, glm::vec3(40.0f, 7.0f, 80.0f));
  again.DeleteLabel(again.GetPlacedLabels().at(0));
  EXPECT_EQ(m_store.State(), k_stateEnd);
  EXPECT_TRUE(Open().GetPlacedLabels().empty());
}

// ---- Pointers that outlived their list ---------------------------------------

// The tool keeps the pointer GetNearestLabel gave for the whole drag; the
// list may be reloaded or replaced by a replayed world state meanwhile.
// Such a pointer changes nothing, stores nothing, tells nobody, and is
// reported once however often the drag goes on; a pointer taken afterwards
// works. ASan reports any read through the old one.
TEST_F(LabelEditingTest, APointerKeptAcrossAReloadOrAReplayChangesNothingAndWarnsOnce) {
  const TestSupport::TempDir temp;
  const std::string replayFile = (temp / "section28.bin").string();
  Oracle("encode " + TestSupport::ShellQuote(replayFile) + " Nucleus 24,7,80 0.0005 Membrane 2,4,6 0.001");
  const std::string replay = TestSupport::ReadFileBytes(replayFile);
  struct Case {
    const char* name;
    std::function<void(LabelManager&, LabelCore&, Store&, BaseProject&)> change;
  };
  const Case cases[] = {
      {"InjectDB", [](LabelManager& m, LabelCore&, Store& s, BaseProject&) { m.InjectDB(s.Db()); }},
      {"LoadLabelsFromDB", [](LabelManager& m, LabelCore&, Store&, BaseProject&) { m.LoadLabelsFromDB(); }},
      {"LoadLabels with the same labels",
       [](LabelManager& m, LabelCore&, Store&, BaseProject&) { m.LoadLabels(m.GetAvailableLabels(), m.GetPlacedLabels()); }},
      {"LoadLabels with others",
       [](LabelManager& m, LabelCore&, Store&, BaseProject&) {
         m.LoadLabels({"Cortex"}, {{glm::vec3(1, 1, 1), "Cortex", 0.004f}, {glm::vec3(8, 8, 8), "Axon", 0.003f}});
       }},
      {"DeleteLabel of an earlier label",
       [](LabelManager& m, LabelCore&, Store&, BaseProject&) { m.DeleteLabel(m.GetPlacedLabels().at(0)); }},
      {"ClearLabels and two placed",
       [](LabelManager& m, LabelCore&, Store&, BaseProject&) {
         m.ClearLabels();
         m.PlaceLabel(glm::vec3(40.0f), 0.001f);
         m.PlaceLabel(glm::vec3(42.0f), 0.001f);
       }},
      {"replay",
       [&replay](LabelManager& m, LabelCore& core, Store&, BaseProject& project) {
         core.World().GetStateBuffer().SetBytes(StateSync::StateBuffer::k_labelsSection, replay);
         core.World().SetReceivedUpdate(true);
         m.Update(&project, nullptr);
         core.World().SetReceivedUpdate(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelCore core;
    Store store("stale");
    // In key order: Membrane at (2, 4, 6), Membrane at (10, 10, 10), Nucleus.
    store.Write(k_twoDefinitions +
                "placed default 12 3.5 40 0.0005 Nucleus\n"
                "placed default 1 2 3 0.001 Membrane\n"
                "placed default 5 5 5 0.001 Membrane\n");
    LabelManager& manager = Open(core, store);
    ASSERT_EQ(manager.GetPlacedLabels().size(), 3u);
    core.EditKeyFrame(true, {1, 1});
    // The second of three: after most changes a label stands at its address.
    Label* kept = Nearest(manager, glm::vec3(10.0f, 10.0f, 10.0f));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->position, manager.GetPlacedLabels().at(1).position);
    manager.MoveLabel(kept, glm::vec3(10.0f, 10.0f, 11.0f));
    ASSERT_EQ(core.Captures().size(), 1u);

    c.change(manager, core, store, m_project);
    const Labels after = manager.GetPlacedLabels();
    ASSERT_GE(after.size(), 2u);
    const std::size_t captures = core.Captures().size();
    const std::string section = core.LabelsSection();
    store.Snapshot();
    TestSupport::LogCapture log;
    for (int frame = 0; frame < 3; ++frame) manager.MoveLabel(kept, glm::vec3(50.0f + frame, 50.0f, 50.0f));
    manager.SaveMovedLabel(kept, glm::vec3(10.0f, 10.0f, 10.0f));
    manager.SaveMovedLabel(kept, glm::vec3(10.0f, 10.0f, 11.0f));
    EXPECT_TRUE(Same(manager.GetPlacedLabels(), after)) << Decoded(manager.GetPlacedLabels());
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(core.Captures().size(), captures);
    EXPECT_EQ(core.LabelsSection(), section);
    EXPECT_EQ(log.Count("is not one of the placed labels any more"), 1u) << log.Text();

    // A pointer taken now is the list's: the drag goes on with it.
    Label* fresh = manager.GetNearestLabel(Placement().ProjectToRoom(after[1].position), Placement());
    if (fresh == nullptr) {
      ADD_FAILURE() << "no label at the second place of " << Decoded(manager.GetPlacedLabels());
    } else {
      manager.MoveLabel(fresh, glm::vec3(-3.0f, -3.0f, -3.0f));
      EXPECT_EQ(manager.GetPlacedLabels().at(1).position, glm::vec3(-3.0f));
      EXPECT_EQ(core.Captures().size(), captures + 1);
    }
    EXPECT_EQ(log.Count("is not one of the placed labels any more"), 1u);
    m_manager.reset();
  }
}

// A pointer that was never the list's (a copy the caller holds, null) is
// refused the same way.
TEST_F(LabelEditingTest, APointerToACopyOrNullChangesNothing) {
  m_store.Write(k_twoDefinitions + "placed default 12 3.5 40 0.0005 Nucleus\n");
  LabelManager& manager = Open();
  Labels copies = manager.GetPlacedLabels();
  m_store.Snapshot();
  TestSupport::LogCapture log;
  manager.MoveLabel(&copies[0], glm::vec3(1.0f));
  manager.SaveMovedLabel(&copies[0], glm::vec3(24.0f, 7.0f, 80.0f));
  manager.MoveLabel(nullptr, glm::vec3(1.0f));
  manager.SaveMovedLabel(nullptr, glm::vec3(1.0f));
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_TRUE(Same(manager.GetPlacedLabels(), {{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}}));
  EXPECT_EQ(m_core.World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection),
            StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection));
  EXPECT_EQ(log.Count("is not one of the placed labels any more"), 2u) << log.Text();
}

// ---- Placing nothing ---------------------------------------------------------

TEST_F(LabelEditingTest, WithNoAvailableLabelOrAnIndexOutsideTheListNothingIsPlaced) {
  struct Case {
    const char* name;
    std::function<void(LabelManager&)> prepare;
  };
  const Case cases[] = {
      {"no definitions", [](LabelManager&) {}},
      {"index 2 of one", [](LabelManager& m) {
         m.LoadLabels({"A", "B", "C"});
         m.SetCurrentLabelIndex(2);
         m.LoadLabels({"A"});
       }},
      {"index -1", [](LabelManager& m) {
         m.SetCurrentLabelIndex(5);  // of none: -1
         m.LoadLabels({"A", "B"});
       }},
      {"learning mode used them up", [](LabelManager& m) {
         m.LoadLabels({"A"});
         m.GetCore()->GetLearningModuleState()->running = true;
         m.PlaceLabel(glm::vec3(9.0f), 1.0f);
         m.GetCore()->GetLearningModuleState()->running = false;
         m.ClearLabels();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelCore core;
    Store store("nothing");
    store.Write("voxelsize 2 2 2\n");
    LabelManager& manager = Open(core, store);
    core.EditKeyFrame(true, {0, 0});
    c.prepare(manager);
    const std::size_t captures = core.Captures().size();
    const std::string section = core.LabelsSection();
    const std::vector<std::string> available = manager.GetAvailableLabels();
    store.Snapshot();
    manager.PlaceLabel(glm::vec3(2.0f, 2.0f, 2.0f), 0.0005f);
    EXPECT_TRUE(manager.GetPlacedLabels().empty());
    EXPECT_EQ(manager.GetAvailableLabels(), available);
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(core.Captures().size(), captures);
    EXPECT_EQ(core.LabelsSection(), section);
    m_manager.reset();
  }
}

// A label whose record key would pass the store's 1,023 bytes is refused
// with one line naming the text's length: a text of 950 bytes at
// (12, 3.5, 40) in "default", or any text in an experiment whose name is 950
// bytes long. One byte less fits, and is stored whole.
TEST_F(LabelEditingTest, ALabelWhoseKeyWouldNotFitIsRefusedWithOneLine) {
  struct Case {
    const char* name;
    std::string experiment;
    std::string text;
    bool fits;
  };
  // "<experiment>::" + "labelInstancesScaled::" + text + 28 digits and
  // separators + "_scale:0.000500": 74 bytes beside the text and the name
  // "default"'s 7.
  const Case cases[] = {
      {"949-byte text", "default", std::string(949, 'n'), true},
      {"950-byte text", "default", std::string(950, 'n'), false},
      {"949-byte experiment", std::string(949, 'e'), "Nucleus", true},
      {"950-byte experiment", std::string(950, 'e'), "Nucleus", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelCore core;
    Store store("long");
    store.Write("voxelsize 2 2 2\n");
    LabelManager& manager = Open(core, store);
    store.Db().GetExperimentName() = c.experiment;
    manager.LoadLabels({c.text});
    core.EditKeyFrame(true, {0, 0});
    store.Snapshot();
    TestSupport::LogCapture log;
    manager.PlaceLabel(glm::vec3(24.0f, 7.0f, 80.0f), 0.0005f);
    const std::string key = Key(c.text, glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f);
    ASSERT_EQ(c.experiment.size() + 2 + key.size(), c.fits ? 1023u : 1024u);
    if (c.fits) {
      EXPECT_EQ(manager.GetPlacedLabels().size(), 1u);
      EXPECT_EQ(store.Snapshot(), "changed\n+ " + c.experiment + "::" + key + "\n");
      EXPECT_EQ(store.State(c.experiment), StateLine(c.text, glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f) + "voxelSize 2 2 2\n");
      EXPECT_EQ(core.Captures().size(), 1u);
      EXPECT_EQ(log.Count("cannot be placed"), 0u) << log.Text();
    } else {
      EXPECT_TRUE(manager.GetPlacedLabels().empty());
      EXPECT_EQ(store.Snapshot(), "same\n");
      EXPECT_TRUE(core.Captures().empty());
      EXPECT_EQ(core.World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection),
                StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection));
      EXPECT_EQ(log.Count("cannot be placed"), 1u) << log.Text();
      // One line in all: the user is told once.
      EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
      EXPECT_EQ(log.Count("(" + std::to_string(c.text.size()) + " bytes) cannot be placed"), 1u) << log.Text();
      // The available list is left as it was for the user to choose again.
      EXPECT_EQ(manager.GetAvailableLabels(), std::vector<std::string>{c.text});
    }
    store.Db().GetExperimentName() = "default";
    m_manager.reset();
  }
}

}  // namespace
