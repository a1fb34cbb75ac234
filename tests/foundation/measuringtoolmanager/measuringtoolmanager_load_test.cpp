// Loading the measurements of an experiment: the older record families
// converted into voxel units, the lists and labels rebuilt, a family that
// lost numbers closed up with its label positions, and a clean store left
// untouched. Python writes every store (LevelDB's binding, struct), its
// numpy model says what the load must give and leave (scripts/load_oracle.py),
// and its snapshots say what changed.
#include <cstring>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/objectscene.h"
#include "measuringtoolmanager_loadtest.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using LoadTesting::Outcome;
using LoadTesting::Store;

std::string Hex(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    m_core.AddObjectScene();
  }
  void Fresh() { m_store = std::make_unique<Store>(); }
  // A manager with a Core (labels in the object scene) or without one.
  std::unique_ptr<MeasuringToolManager> Load(bool withCore = true) {
    auto manager = std::make_unique<MeasuringToolManager>();
    if (withCore) manager->InjectCore(&m_core);
    manager->InjectDB(m_store->Db());
    return manager;
  }
  // One load against the oracle: the lists, the labels and what the store
  // holds afterwards.
  std::unique_ptr<MeasuringToolManager> LoadAndCheck(const std::string& experiment = "default",
                                                     bool withCore = true) {
    const std::string before = m_store->Before();
    const Outcome expected = m_store->Expected(experiment);
    auto manager = Load(withCore);
    LoadTesting::ExpectLoaded(*manager, expected, withCore);
    EXPECT_EQ(m_store->Check(before, experiment), "ok\n");
    return manager;
  }
  // Loading again gives the same lists and writes nothing.
  void ExpectReloadIsClean(const MeasuringToolManager& first, bool withCore = true) {
    m_store->Snapshot();
    auto again = Load(withCore);
    EXPECT_EQ(m_store->Snapshot(), "same\n");
    LoadTesting::ExpectLists(*again, LoadTesting::OutcomeOf(first));
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
  std::unique_ptr<Store> m_store = std::make_unique<Store>();
};

// Two older distance measurements in project coordinates with voxel size
// (2, 2, 2) become the current family with the positions halved (lengths
// as stored), the older records go (numbers above the count unconverted),
// and the loaded positions are the old ones; an older angle 4 becomes
// angle 4. Also in demo mode, where nothing else is written.
TEST_F(LoadTest, OlderFamiliesAreConvertedIntoVoxelUnitsAlsoInDemoMode) {
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "demo mode" : "normal");
    m_settings.SetBool("demoMode", demo);
    Fresh();
    m_store->Write(
        "voxelsize 2 2 2\n"
        "count default distance 2\n"
        "older default 1 1 2 4 6 0 0\n"
        "older default 1 2 4 4 6 2 2\n"
        "older default 2 1 -2 0 8 0 0\n"
        "older default 2 2 -2 6 8 6 6\n"
        "older default 2 3 10 6 8 12 18\n"
        "older default 3 1 1 1 1 0 0\n"
        "count default angle 4\n"
        "olderangle default 4 2 2 2 6 2 2 2 10 2 90\n");
    auto manager = LoadAndCheck();

    const std::string records = m_store->Records();
    EXPECT_TRUE(HasLine(records, "default::distanceMeasurements::1::1 " + Hex({1, 2, 3, 0, 0}))) << records;
    EXPECT_TRUE(HasLine(records, "default::distanceMeasurements::2::3 " + Hex({5, 3, 4, 12, 18}))) << records;
    EXPECT_TRUE(HasLine(records, "default::angleMeasurements::4 " + Hex({1, 1, 1, 3, 1, 1, 1, 5, 1, 90}))) << records;
    EXPECT_EQ(records.find("::measurements::"), std::string::npos) << records;
    EXPECT_EQ(records.find("::angles::"), std::string::npos) << records;
    EXPECT_EQ(records.find("distanceMeasurements::3::"), std::string::npos) << records;

    const auto distances = manager->GetDistances();
    ASSERT_EQ(distances.size(), 2u);
    ASSERT_EQ(distances[1].size(), 3u);
    EXPECT_EQ(distances[0][0].position, glm::vec3(2, 4, 6));
    EXPECT_EQ(distances[0][1].position, glm::vec3(4, 4, 6));
    EXPECT_EQ(distances[1][2].position, glm::vec3(10, 6, 8));
    EXPECT_FLOAT_EQ(distances[1][2].cumulativeLength, 18.0f);
    const auto angles = manager->GetAngles();
    ASSERT_EQ(angles.size(), 4u);
    EXPECT_EQ(angles[3].position, glm::vec3(2, 2, 2));
    EXPECT_FLOAT_EQ(angles[3].angle, 90.0f);
    EXPECT_EQ(manager->GetDistanceLabels().size(), 2u);
    EXPECT_EQ(manager->GetAngleLabels().size(), 4u);
    ExpectReloadIsClean(*manager);
  }
}

