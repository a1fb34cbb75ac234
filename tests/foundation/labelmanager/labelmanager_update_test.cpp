// The labels' per-frame update where no GL context exists (no board can be
// made): a replayed world state's labels section, packed by Python's
// struct, replaces the placed labels and leaves the store as LevelDB's
// Python binding saw it; damaged sections keep the labels with one line;
// the current index comes back into the list whether or not labels are
// shown; and managers with and without a Core make no boards (any GL call
// would crash here, no entry point is loaded).
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "labelboardstest.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"

namespace {

using LabelBoardsTesting::Describe;
using LabelBoardsTesting::PlacedLabelInfo;
using LabelBoardsTesting::SameLabels;
using LabelBoardsTesting::Sections;
using Section = StateSync::StateBuffer;

const char* const k_unreadable = "The shared labels could not be read";

class LabelUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("showLabels", true); }

  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // The world state as a replay leaves it: a snapshot carrying `bytes` as
  // its labels section.
  void Replay(const std::string& bytes) {
    World().GetStateBuffer().SetBytes(Section::k_labelsSection, bytes);
    World().SetReceivedUpdate(true);
  }
  // One frame into a renderer of its own; nothing may be queued in it.
  void Frame(LabelManager& manager) {
    GeometryRenderer renderer(0);
    manager.Update(nullptr, &renderer);
    EXPECT_TRUE(renderer.GetBillboards().empty());
    EXPECT_TRUE(renderer.GetVertices().empty());
  }

  TestSupport::SessionCore m_core;
  TestSupport::SettingsScope m_settings;
  const std::vector<PlacedLabelInfo> m_before{{glm::vec3(24.0f, 7.0f, 80.0f), "Nucleus", 0.0005f}};
};

// The section replaces the placed labels (also by ones no definition has,
// and by none), frame after frame while the world state is marked received;
// the store written by Python is the same afterwards, and without boards no
// text joins the available list.
TEST_F(LabelUpdateTest, AReplayedSectionReplacesThePlacedLabelsAndLeavesTheStoreAlone) {
  LabelBoardsTesting::Store store;
  store.Write("define 2024-03-05T14:07:09Z Nucleus\nlabel Nucleus 12 3.5 40 0.0005\n");
  LabelManager manager(&m_core);
  manager.InjectDB(store.Db());
  ASSERT_TRUE(SameLabels(manager.GetPlacedLabels(), {{glm::vec3(12.0f, 3.5f, 40.0f), "Nucleus", 0.0005f}}))
      << Describe(manager.GetPlacedLabels());
  const std::string stored = store.Placed();
  store.Snapshot();

  const std::vector<PlacedLabelInfo> replayed = LabelBoardsTesting::ReplayedLabels();
  Replay(Sections(replayed).at("good"));
  Frame(manager);
  EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), replayed)) << Describe(manager.GetPlacedLabels());
  EXPECT_EQ(manager.GetAvailableLabels(), std::vector<std::string>{"Nucleus"});
  EXPECT_TRUE(manager.GetLabelTextures().empty());

  // A later frame of the same snapshot gives the same list, not twice it.
  Frame(manager);
  EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), replayed)) << Describe(manager.GetPlacedLabels());

  // A snapshot without labels leaves none.
  Replay(Sections({}).at("good"));
  Frame(manager);
  EXPECT_TRUE(manager.GetPlacedLabels().empty()) << Describe(manager.GetPlacedLabels());

  EXPECT_EQ(store.Snapshot(), "same\n");
  EXPECT_EQ(store.Placed(), stored);
}

// Only a world state marked as carrying a replayed snapshot is read.
TEST_F(LabelUpdateTest, ASectionOfAWorldStateNotMarkedReceivedIsNotTaken) {
  LabelManager manager(&m_core);
  manager.LoadLabels({"Nucleus"}, m_before);
  World().GetStateBuffer().SetBytes(Section::k_labelsSection,
                                    Sections(LabelBoardsTesting::ReplayedLabels()).at("good"));
  World().SetReceivedUpdate(false);
  Frame(manager);
  EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), m_before)) << Describe(manager.GetPlacedLabels());
}

