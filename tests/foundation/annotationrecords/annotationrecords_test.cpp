// The record rules every annotation manager shares, seen from outside the
// engine: scripts/records_oracle.py writes fixtures into the closed LevelDB
// folder and reads back what the engine wrote, forming the keys and the
// struct layouts itself.
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
namespace Records = AnnotationRecords;
using ColorPoint = CountingPointManager::ColorPoint;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;

class AnnotationRecordsTest : public ::testing::Test {
 protected:
  ProjectIO::DBAccessor& Db() { return m_db.Accessor(); }

  // Runs the oracle while the engine has the folder closed (LevelDB admits
  // one process at a time); "ok" or its complaints.
  std::string Oracle(const std::string& arguments) {
    Db().Close();
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                              "/records_oracle.py") +
                                                   " " + arguments + " 2>&1",
                                               &output);
    EXPECT_TRUE(Db().Open(false, false));
    return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
  }
  void Fixture(const std::string& name) {
    ASSERT_EQ(Oracle("fixture " + ShellQuote(m_db.Folder().string()) + " " + ShellQuote(name)), "ok");
  }
  // Rows of the oracle's "expect" command, words separated by tabs.
  std::string Expect(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    const fs::path file = m_files / ("expect" + std::to_string(m_expectations++));
    TestSupport::WriteFileBytes(file, text);
    return Oracle("expect " + ShellQuote(m_db.Folder().string()) + " " + ShellQuote(file.string()));
  }
  std::string Snapshot() {
    const fs::path file = m_files / "snapshot";
    EXPECT_EQ(Oracle("snapshot " + ShellQuote(m_db.Folder().string()) + " " + ShellQuote(file.string())), "ok");
    return TestSupport::ReadFileBytes(file);
  }

  TestSupport::TempDir m_files;
  TestDatabase m_db;
  int m_expectations = 0;
};

std::string Keys(const Records::Family<ColorPoint>& family) {
  std::string keys;
  for (const auto& [key, point] : family.records) keys += key + ";";
  return keys;
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(AnnotationRecordsTest, KeysAreFormedAsTheRecordLayoutSays) {
  EXPECT_EQ(Records::NumberedKey("countingPoints", 17), "countingPoints::17");
  EXPECT_EQ(Records::NumberedKey("countingPoints", -1), "countingPoints::-1");

  ColorPoint point;
  point.position = {1.5f, -2.0f, 3.25f};
  point.color = 3;
  point.uniqueID = 17;
  Records::WriteRecord(Db(), Records::NumberedKey("countingPoints", 17), point);
  point.position = {0.0f, 0.5f, -0.5f};
  point.color = 6;
  point.uniqueID = -1;
  Records::WriteRecord(Db(), Records::NumberedKey("countingPoints", -1), point);
  Records::WriteRawInt(Db(), "countUniqueID", -7);

  EXPECT_EQ(Expect({"point\tdefault\t17\t1.5\t-2\t3.25\t3", "point\tdefault\t-1\t0\t0.5\t-0.5\t6",
                    "rawint\tdefault\tcountUniqueID\t-7", "only"}),
            "ok");
}

TEST_F(AnnotationRecordsTest, EveryValueTypeHasTheSharedLayout) {
  Records::WriteRecord(Db(), "v3", glm::vec3(0.5f, -1.0f, 2.0f));
  Records::WriteRecord(Db(), "pts", std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}});
  Records::WriteRecord(Db(), "none", std::vector<glm::vec3>{});
  Records::WriteRecord(Db(), "ints", std::vector<int>{5, -6, 7});
  // Inserted out of order: the stored pairs ascend by key.
  std::map<int, int> counts;
  counts[7] = 70;
  counts[-1] = 10;
  counts[3] = 30;
  Records::WriteRecord(Db(), "imap", counts);
  Records::WriteRecord(Db(), "fmap", std::map<int, float>{{2, 0.5f}, {-4, 1.25f}});

  EXPECT_EQ(Expect({"vec3\tdefault\tv3\t0.5,-1,2", "vec3list\tdefault\tpts\t1,2,3;4,5,6", "vec3list\tdefault\tnone",
                    "intlist\tdefault\tints\t5,-6,7", "intmap\tdefault\timap\t7:70,-1:10,3:30",
                    "floatmap\tdefault\tfmap\t2:0.5,-4:1.25", "only"}),
            "ok");
}

