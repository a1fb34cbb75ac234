// The measurement files end to end: exports read back by Python's csv and
// json and compared with numpy's float32 conversion of the stored records
// into each frame, imports of files that csv.writer and json.dump wrote
// checked in the store through LevelDB's Python binding
// (scripts/files_measurements.py, scripts/measuring_oracle.py), bad input
// refused with the store untouched, and a decimal-comma locale.
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "measurementfilestest.h"
#include "measuringtest.h"
#include "projectfileio/dbiterator.h"
#include "support/commalocale.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace MeasuringTesting;
using namespace MeasurementFilesTesting;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;
using Records = std::map<std::string, std::vector<float>>;

// Three distances of three, two and four anchors and two angles, in voxel
// units, with label positions of both kinds.
const char* const k_measurements =
    "voxelsize 0.5 1 2\n"
    "anchor default 1 1 10.25 -3.5 7 0 0\n"
    "anchor default 1 2 -31.999 15.5 -8 1 1\n"
    "anchor default 1 3 0.001 -0.0004 2.5 1 2\n"
    "anchor default 2 1 12.345678 -9.87654 3.14159\n"
    "anchor default 2 2 30 14 6\n"
    "anchor default 3 1 -2 -2 -2\n"
    "anchor default 3 2 0 0 0\n"
    "anchor default 3 3 -16.5 7.25 -1.125\n"
    "anchor default 3 4 100000.5 -0.125 3\n"
    "count default distance 3\n"
    "angle default 1 1 1 1 4 1 1 1 1 -2\n"
    "angle default 2 0.5 -3 2 7 7 7 -1.25 6 0.001\n"
    "count default angle 2\n"
    "label default distance 1 5 5 5\n"
    "label default distance 2 6 6 6\n"
    "label default angle 1 7 7 7\n"
    "label default angle 2 8 8 8\n";

// With no anchor and no distance count in the store, the JSON export has nothing to write for
// "measurements". The listing below is the opposite case.
const char* const k_onlyAngles =
    "voxelsize 0.5 1 2\n"
    "angle default 1 1 1 1 4 1 1 1 1 -2\n"
    "count default angle 1\n";

const char* const k_onlyDistances =
    "voxelsize 0.5 1 2\n"
    "anchor default 1 1 1 2 3\n"
    "anchor default 1 2 4 5 6\n"
    "count default distance 1\n";

// The records of the kind that the import must leave alone.
Records OfFamilies(const Records& records, const std::vector<std::string>& prefixes) {
  // Matches a prefix at the start of the key alone and keeps the values with it, so comparing two
  // results compares both the set of keys and their floats. A key that fits several prefixes still
  // appears once.
  Records out;
  for (const auto& [key, values] : records)
    for (const std::string& prefix : prefixes)
      if (key.rfind(prefix, 0) == 0) out[key] = values;
  return out;
}

// Keys in Records go without the "default::" that the store puts before them.
std::string DistanceKey(int n, int a) {
  return "distanceMeasurements::" + std::to_string(n) + "::" + std::to_string(a);
}

// What a CSV import must not touch. The "::" keeps the first prefix from covering the label
// positions, so these are listed on their own.
const std::vector<std::string> k_angleFamilies = {"angleMeasurements::", "angleMeasurementsLabelPos::",
                                                  "numberOfAngles"};

class MeasurementFilesTest : public TestSupport::StoreFilesTest<Store> {
 protected:
  // The script on the store while the engine has it closed.
  std::string OnStore(const std::string& command, const fs::path& file, const std::string& rest) {
    // LevelDB lets one process at a time hold a database, so the store is closed while the script
    // reads it and opened again afterwards. The same accessor object is reopened, which lets a
    // manager made earlier go on being used, as the export test does between its CSV and its JSON.
    m_store.Db().Close();
    std::string output = Files(command + " " + Q(file) + " " + Q(m_store.Folder()) + " default " + rest);
    EXPECT_TRUE(m_store.Db().Open(false, false));
    return output;
  }
  // Has the script compare the store with the model's expectation file; "ok" means they agree. It
  // closes and reopens the store as OnStore does.
  std::string Stored(const fs::path& expect) {
    m_store.Db().Close();
    std::string output = Files("stored " + Q(m_store.Folder()) + " default " + Q(expect));
    EXPECT_TRUE(m_store.Db().Open(false, false));
    return output;
  }
  // Walks the store directly instead of building Records, which suits the test with a third of a
  // million anchors. The prefix is given without "default::".
  int CountKeys(const std::string& prefix) {
    int count = 0;
    for (ProjectIO::DBIterator it(m_store.Db(), "default::" + prefix); it.IsValid(); it.Next()) ++count;
    return count;
  }
};

// ---------------------------------------------------------------------------
// Exports

