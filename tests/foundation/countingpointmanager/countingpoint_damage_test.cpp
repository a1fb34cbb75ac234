// Damaged counting records and world-state sections: every record kind the
// manager reads, cut short at every byte, and the session's sections cut
// the same way. The fixtures come from scripts/damage_records.py (struct),
// which also reads the stores left behind with LevelDB's Python binding
// and compares them with its model of loading and one insertion.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/storecontents.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::g_largestRequest;
using ColorPoint = CountingPointManager::ColorPoint;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;
using TestSupport::StoreContents;
using Section = StateSync::StateBuffer;

// Runs damage_records.py and folds the outcome into one string. Callers compare it with "ok", so a
// failing check prints the exit status and the script's own output, its error stream included
// through 2>&1.
std::string RunScript(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/damage_records.py") + " " + arguments + " 2>&1",
      &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

struct Value {
  std::string key;  // empty for a world-state section
  std::string bytes;
};

// The script's fixture values by name; "base" holds several.
std::multimap<std::string, Value> LoadValues(const fs::path& folder) {
  // The script writes one value per line as three words: name, key in hex, bytes in hex. A section
  // has no key and carries "-" instead, because >> skips blanks and an empty field would shift
  // every later word.
  const fs::path file = folder / "values.txt";
  EXPECT_EQ(RunScript("values " + ShellQuote(file.string())), "ok");
  std::multimap<std::string, Value> values;
  std::istringstream lines(TestSupport::ReadFileBytes(file));
  std::string name, key, bytes;
  while (lines >> name >> key >> bytes) {
    values.emplace(name, Value{key == "-" ? std::string() : TestSupport::HexToBytes(key), TestSupport::HexToBytes(bytes)});
  }
  return values;
}

// The message the serialisation primitive gives for a read past the end.
std::string PrimitiveMessage(bool floatRead) {
  // A file of zero bytes makes the first read run past the end. Taking the text from the primitive
  // itself keeps the expected log lines in step with its wording.
  const VF::FileHandle empty(new VF::MemoryFileNoCopy(nullptr, 0), VF::Path());
  try {
    if (floatRead) {
      float value = 0.0f;
      VFSerialisation::ReadFloat(empty, value);
    } else {
      std::int32_t value = 0;
      VFSerialisation::ReadInt(empty, value);
    }
  } catch (const std::exception& error) {
    return error.what();
  }
  ADD_FAILURE() << "the primitive read nothing without failing";
  return "";
}

// Which primitive fails first when a value of the layout is cut at `length`.
bool PointCutFailsOnFloat(std::size_t length) { return length % 20 < 12; }
// The layout is a four-byte count, then elements that each begin with floatBytes of floats, with
// integers after them. A cut inside the count fails on the integer read. With 20-byte elements and
// 12 float bytes, a cut at 30 leaves 26 % 20 = 6 and fails on a float, while a cut at 18 leaves 14
// and fails on an integer. It holds only for lengths below the whole value, where some read must
// fail.
bool ListCutFailsOnFloat(std::size_t length, std::size_t elementSize, std::size_t floatBytes) {
  return length >= 4 && (length - 4) % elementSize < floatBytes;
}

std::string Describe(const std::vector<ColorPoint>& points) {
  std::ostringstream text;
  for (const ColorPoint& p : points)
    text << "(" << p.position.x << " " << p.position.y << " " << p.position.z << " c" << p.color << " #" << p.uniqueID
         << ")";
  return text.str();
}

// The base records loaded: ids 3 and 5, and 7 converted from the older
// form; key order "::3" < "::40" < "::5" < "::7"; voxel size (2, 2, 4).
const std::vector<ColorPoint> k_basePoints = {
    {{2, 4, 12}, 1, 3},
    {{8, 10, 24}, 2, 5},
    {{10, 20, 30}, 0, 7},
};
const std::vector<glm::vec3> k_baseLastTemp = {{0.5f, 1.5f, 2.5f}, {-1, -2, -3}};

// Order counts and positions are compared exactly. A NaN coordinate never equals itself, so lists
// holding one cannot be checked with this.
bool SamePoints(const std::vector<ColorPoint>& a, const std::vector<ColorPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || a[i].color != b[i].color || a[i].uniqueID != b[i].uniqueID) return false;
  }
  return true;
}