TEST_F(AnnotationRecordsTest, PythonWrittenValuesReadBack) {
  Fixture("values");
  LogCapture log;
  EXPECT_EQ(Records::ReadRecord(Db(), "v3", glm::vec3(0.0f)), glm::vec3(0.5f, -1.0f, 2.0f));
  EXPECT_EQ(Records::ReadRecord(Db(), "pts", std::vector<glm::vec3>()), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(Records::ReadRecord(Db(), "ints", std::vector<int>()), (std::vector<int>{5, -6, 7}));
  EXPECT_EQ(Records::ReadRecord(Db(), "imap", std::map<int, int>()), (std::map<int, int>{{-1, 10}, {3, 30}, {7, 70}}));
  EXPECT_EQ(Records::ReadRecord(Db(), "fmap", std::map<int, float>()), (std::map<int, float>{{-4, 1.25f}, {2, 0.5f}}));
  const ColorPoint point = Records::ReadRecord(Db(), "cp", ColorPoint());
  EXPECT_EQ(point.position, glm::vec3(1.25f, -2.5f, 3.0f));
  EXPECT_EQ(point.color, 4);
  EXPECT_EQ(point.uniqueID, 77);
  // A stored empty list is not the fallback; a missing record is, and
  // nothing is written back for it.
  EXPECT_TRUE(Records::ReadRecord(Db(), "emptylist", std::vector<glm::vec3>{{9, 9, 9}}).empty());
  EXPECT_EQ(Records::ReadRecord(Db(), "missing", std::vector<glm::vec3>{{9, 9, 9}}), (std::vector<glm::vec3>{{9, 9, 9}}));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Expect({"absent\tdefault\tmissing"}), "ok");
}

// A damaged record reads as the fallback with one error line that names its
// full key and the primitive's complaint.
TEST_F(AnnotationRecordsTest, ADamagedRecordReadsAsTheFallbackWithItsLine) {
  Db().PutRaw("default::pts", std::string("\x02\x00\x00\x00\x00\x00\x80\x3f", 8));
  LogCapture log;
  EXPECT_EQ(Records::ReadRecord(Db(), "pts", std::vector<glm::vec3>{{9, 9, 9}}), (std::vector<glm::vec3>{{9, 9, 9}}));
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"default::pts\"")) << log.Text();
  EXPECT_TRUE(log.Has("IO Error. Failed on ReadFloat in VFSerialisation line")) << log.Text();
  std::string kept;
  ASSERT_TRUE(Db().GetRaw("default::pts", kept));
  EXPECT_EQ(kept.size(), 8u);
}

// ---------------------------------------------------------------------------
// Families

TEST_F(AnnotationRecordsTest, AFamilyReadsInKeyOrderWithoutEmptyRecordsOrLookAlikes) {
  Fixture("family");
  LogCapture log;
  const auto counting = Records::ReadFamily<ColorPoint>(Db(), "countingPoints");
  // Byte order: "::10" before "::2"; the empty "::7" is skipped, as are
  // "countingPointsExtra::1", the other experiment and the key without one.
  EXPECT_EQ(Keys(counting), "default::countingPoints::10;default::countingPoints::2;");
  ASSERT_EQ(counting.records.size(), 2u);
  EXPECT_EQ(counting.records[0].second.uniqueID, 10);
  EXPECT_EQ(counting.records[0].second.position, glm::vec3(4, 5, 6));
  EXPECT_EQ(counting.records[1].second.color, 1);
  EXPECT_TRUE(counting.damagedKeys.empty());

  const auto older = Records::ReadFamily<ColorPoint>(Db(), "points");
  EXPECT_EQ(Keys(older), "default::points::4;");
  EXPECT_TRUE(Records::ReadFamily<ColorPoint>(Db(), "nothing").records.empty());
  EXPECT_EQ(log.Text(), "");
}