// The family name is replaced as a prefix, so an experiment whose name
// holds ':' converts like any other; another experiment's records stay.
TEST_F(LoadTest, ExperimentNamesWithColonsConvertByPrefix) {
  for (const std::string experiment : {"a::b", "x:y", "a:", "plain"}) {
    SCOPED_TRACE(experiment);
    Fresh();
    m_store->Db().AddDirectory(experiment);
    m_store->Db().SetExperiment(experiment);
    ASSERT_EQ(m_store->Db().GetExperimentName(), experiment);
    const std::string e = experiment;
    m_store->Write("voxelsize 1 2 4\n"
                   "count " + e + " distance 1\n"
                   "older " + e + " 1 1 1 2 4\n"
                   "older " + e + " 1 2 3 2 4\n"
                   "olderangle " + e + " 1 1 2 4 2 2 4 1 4 4 0\n"
                   "count " + e + " angle 1\n"
                   "older default 1 1 7 7 7\n"
                   "older a 1 1 7 7 7\n"
                   "count default distance 1\n");
    auto manager = LoadAndCheck(experiment);
    const std::string records = m_store->Records(experiment);
    EXPECT_TRUE(HasLine(records, e + "::distanceMeasurements::1::1 " + Hex({1, 1, 1, 0, 0}))) << records;
    EXPECT_TRUE(HasLine(records, e + "::distanceMeasurements::1::2 " + Hex({3, 1, 1, 0, 0}))) << records;
    EXPECT_TRUE(HasLine(records, e + "::angleMeasurements::1 " + Hex({1, 1, 1, 2, 1, 1, 1, 2, 1, 0}))) << records;
    EXPECT_EQ(records.find(e + "::measurements::"), std::string::npos) << records;
    ASSERT_EQ(manager->GetDistances().size(), 1u);
    EXPECT_EQ(manager->GetDistances()[0][1].position, glm::vec3(3, 2, 4));
    EXPECT_FLOAT_EQ(manager->GetDistances()[0][1].segmentLength, 2.0f);
    ASSERT_EQ(manager->GetAngles().size(), 1u);
    EXPECT_FLOAT_EQ(manager->GetAngles()[0].angle, 90.0f);
    // The other experiments' older records are theirs to convert.
    EXPECT_NE(m_store->Records("default").find("default::measurements::1::1"), std::string::npos);
    EXPECT_NE(m_store->Records("a").find("a::measurements::1::1"), std::string::npos);
  }
}

