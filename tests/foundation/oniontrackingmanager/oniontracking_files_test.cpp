// The onion tracking CSV files end to end: exports read back with Python's
// csv module and compared with what scripts/files_oracle.py builds from the
// store (LevelDB's binding, struct) in numpy's float32 frames; imports
// checked in the store against the script's model of the file; refused
// files, numbers and paths with the one line each gives, the store
// untouched; and the manager's own series left alone until it loads again.
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/fileframe.h"
#include "support/importwritecases.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::CoordinateFrame;
using TestSupport::FileFrame;
using TestSupport::LogCapture;
using TestSupport::NonEmptyLines;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;
using Lines = std::vector<std::string>;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/files_oracle.py"; }
std::string Q(const fs::path& path) { return TestSupport::ShellQuote(path.string()); }


// The store's voxel size, that of FileFrame (listings of the script; a
// series line is "series EXP ID R G B frame:x:y:z ...", points in voxels).
const char* const k_voxelSize = "voxelsize 0.5 1 2\n";

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}

  // "ok ROWS" when `file` is the export Python builds from the store in
  // `frame`, otherwise what differs.
  std::string ExportCheck(const fs::path& file, const FileFrame& frame, const std::string& experiment = "default") {
    return TestSupport::WithoutTrailingNewlines(Closed("export", experiment + " " + frame.Text() + " " + Q(file)));
  }
  // The check is "ok SERIES POINTS", "refused LINE" or what differs.
  using Import = TestSupport::CheckedImport;
  // Imports `file` in `frame` through `manager` (which shares this store)
  // and has the script check the store against its model of the file.
  Import Ingest(OnionTrackingManager& manager, const fs::path& file, const FileFrame& frame,
                const std::string& experiment = "default") {
    return TestSupport::CheckImport(*this, [&] { return manager.IngestCSV(file, frame.Get()); },
                                    experiment + " " + frame.Text() + " " + Q(file));
  }
  // "ok POINTS" when the experiment's series are those of the snapshot
  // `before` (Mark) up to the six decimals of `frame`.
  std::string Same(const fs::path& before, const FileFrame& frame, const std::string& experiment = "default") {
    return TestSupport::WithoutTrailingNewlines(Closed("same", experiment + " " + Q(before) + " " + frame.Text()));
  }
};

// The store's kind of manager: no Core, the store given.
std::unique_ptr<OnionTrackingManager> Opened(ProjectIO::DBAccessor& db, Core* core = nullptr) {
  auto manager = std::make_unique<OnionTrackingManager>();
  manager->InjectCore(core);
  manager->InjectDB(db);
  return manager;
}

class OnionFilesTest : public TestSupport::StoreFilesTest<Store> {
 protected:
  // `bytes` refused with exactly `lines` (each after "E: "), the store as
  // it was.
  void ExpectRefused(OnionTrackingManager& manager, const std::string& bytes, const Lines& lines,
                     const FileFrame& frame = FileFrame()) {
    const fs::path in = Written("refused.csv", bytes);
    ExpectRefusal([&] { return manager.IngestCSV(in, frame.Get()); }, lines);
  }
  std::string FileLine(const fs::path& in, int line) {
    return "The onion tracking file " + in.string() + ", line " + std::to_string(line) + ": ";
  }
};

// ---------------------------------------------------------------------------
// Exports