TEST_F(AnnotationRecordsTest, AnotherExperimentHasItsOwnRecordsAndSharesTheVoxelSize) {
  Fixture("family");
  EXPECT_EQ(Records::VoxelSize(Db()), glm::vec3(2, 2, 4));

  Db().AddDirectory("exp2");
  Db().SetExperiment("exp2");
  // A copy of the accessor sees the switch: the managers' copies share it.
  const ProjectIO::DBAccessor copy = Db();
  EXPECT_EQ(Keys(Records::ReadFamily<ColorPoint>(copy, "countingPoints")),
            "exp2::countingPoints::20;exp2::countingPoints::21;");
  EXPECT_EQ(Records::VoxelSize(copy), glm::vec3(2, 2, 4));

  ColorPoint point;
  point.position = {3, 3, 3};
  point.color = 2;
  point.uniqueID = 22;
  Records::WriteRecord(Db(), Records::NumberedKey("countingPoints", 22), point);
  Records::WriteRawInt(Db(), "countUniqueID", 23);
  Records::DeleteRecord(Db(), Records::NumberedKey("countingPoints", 20));
  EXPECT_EQ(Expect({"point\texp2\t22\t3\t3\t3\t2", "rawint\texp2\tcountUniqueID\t23", "absent\tdefault\tcountingPoints::22",
                    "absent\tdefault\tcountUniqueID", "absent\texp2\tcountingPoints::20",
                    "point\texp2\t21\t0.5\t0.25\t0.125\t6", "point\tdefault\t2\t1\t2\t3\t1",
                    "point\tdefault\t10\t4\t5\t6\t2"}),
            "ok");

  // Deleting the family in exp2 leaves default's, and its look-alike.
  Records::DeleteFamily(Db(), "countingPoints");
  EXPECT_EQ(Expect({"absent\texp2\tcountingPoints::21", "absent\texp2\tcountingPoints::22",
                    "point\tdefault\t2\t1\t2\t3\t1", "point\tdefault\t10\t4\t5\t6\t2"}),
            "ok");
  Db().SetExperiment("default");
  EXPECT_EQ(Records::ReadFamily<ColorPoint>(Db(), "countingPoints").records.size(), 2u);
  EXPECT_EQ(Records::ReadFamily<ColorPoint>(Db(), "countingPointsExtra").records.size(), 1u);
}

TEST_F(AnnotationRecordsTest, DeletingAFamilyLeavesFamiliesThatBeginAlike) {
  Fixture("family");
  Records::DeleteFamily(Db(), "points");
  Records::DeleteFamily(Db(), "countingPoints");
  EXPECT_EQ(Expect({"absent\tdefault\tpoints::4", "absent\tdefault\tcountingPoints::2",
                    "absent\tdefault\tcountingPoints::10", "absent\tdefault\tcountingPoints::7",
                    "member\tdefault\tpointsOld\t3\t6\t6\t6\t5", "member\tdefault\tcountingPointsExtra\t1\t9\t9\t9\t3",
                    "point\texp2\t20\t-1\t-2\t-3\t4", "member\t-\tcountingPoints\t99\t1\t1\t1\t1"}),
            "ok");
  EXPECT_EQ(Keys(Records::ReadFamily<ColorPoint>(Db(), "countingPointsExtra")), "default::countingPointsExtra::1;");
  EXPECT_EQ(Keys(Records::ReadFamily<ColorPoint>(Db(), "pointsOld")), "default::pointsOld::3;");
}

// ---------------------------------------------------------------------------
// Keys that do not fit

// The full key is "default::" + the record key: 9 bytes of experiment part.
std::string RecordKeyOfLength(std::size_t total, char fill) { return std::string(total - 9, fill); }

TEST_F(AnnotationRecordsTest, AKeyOfExactly1023BytesIsStoredReadAndDeleted) {
  const std::string recordKey = RecordKeyOfLength(1023, 'k');
  std::string key;
  ASSERT_TRUE(Records::ExperimentKey(Db(), recordKey, key));
  EXPECT_EQ(key.size(), 1023u);
  LogCapture log;
  Records::WriteRawInt(Db(), recordKey, 4242);
  int value = 0;
  EXPECT_TRUE(Records::ReadRawInt(Db(), recordKey, value));
  EXPECT_EQ(value, 4242);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Expect({"padded\tdefault\tk\t1023\t4242"}), "ok");
  Records::DeleteRecord(Db(), recordKey);
  EXPECT_EQ(Expect({"only"}), "ok");
}

