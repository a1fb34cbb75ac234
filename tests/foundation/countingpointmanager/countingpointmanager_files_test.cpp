// The counting points' files end to end: exports read back by Python's csv
// and json and compared with numpy's float32 conversion of the stored voxel
// positions into each frame, imports of Python-written files checked in the
// store through LevelDB's Python binding (scripts/files_oracle.py), bad
// input refused with the store untouched, and a decimal-comma locale.
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "filesoracle.h"
#include "countingpointmanagertest.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbiterator.h"
#include "support/commalocale.h"
#include "support/germanlocale.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace CountingTesting;
using ProjectIO::CoordinateFrame;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;

using CountingFilesTesting::Files;

using Frame = TestSupport::FileFrame;

// Points of every colour (and 9, which has no name), ids out of key order.
const char* const k_points =
    "voxelsize 0.5 1 2\n"
    "point default 10 1.25 -3.5 7 3\n"
    "point default 2 -31.999 15.5 -8 0\n"
    "point default 3 0.001 -0.0004 2.5 9\n"
    "point default 4 12.345678 -9.87654 3.14159 1\n"
    "point default 5 30 14 6 2\n"
    "point default 6 -2 -2 -2 4\n"
    "point default 7 0 0 0 5\n"
    "point default 8 -16.5 7.25 -1.125 6\n"
    "uniqueid default 11\n";

// Runs each test on a store that the engine and the Python script open in turn. LevelDB lets one
// process at a time hold a database, so the engine's handle must be closed before the script
// touches the folder and reopened before any manager uses it again. The helpers read the store
// directly, which checks what was written independently of a manager's own list and counts.
class CountingFilesTest : public TestSupport::StoreFilesTest<Store> {
 protected:
  // Runs the oracle on the store while the engine has it closed.
  std::string OnStore(const std::string& command, const std::string& rest) {
    // With the handle still open the script would fail on the database lock.
    m_store.Db().Close();
    std::string output = Files(command + " " + Q(m_store.Folder()) + " " + rest);
    // EXPECT is used because an ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(m_store.Db().Open(false, false));
    return output;
  }
  // Counts the records under the key prefix, so a wrong counter in the manager cannot hide a
  // missing or stale point.
  int StoredCount() {
    int count = 0;
    for (ProjectIO::DBIterator it(m_store.Db(), "default::countingPoints::"); it.IsValid(); it.Next()) ++count;
    return count;
  }
  // Stored positions in key order.
  std::vector<ColorPoint> StoredPoints() {
    // Key order is byte order, not number order: id 10 comes before id 2. A position in this list
    // is therefore not an id.
    std::vector<ColorPoint> points;
    for (ProjectIO::DBIterator it(m_store.Db(), "default::countingPoints::"); it.IsValid(); it.Next()) {
      ColorPoint point;
      VFSerialisation::Read(it.GetValueStream(), point);
      points.push_back(point);
    }
    return points;
  }
};

// ---------------------------------------------------------------------------
// Exports

TEST_F(CountingFilesTest, ExportsInEachFrameAreWhatPythonComputesFromTheStore) {
  m_store.Write(k_points);
  // Each frame exports the same unchanged store, so a difference between the rounds can come from
  // the frame alone.
  for (const Frame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Text());
    auto manager = Opened(m_store.Db());
    ASSERT_TRUE(manager->DumpCSV(File("points.csv"), frame.Get()));
    // The script compares the file with the store's own records, which it can open once the engine
    // has let go of them.
    m_store.Db().Close();
    EXPECT_EQ(Files("export " + Q(File("points.csv")) + " " + Q(m_store.Folder()) + " default " + frame.Text() +
                    " csv"),
              "ok");
    ASSERT_TRUE(m_store.Db().Open(false, false));
    // The manager carries on after the store was closed and reopened, because it was opened on the
    // same database object.
    ASSERT_TRUE(manager->DumpJSON(File("points.json"), frame.Get()));
    m_store.Db().Close();
    EXPECT_EQ(Files("export " + Q(File("points.json")) + " " + Q(m_store.Folder()) + " default " + frame.Text() +
                    " json"),
              "ok");
    ASSERT_TRUE(m_store.Db().Open(false, false));
  }
}