TEST_F(MeasurementFilesTest, ExportsInEachFrameAreWhatPythonWorksOutFromTheStore) {
  m_store.Write(k_measurements);
  // One manager serves both exports of a frame, and its store is closed and reopened by the script
  // check in between.
  for (const Frame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Text());
    auto manager = Opened(m_store.Db());
    ASSERT_TRUE(manager->DumpCSV(File("m.csv"), frame.Get()));
    EXPECT_EQ(OnStore("export-csv", File("m.csv"), frame.Text()), "ok");
    ASSERT_TRUE(manager->DumpJSON(File("m.json"), frame.Get()));
    EXPECT_EQ(OnStore("export-json", File("m.json"), frame.Text()), "ok");
  }
}

TEST_F(MeasurementFilesTest, AKindWithoutMeasurementsIsWrittenAsNull) {
  struct Case {
    const char* listing;
    bool distancesNull;
    bool anglesNull;
  };
  const std::vector<Case> cases = {
      {k_onlyAngles, true, false}, {k_onlyDistances, false, true}, {"voxelsize 0.5 1 2\n", true, true}};
  const Frame frame = MakeFrame(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    // The case's index, worked out from its address in the vector, gives the folders null0, null1
    // and null2. Records of one listing therefore cannot turn up in the next.
    Store store(std::string("null") + std::to_string(&c - cases.data()));
    store.Write(c.listing);
    ASSERT_TRUE(Opened(store.Db())->DumpJSON(File("n.json"), frame.Get()));
    const std::string text = TestSupport::ReadFileBytes(File("n.json"));
    // The search text has a space on both sides of the colon, so it depends on the JSON writer's
    // layout as well as on the value.
    EXPECT_EQ(text.find("\"measurements\" : null") != std::string::npos, c.distancesNull) << text;
    EXPECT_EQ(text.find("\"angles\" : null") != std::string::npos, c.anglesNull) << text;
    // OnStore works on the fixture's own store, so this local one is closed and reopened by hand
    // around the script.
    store.Db().Close();
    EXPECT_EQ(Files("export-json " + Q(File("n.json")) + " " + Q(store.Folder()) + " default " + frame.Text()), "ok");
    ASSERT_TRUE(store.Db().Open(false, false));
    // With no distance, the CSV holds its header alone.
    if (c.distancesNull) {
      ASSERT_TRUE(Opened(store.Db())->DumpCSV(File("n.csv"), frame.Get()));
      EXPECT_EQ(TestSupport::ReadFileBytes(File("n.csv")), "x1,y1,z1,...,xn,yn,zn\n");
    }
  }
}

TEST_F(MeasurementFilesTest, AnExportThatCannotBeOpenedAnswersFalseNamingTheFile) {
  m_store.Write(k_measurements);
  auto manager = Opened(m_store.Db());
  // Neither the file nor the folders above it exist, so opening it for writing fails. The second
  // half of the loop tries an existing folder as the target, which has its own reason in the log.
  const fs::path missing = File("no/such/folder/out");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "csv");
    LogCapture log;
    EXPECT_FALSE(json ? manager->DumpJSON(missing, Frame().Get()) : manager->DumpCSV(missing, Frame().Get()));
    EXPECT_TRUE(log.Has("E: The measurements file " + missing.string() +
                        " cannot be opened for writing (No such file or directory)."))
        << log.Text();
    EXPECT_FALSE(json ? manager->DumpJSON(m_dir.Path(), Frame().Get()) : manager->DumpCSV(m_dir.Path(), Frame().Get()));
    EXPECT_TRUE(log.Has("E: The measurements file " + m_dir.Path().string() +
                        " cannot be opened for writing (it is a folder)."))
        << log.Text();
  }
}

// ---------------------------------------------------------------------------
// The CSV round trip