// Each test gets its own temporary folder and a fresh run of the script for its values. Stores are
// built from those values, so SetUp has to finish before NewStore or One is used.
class CountingPointDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    m_values = LoadValues(m_temp.Path());
  }
  // For names that hold a single value; "base" holds several and is read with equal_range instead.
  // An unknown name fails the test but still returns a reference to an empty static value, so the
  // caller can go on.
  const Value& One(const std::string& name) {
    const auto found = m_values.find(name);
    EXPECT_NE(found, m_values.end()) << name;
    static const Value none;
    return found != m_values.end() ? found->second : none;
  }
  // A fresh store in its own folder with the base records.
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name) {
    // The store is returned open and belongs to the caller, who has to close it before the script
    // can read the folder.
    auto database = std::make_unique<ProjectIO::DBAccessor>();
    database->SetPath((m_temp.Path() / name).wstring());
    EXPECT_TRUE(database->Open(true, true));
    const auto [from, to] = m_values.equal_range("base");
    for (auto it = from; it != to; ++it) EXPECT_TRUE(database->PutRaw(it->second.key, it->second.bytes));
    return database;
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_temp;
  std::multimap<std::string, Value> m_values;
};

// ---------------------------------------------------------------------------
// Records cut short

struct DamageKind {
  // Completes the fixture name "damage:" + kind and is also written to the manifest, so the script
  // must know the same words.
  const char* kind;
  // The error line for a cut at `length`: null when the cut is skipped
  // silently, else whether the float primitive fails.
  std::function<const bool*(std::size_t length)> line;
};