// n, N, additions, deletions, current, step, original, final; predicted,
// time, percent, mean, deviation, error; size, box minimum, box maximum.
const char* const k_session =
    "3 12 5 2 4 3 100 103 110.5 42.25 25 9.2083333 3.1 1.7 1 2 3 -4 -5 -6 4 5 6";
// Twelve of the 23 values in k_session are printed. The current region 4, the step 3, and the last
// nine numbers, which are the size and the box, are left out.
const char* const k_sessionPrinted = "3,12,5,2,100,103,110.5,42.25,25,9.2083333,3.1,1.7";

TEST_F(CountingFilesTest, ASessionWithTimeSpentPrintsItsStatisticsAndOneWithoutDoesNot) {
  m_store.Write(k_points);
  const Frame frame;
  // The session is written by the script, so the export must decode a record that the engine did
  // not produce itself.
  ASSERT_EQ(OnStore("session", std::string("default ") + k_session), "ok");
  // Exports with a newly opened manager and returns the script's verdict. An empty session
  // argument is left off the command, and the script then expects a file without statistics.
  auto check = [&](const char* kind, const std::string& session) {
    const fs::path file = File(std::string("out.") + kind);
    auto manager = Opened(m_store.Db());
    EXPECT_TRUE(std::string(kind) == "csv" ? manager->DumpCSV(file, frame.Get()) : manager->DumpJSON(file, frame.Get()));
    m_store.Db().Close();
    const std::string verdict = Files("export " + Q(file) + " " + Q(m_store.Folder()) + " default " + frame.Text() +
                                      " " + kind + (session.empty() ? "" : " " + session));
    EXPECT_TRUE(m_store.Db().Open(false, false));
    return verdict;
  };
  EXPECT_EQ(check("csv", k_sessionPrinted), "ok");
  EXPECT_EQ(check("json", k_sessionPrinted), "ok");
  // Two exports of one state are the same bytes.
  const std::string first = TestSupport::ReadFileBytes(File("out.json"));
  EXPECT_EQ(check("json", k_sessionPrinted), "ok");
  EXPECT_EQ(TestSupport::ReadFileBytes(File("out.json")), first);

  // A session on which no time was spent is left out.
  ASSERT_EQ(OnStore("session", "default 3 12 5 2 4 3 100 103 110.5 0 25 9.2 3.1 1.7 1 2 3 -4 -5 -6 4 5 6"), "ok");
  EXPECT_EQ(check("csv", ""), "ok");
  EXPECT_EQ(check("json", ""), "ok");
}