TEST_F(MeasurementFilesTest, TwoMeasurementsExportAsThreeLinesAndImportBackWithAnEmptyThird) {
  const char* const twoMeasurements =
      "voxelsize 0.5 1 2\n"
      "anchor default 1 1 1 2 3\n"
      "anchor default 1 2 -4.5 5.25 6\n"
      "anchor default 1 3 7 -8 9.125\n"
      "anchor default 2 1 10 11 12\n"
      "anchor default 2 2 -13 14 -15\n"
      "count default distance 2\n"
      "label default distance 1 1 1 1\n"
      "label default distance 2 2 2 2\n"
      "angle default 1 1 1 1 4 1 1 1 1 -2\n"
      "count default angle 1\n"
      "label default angle 1 3 3 3\n";
  // The default frame has its origin at the centre and uses physical units, so positions are
  // scaled by the voxel size without a shift.
  const Frame centre;
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "\\r\\n" : "\\n");
    // Written anew in each pass, because the import of the pass before has replaced the distances
    // and dropped their labels.
    m_store.Write(twoMeasurements);
    const Records anglesBefore = OfFamilies(m_store.Records(), k_angleFamilies);
    // The angle, its label position and the count of angles. Without this check, two empty maps
    // could compare as equal further down.
    ASSERT_EQ(anglesBefore.size(), 3u);
    ASSERT_TRUE(Opened(m_store.Db())->DumpCSV(File("two.csv"), centre.Get()));
    EXPECT_EQ(OnStore("export-csv", File("two.csv"), centre.Text()), "ok");
    std::string text = TestSupport::ReadFileBytes(File("two.csv"));
    // Header, nine numbers, six numbers.
    EXPECT_EQ(text,
              "x1,y1,z1,...,xn,yn,zn\n"
              "0.500000,2.000000,6.000000,-2.250000,5.250000,12.000000,3.500000,-8.000000,18.250000\n"
              "5.000000,11.000000,24.000000,-6.500000,14.000000,-30.000000\n");
    if (crlf) {
      std::string windows;
      // Puts "\r" before each "\n". The import must then drop it from the last piece of a line
      // without a warning, and the stored result must be the same for both line endings.
      for (const char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = windows;
    }
    TestSupport::WriteFileBytes(File("in.csv"), text);
    ASSERT_EQ(Files("expect-csv " + Q(File("in.csv")) + " " + Q(File("expect.json")) + " " + centre.VoxelText()),
              "ok 0");
    auto manager = Opened(m_store.Db());
    LogCapture log;
    ASSERT_TRUE(manager->IngestCSV(File("in.csv"), centre.Get()));
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(Stored(File("expect.json")), "ok");
    const Records records = m_store.Records();
    // The text after the last line break counts as a line of its own. Two lines of numbers that
    // end in a break thus give three measurements, the third without an anchor record.
    EXPECT_EQ(records.at("numberOfMeasurements"), std::vector<float>{3.0f});
    EXPECT_EQ(records.count("distanceMeasurements::3::1"), 0u);
    // The voxel positions come back as they were.
    EXPECT_EQ(records.at("distanceMeasurements::1::2")[0], -4.5f);
    EXPECT_EQ(records.at("distanceMeasurements::1::3")[2], 9.125f);
    EXPECT_EQ(OfFamilies(records, k_angleFamilies), anglesBefore) << "angles and their labels stay";
    // The manager holds what it stored, the empty third included.
    const std::vector<MeasuringToolManager::Distance> held = manager->GetDistances();
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0].size(), 3u);
    EXPECT_EQ(held[1].size(), 2u);
    EXPECT_TRUE(held[2].empty());
    // The manager's list is in physical units while the records are in voxels: the stored (-13,
    // 14, -15) times (0.5, 1, 2) is (-6.5, 14, -30).
    EXPECT_EQ(held[1][1].position, glm::vec3(-6.5f, 14.0f, -30.0f));
  }
}

TEST_F(MeasurementFilesTest, PythonWrittenCSVReplacesTheDistancesAndLeavesTheAngles) {
  struct Case {
    const char* lineEnd;
    int seed;
  };
  for (const Case c : {Case{"lf", 1}, Case{"crlf", 2}, Case{"lf", 3}}) {
    SCOPED_TRACE(std::string(c.lineEnd) + " " + std::to_string(c.seed));
    // Each seed gets a store of its own, so a round starts from the twenty distances written below
    // and not from what an earlier import stored.
    Store store(std::string("csv") + std::to_string(c.seed));
    // More measurements than the file holds: the old higher numbers go.
    std::string listing = k_measurements;
    for (int n = 4; n <= 20; ++n)
      listing += "anchor default " + std::to_string(n) + " 1 1 1 1\nanchor default " + std::to_string(n) +
                 " 2 2 2 2\nlabel default distance " + std::to_string(n) + " 1 2 3\n";
    listing += "count default distance 20\n";
    store.Write(listing);
    const Records anglesBefore = OfFamilies(store.Records(), k_angleFamilies);
    // The script answers "ok " and the number of pieces it wrote that hold no number. The import
    // must report that same number, so the answer is parsed here rather than compared as a whole.
    const std::string made = Files("fixture-csv " + Q(File("in.csv")) + " " + c.lineEnd + " " +
                                   std::to_string(c.seed) + " " + Q(File("expect.json")) + " 0.5,1,2");
    ASSERT_EQ(made.rfind("ok ", 0), 0u) << made;
    const std::string nonNumeric = made.substr(3);
    auto manager = Opened(store.Db());
    LogCapture log;
    ASSERT_TRUE(manager->IngestCSV(File("in.csv"), Frame().Get())) << log.Text();
    // One warning for the file, with the count of pieces read as 0.
    EXPECT_EQ(log.Count("W: "), nonNumeric == "0" ? 0u : 1u) << log.Text();
    if (nonNumeric != "0") {
      // The text stops at "piece" so that it fits both "1 piece" and "2 pieces".
      EXPECT_TRUE(log.Has("W: The measurements file " + File("in.csv").string() + " has " + nonNumeric + " piece"))
          << log.Text();
    }
    // The script needs the database to itself, and OnStore and Stored would close the fixture's
    // store instead of this one.
    store.Db().Close();
    EXPECT_EQ(Files("stored " + Q(store.Folder()) + " default " + Q(File("expect.json"))), "ok");
    ASSERT_TRUE(store.Db().Open(false, false));
    EXPECT_EQ(OfFamilies(store.Records(), k_angleFamilies), anglesBefore);
  }
}