// A store of the current families: labels where they were left (voxel
// units times the voxel size), a (0, 0, 0) place at the default offset,
// lengths and angles recomputed whatever was stored, and nothing written,
// neither now nor on the second load.
TEST_F(LoadTest, ACleanStoreLoadsRecomputedAndWritesNothing) {
  m_store->Write(
      "voxelsize 1 2 1\n"
      "count default distance 2\n"
      "anchor default 1 1 0 0 0 99 99\n"
      "anchor default 1 2 3 2 0 -1 5\n"
      "anchor default 1 3 3 2 12 0 0\n"
      "anchor default 2 1 0.1 0.2 0.3 0 0\n"
      "anchor default 2 2 -0.4 0.25 1e-3 7 7\n"
      "label default distance 1 1 1 1\n"
      "label default distance 2 0 0 0\n"
      "count default angle 2\n"
      "angle default 1 0 0 0 1 0 0 0 0.5 0 12.5\n"
      "angle default 2 0.5 0.5 0.5 1.75 -0.25 3 -2 0.125 0.7 0\n"
      "label default angle 1 0 0 0\n"
      "label default angle 2 2 2 2\n");
  m_store->Snapshot();
  auto manager = LoadAndCheck();
  EXPECT_EQ(m_store->Snapshot(), "same\n");

  const auto distances = manager->GetDistances();
  ASSERT_EQ(distances.size(), 2u);
  EXPECT_FLOAT_EQ(distances[0][1].segmentLength, 5.0f);  // (3, 4, 0)
  EXPECT_FLOAT_EQ(distances[0][2].cumulativeLength, 17.0f);
  // The stored angle 12.5 is ignored: (1, 0, 0) and (0, 1, 0) in project
  // coordinates.
  ASSERT_EQ(manager->GetAngles().size(), 2u);
  EXPECT_NEAR(manager->GetAngles()[0].angle, 90.0f, 1e-4f);
  ASSERT_EQ(manager->GetDistanceLabels().size(), 2u);
  EXPECT_EQ(manager->GetDistanceLabels()[0]->GetSecondPosition(), glm::vec3(1, 2, 1));
  EXPECT_EQ(manager->GetDistanceLabels()[1]->GetSecondPosition(),
            distances[1][1].position + glm::vec3(0.0f, 0.0f, -0.012f));
  ASSERT_EQ(manager->GetAngleLabels().size(), 2u);
  EXPECT_EQ(manager->GetAngleLabels()[0]->GetSecondPosition(), glm::vec3(0.0f, 0.0f, -0.012f));
  EXPECT_EQ(manager->GetAngleLabels()[1]->GetSecondPosition(), glm::vec3(2, 4, 2));
  // Exactly the manager's labels are in the scene.
  EXPECT_EQ(m_core.GetObjectScene()->GetLayerObjects(MeasuringToolManager::k_distanceLabelLayer).size(), 2u);
  EXPECT_EQ(m_core.GetObjectScene()->GetLayerObjects(MeasuringToolManager::k_angleLabelLayer).size(), 2u);
  ExpectReloadIsClean(*manager);
}