// One point: series 2 in Orange at frame 4, at (1.5, 2, 3) in physical
// units from the centre; "%f" numbers, "\n" line ends.
TEST_F(OnionFilesTest, ThePointOfAnOrangeSeriesIsOneLineOfFixedDecimals) {
  m_store.Write(std::string(k_voxelSize) + "series default 2 255 127 0 4:3:2:1.5\n");
  const fs::path out = Written("out.csv", "an older, longer file that the export replaces whole\n\n\n");
  LogCapture log;
  ASSERT_TRUE(Opened(m_store.Db())->DumpCSV(out, FileFrame().Get()));
  EXPECT_EQ(ReadFileBytes(out), "SERIES,COLOR,FRAME,X,Y,Z\n2,Orange,4,1.500000,2.000000,3.000000\n");
  EXPECT_EQ(log.Text(), "");

  // An experiment without series: the header alone.
  m_store.Db().AddDirectory("e3");
  m_store.Db().SetExperiment("e3");
  ASSERT_TRUE(Opened(m_store.Db())->DumpCSV(out, FileFrame().Get()));
  EXPECT_EQ(ReadFileBytes(out), "SERIES,COLOR,FRAME,X,Y,Z\n");
}

TEST_F(OnionFilesTest, TheExportListsEverySeriesInIdAndFrameOrderInEachOfTheFourFrames) {
  m_store.Write(std::string(k_voxelSize) +
                // Ids in key order 10, 2, 0, -4, 7, 5: the lines come in id order.
                "series default 10 1 2 3 4:1.25:-2.5:3.75\n"  // no palette colour: "Unknown"
                "series default 2 0 0 255 -1:0.1:0.2:0.3 2:-31.999:15.5:7.25 10:12345.678:-0.0000001:1e-8\n"
                "series default 0 240 0 15 0:0:0:0\n"
                "series default -4 255 127 0 7:-32:-16:-8 2147483647:32:16:8\n"
                "series default 7 0 0 0 1:1:1:1\n"  // the eraser's (0, 0, 0) is no palette colour
                "series default 5 139 0 139\n"      // no points, no lines
                "series default 11 0 255 255 -2147483648:-0.333333:0.666667:-1.1\n"
                // Not this experiment's series.
                "series e2 3 240 0 15 1:1:1:1\n"
                "series default2 3 240 0 15 1:1:1:1\n"
                "raw default::multiTrackingOld::1 f0000000000000000f000000010000000100000000000000000000000000803f\n");
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Name());
    const fs::path out = File("out.csv");
    LogCapture log;
    ASSERT_TRUE(Opened(m_store.Db())->DumpCSV(out, frame.Get()));
    EXPECT_EQ(m_store.ExportCheck(out, frame), "ok 9");
    EXPECT_EQ(log.Text(), "");
  }
  const std::string text = ReadFileBytes(File("out.csv"));
  EXPECT_NE(text.find("\n10,Unknown,4,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n7,Unknown,1,"), std::string::npos) << text;
}

