// Damaged measurement records: every record kind the load reads, cut short
// at every byte, hostile counts, and positions that are not numbers. Each
// damaged record is named in one error line and the rest loads; what the
// lists hold and what the store keeps afterwards are checked against the
// numpy model of scripts/load_oracle.py, which reads the stores with
// LevelDB's Python binding.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "measuringtoolmanager_loadtest.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/damagedstores.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/storecontents.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using TestSupport::CountIn;
using TestSupport::g_largestRequest;
using TestSupport::LogCapture;
using TestSupport::RawInt;
using TestSupport::StoreContents;

std::string G(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

// The manager's lists and label places in the oracle's words.
std::string OutcomeText(const MeasuringToolManager& manager) {
  const LoadTesting::Outcome outcome = LoadTesting::OutcomeOf(manager);
  std::string text;
  const auto line = [&text](const char* kind, const std::vector<float>& numbers) {
    text += kind;
    for (float x : numbers) text += " " + G(x);
    text += "\n";
  };
  for (const auto& row : outcome.distances) line("distance", row);
  for (const auto& row : outcome.angles) line("angle", row);
  for (const auto& label : manager.GetDistanceLabels()) {
    const glm::vec3 p = label->GetSecondPosition();
    line("dlabel", {p.x, p.y, p.z});
  }
  for (const auto& label : manager.GetAngleLabels()) {
    const glm::vec3 p = label->GetSecondPosition();
    line("alabel", {p.x, p.y, p.z});
  }
  return text;
}

// Every kind of record the load reads, in one experiment: two current
// distance measurements and an older one, two current angles and an older
// one, label positions of both kinds, the counts; voxel size (2, 2, 2).
const char* const k_base =
    "voxelsize 2 2 2\n"
    "count default distance 3\n"
    "anchor default 1 1 0 0 0\n"
    "anchor default 1 2 1 0 0\n"
    "anchor default 2 1 0 0 0\n"
    "anchor default 2 2 0 1 0\n"
    "anchor default 2 3 0 1 1\n"
    "older default 3 1 2 2 2\n"
    "older default 3 2 4 2 2\n"
    "label default distance 1 1 1 1\n"
    "label default distance 2 2 2 2\n"
    "count default angle 3\n"
    "angle default 1 0 0 0 1 0 0 0 1 0\n"
    "angle default 2 1 1 1 2 1 1 1 2 1\n"
    "olderangle default 3 2 2 2 4 2 2 2 2 4 0\n"
    "label default angle 1 3 3 3\n"
    "label default angle 2 0.5 0.5 0.5\n";

class MeasurementDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    m_core.AddObjectScene();
    LoadTesting::Store base("base");
    base.Write(k_base);
    m_stores.SetBase(StoreContents(base.Db()));
    ASSERT_GT(m_stores.Base().size(), 15u);
  }
  // A store of its own with the base records and `changes` over them.
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name,
                                                  const std::map<std::string, std::string>& changes) {
    return m_stores.NewStore(name, changes);
  }
  // Loads the store with a labelled manager and lists the case for the
  // oracle's checkmany; returns the log of the load.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& what) {
    return m_stores.LoadForOracle(database, name, "default", what, [this](ProjectIO::DBAccessor& db) {
      MeasuringToolManager manager;
      manager.InjectCore(&m_core);
      LogCapture capture;
      EXPECT_NO_THROW(manager.InjectDB(db));
      return TestSupport::DamagedStores::Loaded{capture.Text(), OutcomeText(manager)};
    });
  }
  std::string CheckAll() { return m_stores.CheckAll(); }

  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
  TestSupport::DamagedStores m_stores{LoadTesting::Script()};
};

// ---------------------------------------------------------------------------
// Records cut short

TEST_F(MeasurementDamageTest, EveryRecordKindCutAtEveryByteIsNamedOnceAndTheRestLoads) {
  struct Kind {
    const char* name;
    const char* key;
    // A family read takes an empty value for no record at all; a count is
    // read by its key, and an empty one is as damaged as any other cut.
    bool emptyIsDamaged;
  };
  const Kind kinds[] = {
      {"distance count", "default::numberOfMeasurements", true},
      {"angle count", "default::numberOfAngles", true},
      {"anchor", "default::distanceMeasurements::2::2", false},
      {"angle", "default::angleMeasurements::1", false},
      {"distance label position", "default::measurementsLabelPos::2", false},
      {"angle label position", "default::angleMeasurementsLabelPos::1", false},
      {"older anchor", "default::measurements::3::2", false},
      {"older angle", "default::angles::3", false},
  };
  int store = 0;
  for (const Kind& kind : kinds) {
    ASSERT_TRUE(m_stores.Base().count(kind.key)) << kind.key;
    const std::string whole = m_stores.Base().at(kind.key);
    ASSERT_GE(whole.size(), 4u);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::string what = std::string(kind.name) + " cut to " + std::to_string(length) + " bytes";
      SCOPED_TRACE(what);
      const std::string name = "store" + std::to_string(store++);
      auto database = NewStore(name, {{kind.key, whole.substr(0, length)}});
      const std::string log = LoadForOracle(*database, name, what);
      if (length > 0 || kind.emptyIsDamaged) {
        EXPECT_EQ(CountIn(log, "E: "), 1u) << log;
        EXPECT_EQ(CountIn(log, "\n"), 1u) << log;
        EXPECT_NE(log.find(std::string("\"") + kind.key + "\""), std::string::npos) << log;
      } else {
        EXPECT_EQ(log, "");
      }
    }
  }
  EXPECT_EQ(CheckAll(), "ok\n");
}