// A CSV text with the warning and records it must lead to. The warning is the part that follows
// the file's name in the log, and may be cut off early.
struct NonNumericCase {
  const char* text;
  const char* warning;  // "" for none
  int count;            // "numberOfMeasurements"
  // Every anchor record ("<n>::<a>") with its position in voxels (the
  // voxel size is 2).
  std::map<std::string, std::vector<float>> anchors;
};

TEST_F(MeasurementFilesTest, PiecesWithoutANumberReadAsZeroWithOneWarningPerFile) {
  // Positions are halved by the voxel size of 2. In "1,,3,abc,5,6" the empty piece and "abc"
  // become 0, giving (0.5, 0, 1.5) and (0, 2.5, 3). A number at the start of a piece is enough:
  // "7.5mm" reads as 7.5 and is stored as 3.75. Numbers left over after the last full three make
  // no anchor. Blank lines count as measurements: the text with "4,5,6" has two blank lines, two
  // lines with numbers and the empty end, hence 5. A header without a line break gives 0.
  const std::vector<NonNumericCase> cases = {
      {"h\n1,2,3\n", "", 2, {{"1::1", {0.5f, 1, 1.5f}}}},
      {"h\n1,,3,abc,5,6\n", "has 2 pieces without a number (the first on line 2: \"\"); each was read as 0.", 2,
       {{"1::1", {0.5f, 0, 1.5f}}, {"1::2", {0, 2.5f, 3}}}},
      {"h\n\n\n4,5,6\n  x ,8,9,10\n", "has 1 piece without a number (the first on line 5: \"x \")", 5,
       {{"3::1", {2, 2.5f, 3}}, {"4::1", {0, 4, 4.5f}}}},
      {"h\n7.5mm,1e1,-.5\n", "", 2, {{"1::1", {3.75f, 5, -0.25f}}}},
      {"h\n1,2,3,4\n", "", 2, {{"1::1", {0.5f, 1, 1.5f}}}},
      {"h\n \t1,2,3\t \r\n", "", 2, {{"1::1", {0.5f, 1, 1.5f}}}},
      {"h", "", 0, {}},
      {"", "", 0, {}},
  };
  for (const NonNumericCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The later voxelsize line takes the place of the one in the shared listing, so the expected
    // values come from dividing by 2 on each axis.
    m_store.Write(std::string(k_onlyDistances) + "voxelsize 2 2 2\n");
    TestSupport::WriteFileBytes(File("n.csv"), c.text);
    auto manager = Opened(m_store.Db());
    LogCapture log;
    ASSERT_TRUE(manager->IngestCSV(File("n.csv"), Frame().Get()));
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    } else {
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has("W: The measurements file " + File("n.csv").string() + " " + c.warning)) << log.Text();
    }
    const Records records = m_store.Records();
    EXPECT_EQ(records.at("numberOfMeasurements"), std::vector<float>{static_cast<float>(c.count)});
    // Cuts "distanceMeasurements::" (22 characters) off the key to leave "<n>::<a>", and keeps the
    // first three of the record's floats, as the table gives positions alone. Comparing whole maps
    // also catches a surplus anchor or an old one left behind.
    std::map<std::string, std::vector<float>> anchors;
    for (const auto& [key, values] : records)
      if (key.rfind("distanceMeasurements::", 0) == 0)
        anchors[key.substr(22)] = std::vector<float>(values.begin(), values.begin() + 3);
    EXPECT_EQ(anchors, c.anchors);
  }
}