// A record that does not read is left out with its line; the rest is
// written.
// The export holds what reads and says what it lacks: an answer of true
// would pass for a whole copy of the project's series.
TEST_F(OnionFilesTest, ARecordThatDoesNotReadIsLeftOutOfTheExportWhichSaysSo) {
  m_store.Write(std::string(k_voxelSize) + "series default 1 240 0 15 0:1:2:3\n" +
                "raw default::multiTracking::2 f0000000000000000f0000000500000001\n"  // five points said, none there
                "series default 3 0 0 255 1:4:5:6\n");
  const fs::path out = File("out.csv");
  LogCapture log;
  EXPECT_FALSE(Opened(m_store.Db())->DumpCSV(out, FileFrame().Get()));
  EXPECT_EQ(m_store.ExportCheck(out, FileFrame()), "ok 2");
  const Lines lines = NonEmptyLines(log.Text());
  ASSERT_EQ(lines.size(), 2u) << log.Text();
  EXPECT_EQ(lines[0].rfind("E: The annotation record \"default::multiTracking::2\" is damaged (", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "E: The onion tracking file " + out.string() +
                          " lacks 1 damaged series record of the project (named above).");
}

TEST_F(OnionFilesTest, AnExportThatCannotBeWrittenAnswersFalseWithOneLineNamingTheFile) {
  m_store.Write(std::string(k_voxelSize) + "series default 1 240 0 15 0:1:2:3\n");
  const fs::path missing = File("no/such/folder/series.csv");
  struct Case {
    fs::path path;
    std::string line;
  };
  const std::vector<Case> cases = {
      {m_dir.Path(),
       "E: The onion tracking file " + m_dir.Path().string() + " cannot be opened for writing (it is a folder)."},
      {missing,
       "E: The onion tracking file " + missing.string() + " cannot be opened for writing (No such file or directory)."},
      {"/dev/full", "E: The onion tracking file /dev/full could not be written whole (No space left on device)."},
  };
  auto manager = Opened(m_store.Db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    LogCapture log;
    EXPECT_FALSE(manager->DumpCSV(c.path, FileFrame().Get()));
    EXPECT_EQ(NonEmptyLines(log.Text()), Lines{c.line});
  }
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// ---------------------------------------------------------------------------
// Imports

// What the stored experiment holds before each import: its series go, the
// rest stays.
const char* const k_before =
    "voxelsize 0.5 1 2\n"
    "series default 9 240 0 15 0:1:2:3\n"
    "series default 3 0 0 255 1:4:5:6 2:7:8:9\n"
    "series e2 3 240 0 15 1:1:1:1\n"
    "raw default::multiTrackingOld::1 00\n"
    "raw default::countingPoints::0 0000803f0000803f0000803f0000000000000000\n";

TEST_F(OnionFilesTest, LineEndsBlankLinesAndHeadersImportAlikeInEachFrame) {
  const Lines lines = {
      "",
      "SERIES,COLOR,FRAME,X,Y,Z",
      "3,Red,2,32,16,8",
      "  \t ",
      "SERIESX,1,2,3",
      "0,Blue,-1,-1.5,2.25,+3",
      "-4,Violet,7,  4.5,5.5e1,6.5abc",  // blanks before, an exponent, characters after a number
      "",
      "3,Green,5,33.5,15,9.25",  // the colour of the id's first line stays
      "3,Yellow,2,1,2,3",        // a later point of the same frame replaces the first
      "12x,Eraser,4z,1,2,3",     // leading digits; the eraser has no colour
      "5,Unknown,0,0,0,0",
      "6,red,1,1,1,1",  // names are case-sensitive
      "2147483647,Cyan,-2147483648,-0.25,0.125,1e-3",
      "-2147483648,Yellow,2147483647,7,8,9",
      "",
  };
  struct Variant {
    const char* name;
    std::string end;
    std::string lead;
  };
  const std::vector<Variant> variants = {
      {"LF", "\n", ""},
      {"CR LF", "\r\n", ""},
      {"CR", "\r", ""},
      {"a byte-order mark and CR LF", "\r\n", "\xEF\xBB\xBF"},
  };
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(frame.Name() + ", " + v.name);
      std::string text = v.lead;
      for (const std::string& line : lines) text += line + v.end;
      const fs::path in = Written("in.csv", text);
      Store store("store" + std::to_string(&v - variants.data()) + std::to_string(frame.origin) +
                  std::to_string(frame.units));
      store.Write(k_before);
      const Store::Import import = store.Ingest(*Opened(store.Db()), in, frame);
      EXPECT_TRUE(import.result);
      EXPECT_EQ(import.check, "ok 8 9");
      EXPECT_EQ(import.log, "");
      // The keys, once: the check above holds the rest.
      if (&v == variants.data() && frame.origin == CoordinateFrame::Center && frame.units == CoordinateFrame::Voxels) {
        EXPECT_EQ(store.Keys(), (Lines{"countingPoints::0", "multiTracking::-2147483648", "multiTracking::-4",
                                       "multiTracking::0", "multiTracking::12", "multiTracking::2147483647",
                                       "multiTracking::3", "multiTracking::5", "multiTracking::6",
                                       "multiTrackingOld::1"}));
      }
    }
  }
}