// Each cut gets its own store: base records plus one damaged value, loaded by a new manager,
// checked, then changed by one insertion. The stores stay on disk, and the script examines them
// all in one run at the end.
TEST_F(CountingPointDamageTest, EveryRecordKindCutAtEveryByteIsSkippedWithItsLineAndKept) {
  // Static because the lambdas below return pointers to these two, which must stay valid after the
  // call; it also lets the lambdas use them without a capture.
  static const bool floatRead = true, intRead = false;
  const std::vector<DamageKind> kinds = {
      // An empty record of a family is skipped silently, as a family read
      // always skips empty values.
      {"point", [](std::size_t n) { return n == 0 ? nullptr : PointCutFailsOnFloat(n) ? &floatRead : &intRead; }},
      {"older", [](std::size_t n) { return n == 0 ? nullptr : PointCutFailsOnFloat(n) ? &floatRead : &intRead; }},
      // A single record read is not a family read: an empty value is as
      // damaged as any other cut.
      {"lastTempPoints", [](std::size_t n) { return ListCutFailsOnFloat(n, 12, 12) ? &floatRead : &intRead; }},
      // A counter shorter than its four bytes counts as absent.
      {"countUniqueID", [](std::size_t) -> const bool* { return nullptr; }},
  };
  std::string manifest;
  // Counts on across the kinds, so no two cuts share a folder and every store is still there for
  // the final check.
  int store = 0;
  for (const DamageKind& kind : kinds) {
    const Value& whole = One(std::string("damage:") + kind.kind);
    ASSERT_FALSE(whole.bytes.empty());
    // Stops one byte short of the whole value, because a complete record is not damage.
    for (std::size_t length = 0; length < whole.bytes.size(); ++length) {
      SCOPED_TRACE(std::string(kind.kind) + " cut to " + std::to_string(length) + " bytes");
      const std::string folder = "store" + std::to_string(store++);
      auto database = NewStore(folder);
      // Where the damaged key is already among the base records, this replaces that record. That
      // is why a cut lastTempPoints leaves no list at all rather than the base one.
      ASSERT_TRUE(database->PutRaw(whole.key, whole.bytes.substr(0, length)));

      CountingPointManager manager;
      LogCapture log;
      EXPECT_NO_THROW(manager.InjectDB(*database));
      const std::string text = log.Text();
      if (const bool* onFloat = kind.line(length)) {
        EXPECT_EQ(log.Count("E: "), 1u) << text;
        // Counting line ends as well as error lines shows that nothing else was logged, at any
        // level.
        EXPECT_EQ(log.Count("\n"), 1u) << text;
        EXPECT_TRUE(log.Has("\"" + whole.key + "\"")) << text;
        // The closing bracket pins the primitive's message to the end of the bracketed reason, so
        // extra text after it would fail.
        EXPECT_TRUE(log.Has(PrimitiveMessage(*onFloat) + ")")) << text;
      } else {
        EXPECT_EQ(text, "");
      }

      // Everything else loads as it is stored.
      EXPECT_TRUE(SamePoints(manager.GetCountPointList(), k_basePoints)) << Describe(manager.GetCountPointList());
      // The three base points only; a skipped record must not be counted, neither here nor in the
      // map per colour.
      EXPECT_EQ(manager.GetTotalCount(), 3);
      EXPECT_EQ(manager.GetCountMap(), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
      const bool lastTempDamaged = std::string(kind.kind) == "lastTempPoints";
      EXPECT_EQ(manager.GetLastTempPoints(), lastTempDamaged ? std::vector<glm::vec3>() : k_baseLastTemp);
      // Past every stored id, the damaged record's key number included.
      const bool pastDamagedKey = std::string(kind.kind) == "point" && length > 0;
      // The damaged point sits under key number 40, so the next id is 41 although the record was
      // not loaded, and the insertion below cannot take its number. An empty record does not raise
      // it, which leaves 7 + 1 = 8.
      EXPECT_EQ(manager.GetNextUniqueID(), pastDamagedKey ? 41 : 8);

      // Comes after the checks because it changes the list and the counts. Its purpose is the
      // store: the script verifies what one insertion writes beside a damaged record.
      manager.InsertPoint(glm::vec3(1, 1, 1), 4);
      // LevelDB lets one process at a time hold a database, so the store must be closed before the
      // script opens it.
      database->Close();
      manifest += (m_temp.Path() / folder).string() + " " + kind.kind + " " + std::to_string(length) + "\n";
    }
  }
  const fs::path manifestFile = m_temp.Path() / "manifest.txt";
  TestSupport::WriteFileBytes(manifestFile, manifest);
  // The script's verdict covers every store at once; the manifest tells it which kind and cut
  // length belong to each folder.
  EXPECT_EQ(RunScript("check " + ShellQuote(manifestFile.string())), "ok");
}

// A count of 2^31 - 1 in a 24-byte value: the read reserves no more than
// the value can hold and fails like any cut value.
TEST_F(CountingPointDamageTest, AHugeCountInAShortLastPendingListReservesNothingAndFails) {
  auto database = NewStore("huge");
  const Value& huge = One("lastTemp_huge");
  // After the four-byte count, 20 bytes remain: one whole 12-byte point and 8 bytes of the next.
  // The read therefore fails on a float.
  ASSERT_EQ(huge.bytes.size(), 24u);
  ASSERT_TRUE(database->PutRaw(huge.key, huge.bytes));

  CountingPointManager manager;
  LogCapture log;
  // Cleared just before the load, so allocations made while opening and filling the store do not
  // count.
  g_largestRequest = 0;
  EXPECT_NO_THROW(manager.InjectDB(*database));
  // The limit is 65,536 bytes. Reserving for the claimed count would ask for about 25.8 thousand
  // million bytes at 12 bytes a point.
  EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 16);
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"default::lastTempPoints\"")) << log.Text();
  EXPECT_TRUE(log.Has(PrimitiveMessage(true))) << log.Text();
  EXPECT_TRUE(manager.GetLastTempPoints().empty());
  EXPECT_TRUE(SamePoints(manager.GetCountPointList(), k_basePoints)) << Describe(manager.GetCountPointList());
  std::string kept;
  // Skipping a damaged record must not rewrite or delete it; the stored bytes stay as they were.
  ASSERT_TRUE(database->GetRaw(huge.key, kept));
  EXPECT_EQ(kept, huge.bytes);

  // The watch sees the engine's own reservations: a whole list of 10,000
  // points is reserved at once.
  std::vector<glm::vec3> many(10000, glm::vec3(1.0f));
  // Only the size of `many` is used. The value is the count followed by 120,000 zero bytes, which
  // reads as 10,000 points at the origin.
  std::string bytes(4 + many.size() * 12, '\0');
  const std::int32_t count = static_cast<std::int32_t>(many.size());
  std::memcpy(bytes.data(), &count, 4);
  ASSERT_TRUE(database->PutRaw(huge.key, bytes));
  g_largestRequest = 0;
  manager.InjectDB(*database);
  EXPECT_EQ(manager.GetLastTempPoints().size(), many.size());
  // 120,000 bytes is above the 65,536 limit used earlier, which shows that the limit would have
  // caught a large reservation.
  EXPECT_GE(g_largestRequest.load(), many.size() * sizeof(glm::vec3));
}