// Counts and text lengths that lie, bytes cut inside a record or the count,
// no bytes at all: the labels stay as they were and one line says so, each
// frame; the next good section is taken again.
TEST_F(LabelUpdateTest, ADamagedSectionKeepsTheLabelsWithOneLine) {
  const auto sections = Sections(LabelBoardsTesting::ReplayedLabels());
  for (const std::string& name : LabelBoardsTesting::DamagedSections()) {
    SCOPED_TRACE(name);
    LabelManager manager(&m_core);
    manager.LoadLabels({"Nucleus"}, m_before);
    Replay(sections.at(name));
    TestSupport::LogCapture log;
    Frame(manager);
    EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), m_before)) << Describe(manager.GetPlacedLabels());
    EXPECT_EQ(log.Count(k_unreadable), 1u) << log.Text();

    Replay(sections.at("good"));
    Frame(manager);
    EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), LabelBoardsTesting::ReplayedLabels()));
    EXPECT_EQ(log.Count(k_unreadable), 1u) << log.Text();
  }
}

// The index left from an earlier list comes back into the available list
// and the menus become dirty, with the labels shown or hidden (when they
// are hidden the replay still happens); an index inside the list, or an
// empty list, changes neither.
TEST_F(LabelUpdateTest, TheCurrentIndexComesBackIntoTheListShownOrHidden) {
  const std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  const std::vector<std::string> three = {"Axon", "Dendrite", "Soma"};
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int index;
    std::vector<std::string> after;
    int expected;
    bool dirty;
  };
  const Case cases[] = {
      {"5 of three", six, 5, three, 2, true},
      {"-1 (left by an empty list) of three", {}, 0, three, 0, true},
      {"1 of three", three, 1, three, 1, false},
      {"2 of three", six, 2, three, 2, false},
      {"3 of none", six, 3, {}, 3, false},
  };
  const std::string replayed = Sections(LabelBoardsTesting::ReplayedLabels()).at("good");
  for (const bool shown : {true, false}) {
    m_settings.SetBool("showLabels", shown);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shown ? ", shown" : ", hidden"));
      LabelManager manager(&m_core);
      manager.LoadLabels(c.before);
      manager.SetCurrentLabelIndex(c.index);
      manager.LoadLabels(c.after, m_before);
      manager.SetAreMenusDirty({false, false});
      Replay(replayed);
      Frame(manager);
      EXPECT_EQ(manager.GetCurrentLabelIndex(), c.expected);
      EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(c.dirty, c.dirty));
      EXPECT_EQ(manager.GetAvailableLabels(), c.after);
      EXPECT_TRUE(SameLabels(manager.GetPlacedLabels(), LabelBoardsTesting::ReplayedLabels()))
          << Describe(manager.GetPlacedLabels());
    }
  }
}

// Without a GL context no board is made, by a manager with a Core or one
// without, on load, on request or in a frame; the current label then has
// no text and an empty board.
TEST_F(LabelUpdateTest, NoBoardIsMadeWithoutAContext) {
  LabelBoardsTesting::Store store;
  store.Write("define 2024-03-05T14:07:09Z Nucleus\nlabel Nucleus 12 3.5 40 0.0005\n");
  for (Core* core : {static_cast<Core*>(&m_core), static_cast<Core*>(nullptr)}) {
    SCOPED_TRACE(core != nullptr ? "with a Core" : "without a Core");
    LabelManager manager(core);
    manager.InjectDB(store.Db());
    EXPECT_TRUE(manager.GetLabelTextures().empty());
    manager.LoadLabels({"Nucleus", "Soma"}, m_before);
    EXPECT_TRUE(manager.GetLabelTextures().empty());
    manager.CreateLabelTexture("Axon");
    EXPECT_TRUE(manager.GetLabelTextures().empty());
    EXPECT_EQ(manager.GetCurrentLabelText(), "");
    EXPECT_EQ(manager.GetCurrentLabel().texture, nullptr);
    EXPECT_EQ(manager.GetCurrentLabel().size, glm::ivec2(0));
    if (core != nullptr) Frame(manager);
  }
}

}  // namespace