TEST_F(OnionFilesTest, AFileOfItsHeaderAloneDeletesEverySeriesOfTheExperimentAndWritesNone) {
  for (const std::string text : {"SERIES,COLOR,FRAME,X,Y,Z", "SERIES,COLOR,FRAME,X,Y,Z\r\n\r\n", "\nSERIES\n \t\n"}) {
    SCOPED_TRACE(text);
    Store store("store" + std::to_string(text.size()));
    store.Write(k_before);
    const Store::Import import = store.Ingest(*Opened(store.Db()), Written("in.csv", text), FileFrame());
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok 0 0");
    EXPECT_EQ(import.log, "");
    EXPECT_EQ(store.Keys(), (Lines{"countingPoints::0", "multiTrackingOld::1"}));
    EXPECT_EQ(store.Keys("e2"), Lines{"multiTracking::3"});
  }
}

TEST_F(OnionFilesTest, ALineWithoutSixFieldsIsRefusedWithItsNumberAndNothingChanges) {
  struct Case {
    std::string text;
    int line;
    std::string count;
  };
  const std::vector<Case> cases = {
      {"SERIES,COLOR,FRAME,X,Y,Z\n1,Red,0,1,2,3\n1,Red,1,2,3\n4,Red,0,1,2,3\n", 3, "5 fields"},
      {"SERIES,COLOR,FRAME,X,Y,Z\r\n1,Red,0,1,2,3\r\n1,Red,1,2,3\r\n", 3, "5 fields"},
      {"SERIES,COLOR,FRAME,X,Y,Z\r1,Red,0,1,2,3\r1,Red,1,2,3\r", 3, "5 fields"},
      {"1,Red,0,1,2,3\n\n1,Red,1,2,3,4,5\n", 3, "more than 6 fields"},
      {"1,Red,0,1,2,3\r\n,\r\n", 2, "2 fields"},
      {" SERIES,COLOR,FRAME\n", 1, "3 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_store.Write(k_before);
    const fs::path in = Written("in.csv", c.text);
    const Store::Import import = m_store.Ingest(*Opened(m_store.Db()), in, FileFrame());
    EXPECT_FALSE(import.result);
    EXPECT_EQ(import.check, "refused " + std::to_string(c.line));
    EXPECT_EQ(NonEmptyLines(import.log),
              (Lines{"E: Invalid number of fields in line " + std::to_string(c.line) +
                         " of imported onion tracking CSV.",
                     "E: " + FileLine(in, c.line) + c.count + " where 6 are expected; nothing was imported."}));
  }
}

TEST_F(OnionFilesTest, AFieldThatIsNoNumberOrOutOfRangeIsRefusedNamingTheFileTheLineAndTheField) {
  struct Case {
    std::string line;
    std::string field;
    std::string quoted;
    std::string reason;
  };
  const char* const notANumber = "is not a number";
  const char* const beyondFloat = "is beyond the range of a float";
  const char* const notFinite = "is not a finite number";
  const char* const beyondInt = "is beyond the range of an int";
  const std::vector<Case> cases = {
      {"1,Red,0,1e999,2,3", "x", "1e999", beyondFloat},
      {"1,Red,0,1,-1e999,3", "y", "-1e999", beyondFloat},
      {"1,Red,0,1,2,nan", "z", "nan", notFinite},
      {"1,Red,0,inf,2,3", "x", "inf", notFinite},
      {"1,Red,0,-,2,3", "x", "-", notANumber},
      {"1,Red,0,1,,3", "y", "", notANumber},
      {"1,Red,0,1,2,", "z", "", notANumber},
      {"1,Red,0,abc,2,3", "x", "abc", notANumber},
      {"-,Red,0,1,2,3", "series", "-", notANumber},
      {",Red,0,1,2,3", "series", "", notANumber},
      {"1,Red,,1,2,3", "frame", "", notANumber},
      {"1,Red,+,1,2,3", "frame", "+", notANumber},
      {"2147483648,Red,0,1,2,3", "series", "2147483648", beyondInt},
      {"-2147483649,Red,0,1,2,3", "series", "-2147483649", beyondInt},
      {"99999999999999999999999,Red,0,1,2,3", "series", "99999999999999999999999", beyondInt},
      {"1,Red,2147483648,1,2,3", "frame", "2147483648", beyondInt},
      {"1,Red,-99999999999999999999,1,2,3", "frame", "-99999999999999999999", beyondInt},
      // The first unreadable field in the order of reading: id, frame, x, y, z.
      {"x,Red,y,1e999,nan,", "series", "x", notANumber},
      {"1,Red,0,1,1e999,nan", "y", "1e999", beyondFloat},
  };
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "SERIES,COLOR,FRAME,X,Y,Z\n3,Red,0,1,2,3\n" + c.line + "\n";
    ExpectRefused(*manager, text,
                  {FileLine(File("refused.csv"), 3) + "the " + c.field + " field \"" + c.quoted + "\" " + c.reason +
                   "; nothing was imported."});
  }
}