TEST_F(MeasurementFilesTest, ALineOfAMillionNumbersIsOneMeasurement) {
  std::string text = "x1,y1,z1,...,xn,yn,zn\n";
  // The text comes to about 3.9 million bytes, so this one allocation holds it while it grows.
  text.reserve(8 << 20);
  for (int i = 0; i < 1000000; ++i) {
    text += std::to_string(i % 1000);
    text += i + 1 < 1000000 ? ',' : '\n';
  }
  TestSupport::WriteFileBytes(File("long.csv"), text);
  m_store.Write(k_measurements);
  auto manager = Opened(m_store.Db());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(manager->IngestCSV(File("long.csv"), Frame().Get()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The limit is on elapsed time, so it also depends on the load and speed of the machine.
  EXPECT_LT(seconds, 30.0);
  // 333,333 anchors; the millionth number completes none.
  EXPECT_EQ(CountKeys("distanceMeasurements::1::"), 333333);
  EXPECT_EQ(CountKeys("distanceMeasurements::"), 333333);
  EXPECT_EQ(CountKeys("measurementsLabelPos::"), 0);
  // The long line, then the empty one after its line break.
  ASSERT_EQ(manager->GetDistances().size(), 2u);
  // The last full anchor takes the numbers at indices 999,996 to 999,998, which modulo 1,000 are
  // 996, 997 and 998. The 999 at the end belongs to no anchor.
  EXPECT_EQ(manager->GetDistances()[0].back().position, glm::vec3(996.0f, 997.0f, 998.0f));
  EXPECT_TRUE(manager->GetDistances()[1].empty());
}

// ---------------------------------------------------------------------------
// JSON imports

TEST_F(MeasurementFilesTest, PythonWrittenJSONReplacesBothKindsInEachFrame) {
  // The seed names the store and picks the contents of the fixture. It goes up once per frame, in
  // the call to the script, after the store has been named.
  int seed = 10;
  for (const Frame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Text());
    Store store(std::string("json") + std::to_string(seed));
    store.Write(k_measurements);
    ASSERT_EQ(Files("fixture-json " + Q(File("in.json")) + " " + frame.Text() + " " + std::to_string(seed++) + " " +
                    Q(File("expect.json"))),
              "ok");
    auto manager = Opened(store.Db());
    LogCapture log;
    ASSERT_TRUE(manager->IngestJSON(File("in.json"), frame.Get())) << log.Text();
    // A well-formed file must import without a word, so warnings and errors are added up and must
    // come to 0.
    EXPECT_EQ(log.Count("W: ") + log.Count("E: "), 0u) << log.Text();
    store.Db().Close();
    EXPECT_EQ(Files("stored " + Q(store.Folder()) + " default " + Q(File("expect.json"))), "ok");
    ASSERT_TRUE(store.Db().Open(false, false));
    // The file's angle of 10 over a right angle is stored as 90.
    const Records records = store.Records();
    // Ten floats, with the angle last at index 9. It must come from the three points, since the
    // number the file gives is not the one stored.
    ASSERT_EQ(records.at("angleMeasurements::5").size(), 10u);
    EXPECT_NEAR(records.at("angleMeasurements::5")[9], 90.0f, 1e-4f);
  }
}

TEST_F(MeasurementFilesTest, JSONExportedInAFrameImportsBackToTheStoredPoints) {
  m_store.Write(k_measurements);
  // The store is not rewritten between frames, so each round exports what the previous one
  // imported. The comparison is with the records read at the start of the same round, which keeps
  // roundings from adding up across frames.
  for (const Frame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Text());
    const Records before = m_store.Records();
    ASSERT_TRUE(Opened(m_store.Db())->DumpJSON(File("round.json"), frame.Get()));
    ASSERT_TRUE(Opened(m_store.Db())->IngestJSON(File("round.json"), frame.Get()));
    const Records after = m_store.Records();
    for (const auto& [key, values] : before) {
      const bool anchor = key.rfind("distanceMeasurements::", 0) == 0;
      const bool angle = key.rfind("angleMeasurements::", 0) == 0;
      // Counts are compared after the loop, and label positions are expected to disappear, so
      // neither belongs in the comparison of points.
      if (!anchor && !angle) continue;
      // The three coordinates of an anchor or the nine of an angle are compared, leaving out the
      // derived values behind them. The tolerance grows with the value: about 0.00006 near 0, and
      // about 0.1 for the anchor at 100000.5.
      ASSERT_EQ(after.count(key), 1u) << key;
      // The points (the corner shift may cost a float rounding).
      for (std::size_t i = 0; i < (anchor ? 3u : 9u); ++i)
        EXPECT_NEAR(after.at(key)[i], values[i], 1e-6f * (std::fabs(values[i]) + 64.0f)) << key << " " << i;
    }
    EXPECT_EQ(after.at("numberOfMeasurements"), before.at("numberOfMeasurements"));
    EXPECT_EQ(after.at("numberOfAngles"), before.at("numberOfAngles"));
    EXPECT_EQ(after.count("measurementsLabelPos::1") + after.count("angleMeasurementsLabelPos::1"), 0u);
  }
}

// ---------------------------------------------------------------------------
// Bad input

struct BadFile {
  // Shown in the trace when a case fails; it takes no part in the import.
  const char* name;
  // Picks both the extension of the file and the importer that reads it.
  const char* kind;
  std::string text;
  std::string line;  // what the one error line says after the file's name
};