TEST_F(CountingFilesTest, ASessionRecordCutShortIsLeftOutWithAWarning) {
  // The raw value is given in hex digits, two to a byte: 100 digits make 50 bytes, while a whole
  // record is 108.
  m_store.Write(std::string(k_points) + "raw default::proofSession " + std::string(100, '1') + "\n");
  const Frame frame;
  for (const char* kind : {"csv", "json"}) {
    // A new capture for each format makes the count of one warning apply to that single export.
    LogCapture log;
    const fs::path file = File(std::string("cut.") + kind);
    auto manager = Opened(m_store.Db());
    // Damaged statistics do not fail the export; the points are still written, as the script
    // confirms below.
    EXPECT_TRUE(std::string(kind) == "csv" ? manager->DumpCSV(file, frame.Get()) : manager->DumpJSON(file, frame.Get()));
    EXPECT_EQ(log.Count("W: The proofreading session \"default::proofSession\" is damaged"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(file.string() + " is written without its statistics")) << log.Text();
    m_store.Db().Close();
    EXPECT_EQ(Files("export " + Q(file) + " " + Q(m_store.Folder()) + " default " + frame.Text() + " " + kind), "ok");
    ASSERT_TRUE(m_store.Db().Open(false, false));
  }
}

TEST_F(CountingFilesTest, AnExportThatCannotBeOpenedAnswersFalseNamingTheFile) {
  m_store.Write(k_points);
  auto manager = Opened(m_store.Db());
  LogCapture log;
  // The parent folder does not exist, which covers a path that cannot be created. The JSON call
  // below covers the other way to fail, a path that is itself a folder.
  const fs::path missing = File("no/such/folder/out.csv");
  EXPECT_FALSE(manager->DumpCSV(missing, Frame().Get()));
  EXPECT_FALSE(manager->DumpJSON(m_dir.Path(), Frame().Get()));
  EXPECT_TRUE(log.Has("E: The counting points file " + missing.string() + " cannot be opened for writing")) << log.Text();
  EXPECT_TRUE(log.Has("cannot be opened for writing (it is a folder)")) << log.Text();
}

// ---------------------------------------------------------------------------
// Imports of files Python wrote

struct ImportCase {
  const char* kind;
  Frame frame;
  const char* before;  // what the store holds first
  const char* counter; // "countUniqueID" afterwards
};

TEST_F(CountingFilesTest, PythonWrittenFilesReplaceTheExperimentsPointsInOneGo) {
  Frame corner;
  corner.origin = CoordinateFrame::BottomLeft;
  corner.units = CoordinateFrame::Voxels;
  const Frame centre;
  const std::string session = std::string("\nraw default::proofSession ") + std::string(216, '0') + "\n";
  // The stored counter ends as the larger of its old value and the number of points imported: 250
  // points bring it to 250, but a counter already at 500 stays there, so old ids are not handed
  // out again.
  const std::vector<ImportCase> cases = {
      {"csv", corner, k_threePoints, "250"},
      {"csv", centre, "uniqueid default 500\n", "500"},
      {"json", corner, "", "250"},
      {"json", centre, k_threePoints, "250"},
      {"vaa3d", centre, k_threePoints, "120"},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.frame.Text());
    // The index in the name keeps apart cases of the same kind, such as import-csv0 and
    // import-csv1, so none starts on another's store.
    Store store(std::string("import-") + c.kind + std::to_string(&c - cases.data()));
    store.Write(std::string(c.before) + session);
    const fs::path file = File(std::string("in.") + c.kind);
    const fs::path expect = File("expect.json");
    // Vaa3D files are placed by the volume's size instead of a frame. These three numbers must
    // match the vector passed to the import below, or the expected positions shift.
    const std::string frameArgument = std::string(c.kind) == "vaa3d" ? "200,100,50" : c.frame.Text();
    ASSERT_EQ(Files("fixture " + Q(file) + " " + c.kind + " " + frameArgument + " 7 " + Q(expect)), "ok");
    auto manager = Opened(store.Db());
    // Taken before the import so that the list can be shown not to have changed by it.
    const std::vector<ColorPoint> before = manager->GetCountPointList();
    LogCapture log;
    const std::string kind = c.kind;
    const bool imported = kind == "csv"    ? manager->IngestCSV(file, c.frame.Get())
                          : kind == "json" ? manager->IngestJSON(file, c.frame.Get())
                                           : manager->IngestCSVFromVaa3D(file, glm::vec3(200.0f, 100.0f, 50.0f));
    ASSERT_TRUE(imported) << log.Text();
    // These are the numbers of points in the script's fixtures.
    const int count = kind == "vaa3d" ? 120 : 250;
    EXPECT_EQ(manager->GetTotalCount(), count);
    // A manager without a Core is the store's own: its list stays.
    EXPECT_EQ(PointsText(manager->GetCountPointList()), PointsText(before));
    EXPECT_EQ(log.Has("I: loading: countingPoints"), kind == "json");
    if (kind != "vaa3d") {
      // The fixtures name unknown colours on purpose, and the file gets a single warning for them,
      // not one for each line.
      EXPECT_EQ(log.Count("W: The counting points file " + file.string() + " names no known colour on "), 1u)
          << log.Text();
    }
    store.Db().Close();
    EXPECT_EQ(Files("stored " + Q(store.Folder()) + " default " + Q(expect) + " " + c.counter), "ok");
    ASSERT_TRUE(store.Db().Open(false, false));
    // The counts follow the store.
    EXPECT_EQ(Opened(store.Db())->GetCountMap(), manager->GetCountMap());
  }
}