TEST_F(OnionFilesTest, ATenMegabyteLineIsRefusedByItsFieldOrImportedWhenOnlyItsColourIsLong) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  const fs::path in = File("refused.csv");
  struct Case {
    const char* kind;
    Lines lines;
  };
  const std::vector<Case> refused = {
      {"x", {FileLine(in, 2) + "the x field \"1" + std::string(39, '0') +
             "...\" is beyond the range of a float; nothing was imported."}},
      {"id", {FileLine(in, 2) + "the series field \"" + std::string(40, '9') +
              "...\" is beyond the range of an int; nothing was imported."}},
      {"commas", {"Invalid number of fields in line 2 of imported onion tracking CSV.",
                  FileLine(in, 2) + "more than 6 fields where 6 are expected; nothing was imported."}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(TestSupport::OracleOutput(Script(), "big " + Q(File("big.csv")) + " " + c.kind), "ok\n");
    ExpectRefused(*manager, ReadFileBytes(File("big.csv")), c.lines);
  }
  // A colour name of any length is a name outside the palette.
  EXPECT_EQ(TestSupport::OracleOutput(Script(), "big " + Q(File("big.csv")) + " colour"), "ok\n");
  const Store::Import import = m_store.Ingest(*manager, File("big.csv"), FileFrame());
  EXPECT_TRUE(import.result);
  EXPECT_EQ(import.check, "ok 2 2");
  EXPECT_EQ(import.log, "");
}

TEST_F(OnionFilesTest, AnEmptyOrBlankFileIsRefusedRatherThanDeletingEverySeries) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  for (const std::string text : {"", "\r\n\n \t\r", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n\n"}) {
    SCOPED_TRACE(TestSupport::BytesToHex(text));
    ExpectRefused(*manager, text, {"The onion tracking file " + File("refused.csv").string() +
                                   " is empty; nothing was imported."});
  }
}

TEST_F(OnionFilesTest, AFileThatCannotBeOpenedOrNoStoreAnswersFalseWithOneLine) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  const fs::path missing = File("missing.csv");
  struct Case {
    OnionTrackingManager* manager;
    fs::path path;
    std::string line;  // after "E: "
  };
  OnionTrackingManager withoutStore;
  const fs::path good = Written("good.csv", "1,Red,0,1,2,3\n");
  const std::vector<Case> cases = {
      {manager.get(), missing,
       "The onion tracking file " + missing.string() + " cannot be opened (No such file or directory)."},
      {manager.get(), m_dir.Path(),
       "The onion tracking file " + m_dir.Path().string() + " cannot be opened (it is a folder)."},
      {&withoutStore, good, "The onion tracking file " + good.string() + " cannot be used: no project store is open."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ExpectRefusal([&] { return c.manager->IngestCSV(c.path, FileFrame().Get()); }, {c.line});
  }
}

// ---------------------------------------------------------------------------
// Both ways