TEST_F(MeasurementFilesTest, ABadFileIsRefusedWholeAndTheStoreStaysAsItWas) {
  m_store.Write(k_measurements);
  // A document that would import by itself. Below it is wrapped in an array to get a wrong root,
  // and cut by its last three characters, "}]}", to leave an element open.
  const std::string good = R"({"measurements": [{"anchors": [{"x": 1, "y": 2, "z": 3}, {"x": 4, "y": 5, "z": 6}]}],
 "angles": [{"position": {"x": 0, "y": 0, "z": 0}, "ref1": {"x": 1, "y": 0, "z": 0}, "ref2": {"x": 0, "y": 1, "z": 0}}]})";
  const std::string goodCSV = "x1,y1,z1,...,xn,yn,zn\n1,2,3,4,5,6\n";
  // Lines count from 1 and elements from 0. The ranges fail at different stages: 1e999 does not
  // fit a double, so the JSON parser itself refuses it; 1e39 fits a double but not a float; 3e38
  // fits a float, but divided by the voxel size of 0.5 it becomes 6e38, which does not. In a CSV,
  // "nan" and numbers out of range refuse the whole file, unlike pieces without a number, which
  // read as 0. A true is not taken for 1, nor the text "2.5" for 2.5.
  const std::vector<BadFile> table = {
      {"a string coordinate after a good element", "json",
       R"({"measurements": [{"anchors": [{"x": 1, "y": 2, "z": 3}]},
 {"anchors": [{"x": 1, "y": "2.5", "z": 3}]}]})",
       ", line 2: \"measurements\" element 1, \"anchors\" element 0, member \"y\" is not a number; nothing was "
       "imported."},
      {"a string angle point", "json", R"({"angles": [{"position": {"x": 1}, "ref1": "up"}]})",
       ", line 1: \"angles\" element 0, member \"ref1\" is not an object"},
      {"a bool coordinate", "json", R"({"angles": [{"position": {"x": true}}]})",
       "\"angles\" element 0, member \"position\", member \"x\" is not a number"},
      {"measurements not an array", "json", R"({"measurements": {"anchors": []}})",
       ", line 1: member \"measurements\" is not an array"},
      {"angles not an array", "json", R"({"measurements": [], "angles": 3})", "member \"angles\" is not an array"},
      {"an element that is a number", "json", R"({"measurements": [7]})", "\"measurements\" element 0 is not an object"},
      {"anchors a text", "json", R"({"measurements": [{"anchors": "many"}]})",
       "\"measurements\" element 0, member \"anchors\" is not an array"},
      {"an anchor that is an array", "json", R"({"measurements": [{"anchors": [[1, 2, 3]]}]})",
       "\"measurements\" element 0, \"anchors\" element 0 is not an object"},
      {"beyond a float", "json", R"({"measurements": [{"anchors": [{"x": 1e39}]}]})",
       "member \"x\" is beyond the range of a float"},
      {"beyond a double", "json", R"({"measurements": [{"anchors": [{"z": -1e999}]}]})",
       " is not JSON that can be read: Line 1, Column 38: '-1e999' is not a number."},
      {"infinite in voxels", "json", R"({"measurements": [{"anchors": [{"x": 3e38}]}]})",
       "\"anchors\" element 0 lies beyond the range of a float in voxel units"},
      {"a root array", "json", "[" + good + "]", ", line 1: the document is not a JSON object"},
      {"a root number", "json", "12", "the document is not a JSON object"},
      {"cut short", "json", good.substr(0, good.size() - 3), " is not JSON that can be read: "},
      {"nested 10,000 deep", "json", "{\"measurements\": " + std::string(10000, '[') + std::string(10000, ']') + "}",
       " is not JSON that can be read: "},
      {"empty json", "json", "", " is not JSON that can be read: "},
      {"NaN", "csv", goodCSV + "1,nan,3\n", ", line 3: the piece \"nan\" is not a finite number; nothing was imported."},
      {"1e999", "csv", goodCSV + "1,2,1e999\n", ", line 3: the piece \"1e999\" is beyond the range of a float"},
      {"1e39", "csv", "h\n1e39,2,3\n", ", line 2: the piece \"1e39\" is beyond the range of a float"},
      {"infinity", "csv", "h\n\n-inf\n", ", line 3: the piece \"-inf\" is beyond the range of a float"},
      {"forty digits", "csv", "h\n1," + std::string(40, '9') + ",3\n",
       "the piece \"" + std::string(40, '9') + "\" is beyond the range of a float"},
  };
  // The first call sets the state to compare with. Later calls answer "same\n" as long as the
  // store has not changed, and one baseline serves the whole table because no case may alter it.
  m_store.Snapshot();
  for (const BadFile& bad : table) {
    SCOPED_TRACE(bad.name);
    const fs::path file = File(std::string("bad.") + bad.kind);
    TestSupport::WriteFileBytes(file, bad.text);
    auto manager = Opened(m_store.Db());
    // Begun after the manager has loaded, so the counts below concern the import alone.
    LogCapture log;
    const bool json = std::string(bad.kind) == "json";
    EXPECT_FALSE(json ? manager->IngestJSON(file, Frame().Get()) : manager->IngestCSV(file, Frame().Get()));
    // A reason that follows the name at once is checked with it.
    const bool follows = bad.line[0] == ',' || bad.line[0] == ' ';
    EXPECT_TRUE(log.Has("E: The measurements file " + file.string() + (follows ? bad.line : ""))) << log.Text();
    EXPECT_TRUE(log.Has(bad.line)) << log.Text();
    EXPECT_EQ(log.Count("E: The measurements file "), 1u) << log.Text();
    // The parser adds an error of its own when the text is not JSON. A document that parses but
    // has the wrong shape must not produce it.
    EXPECT_EQ(log.Count("E: Error parsing json file"), bad.line.find("is not JSON") != std::string::npos ? 1u : 0u)
        << log.Text();
    // The three distances of k_measurements, loaded before the import.
    EXPECT_EQ(manager->GetDistances().size(), 3u) << "the manager's list stays";
    EXPECT_EQ(m_store.Snapshot(), "same\n");
  }
}