// ---------------------------------------------------------------------------
// World-state sections cut short

class CountingPointDamageSessionTest : public CountingPointDamageTest {
 protected:
  // The base SetUp goes first because NewStore needs the loaded values. The final assertion stops
  // a test from running when the stored points are not the starting state.
  void SetUp() override {
    CountingPointDamageTest::SetUp();
    m_database = NewStore("session");
    m_manager.InjectCore(&m_core);
    m_manager.InjectDB(*m_database);
    ASSERT_TRUE(SamePoints(m_manager.GetCountPointList(), k_basePoints));
  }
  void TearDown() override { m_database->Close(); }
  // Sets both sections (as a session delivered them), raises the received
  // flag and runs the frame's intake.
  void Deliver(const std::string& points, const std::string& counts) {
    // Both sections are in place before the flag goes up, and the flag before Update. The unique
    // id handed over is the manager's own next id, so the delivery does not move it.
    StateSync::WorldState* world = m_core.GetWorldState();
    world->GetStateBuffer().SetBytes(Section::k_countingPointsSection, points);
    world->GetStateBuffer().SetBytes(Section::k_countingColorMapSection, counts);
    world->SetCountingPointUniqueID(m_manager.GetNextUniqueID());
    world->SetReceivedUpdate(true);
    m_manager.Update(0.016f, nullptr, nullptr, nullptr);
  }
  // Back to the stored points and counts.
  void Reload() { m_manager.InjectDB(*m_database); }

  // Declared in this order so that the manager, which was given both the core and the store, is
  // destroyed before either of them.
  TestSupport::SessionCore m_core;
  std::unique_ptr<ProjectIO::DBAccessor> m_database;
  CountingPointManager m_manager;
};

const std::vector<ColorPoint> k_sessionPoints = {{{1.5f, 2.5f, 3.5f}, 2, 100}, {{4, 5, 6}, 6, 101}};
// One point for each of the colours 0, 1 and 2. Colours without points are still present with a
// count of zero, so the comparison needs all seven keys.
const std::map<int, int> k_baseCounts = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
// The base counts with section 8's entries {0: 5, 2: 9, 6: 1} written over.
const std::map<int, int> k_sessionCounts = {{0, 5}, {1, 1}, {2, 9}, {3, 0}, {4, 0}, {5, 0}, {6, 1}};

TEST_F(CountingPointDamageSessionTest, WholeSectionsAreTaken) {
  Deliver(One("section7").bytes, One("section8").bytes);
  EXPECT_TRUE(SamePoints(m_manager.GetCountPointList(), k_sessionPoints)) << Describe(m_manager.GetCountPointList());
  EXPECT_EQ(m_manager.GetCountMap(), k_sessionCounts);
  // The total follows the delivered list of two points, not the delivered counts, which add up to
  // 16.
  EXPECT_EQ(m_manager.GetTotalCount(), 2);
}