// The counts bound what is read: numbers above the count are not loaded
// (and stay stored), a count above the highest stored number adds nothing,
// and a missing count loads nothing of its kind. None of it writes.
TEST_F(LoadTest, TheCountsBoundWhatIsReadAndAddNothingAboveTheStoredNumbers) {
  const std::string records =
      "anchor default 1 1 0 0 0\n"
      "anchor default 1 2 1 0 0\n"
      "anchor default 2 1 0 1 0\n"
      "anchor default 2 2 0 1 1\n"
      "angle default 1 0 0 0 1 0 0 0 1 0\n"
      "angle default 2 0 0 0 1 0 0 0 0 1\n";
  struct Case {
    const char* name;
    const char* counts;
    std::size_t distances;
    std::size_t angles;
  };
  const Case cases[] = {
      {"Exact", "count default distance 2\ncount default angle 2\n", 2, 2},
      {"Below", "count default distance 1\ncount default angle 1\n", 1, 1},
      {"Above", "count default distance 40\ncount default angle 1000000\n", 2, 2},
      {"Missing", "", 0, 0},
      {"Zero", "count default distance 0\ncount default angle 0\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    m_store->Write(records + c.counts);
    m_store->Snapshot();
    auto manager = LoadAndCheck();
    EXPECT_EQ(m_store->Snapshot(), "same\n");
    EXPECT_EQ(manager->GetDistances().size(), c.distances);
    EXPECT_EQ(manager->GetAngles().size(), c.angles);
    EXPECT_EQ(manager->GetDistanceLabels().size(), c.distances);
    EXPECT_EQ(manager->GetAngleLabels().size(), c.angles);
  }
}

// A missing angle number below the highest loads as zeros with a NaN
// angle, and its label at the default place; the store keeps its gap.
TEST_F(LoadTest, AMissingAngleNumberLoadsAsZerosWithANaNAngle) {
  m_store->Write(
      "count default angle 4\n"
      "angle default 1 0 0 0 1 0 0 0 1 0\n"
      "angle default 3 1 1 1 2 1 1 1 1 2\n"
      "label default angle 2 5 5 5\n"
      "label default angle 3 6 6 6\n");
  m_store->Snapshot();
  auto manager = LoadAndCheck();
  EXPECT_EQ(m_store->Snapshot(), "same\n");
  const auto angles = manager->GetAngles();
  ASSERT_EQ(angles.size(), 3u);
  EXPECT_EQ(angles[1].position, glm::vec3(0.0f));
  EXPECT_EQ(angles[1].ref1, glm::vec3(0.0f));
  EXPECT_EQ(angles[1].ref2, glm::vec3(0.0f));
  EXPECT_TRUE(std::isnan(angles[1].angle));
  EXPECT_FLOAT_EQ(angles[2].angle, 90.0f);
  // The gap's label stands where its record puts it.
  ASSERT_EQ(manager->GetAngleLabels().size(), 3u);
  EXPECT_EQ(manager->GetAngleLabels()[1]->GetSecondPosition(), glm::vec3(5, 5, 5));
  EXPECT_EQ(manager->GetAngleLabels()[0]->GetSecondPosition(), glm::vec3(0.0f, 0.0f, -0.012f));
}

// Measurements with fewer than two anchors are left out, and the family is
// stored again closed up: numbers 1 to m, anchors and label positions
// moved with their measurements byte for byte, the count m; the labels are
// numbered by list position. The next load writes nothing.
TEST_F(LoadTest, MeasurementsWithFewerThanTwoAnchorsAreLeftOutAndTheFamilyClosesUp) {
  const std::string three =
      "anchor default 3 1 5 5 5 0 0\n"
      "anchor default 3 2 5 6 5 1 1\n"
      "anchor default 3 3 5 6 7 2 3\n"
      "label default distance 3 3.5 3.25 3.125\n";
  struct Case {
    const char* name;
    std::string listing;
    std::size_t loaded;
    // Where the third measurement's anchors and label position end up.
    int thirdBecomes;
  };
  const Case cases[] = {
      {"SingleAnchorInTheMiddle",
       "count default distance 3\n"
       "anchor default 1 1 0 0 0\nanchor default 1 2 1 0 0\nlabel default distance 1 1.5 1.5 1.5\n"
       "anchor default 2 1 9 9 9\nlabel default distance 2 2.5 2.5 2.5\n" + three,
       2, 2},
      {"NumberWithoutRecords",
       "count default distance 3\n"
       "anchor default 1 1 0 0 0\nanchor default 1 2 1 0 0\nlabel default distance 2 2.5 2.5 2.5\n" + three, 2, 2},
      {"FirstHasOneAnchor",
       "count default distance 3\n"
       "anchor default 1 1 0 0 0\nlabel default distance 1 1.5 1.5 1.5\n"
       "anchor default 2 1 0 0 0\nanchor default 2 2 1 1 1\n" + three,
       2, 2},
      {"LastHasOneAnchor",
       "count default distance 3\n"
       "anchor default 1 1 0 0 0\nanchor default 1 2 1 0 0\n"
       "anchor default 2 1 0 0 0\nanchor default 2 2 1 1 1\n"
       "anchor default 3 1 5 5 5\nlabel default distance 3 3.5 3.25 3.125\n",
       2, 0},
      {"AllHaveOneAnchor",
       "count default distance 2\nanchor default 1 1 0 0 0\nanchor default 2 1 1 1 1\n"
       "label default distance 1 1 1 1\n",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    m_store->Write("voxelsize 2 1 1\n" + c.listing);
    auto manager = LoadAndCheck();
    ASSERT_EQ(manager->GetDistances().size(), c.loaded);
    for (const auto& distance : manager->GetDistances()) EXPECT_GE(distance.size(), 2u);
    const std::string records = m_store->Records();
    if (c.thirdBecomes > 0) {
      const std::string n = std::to_string(c.thirdBecomes);
      EXPECT_TRUE(HasLine(records, "default::distanceMeasurements::" + n + "::3 " + Hex({5, 6, 7, 2, 3}))) << records;
      EXPECT_TRUE(HasLine(records, "default::measurementsLabelPos::" + n + " " + Hex({3.5f, 3.25f, 3.125f})))
          << records;
      EXPECT_EQ(manager->GetDistances()[c.thirdBecomes - 1][2].position, glm::vec3(10, 6, 7));
      EXPECT_EQ(manager->GetDistanceLabels()[c.thirdBecomes - 1]->GetSecondPosition(), glm::vec3(7, 3.25f, 3.125f));
    }
    EXPECT_EQ(records.find("distanceMeasurements::3::"), std::string::npos) << records;
    EXPECT_EQ(records.find("measurementsLabelPos::3"), std::string::npos) << records;
    const int count = static_cast<int>(c.loaded);
    EXPECT_TRUE(HasLine(records, "default::numberOfMeasurements " +
                                     TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(&count), 4)))
        << records;
    ExpectReloadIsClean(*manager);
  }
}

// Demo mode and a session forbid the editing writes, not the load's: the
// closing up happens all the same.
TEST_F(LoadTest, TheFamilyClosesUpInDemoModeAndInASession) {
  for (const int state : {-1, 3}) {
    SCOPED_TRACE(state < 0 ? "demo mode" : "session state 3");
    m_settings.SetBool("demoMode", state < 0);
    if (state >= 0) m_core.GetMultiplayerClient()->SetState(state);
    Fresh();
    m_store->Write(
        "count default distance 2\n"
        "anchor default 1 1 0 0 0\n"
        "anchor default 2 1 0 0 0\nanchor default 2 2 0 0 1\n");
    auto manager = LoadAndCheck();
    EXPECT_EQ(manager->GetDistances().size(), 1u);
    EXPECT_NE(m_store->Records().find("default::distanceMeasurements::1::2"), std::string::npos);
    m_core.GetMultiplayerClient()->SetState(0);
  }
}

// A short-lived manager (no Core) loads the lists, makes no labels and
// writes nothing more than a manager with a Core.
TEST_F(LoadTest, AManagerWithoutACoreLoadsTheListsAndMakesNoLabels) {
  m_store->Write(
      "voxelsize 2 2 2\n"
      "count default distance 1\n"
      "anchor default 1 1 0 0 0\nanchor default 1 2 1 2 2\n"
      "label default distance 1 4 4 4\n"
      "count default angle 1\n"
      "angle default 1 0 0 0 1 0 0 0 0 1\n");
  m_store->Snapshot();
  auto manager = LoadAndCheck("default", /*withCore=*/false);
  EXPECT_EQ(m_store->Snapshot(), "same\n");
  EXPECT_EQ(manager->GetDistances().size(), 1u);
  EXPECT_FLOAT_EQ(manager->GetDistances()[0][1].segmentLength, 6.0f);
  EXPECT_TRUE(manager->GetDistanceLabels().empty());
  EXPECT_TRUE(manager->GetAngleLabels().empty());
  EXPECT_TRUE(m_core.GetObjectScene()->GetLayerObjects(MeasuringToolManager::k_distanceLabelLayer).empty());
}

// A reload replaces the lists and the labels, in the scene too.
TEST_F(LoadTest, AReloadReplacesTheLabelsInTheScene) {
  m_store->Write(
      "count default distance 2\n"
      "anchor default 1 1 0 0 0\nanchor default 1 2 1 0 0\n"
      "anchor default 2 1 0 0 0\nanchor default 2 2 0 1 0\n");
  auto manager = Load();
  const auto first = manager->GetDistanceLabels();
  ASSERT_EQ(first.size(), 2u);
  m_store->Write("count default distance 1\n");
  manager->InjectDB(m_store->Db());
  ASSERT_EQ(manager->GetDistanceLabels().size(), 1u);
  EXPECT_NE(manager->GetDistanceLabels()[0], first[0]);
  const auto layer = m_core.GetObjectScene()->GetLayerObjects(MeasuringToolManager::k_distanceLabelLayer);
  ASSERT_EQ(layer.size(), 1u);
  EXPECT_EQ(layer[0], manager->GetDistanceLabels()[0]);
}

}  // namespace