TEST_F(MeasurementFilesTest, AnImportOfAFileThatCannotBeOpenedAnswersFalse) {
  m_store.Write(k_measurements);
  m_store.Snapshot();
  const fs::path missing = File("missing.file");
  auto manager = Opened(m_store.Db());
  {
    LogCapture log;
    // A CSV file that cannot be opened is reported by warnings, first a general one and then one
    // with the path and reason. The JSON import below reports the same failure as an error.
    EXPECT_FALSE(manager->IngestCSV(missing, Frame().Get()));
    EXPECT_TRUE(log.Has("W: Path provided to MeasuringToolManager::IngestCSV could not be used to open file."))
        << log.Text();
    EXPECT_TRUE(log.Has("File:")) << log.Text();
    EXPECT_TRUE(log.Has("W: The measurements file " + missing.string() + " cannot be opened (No such file or directory)."))
        << log.Text();
    EXPECT_FALSE(manager->IngestCSV(m_dir.Path(), Frame().Get()));
    EXPECT_TRUE(log.Has("W: The measurements file " + m_dir.Path().string() + " cannot be opened (it is a folder)."))
        << log.Text();
  }
  {
    LogCapture log;
    EXPECT_FALSE(manager->IngestJSON(missing, Frame().Get()));
    EXPECT_TRUE(log.Has("E: The measurements file " + missing.string() + " cannot be opened (No such file or directory)."))
        << log.Text();
    EXPECT_FALSE(manager->IngestJSON(m_dir.Path(), Frame().Get()));
    EXPECT_TRUE(log.Has("E: The measurements file " + m_dir.Path().string() + " cannot be opened (it is a folder)."))
        << log.Text();
    // A file that was not opened must not reach the parser, whose message would hide the real
    // cause.
    EXPECT_EQ(log.Count("Error parsing json file"), 0u);
  }
  // A manager that was never given a store.
  TestSupport::WriteFileBytes(File("ok.csv"), "h\n1,2,3\n");
  TestSupport::WriteFileBytes(File("ok.json"), "{}");
  MeasuringToolManager bare;
  LogCapture log;
  EXPECT_FALSE(bare.IngestCSV(File("ok.csv"), Frame().Get()));
  EXPECT_FALSE(bare.IngestJSON(File("ok.json"), Frame().Get()));
  // One line from each importer; the text matched is the part they have in common.
  EXPECT_EQ(log.Count("cannot be imported: no project store is open."), 2u) << log.Text();
  EXPECT_EQ(m_store.Snapshot(), "same\n");
}

TEST_F(MeasurementFilesTest, AStoreThatRefusesTheWriteMakesTheImportFalse) {
  m_store.Write(k_measurements);
  TestSupport::WriteFileBytes(File("ok.csv"), "h\n1,2,3\n");
  TestSupport::WriteFileBytes(File("ok.json"), "{\"measurements\": []}");
  // The manager loads its three distances while the store is open. Closing the store afterwards
  // lets the files be read and checked as usual and makes the write the step that fails.
  auto manager = Opened(m_store.Db());
  m_store.Db().Close();
  LogCapture log;
  EXPECT_FALSE(manager->IngestCSV(File("ok.csv"), Frame().Get()));
  EXPECT_FALSE(manager->IngestJSON(File("ok.json"), Frame().Get()));
  EXPECT_EQ(log.Count("the experiment keeps its measurements."), 2u) << log.Text();
  EXPECT_TRUE(log.Has("E: The measurements of " + File("ok.csv").string() + " could not be stored (")) << log.Text();
  // The list in memory must not run ahead of the store. Had it been replaced before the write, it
  // would hold fewer than three distances here.
  EXPECT_EQ(manager->GetDistances().size(), 3u);
  // The store has to be open again before its records can be read to show that the old count is
  // still there.
  ASSERT_TRUE(m_store.Db().Open(false, false));
  EXPECT_EQ(m_store.Records().at("numberOfMeasurements"), std::vector<float>{3.0f});
}