TEST_F(OnionFilesTest, ExportThenImportInOneFrameGivesBackTheStoredPositionsToSixDecimals) {
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Name());
    Store store("store" + std::to_string(frame.origin) + std::to_string(frame.units));
    store.Write(std::string(k_voxelSize) +
                "series default 1 240 0 15 0:12.3456789:-0.1234567:1000.3333 3:-31.99999:15.000001:7.777777\n"
                "series default -2 0 255 255 -5:0.0000004:-0.0000004:31.5\n"
                "series default 40 139 0 139 2147483647:-32:-16:-8 -2147483648:31.999:15.999:7.999\n");
    const fs::path before = store.Mark();
    auto manager = Opened(store.Db());
    const fs::path out = File("out.csv");
    ASSERT_TRUE(manager->DumpCSV(out, frame.Get()));
    ASSERT_TRUE(manager->IngestCSV(out, frame.Get()));
    EXPECT_EQ(store.Same(before, frame), "ok 5");
  }
}

// A colour outside the palette goes out as "Unknown" and comes back as
// (0, 0, 0).
TEST_F(OnionFilesTest, AColourOutsideThePaletteComesBackBlack) {
  m_store.Write(std::string(k_voxelSize) + "series default 4 1 2 3 0:1:2:3\nseries default 5 255 127 0 1:2:3:4\n");
  auto manager = Opened(m_store.Db());
  const fs::path out = File("out.csv");
  ASSERT_TRUE(manager->DumpCSV(out, FileFrame().Get()));
  EXPECT_EQ(ReadFileBytes(out), "SERIES,COLOR,FRAME,X,Y,Z\n4,Unknown,0,0.500000,2.000000,6.000000\n"
                                "5,Orange,1,1.000000,3.000000,8.000000\n");
  const Store::Import import = m_store.Ingest(*manager, out, FileFrame());
  EXPECT_TRUE(import.result);
  EXPECT_EQ(import.check, "ok 2 2");
  manager->LoadFromDB();
  ASSERT_EQ(manager->GetSeries().size(), 2u);
  EXPECT_EQ(manager->GetSeries().at(4).m_color, glm::ivec3(0));
  EXPECT_EQ(manager->GetSeries().at(5).m_color, glm::ivec3(255, 127, 0));
}

// The import is the user's own act on the project: neither a demonstration
// nor a session holds it back. The manager's series, and what it shared,
// change only when it loads again.
TEST_F(OnionFilesTest, TheImportWritesInDemoModeAndInASessionAndTheManagerSeesItAtItsNextLoad) {
  TestSupport::ForEachImportWriteState([&](TestSupport::SessionCore& core, const std::string& storeName) {
    Store store(storeName);
    store.Write(k_before);
    auto manager = Opened(store.Db(), &core);
    manager->UpdateWorldState();
    const std::string shared = core.GetWorldState()->GetMultiTrackingHash();
    const std::string hash = manager->GetLastSharedHash();
    ASSERT_EQ(manager->GetSeries().size(), 2u);

    const Store::Import import =
        store.Ingest(*manager, Written("in.csv", "1,Red,0,1,2,3\n1,Red,4,5,6,7\n8,Cyan,1,0,0,0\n"), FileFrame());
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok 2 3");
    ASSERT_EQ(manager->GetSeries().size(), 2u);
    EXPECT_EQ(manager->GetSeries().count(9), 1u);
    EXPECT_EQ(manager->GetSeries().count(3), 1u);
    EXPECT_EQ(manager->GetLastSharedHash(), hash);
    EXPECT_EQ(core.GetWorldState()->GetMultiTrackingHash(), shared);

    manager->LoadFromDB();
    ASSERT_EQ(manager->GetSeries().size(), 2u);
    EXPECT_EQ(manager->GetSeries().at(1).m_framePositions.size(), 2u);
    EXPECT_EQ(manager->GetSeries().at(8).m_color, glm::ivec3(0, 255, 255));
  });
}

}  // namespace