// The JSON import under a decimal-comma locale as the global C++ locale (and
// the C one): its fractional coordinates are those Python wrote, not the
// whole file refused or each number cut at its point.
TEST_F(CountingFilesTest, AJsonImportUnderADecimalCommaGlobalLocaleStoresWhatPythonWrote) {
  const Frame centre;
  m_store.Write(k_threePoints);
  const fs::path file = File("in.json");
  const fs::path expect = File("expect.json");
  ASSERT_EQ(Files("fixture " + Q(file) + " json " + centre.Text() + " 7 " + Q(expect)), "ok");
  // Without a decimal point in the file the locale could do no harm, and the test would pass
  // without proving anything.
  ASSERT_NE(TestSupport::ReadFileBytes(file).find('.'), std::string::npos);
  auto manager = Opened(m_store.Db());
  LogCapture log;
  // The results are carried out of the block so that the checks run, and print, after the locale
  // has been restored.
  bool imported = false;
  bool inEffect = false;
  {
    TestSupport::GermanLocale locale;
    // This has to be asked while the locale object is alive, as its effect ends with the block.
    inEffect = locale.InEffect();
    imported = manager->IngestJSON(file, centre.Get());
  }
  ASSERT_TRUE(inEffect) << "the decimal-comma locale is not in effect";
  ASSERT_TRUE(imported) << log.Text();
  EXPECT_EQ(manager->GetTotalCount(), 250);
  EXPECT_FALSE(log.Has("E: ")) << log.Text();
  EXPECT_EQ(OnStore("stored", "default " + Q(expect) + " 250"), "ok");
}

// Exports and imports in the same frame, so the position shift and the unit change must cancel
// out. What remains is the rounding in the printed decimals and in the float arithmetic.
TEST_F(CountingFilesTest, CornerVoxelFramesGiveTheStoredPositionsBackToSixDecimals) {
  m_store.Write(k_points);
  Frame corner;
  corner.origin = CoordinateFrame::BottomLeft;
  corner.units = CoordinateFrame::Voxels;
  for (const char* kind : {"csv", "json"}) {
    SCOPED_TRACE(kind);
    // Read anew for each format, because the CSV round has already replaced the stored points when
    // the JSON round begins.
    const std::vector<ColorPoint> before = StoredPoints();
    auto manager = Opened(m_store.Db());
    const fs::path file = File(std::string("round.") + kind);
    const bool csv = std::string(kind) == "csv";
    ASSERT_TRUE(csv ? manager->DumpCSV(file, corner.Get()) : manager->DumpJSON(file, corner.Get()));
    ASSERT_TRUE(csv ? manager->IngestCSV(file, corner.Get()) : manager->IngestJSON(file, corner.Get()));
    const std::vector<ColorPoint> after = Opened(m_store.Db())->GetCountPointList();
    ASSERT_EQ(after.size(), before.size());
    // The reload gives list order = file order by id: match them by id.
    for (const ColorPoint& point : after) {
      ASSERT_GE(point.uniqueID, 0);
      ASSERT_LT(static_cast<std::size_t>(point.uniqueID), before.size());
      // Points are exported in key order and numbered from 0 on import, so id n is the n-th old
      // record. In the first round the new id 0 is therefore the former point 10.
      const ColorPoint& old = before[static_cast<std::size_t>(point.uniqueID)];
      // The manager's list is scaled by the voxel size, while the old positions are the stored
      // voxel values, so the scale is taken out first.
      const glm::vec3 stored = point.position / glm::vec3(0.5f, 1.0f, 2.0f);
      const glm::vec3 half = corner.size * 0.5f;
      for (int axis = 0; axis < 3; ++axis) {
        // Six printed decimals, and the float rounding of the corner shift.
        const float printed = std::fabs(old.position[axis]) + half[axis];
        // The gap to the next float depends on the magnitude: between 32 and 64 it is about
        // 3.8e-6, well above the 5e-7 lost to printing. Two gaps are allowed, one for adding the
        // corner shift and one for removing it.
        const float ulp = std::nextafter(printed, INFINITY) - printed;
        EXPECT_LE(std::fabs(old.position[axis] - stored[axis]), 5e-7f + 2.0f * ulp)
            << point.uniqueID << " axis " << axis << ": " << old.position[axis] << " " << stored[axis];
      }
      // "Error" is not a colour the import knows, so that point comes back as 0, the fallback for
      // unknown names.
      EXPECT_EQ(point.color, old.color == 9 ? 0 : old.color) << "colour 9 is written as \"Error\"";
    }
  }
}