// JSON with comments is read as the library reads its own files.
TEST_F(MeasurementFilesTest, CommentsAndNullsInJSONReadAsTheLibraryReadsThem) {
  m_store.Write(k_measurements);
  // A null stands for an empty value of the kind expected in its place: a measurement without
  // anchors, an anchor at (0, 0, 0), a coordinate of 0, or no angles. The z missing from the
  // second anchor also reads as 0.
  TestSupport::WriteFileBytes(File("c.json"), R"(// written by hand
{
  /* two measurements, the first without anchors */
  "measurements": [null, {"anchors": [null, {"x": 2, "y": null}]}],
  "angles": null
})");
  ASSERT_TRUE(Opened(m_store.Db())->IngestJSON(File("c.json"), Frame().Get()));
  const Records records = m_store.Records();
  // The null element counts as a measurement, so the one with anchors keeps the number 2.
  EXPECT_EQ(records.at("numberOfMeasurements"), std::vector<float>{2.0f});
  EXPECT_EQ(records.count(DistanceKey(1, 1)), 0u);
  // Centre, physical (0.5, 1, 2): (0, 0, 0) and (2, 0, 0) in voxels (0, 0, 0) and (4, 0, 0).
  EXPECT_EQ(records.at(DistanceKey(2, 1)), (std::vector<float>{0, 0, 0, 0, 0}));
  // The two values after the position are both 4, the distance between the two points in voxels,
  // not the 2 of the file's physical units.
  EXPECT_EQ(records.at(DistanceKey(2, 2)), (std::vector<float>{4, 0, 0, 4, 4}));
  // A null "angles" clears the stored ones: the count is written as 0, and the records and label
  // positions go.
  EXPECT_EQ(records.at("numberOfAngles"), std::vector<float>{0.0f});
  EXPECT_EQ(records.count("angleMeasurements::1") + records.count("angleMeasurementsLabelPos::1"), 0u);
}

// ---------------------------------------------------------------------------
// A host's locale

TEST_F(MeasurementFilesTest, ADecimalCommaLocaleChangesNoByteOfTheFilesOrTheStore) {
  // Physical units with a voxel size of 0.5 bring fractions into the files. Under a decimal comma,
  // 0.5 printed as "0,5" would fall apart into two pieces of a CSV line.
  const Frame frame = MakeFrame(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits);
  // Kept outside the lambda so that the stores of both runs are still there for the comparison at
  // the end.
  std::vector<std::unique_ptr<Store>> stores;
  // Exports, then the JSON imported into one store and the CSV into
  // another; what each holds afterwards.
  auto run = [&](const std::string& tag, std::string& bytes) {
    bool ok = true;
    for (const char* kind : {"csv", "json"}) {
      stores.push_back(std::make_unique<Store>(tag + kind));
      stores.back()->Write(k_measurements);
      auto manager = Opened(stores.back()->Db());
      const fs::path file = File(tag + "." + kind);
      const bool csv = std::string(kind) == "csv";
      // The call stands before "&& ok" so that it is still made after an earlier failure. With the
      // order reversed, the import or the second kind would be skipped.
      ok = (csv ? manager->DumpCSV(file, frame.Get()) : manager->DumpJSON(file, frame.Get())) && ok;
      ok = (csv ? manager->IngestCSV(file, frame.Get()) : manager->IngestJSON(file, frame.Get())) && ok;
      bytes += TestSupport::ReadFileBytes(file);
    }
    return ok;
  };
  std::string classic, comma;
  // This run comes before the locale is set up, so its bytes are the reference. It leaves two
  // stores, CSV then JSON, and the second run adds two more in the same order.
  ASSERT_TRUE(run("c", classic));
  const std::size_t classicStores = stores.size();

  TestSupport::CommaLocale locale;
  // A machine without such a locale skips the test instead of failing it.
  if (!locale.Available()) GTEST_SKIP() << "no de_DE locale can be made here: " << locale.Why();
  const bool ok = locale.With([&] { return run("d", comma); });
  // Equal bytes would prove nothing if the second run had not really used a decimal comma, so this
  // is asserted before the results are compared.
  ASSERT_TRUE(locale.InEffect()) << "the locale is not in effect: " << locale.Probe();
  EXPECT_TRUE(ok);
  EXPECT_EQ(comma, classic);
  // Pairs each store of the first run with the one of the same kind from the second: 0 with 2 for
  // CSV, 1 with 3 for JSON.
  for (std::size_t i = 0; i < classicStores; ++i)
    EXPECT_EQ(stores[i + classicStores]->State(), stores[i]->State()) << i;
}

}  // namespace