// A key one byte too long would be cut by the store to a key that names
// another record (here one that is stored): every operation refuses it with
// one error line naming the family and the length, and the store stays as
// it was.
TEST_F(AnnotationRecordsTest, AKeyLongerThan1023BytesIsRefusedAndNothingIsWritten) {
  // "default::<family>::" is 1023 bytes.
  const std::string family = "measurementsLabelPos" + std::string(1023 - 9 - 2 - 20, 'f');
  const std::string cutKey = "default::" + family + "::";
  ASSERT_EQ(cutKey.size(), 1023u);
  // What the long numbered key and the long family prefix would be cut to
  // names these records.
  ASSERT_TRUE(Db().PutRaw(cutKey, std::string("\x01\x02\x03\x04", 4)));
  ASSERT_TRUE(Db().PutRaw("default::" + family + "x:9", std::string("\x05\x06\x07\x08", 4)));
  const std::string longRecord = family + "::5";
  const std::string before = Snapshot();

  struct Operation {
    const char* name;
    std::function<void()> run;
  };
  ColorPoint point;
  point.uniqueID = 5;
  int value = 99;
  const std::vector<Operation> operations = {
      {"WriteRecord", [&] { Records::WriteRecord(Db(), longRecord, point); }},
      {"WriteRawInt", [&] { Records::WriteRawInt(Db(), longRecord, 5); }},
      {"DeleteRecord", [&] { Records::DeleteRecord(Db(), longRecord); }},
      {"DeleteFamily", [&] { Records::DeleteFamily(Db(), family + "x"); }},
      {"ReadRawInt", [&] { EXPECT_FALSE(Records::ReadRawInt(Db(), longRecord, value)); }},
      {"ReadRecord", [&] { EXPECT_EQ(Records::ReadRecord(Db(), longRecord, point).uniqueID, 5); }},
      {"ReadFamily", [&] { EXPECT_TRUE(Records::ReadFamily<ColorPoint>(Db(), family + "x").records.empty()); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    LogCapture log;
    operation.run();
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    // The family's beginning and the length it would have.
    EXPECT_TRUE(log.Has("\"measurementsLabelPos")) << log.Text();
    EXPECT_TRUE(log.Has(" 1024 bytes")) << log.Text();
  }
  EXPECT_EQ(value, 99);
  EXPECT_EQ(Snapshot(), before);
}

// ---------------------------------------------------------------------------
// The voxel size

struct VoxelCase {
  const char* fixture;  // the oracle's case; null: no record
  glm::vec3 expected;
  bool warned;
};

TEST_F(AnnotationRecordsTest, TheVoxelSizeFallsBackToOneWithOneWarningNamingTheStore) {
  const glm::vec3 one(1.0f);
  const std::vector<VoxelCase> cases = {
      {nullptr, one, false},          {"voxel:good", {2, 2, 4}, false}, {"voxel:zero", one, true},
      {"voxel:negative", one, true},  {"voxel:nan", one, true},         {"voxel:inf", one, true},
      {"voxel:ninf", one, true},      {"voxel:short", one, true},       {"voxel:empty", one, true},
  };
  for (const VoxelCase& c : cases) {
    SCOPED_TRACE(c.fixture != nullptr ? c.fixture : "absent");
    Db().DeleteRange("voxelSize");
    if (c.fixture != nullptr) Fixture(c.fixture);
    const std::string before = Snapshot();
    LogCapture log;
    const glm::vec3 size = Records::VoxelSize(Db());
    EXPECT_EQ(size, c.expected);
    EXPECT_EQ(log.Count("W: ") + log.Count("E: "), c.warned ? 1u : 0u) << log.Text();
    if (c.warned) {
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(m_db.Folder().string())) << log.Text();
    }
    // Converting with it: a stored position comes back where it was.
    const glm::vec3 physical(10, 20, 30);
    EXPECT_EQ(Records::FromVoxels(Records::ToVoxels(physical, size), size), physical);
    EXPECT_EQ(Records::ToVoxels(physical, size), physical / c.expected);
    // The record is read, never rewritten.
    EXPECT_EQ(Snapshot(), before);
  }
}

// ---------------------------------------------------------------------------
// Raw int counters

TEST_F(AnnotationRecordsTest, ARawIntShorterThanFourBytesCountsAsAbsent) {
  Fixture("rawint");
  struct RawCase {
    const char* key;
    bool present;
    int value;
  };
  const std::vector<RawCase> cases = {{"missing", false, 0}, {"c0", false, 0}, {"c1", false, 0}, {"c2", false, 0},
                                      {"c3", false, 0},      {"c4", true, -123456}, {"c5", true, 77}};
  LogCapture log;
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.key);
    int value = 31;
    EXPECT_EQ(Records::ReadRawInt(Db(), c.key, value), c.present);
    EXPECT_EQ(value, c.present ? c.value : 31);
  }
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