TEST_F(CountingFilesTest, AManagerWithACoreShowsTheImportedPointsAndNumbersPastThem) {
  m_store.Write(k_threePoints);
  Session session;
  // With a core the manager refreshes its own list from the import, unlike the managers in the
  // tests above, whose list stays as it was.
  auto manager = Opened(m_store.Db(), &session.Core());
  TestSupport::WriteFileBytes(File("five.csv"),
                              "color,x,y,z\nRed,1,1,1\nBlue,2,2,2\nRed,3,3,3\nGreen,4,4,4\nViolet,5,5,5\n");
  ASSERT_TRUE(manager->IngestCSV(File("five.csv"), Frame().Get()));
  const std::vector<ColorPoint> shown = manager->GetCountPointList();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(manager->GetTotalCount(), 5);
  // The imported points take ids 0 to 4, so the next one must be at least 5 or it would overwrite
  // a record.
  EXPECT_GE(manager->GetNextUniqueID(), 5);
  // Erasing what is shown erases the imported point, not a stale one.
  const ColorPoint blue = shown[1];
  EXPECT_EQ(blue.color, 5);
  manager->ErasePoint(blue);
  // Five points less the erased one plus this one make five again. The freed id 1 is not reused;
  // the new point gets 5.
  manager->InsertPoint(glm::vec3(7.0f), 2);
  EXPECT_EQ(StoredCount(), 5);
  const std::vector<ColorPoint> reopened = Opened(m_store.Db())->GetCountPointList();
  ASSERT_EQ(reopened.size(), 5u);
  std::vector<int> ids;
  for (const ColorPoint& point : reopened) ids.push_back(point.uniqueID);
  EXPECT_EQ(ids, (std::vector<int>{0, 2, 3, 4, 5})) << "the new point took a fresh id";
}

// ---------------------------------------------------------------------------
// Bad input

struct BadFile {
  const char* name;
  const char* kind;
  std::string text;
  std::string line;  // what the one error line says
};