TEST_F(CountingPointDamageSessionTest, ThePointsSectionCutAtEveryByteIsSkippedWithItsLine) {
  const std::string whole = One("section7").bytes;
  // A four-byte count and two points of 20 bytes each: 4 + 2 * 20 = 44.
  ASSERT_EQ(whole.size(), 44u);
  const auto stored = StoreContents(*m_database);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("section 7 cut to " + std::to_string(length) + " bytes");
    // Each round delivers a whole section 8, so without a reload the counts would already be the
    // session's and a delivery that did nothing would pass. The log capture starts afterwards and
    // sees the delivery alone.
    Reload();
    LogCapture log;
    EXPECT_NO_THROW(Deliver(whole.substr(0, length), One("section8").bytes));
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("counting points")) << log.Text();
    // A cut at 24 ends right after the first point, so the next read is a float. A cut at 16 ends
    // after that point's three floats, so an integer fails.
    EXPECT_TRUE(log.Has(PrimitiveMessage(ListCutFailsOnFloat(length, 20, 12)) + ")")) << log.Text();
    EXPECT_TRUE(SamePoints(m_manager.GetCountPointList(), k_basePoints)) << Describe(m_manager.GetCountPointList());
    EXPECT_EQ(m_manager.GetTotalCount(), 3);
    // The other section is still taken.
    EXPECT_EQ(m_manager.GetCountMap(), k_sessionCounts);
  }
  // Neither the reloads nor the deliveries, which take section 8 and skip the cut points, may
  // write to the store.
  EXPECT_EQ(StoreContents(*m_database), stored);
}

TEST_F(CountingPointDamageSessionTest, TheColourMapSectionCutAtEveryByteIsSkippedWithItsLine) {
  const std::string whole = One("section8").bytes;
  // A four-byte count and three pairs of two integers: 4 + 3 * 8 = 28. With no floats in the
  // layout, every cut fails on the integer read.
  ASSERT_EQ(whole.size(), 28u);
  const auto stored = StoreContents(*m_database);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("section 8 cut to " + std::to_string(length) + " bytes");
    Reload();
    LogCapture log;
    EXPECT_NO_THROW(Deliver(One("section7").bytes, whole.substr(0, length)));
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("counts per colour")) << log.Text();
    EXPECT_TRUE(log.Has(PrimitiveMessage(false) + ")")) << log.Text();
    // No pair of a cut map is taken.
    EXPECT_EQ(m_manager.GetCountMap(), k_baseCounts);
    EXPECT_TRUE(SamePoints(m_manager.GetCountPointList(), k_sessionPoints)) << Describe(m_manager.GetCountPointList());
    EXPECT_EQ(m_manager.GetTotalCount(), 2);
  }
  EXPECT_EQ(StoreContents(*m_database), stored);
}

// Each case pairs one section that claims far more elements than it holds with one whole section,
// and checks that the whole one is still taken.
TEST_F(CountingPointDamageSessionTest, HugeCountsInShortSectionsReserveNothingAndFail) {
  struct HugeCase {
    const char* points;
    const char* counts;
    const char* line;
    bool onFloat;
  };
  for (const HugeCase& c : {HugeCase{"section7_huge", "section8", "counting points", true},
                            HugeCase{"section7", "section8_huge", "counts per colour", false}}) {
    SCOPED_TRACE(std::string(c.points) + " + " + c.counts);
    Reload();
    // The whole sections are 44 and 28 bytes long, so the one with 24 bytes can only be the huge
    // one. Its 20 bytes after the count hold one point and part of a second, failing on a float,
    // or two pairs and half of a third, failing on an integer.
    ASSERT_TRUE(One(c.points).bytes.size() == 24u || One(c.counts).bytes.size() == 24u);
    LogCapture log;
    g_largestRequest = 0;
    EXPECT_NO_THROW(Deliver(One(c.points).bytes, One(c.counts).bytes));
    EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 16);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_TRUE(log.Has(PrimitiveMessage(c.onFloat))) << log.Text();
    const bool pointsDamaged = std::string(c.points) == "section7_huge";
    EXPECT_TRUE(SamePoints(m_manager.GetCountPointList(), pointsDamaged ? k_basePoints : k_sessionPoints))
        << Describe(m_manager.GetCountPointList());
    EXPECT_EQ(m_manager.GetCountMap(), pointsDamaged ? k_sessionCounts : k_baseCounts);
  }
}

// ---------------------------------------------------------------------------
// NaN positions