// ---------------------------------------------------------------------------
// Hostile counts

// A count of 2^31 - 1 with records numbered 2^31 - 1, and a count of -1:
// the load reads what is stored, no more, in bounded memory and time.
TEST_F(MeasurementDamageTest, CountsAtTheEndsOfTheIntRangeLoadInBoundedMemoryAndTime) {
  const int top = std::numeric_limits<int>::max();
  const std::map<std::string, std::string> topRecords = {
      {"default::distanceMeasurements::2147483647::1", TestSupport::RawFloats({1, 2, 3, 0, 0})},
      {"default::angleMeasurements::2147483647", TestSupport::RawFloats({0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
      {"default::measurementsLabelPos::2147483647", TestSupport::RawFloats({4, 4, 4})},
      {"default::angleMeasurementsLabelPos::2147483647", TestSupport::RawFloats({5, 5, 5})},
  };
  struct Case {
    const char* name;
    int distanceCount;
    int angleCount;
    std::size_t distances;
    std::size_t angles;
  };
  // The top distance has one anchor (left out); the top angle closes up
  // behind the three below it.
  const Case cases[] = {
      {"Top", top, top, 3, 4},
      {"MinusOne", -1, -1, 0, 0},
      {"TopDistancesMinusOneAngles", top, -1, 3, 0},
  };
  int store = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> changes = topRecords;
    changes["default::numberOfMeasurements"] = RawInt(c.distanceCount);
    changes["default::numberOfAngles"] = RawInt(c.angleCount);
    const std::string name = "huge" + std::to_string(store++);
    auto database = NewStore(name, changes);
    g_largestRequest = 0;
    const auto start = std::chrono::steady_clock::now();
    MeasuringToolManager manager;
    manager.InjectCore(&m_core);
    LogCapture log;
    EXPECT_NO_THROW(manager.InjectDB(*database));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 20);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(manager.GetDistances().size(), c.distances);
    EXPECT_EQ(manager.GetAngles().size(), c.angles);
    EXPECT_EQ(manager.GetDistanceLabels().size(), c.distances);
    EXPECT_EQ(manager.GetAngleLabels().size(), c.angles);
    database->Close();
    // The same store again, for the oracle's model of what stays.
    auto again = NewStore(name + "b", changes);
    LoadForOracle(*again, name + "b", c.name);
  }
  EXPECT_EQ(CheckAll(), "ok\n");
}

// ---------------------------------------------------------------------------
// Positions that are not numbers

// NaN and infinite positions load as they are: lengths and angles that
// depend on them are NaN (an infinite segment stays infinite), labels stand
// where the arithmetic puts them, and nothing crashes, also when the lists
// are stored again.
TEST_F(MeasurementDamageTest, NaNAndInfinitePositionsGiveNaNLengthsAndAngles) {
  LoadTesting::Store store("nan");
  store.Write(
      "count default distance 3\n"
      "anchor default 1 1 nan 0 0\n"
      "anchor default 1 2 1 0 0\n"
      "anchor default 2 1 0 0 0\n"
      "anchor default 2 2 inf 0 0\n"
      "anchor default 2 3 inf 1 0\n"
      "anchor default 3 1 0 0 0\n"
      "anchor default 3 2 1 0 0\n"
      "anchor default 3 3 -inf -inf -inf\n"
      "label default distance 1 nan nan nan\n"
      "count default angle 3\n"
      "angle default 1 nan nan nan 1 0 0 0 1 0\n"
      "angle default 2 0 0 0 inf 0 0 0 1 0\n"
      "angle default 3 0 0 0 1 0 0 0 nan 0\n");
  const std::string before = store.Before();
  const LoadTesting::Outcome expected = store.Expected();
  MeasuringToolManager manager;
  manager.InjectCore(&m_core);
  LogCapture log;
  EXPECT_NO_THROW(manager.InjectDB(store.Db()));
  EXPECT_EQ(log.Text(), "");
  LoadTesting::ExpectLoaded(manager, expected, true);
  EXPECT_EQ(store.Check(before), "ok\n");

  const auto distances = manager.GetDistances();
  ASSERT_EQ(distances.size(), 3u);
  EXPECT_TRUE(std::isnan(distances[0][1].segmentLength));
  EXPECT_TRUE(std::isnan(distances[0][1].cumulativeLength));
  EXPECT_TRUE(std::isinf(distances[1][1].segmentLength));
  EXPECT_TRUE(std::isnan(distances[1][2].segmentLength));
  EXPECT_TRUE(std::isnan(distances[1][2].cumulativeLength));
  EXPECT_TRUE(std::isinf(distances[2][2].cumulativeLength));
  ASSERT_EQ(manager.GetAngles().size(), 3u);
  for (const auto& angle : manager.GetAngles()) EXPECT_TRUE(std::isnan(angle.angle));
  ASSERT_EQ(manager.GetDistanceLabels().size(), 3u);
  EXPECT_TRUE(std::isnan(manager.GetDistanceLabels()[0]->GetSecondPosition().x));

  // Stored again and loaded again: the same lists.
  EXPECT_NO_THROW(manager.RewriteStore());
  MeasuringToolManager again;
  again.InjectDB(store.Db());
  LoadTesting::ExpectLists(again, LoadTesting::OutcomeOf(manager));
}

}  // namespace