TEST_F(CountingFilesTest, ABadFieldRefusesTheWholeFileAndLeavesTheStoreAlone) {
  // The store holds points, a counter and a session, so a refusal that cleared any of them would
  // change the snapshot.
  m_store.Write(std::string(k_points) + "raw default::proofSession " + std::string(216, '0') + "\n");
  const std::string good = "color,x,y,z\nRed,1,2,3\nBlue,4,5,6\n";
  const std::vector<BadFile> table = {
      {"huge x", "csv", good + "Red,1e999,2,3\n", "line 4: the x field \"1e999\" is beyond the range of a float"},
      {"nan y", "csv", good + "Red,1,nan,3\n", "line 4: the y field \"nan\" is not a finite number"},
      {"empty z", "csv", good + "Red,1,2,\n", "line 4: the z field \"\" is not a number"},
      {"word x", "csv", "color,x,y,z\r\n\r\nRed,abc,2,3\r\n", "line 3: the x field \"abc\" is not a number"},
      {"long colour", "csv", good + "99999999999,1,2,3\n",
       "line 4: the color field \"99999999999\" is beyond the range of an int"},
      {"vaa3d x", "vaa3d", "1,2,3,0\n1e999,2,3,0,1,n,c,1,2,3\n", "line 2: the x field \"1e999\""},
      {"vaa3d y", "vaa3d", "#x,y,z\n1,abc,3,0\n", "line 2: the y field \"abc\" is not a number"},
      {"json x string", "json", R"({"countingPoints": [{"color": "Red", "x": 1, "y": 2, "z": 3},
 {"color": "Red", "x": "1.5", "y": 2, "z": 3}]})",
       "line 2: \"countingPoints\" element 1, member \"x\" is not a number"},
      {"json huge", "json", "{\"countingPoints\": [{\"color\": \"Red\", \"x\": 1, \"y\": 1e39, \"z\": 3}]}",
       "element 0, member \"y\" is beyond the range of a float"},
      {"json missing z", "json", "{\"countingPoints\": [{\"color\": \"Red\", \"x\": 1, \"y\": 2}]}",
       "member \"z\" is missing"},
      {"json array", "json", "[{\"color\": \"Red\", \"x\": 1, \"y\": 2, \"z\": 3}]", "holds no JSON object at its root"},
      {"json not array", "json", "{\"countingPoints\": {\"color\": \"Red\"}}",
       "has no array \"countingPoints\" (the member is not an array)"},
      {"json no list", "json", "{\"countingList\": []}", "has no array \"countingPoints\""},
      {"json element", "json", "{\"countingPoints\": [3]}", "\"countingPoints\" element 0 is not an object"},
      {"json cut", "json", "{\"countingPoints\": [{\"color\"", "is not JSON that can be read"},
      {"empty csv", "csv", "", "is empty; nothing was imported"},
      {"empty json", "json", "", "is empty; nothing was imported"},
      {"empty vaa3d", "vaa3d", "", "is empty; nothing was imported"},
      {"only a mark", "csv", "\xEF\xBB\xBF", "is empty; nothing was imported"},
  };
  // The first call sets the state that later calls are measured against; they answer "same" as
  // long as nothing in the store has changed.
  const std::string before = m_store.Snapshot();
  for (const BadFile& bad : table) {
    SCOPED_TRACE(bad.name);
    const fs::path file = File(std::string("bad.") + bad.kind);
    TestSupport::WriteFileBytes(file, bad.text);
    // A newly opened manager takes its counts from the store, so the 8 expected below are the
    // eight points written at the start.
    auto manager = Opened(m_store.Db());
    LogCapture log;
    const std::string kind = bad.kind;
    EXPECT_FALSE(kind == "csv"    ? manager->IngestCSV(file, Frame().Get())
                 : kind == "json" ? manager->IngestJSON(file, Frame().Get())
                                  : manager->IngestCSVFromVaa3D(file, glm::vec3(10.0f)));
    // The message has to name the file as well as the fault, and the two are checked apart because
    // the wording between them differs by case.
    EXPECT_TRUE(log.Has("E: The counting points file " + file.string())) << log.Text();
    EXPECT_TRUE(log.Has(bad.line)) << log.Text();
    EXPECT_EQ(manager->GetTotalCount(), 8) << "the counts stay";
    EXPECT_EQ(m_store.Snapshot(), "same\n");
  }
  LogCapture log;
  // A missing file and a folder fail at different steps, opening and reading, and each has its own
  // message.
  EXPECT_FALSE(Opened(m_store.Db())->IngestCSV(File("missing.csv"), Frame().Get()));
  EXPECT_TRUE(log.Has("E: The counting points file " + File("missing.csv").string() +
                      " cannot be opened (No such file or directory)."))
      << log.Text();
  EXPECT_FALSE(Opened(m_store.Db())->IngestJSON(m_dir.Path(), Frame().Get()));
  EXPECT_TRUE(log.Has("cannot be read: it is a folder.")) << log.Text();
  EXPECT_EQ(m_store.Snapshot(), "same\n");
}