TEST_F(CountingPointDamageTest, NaNPositionsAreKeptAndNeverWinANearestSearch) {
  auto database = NewStore("nan");
  // The two points are added under new keys, while the pending list replaces the base one.
  for (const char* name : {"nan:a", "nan:b", "nan:temp"}) ASSERT_TRUE(database->PutRaw(One(name).key, One(name).bytes));

  CountingPointManager manager;
  LogCapture log;
  manager.InjectDB(*database);
  EXPECT_EQ(log.Text(), "");
  // Key order: "::3", "::5", "::50", "::51", "::7".
  const std::vector<ColorPoint> points = manager.GetCountPointList();
  // Keys sort as text, so "::50" and "::51" fall between "::5" and "::7", which puts the NaN
  // points at positions 2 and 3.
  ASSERT_EQ(points.size(), 5u) << Describe(points);
  EXPECT_EQ(points[2].uniqueID, 50);
  EXPECT_TRUE(std::isnan(points[2].position.x));
  EXPECT_EQ(points[2].position.y, 0.0f);
  EXPECT_EQ(points[3].uniqueID, 51);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(points[3].position[i]));
  EXPECT_EQ(manager.GetTotalCount(), 5);
  // Base point 3 and one of the NaN points: a point without a usable position still counts towards
  // its colour.
  EXPECT_EQ(manager.GetCountMap()[1], 2);
  EXPECT_EQ(manager.GetNextUniqueID(), 52);
  ASSERT_EQ(manager.GetLastTempPoints().size(), 2u);
  EXPECT_TRUE(std::isnan(manager.GetLastTempPoints()[0].x));
  EXPECT_TRUE(std::isnan(manager.GetLastTempPoints()[1].y));

  // The NaN pending points come back as pending points.
  manager.ChooseTempPointsList(false);
  // Needed for the searches below: the proof search now runs with NaN points in the pending list
  // too, and they must not win either.
  ASSERT_EQ(manager.GetTempPointCount(), 2);

  // Against a brute force over the points that have a position (ties: the
  // earlier point).
  const std::vector<glm::vec3> queries = {{0, 0, 0}, {2, 4, 12}, {9, 15, 27}, {-100, 3, 7}, {1e6f, -1e6f, 0}, {8, 10, 24}};
  for (const glm::vec3& query : queries) {
    SCOPED_TRACE(testing::Message() << "query " << query.x << " " << query.y << " " << query.z);
    int expected = -1;
    // Worked out in double so that float rounding on the far queries does not blur the reference.
    // The strict < below keeps the earlier point on a tie: (9, 15, 27) is equally far from ids 5
    // and 7, offset by 1, 5 and 3 from both, and expects 5.
    double best = std::numeric_limits<double>::infinity();
    for (const ColorPoint& p : k_basePoints) {
      const glm::dvec3 d = glm::dvec3(p.position) - glm::dvec3(query);
      const double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (distance < best) {
        best = distance;
        expected = p.uniqueID;
      }
    }
    EXPECT_EQ(manager.GetNearestPoint(query).uniqueID, expected);
    EXPECT_EQ(manager.GetNearestProofPoint(query).first, expected);
  }
}

TEST_F(CountingPointDamageTest, OnlyNaNPositionsGiveTheAnswersForNothing) {
  // Opened directly rather than through NewStore, which would add the base points and give the
  // searches something to find.
  ProjectIO::DBAccessor database;
  database.SetPath((m_temp.Path() / "onlynan").wstring());
  ASSERT_TRUE(database.Open(true, true));
  for (const char* name : {"nan:a", "nan:b", "nan:temp"}) ASSERT_TRUE(database.PutRaw(One(name).key, One(name).bytes));

  CountingPointManager manager;
  manager.InjectDB(database);
  ASSERT_EQ(manager.GetCountPointList().size(), 2u);
  manager.ChooseTempPointsList(false);
  ASSERT_EQ(manager.GetTempPointCount(), 2);
  const ColorPoint nearest = manager.GetNearestPoint(glm::vec3(0.0f));
  EXPECT_EQ(nearest.position, glm::vec3(0.0f));
  // Colour 9 lies outside the map's keys 0 to 6, so this answer cannot be mistaken for a stored
  // point.
  EXPECT_EQ(nearest.color, 9);
  EXPECT_EQ(nearest.uniqueID, -1);
  const auto proof = manager.GetNearestProofPoint(glm::vec3(0.0f));
  // The proof search reports nothing found as -2, where the plain search gives -1, so callers must
  // not test both for the same value.
  EXPECT_EQ(proof.first, -2);
  EXPECT_EQ(proof.second, glm::vec3(0.0f));
  database.Close();
}

}  // namespace