TEST_F(CountingFilesTest, JSONThatDoesNotParseLogsTheReadersTwoLines) {
  // The array and the object are never closed, so the parser fails at the end of the input.
  TestSupport::WriteFileBytes(File("broken.json"), "{\"countingPoints\": [1, 2");
  auto manager = Opened(m_store.Db());
  LogCapture log;
  EXPECT_FALSE(manager->IngestJSON(File("broken.json"), Frame().Get()));
  EXPECT_EQ(log.Count("E: Error parsing json file"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  // Nesting deeper than the reader goes.
  TestSupport::WriteFileBytes(File("deep.json"), std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(manager->IngestJSON(File("deep.json"), Frame().Get()));
  // The capture spans both imports, so the count includes the line from the first file.
  EXPECT_EQ(log.Count("E: Error parsing json file"), 2u) << log.Text();
}

TEST_F(CountingFilesTest, AByteOrderMarkIsNotPartOfTheFirstField) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* kind;
    std::string text;
    int count;
  };
  // In the second case the mark stands right before the number 1, and keeping it would make the
  // field unreadable. In the third it stands before the #, and keeping it would turn the header
  // into a data row.
  const std::vector<Case> cases = {
      {"csv", bom + "color,x,y,z\nRed,1,2,3\n", 1},
      {"vaa3d", bom + "1,2,3,0,1,n,c,1,2,3\n4,5,6,0\n", 2},
      {"vaa3d", bom + "#x,y,z,r\n4,5,6,0\n", 1},
      {"json", bom + "{\"countingPoints\": [{\"color\": 3, \"x\": 1, \"y\": 2, \"z\": 3}]}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path file = File(std::string("bom.") + c.kind);
    TestSupport::WriteFileBytes(file, c.text);
    auto manager = Opened(m_store.Db());
    const std::string kind = c.kind;
    EXPECT_TRUE(kind == "csv"    ? manager->IngestCSV(file, Frame().Get())
                : kind == "json" ? manager->IngestJSON(file, Frame().Get())
                                 : manager->IngestCSVFromVaa3D(file, glm::vec3(10.0f)));
    // All cases share one store, and each import replaces the points before it, so the count is
    // that of the latest file and not a running sum.
    EXPECT_EQ(StoredCount(), c.count);
  }
  // The last case leaves a single record, so the first entry is the JSON point. at() throws if
  // nothing was stored.
  EXPECT_EQ(StoredPoints().at(0).color, 3) << "the JSON number 3 reads as colour 3";
}

TEST_F(CountingFilesTest, ATenMegabyteLineCostsOneScan) {
  // Each long line is 10 << 20 = 10,485,760 characters, one without a comma and one of nothing
  // else. Both are passed over, and the Red and Blue rows around them are stored.
  std::string text = "color,x,y,z\nRed,1,2,3\n" + std::string(10 << 20, 'x') + "\nBlue,4,5,6\n" +
                     std::string(10 << 20, ',') + "\n";
  TestSupport::WriteFileBytes(File("long.csv"), text);
  auto manager = Opened(m_store.Db());
  // The clock covers all three imports and the writing of the later two files. Work that grew with
  // the square of a line's length would go far beyond the limit.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(manager->IngestCSV(File("long.csv"), Frame().Get()));
  EXPECT_EQ(StoredCount(), 2);
  // A number of ten million digits is beyond a float.
  TestSupport::WriteFileBytes(File("digits.csv"), "color,x,y,z\nRed,1," + std::string(10 << 20, '7') + ",3\n");
  LogCapture log;
  EXPECT_FALSE(manager->IngestCSV(File("digits.csv"), Frame().Get()));
  // The message quotes the first 40 digits and then dots, so a huge field does not put megabytes
  // into the log.
  EXPECT_TRUE(log.Has("line 2: the y field \"" + std::string(40, '7') + "...\" is beyond the range"))
      << log.Text();
  TestSupport::WriteFileBytes(File("long.vaa3d"), std::string(10 << 20, ',') + "\n1,2,3,4\n");
  EXPECT_FALSE(manager->IngestCSVFromVaa3D(File("long.vaa3d"), glm::vec3(10.0f)))
      << "its first field is empty: not a number";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
  // Both refused files left the two points of the first import in place.
  EXPECT_EQ(StoredCount(), 2);
}

TEST_F(CountingFilesTest, UnknownColoursImportAsRedWithOneWarningPerFile) {
  // The first line is skipped whatever it says. Names are case-sensitive, so "red" is unknown, as
  // are "Purple", the empty field, "-1" and "+2": five lines in all. A field that begins with a
  // digit is read as a number up to the first other character, so "12abc" becomes 12, while
  // "Eraser" is a known name for 7.
  TestSupport::WriteFileBytes(File("colours.csv"),
                              "first line\nred,1,1,1\nPurple,2,2,2\n,3,3,3\n-1,4,4,4\n+2,5,5,5\n12abc,6,6,6\nEraser,7,7,7\n");
  auto manager = Opened(m_store.Db());
  LogCapture log;
  ASSERT_TRUE(manager->IngestCSV(File("colours.csv"), Frame().Get()));
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("names no known colour on 5 lines (the first: \"red\"); those points were imported as Red."))
      << log.Text();
  std::vector<int> colours;
  // Picking the points out by id puts the colours in the order of the file's lines, whatever order
  // the keys have.
  for (int id = 0; id < 7; ++id) {
    for (const ColorPoint& point : StoredPoints()) {
      if (point.uniqueID == id) colours.push_back(point.color);
    }
  }
  EXPECT_EQ(colours, (std::vector<int>{0, 0, 0, 0, 0, 12, 7}));
  // The five unknown colours are counted under Red, so the counts agree with what was stored and
  // not with what the file said.
  EXPECT_EQ(manager->GetCountMap().at(0), 5);
  EXPECT_EQ(manager->GetCountMap().at(12), 1);
}

// ---------------------------------------------------------------------------
// A host's locale

TEST_F(CountingFilesTest, ADecimalCommaLocaleChangesNoByteOfTheFiles) {
  const Frame frame;
  // The same exports and imports on a store of their own: the files' bytes
  // and what the imports stored (printed afterwards: "%g" follows the
  // locale).
  std::vector<std::unique_ptr<Store>> stores;
  // Both exports come first because the imports replace the points they are made from. The tag
  // names both the store and the files, so the two runs do not overwrite each other and can be
  // compared afterwards.
  auto run = [&](const std::string& tag, std::vector<ColorPoint>& stored) {
    stores.push_back(std::make_unique<Store>(tag));
    Store& store = *stores.back();
    store.Write(k_points);
    auto manager = Opened(store.Db());
    bool ok = manager->DumpCSV(File(tag + ".csv"), frame.Get());
    // The call stands to the left of && so that it runs even after an earlier step failed.
    ok = manager->DumpJSON(File(tag + ".json"), frame.Get()) && ok;
    ok = manager->IngestJSON(File(tag + ".json"), frame.Get()) && ok;
    // Read through a new manager, so the list comes from the stored records and not from the
    // importing manager's memory.
    stored = Opened(store.Db())->GetCountPointList();
    ok = manager->IngestCSV(File(tag + ".csv"), frame.Get()) && ok;
    const std::vector<ColorPoint> fromCSV = Opened(store.Db())->GetCountPointList();
    // The CSV import's points are appended to the JSON ones, so a single comparison at the end
    // covers both formats.
    stored.insert(stored.end(), fromCSV.begin(), fromCSV.end());
    return ok;
  };
  std::vector<ColorPoint> classic, comma;
  // The reference run must finish before the locale is changed, as all later comparisons are made
  // against it.
  ASSERT_TRUE(run("c", classic));

  TestSupport::CommaLocale locale;
  // A system without such a locale cannot show the problem, so the test is skipped there instead
  // of passing with nothing tested.
  if (!locale.Available()) GTEST_SKIP() << "no de_DE locale can be made here: " << locale.Why();
  const bool ok = locale.With([&] { return run("d", comma); });
  // This is checked before the results, because equal files mean nothing if the comma was never in
  // use.
  ASSERT_TRUE(locale.InEffect()) << "the locale is not in effect: " << locale.Probe();
  EXPECT_TRUE(ok);
  EXPECT_EQ(TestSupport::ReadFileBytes(File("d.csv")), TestSupport::ReadFileBytes(File("c.csv")));
  EXPECT_EQ(TestSupport::ReadFileBytes(File("d.json")), TestSupport::ReadFileBytes(File("c.json")));
  EXPECT_EQ(PointsText(comma), PointsText(classic));
}

}  // namespace
