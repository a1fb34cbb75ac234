// The point trace files end to end: exports read back with Python's csv and
// json modules and compared with what scripts/files_oracle.py builds from
// the store (LevelDB's binding, struct) in numpy's float32 frames; imports
// checked in the store against the script's model of the file; refused
// files, fields and documents with the one line (or the reader's three)
// each gives and the store byte for byte as it was; and the manager's own
// traces left alone until the next InjectDB.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/pointtracemanager/pointtracemanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/fileframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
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

// The store's voxel size, that of FileFrame (listings of the script; a trace
// line is "trace EXP NAME frame:x:y:z ...", positions in voxels).
const char* const k_voxelSize = "voxelsize 0.5 1 2\n";

bool Ingest(PointTraceManager& manager, const std::string& kind, const fs::path& file, const FileFrame& frame) {
  return kind == "csv" ? manager.IngestCSV(file, frame.Get()) : manager.IngestJSON(file, frame.Get());
}

bool Dump(PointTraceManager& manager, const std::string& kind, const fs::path& file, const FileFrame& frame) {
  return kind == "csv" ? manager.DumpCSV(file, frame.Get()) : manager.DumpJSON(file, frame.Get());
}

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}

  // "ok POINTS" when `file` is the export (kind "csv" or "json") Python
  // builds from the store in `frame`, otherwise what differs.
  std::string ExportCheck(const fs::path& file, const FileFrame& frame, const std::string& kind) {
    return TestSupport::WithoutTrailingNewlines(Closed("export", "default " + frame.Text() + " " + Q(file) + " " + kind));
  }
  // The check is "ok TRACES POINTS", "refused ..." or what differs.
  using Import = TestSupport::CheckedImport;
  // Imports `file` (kind "csv" or "json") in `frame` through `manager`
  // (which shares this store) and has the script check the store against
  // its model of the file.
  Import Ingest(PointTraceManager& manager, const fs::path& file, const FileFrame& frame, const std::string& kind) {
    return TestSupport::CheckImport(*this, [&] { return ::Ingest(manager, kind, file, frame); },
                                    "default " + frame.Text() + " " + Q(file), kind);
  }
  // "ok POINTS" when the experiment's traces are those of the snapshot
  // `before` (Mark), up to what a round trip through `frame` (and for CSV
  // its six decimals) allows.
  std::string Same(const fs::path& before, const FileFrame& frame, const std::string& kind) {
    return TestSupport::WithoutTrailingNewlines(Closed("same", "default " + Q(before) + " " + frame.Text() + " " + kind));
  }
};

// The store's kind of manager: a short-lived one over the store.
std::unique_ptr<PointTraceManager> Opened(ProjectIO::DBAccessor& db) {
  auto manager = std::make_unique<PointTraceManager>();
  manager->InjectDB(db);
  return manager;
}

// What the stored experiment holds before each import: its trace records
// go (the one naming no trace too), the rest stays.
const char* const k_before =
    "voxelsize 0.5 1 2\n"
    "trace default Red 0:1:2:3 5:4:5:6\n"
    "trace default Orange 1:1:1:1\n"
    "trace default Eraser 2:2:2:2\n"
    "trace e2 Red 1:1:1:1\n"
    "trace default2 Red 1:1:1:1\n"
    "raw default::trackingOld::1 00\n"
    "raw default::countingPoints::0 0000803f0000803f0000803f0000000000000000\n";

class TraceFilesTest : public TestSupport::StoreFilesTest<Store> {
 protected:
  // `bytes` refused with exactly `lines` (each after "E: "), the store byte
  // for byte as it was.
  void ExpectRefused(PointTraceManager& manager, const std::string& kind, const std::string& bytes, const Lines& lines) {
    const fs::path in = Written("refused." + kind, bytes);
    ExpectRefusal([&] { return Ingest(manager, kind, in, FileFrame()); }, lines);
  }
  // Both exports of `manager` in `frame`, each what Python builds from the
  // store (the check's answer `answer`), with nothing in the log.
  void ExpectBothExports(PointTraceManager& manager, const FileFrame& frame, const std::string& answer) {
    for (const std::string kind : {"csv", "json"}) {
      const fs::path out = File("out." + kind);
      LogCapture log;
      ASSERT_TRUE(Dump(manager, kind, out, frame));
      EXPECT_EQ(m_store.ExportCheck(out, frame, kind), answer) << kind;
      EXPECT_EQ(log.Text(), "");
    }
  }
  std::string FileLine(int line) {
    return "The trace file " + File("refused.csv").string() + ", line " + std::to_string(line) + ": ";
  }
  std::string JsonFile() { return "The trace file " + File("refused.json").string(); }
};

// ---------------------------------------------------------------------------
// Exports

TEST_F(TraceFilesTest, AManagerWithoutPointsExportsTheHeaderAloneAndSevenEmptyArrays) {
  PointTraceManager beforeInject;
  auto overEmptyStore = Opened(m_store.Db());
  for (PointTraceManager* manager : {&beforeInject, overEmptyStore.get()}) {
    const fs::path csv = Written("out.csv", "an older, longer file that the export replaces whole\n\n\n");
    const fs::path json = Written("out.json", std::string(500, ' '));
    LogCapture log;
    ASSERT_TRUE(manager->DumpCSV(csv, FileFrame().Get()));
    ASSERT_TRUE(manager->DumpJSON(json, FileFrame().Get()));
    EXPECT_EQ(ReadFileBytes(csv), "series,frame,x,y,z\n");
    EXPECT_EQ(m_store.ExportCheck(csv, FileFrame(), "csv"), "ok 0");
    EXPECT_EQ(m_store.ExportCheck(json, FileFrame(), "json"), "ok 0");
    EXPECT_EQ(log.Text(), "");
  }
}

// A Red point at frame 3 at internal (1, 2, 3), stored by Python in voxels
// ((2, 2, 1.5) for the voxel size (0.5, 1, 2)).
TEST_F(TraceFilesTest, ARedPointAtFrameThreeIsOneLineAndOnePointInEachOfTheFourFrames) {
  m_store.Write(std::string(k_voxelSize) + "trace default Red 3:2:2:1.5\n");
  auto manager = Opened(m_store.Db());
  ASSERT_EQ(manager->GetTraces()[0].pointMap, (PointTraceManager::Trace::PointMap{{3u, glm::vec3(1, 2, 3)}}));
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Name());
    ASSERT_NO_FATAL_FAILURE(ExpectBothExports(*manager, frame, "ok 1"));
    if (frame.origin == CoordinateFrame::Center && frame.units == CoordinateFrame::PhysicalUnits) {
      EXPECT_EQ(ReadFileBytes(File("out.csv")), "series,frame,x,y,z\nRed,3,1.000000,2.000000,3.000000\n");
    }
  }
}

TEST_F(TraceFilesTest, EveryTraceGoesOutInColourAndFrameOrderInEachOfTheFourFrames) {
  m_store.Write(std::string(k_voxelSize) +
                // Keys in store order Blue, Cyan, ..., Violet: the output in colour order.
                "trace default Violet 7:1:2:3 0:-1:-2:-3\n"
                "trace default Red 4294967295:31.5:-15.25:7.75 2147483648:-32:16:-8 0:0:0:0"
                " 10:12.3456789:-0.1234567:1000.3333 10:0.000001:-0.0000004:1e-8\n"  // a repeated frame replaces
                "trace default Green\n"                                             // no points, no lines
                "trace default Cyan 5:-31.99999:15.000001:7.777777 4:123456.7:-98765.4:0.5\n"
                "trace default Eraser 1:1:1:1\n"  // no such trace: not loaded, not written
                "raw default::tracking::Orange 03000000\n"  // damaged: not loaded
                // Not this experiment's traces.
                "trace e2 Yellow 1:1:1:1\n"
                "trace default2 Yellow 1:1:1:1\n"
                "raw default::traces::1 00\n");
  auto manager = Opened(m_store.Db());
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    SCOPED_TRACE(frame.Name());
    ASSERT_NO_FATAL_FAILURE(ExpectBothExports(*manager, frame, "ok 8"));
  }
  const std::string text = ReadFileBytes(File("out.csv"));
  EXPECT_NE(text.find("\nRed,4294967295,"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRed,2147483648,"), std::string::npos) << text;
}

TEST_F(TraceFilesTest, AnExportThatCannotBeWrittenAnswersFalseWithOneLineNamingTheFile) {
  m_store.Write(std::string(k_voxelSize) + "trace default Red 3:2:2:1.5\n");
  auto manager = Opened(m_store.Db());
  const fs::path missing = File("no/such/folder/traces");
  struct Case {
    fs::path path;
    std::string line;
  };
  const std::vector<Case> cases = {
      {m_dir.Path(), "E: The trace file " + m_dir.Path().string() + " cannot be opened for writing (it is a folder)."},
      {missing, "E: The trace file " + missing.string() + " cannot be opened for writing (No such file or directory)."},
      {"/dev/full", "E: The trace file /dev/full could not be written whole (No space left on device)."},
  };
  for (const Case& c : cases) {
    for (const std::string kind : {"csv", "json"}) {
      SCOPED_TRACE(c.path.string() + " " + kind);
      LogCapture log;
      EXPECT_FALSE(Dump(*manager, kind, c.path, FileFrame()));
      EXPECT_EQ(NonEmptyLines(log.Text()), Lines{c.line});
    }
  }
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// ---------------------------------------------------------------------------
// CSV imports

TEST_F(TraceFilesTest, CSVLineEndsBlankLinesAndSkippedNamesImportAlikeInEachFrame) {
  const Lines lines = {
      "SERIES;FRAME;whatever the header holds",
      "Red,3,1,2,3",
      "  \t ",
      "Eraser,4,1,2,3",  // no such trace: skipped, the first named in the warning
      "Blue,-1,-1.5,2.25,+3",
      "Violet,7,  4.5,5.5e1,6.5abc",  // blanks before, an exponent, characters after a number
      "",
      "Green,5,33.5,15,9.25,further,fields",
      "Red,3,7,8,9",      // a later point of the same frame replaces the first
      "red,1,1,1,1",      // names are case-sensitive
      ",1,1,1,1",         // an empty series
      "Error,1,nan,,1",   // skipped before its fields are read
      "Cyan,2147483647,-0.25,0.125,1e-3",
      "Cyan,-2147483648,7,8,9",
      "Yellow,4294967295,1,1,1",  // as the export writes the frame read as -1
      "Orange, 12x,0.5,0.5,0.5",
      "Orange,1e999,1,2,3",  // the frame is the leading integer: 1
      "Blue,+8,1,2,3",
  };
  struct Variant {
    const char* name;
    std::string end;
    std::string lead;
    bool finalEnd;
  };
  const std::vector<Variant> variants = {
      {"LF", "\n", "", true},
      {"CR LF", "\r\n", "", true},
      {"CR", "\r", "", true},
      {"a byte-order mark and CR LF", "\r\n", "\xEF\xBB\xBF", true},
      {"LF without a final line end", "\n", "", false},
  };
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(frame.Name() + ", " + v.name);
      std::string text = v.lead;
      for (const std::string& line : lines) text += line + v.end;
      if (!v.finalEnd) text.resize(text.size() - v.end.size());
      const fs::path in = Written("in.csv", text);
      Store store("store" + std::to_string(&v - variants.data()) + std::to_string(frame.origin) +
                  std::to_string(frame.units));
      store.Write(k_before);
      const Store::Import import = store.Ingest(*Opened(store.Db()), in, frame, "csv");
      EXPECT_TRUE(import.result);
      EXPECT_EQ(import.check, "ok 7 10");
      EXPECT_EQ(NonEmptyLines(import.log),
                Lines{"W: The trace file " + in.string() +
                      " names 4 traces that are none of the seven (the first: \"Eraser\"); they were skipped."});
      if (&v == variants.data() && frame.origin == CoordinateFrame::Center && frame.units == CoordinateFrame::Voxels) {
        EXPECT_EQ(store.Keys(), (Lines{"countingPoints::0", "tracking::Blue", "tracking::Cyan", "tracking::Green",
                                       "tracking::Orange", "tracking::Red", "tracking::Violet", "tracking::Yellow",
                                       "trackingOld::1"}));
      }
    }
  }
}

// The import writes the store only, whatever "demoMode" says; the traces
// in memory are those of the next InjectDB.
TEST_F(TraceFilesTest, AHeaderAloneWritesSevenEmptyRecordsAndMemoryChangesAtTheNextInjectDB) {
  for (const std::string text : {"series,frame,x,y,z", "series,frame,x,y,z\r\n\r\n", "any first line\n \t\n"}) {
    SCOPED_TRACE(text);
    TestSupport::SettingsScope settings;
    settings.SetBool("demoMode", true);
    Store store("store" + std::to_string(text.size()));
    store.Write(k_before);
    auto manager = Opened(store.Db());
    const std::vector<PointTraceManager::Trace> before = manager->GetTraces();
    ASSERT_EQ(before[0].pointMap.size(), 2u);
    const Store::Import import = store.Ingest(*manager, Written("in.csv", text), FileFrame(), "csv");
    EXPECT_TRUE(import.result);
    EXPECT_EQ(import.check, "ok 7 0");
    EXPECT_EQ(import.log, "");
    EXPECT_EQ(store.Keys(), (Lines{"countingPoints::0", "tracking::Blue", "tracking::Cyan", "tracking::Green",
                                   "tracking::Orange", "tracking::Red", "tracking::Violet", "tracking::Yellow",
                                   "trackingOld::1"}));
    EXPECT_EQ(store.Keys("e2"), Lines{"tracking::Red"});
    for (int id = 0; id < PointTraceManager::k_traceCount; ++id)
      EXPECT_EQ(manager->GetTraces()[id].pointMap, before[id].pointMap) << id;
    manager->InjectDB(store.Db());
    for (const PointTraceManager::Trace& trace : manager->GetTraces()) EXPECT_TRUE(trace.pointMap.empty()) << trace.name;
  }

  // A point comes into memory at the next InjectDB, in the project's frame
  // (centre, physical units): the frame's (1, 2, 3) in voxels, times the
  // stored voxel size.
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  const FileFrame corner = TestSupport::MakeFileFrame(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels);
  const Store::Import import = m_store.Ingest(*manager, Written("in.csv", "h\nGreen,-1,33,17,10\n"), corner, "csv");
  EXPECT_TRUE(import.result);
  EXPECT_EQ(import.check, "ok 7 1");
  EXPECT_TRUE(manager->GetTraces()[3].pointMap.empty());
  manager->InjectDB(m_store.Db());
  EXPECT_EQ(manager->GetTraces()[3].pointMap, (PointTraceManager::Trace::PointMap{{4294967295u, glm::vec3(0.5f, 1, 4)}}));
  EXPECT_TRUE(manager->GetTraces()[0].pointMap.empty());
}

TEST_F(TraceFilesTest, ACSVFieldThatDoesNotConvertIsRefusedNamingTheFileTheLineAndTheField) {
  struct Case {
    std::string line;
    std::string message;  // after "the "
  };
  const char* const notANumber = "is not a number";
  const std::string frameRange = "is beyond the range of a frame (-2147483648 to 4294967295)";
  const std::vector<Case> cases = {
      {"Red,abc,1,2,3", std::string("frame field \"abc\" ") + notANumber},
      {"Red,,1,2,3", std::string("frame field \"\" ") + notANumber},
      {"Red,nan,1,2,3", std::string("frame field \"nan\" ") + notANumber},
      {"Red,+,1,2,3", std::string("frame field \"+\" ") + notANumber},
      {"Red,- 1,1,2,3", std::string("frame field \"- 1\" ") + notANumber},
      {"Red,4294967296,1,2,3", "frame field \"4294967296\" " + frameRange},
      {"Red,-2147483649,1,2,3", "frame field \"-2147483649\" " + frameRange},
      {"Red,99999999999999999999999,1,2,3", "frame field \"99999999999999999999999\" " + frameRange},
      {"Red,3,abc,2,3", std::string("x field \"abc\" ") + notANumber},
      {"Red,3,1,,3", std::string("y field \"\" ") + notANumber},
      {"Red,3,1,2,nan", "z field \"nan\" is not a finite number"},
      {"Red,3,inf,2,3", "x field \"inf\" is not a finite number"},
      {"Red,3,1e999,2,3", "x field \"1e999\" is beyond the range of a float"},
      {"Red,3,1,-1e999,3", "y field \"-1e999\" is beyond the range of a float"},
      {"Red,3,1,2,1e39", "z field \"1e39\" is beyond the range of a float"},
      {"Red,3,1,2", "z field is missing"},
      {"Red,3", "x field is missing"},
      {"Red", "frame field is missing"},
      // The first field that does not read, in the order frame, x, y, z.
      {"Red,x,1e999,nan,", std::string("frame field \"x\" ") + notANumber},
      {"Red,1,2,1e999,nan", "y field \"1e999\" is beyond the range of a float"},
  };
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A skipped name before the refused line: the refusal is the one line.
    const std::string text = "series,frame,x,y,z\nRed,0,1,2,3\nEraser,0,1,2,3\n" + c.line + "\nBlue,1,1,1,1\n";
    ExpectRefused(*manager, "csv", text, {FileLine(4) + "the " + c.message + "; nothing was imported."});
  }
  // Lines as an editor numbers them.
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(TestSupport::BytesToHex(end));
    const std::string text = "h" + end + "Red,0,1,2,3" + end + end + " " + end + "Blue,7,1,x,3" + end;
    ExpectRefused(*manager, "csv", text, {FileLine(5) + "the y field \"x\" is not a number; nothing was imported."});
    const Store::Import import = m_store.Ingest(*manager, File("refused.csv"), FileFrame(), "csv");
    EXPECT_EQ(import.check, "refused 5");
  }
}

TEST_F(TraceFilesTest, AFileThatCannotBeOpenedOrNoStoreAnswersFalseWithOneLine) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  PointTraceManager withoutStore;
  const fs::path missing = File("missing");
  const fs::path good = Written("good", "h\nRed,0,1,2,3\n");
  struct Case {
    PointTraceManager* manager;
    fs::path path;
    std::string line;
  };
  const std::vector<Case> cases = {
      {manager.get(), missing, "The trace file " + missing.string() + " cannot be opened (No such file or directory)."},
      {manager.get(), m_dir.Path(), "The trace file " + m_dir.Path().string() + " cannot be opened (it is a folder)."},
      {&withoutStore, good, "The trace file " + good.string() + " cannot be used: no project store is open."},
  };
  for (const Case& c : cases) {
    for (const std::string kind : {"csv", "json"}) {
      SCOPED_TRACE(c.path.string() + " " + kind);
      ExpectRefusal([&] { return Ingest(*c.manager, kind, c.path, FileFrame()); }, {c.line});
    }
  }
}

// An empty file is most likely a write that never finished: taking it
// would empty every trace, which a file of its header alone still does.
TEST_F(TraceFilesTest, AnEmptyOrBlankCSVIsRefusedAndTheStoreKeepsItsTraces) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  for (const std::string& text : {std::string(), std::string("\n \r\n\t")}) {
    const fs::path file = Written("empty.csv", text);
    ExpectRefusal([&] { return Ingest(*manager, "csv", file, FileFrame()); },
                  {"The trace file " + file.string() + " is empty; nothing was imported."});
  }
}

// ---------------------------------------------------------------------------
// JSON imports

TEST_F(TraceFilesTest, JSONTracesAreImportedInEachFrameAndMembersOfNoTraceSkipped) {
  const std::string document = R"({"traceList": {
    "Violet": [{"frame": 7, "x": 4.5, "y": 55, "z": -6.5}],
    "Red": [{"frame": 3, "x": 1, "y": 2, "z": 3}, {"frame": 3, "x": 7, "y": 8, "z": 9},
            {"frame": 4294967295, "x": -1.5}, {"y": 2}, {"frame": null, "x": null, "y": 1, "z": 1}],
    "Purple": [{"frame": -1}],
    "Eraser": [3, "not even an object"],
    "Green": [],
    "Blue": null,
    "Cyan": [{"frame": 2.0, "x": 1e-3, "y": 9223372036854775808, "z": -0.0, "extra": "ignored"}]
  }, "other": 1})";
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    for (const std::string lead : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(frame.Name() + (lead.empty() ? "" : ", a byte-order mark"));
      const fs::path in = Written("in.json", lead + document);
      Store store("store" + std::to_string(lead.size()) + std::to_string(frame.origin) + std::to_string(frame.units));
      store.Write(k_before);
      const Store::Import import = store.Ingest(*Opened(store.Db()), in, frame, "json");
      EXPECT_TRUE(import.result);
      EXPECT_EQ(import.check, "ok 5 5");
      EXPECT_EQ(NonEmptyLines(import.log),
                Lines{"W: The trace file " + in.string() +
                      " names 2 traces that are none of the seven (the first: \"Eraser\"); they were skipped."});
      EXPECT_EQ(store.Keys(), (Lines{"countingPoints::0", "tracking::Blue", "tracking::Cyan", "tracking::Green",
                                     "tracking::Red", "tracking::Violet", "trackingOld::1"}));
    }
  }

  // Memory: the named traces at the next InjectDB; one the document does
  // not name has no record any more and keeps what it held.
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  const Store::Import import = m_store.Ingest(
      *manager, Written("in.json", R"({"traceList": {"Red": [{"frame": 9, "x": 1, "y": 2, "z": 3}]}})"), FileFrame(),
      "json");
  EXPECT_EQ(import.check, "ok 1 1");
  EXPECT_EQ(manager->GetTraces()[0].pointMap.size(), 2u);
  manager->InjectDB(m_store.Db());
  EXPECT_EQ(manager->GetTraces()[0].pointMap, (PointTraceManager::Trace::PointMap{{9u, glm::vec3(1, 2, 3)}}));
  EXPECT_EQ(manager->GetTraces()[1].pointMap, (PointTraceManager::Trace::PointMap{{1u, glm::vec3(0.5f, 1, 2)}}));
}

TEST_F(TraceFilesTest, JSONThatDoesNotParseIsRefusedWithOurLineAndTheReadersTwo) {
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  const std::vector<std::string> cases = {
      "",
      "not json",
      R"({"traceList": {"Red": [{"frame": 1, "x": 1)",
      R"({"traceList": {"Red": [{"frame": 1, "x": NaN, "y": 2, "z": 3}]}})",
      R"({"traceList": {"Red": [{"frame": 1, "x": 1e999, "y": 2, "z": 3}]}})",
      R"({"traceList": {"Red": [)" + std::string(10000, '[') + std::string(10000, ']') + "]}}",
      [] {
        std::string deep;
        for (int i = 0; i < 10000; ++i) deep += "{\"a\":";
        return deep + "1" + std::string(10000, '}');
      }(),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const fs::path in = Written("refused.json", text);
    m_store.Snapshot();
    LogCapture log;
    EXPECT_FALSE(manager->IngestJSON(in, FileFrame().Get()));
    const Lines lines = NonEmptyLines(log.Text());
    ASSERT_EQ(lines.size(), 4u) << log.Text();
    // The reader's reason: where it stopped, or that the nesting is too deep.
    const std::string ours = "E: " + JsonFile() + " is not JSON that can be read: ";
    EXPECT_EQ(lines[0].rfind(ours, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), ours.size() + 10) << lines[0];
    EXPECT_EQ(lines[1], "E: Error parsing json file");
    EXPECT_EQ(lines[2].rfind("File:", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("pointtracemanager_files.cpp"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("line:", 0), 0u) << lines[3];
    EXPECT_EQ(m_store.Snapshot(), "same\n");
    EXPECT_EQ(m_store.Ingest(*manager, in, FileFrame(), "json").check, "refused");
  }
}

TEST_F(TraceFilesTest, AJSONDocumentThatCannotBeTakenIsRefusedNamingTheMemberAndTheElement) {
  struct Case {
    std::string text;
    std::string line;  // after the file's name
  };
  const std::string noList = " has no \"traceList\" object; nothing was imported.";
  const std::string frame = "its \"frame\" is not a whole number from 0 to 4294967295";
  const std::string coordinate = "a coordinate is not a number within the range of a float";
  auto element = [](const std::string& member, int index, const std::string& what) {
    return ": \"traceList\" member \"" + member + "\", element " + std::to_string(index) + ": " + what +
           "; nothing was imported.";
  };
  // A good trace before the one refused: nothing is taken at all.
  auto withGood = [](const std::string& red) {
    return R"({"traceList": {"Blue": [{"frame": 1, "x": 1, "y": 2, "z": 3}], "Red": [{"frame": 0}, )" + red + "]}}";
  };
  const std::vector<Case> cases = {
      {"{}", noList},
      {"[]", noList},
      {"3", noList},
      {R"({"traceList": []})", noList},
      {R"({"traceList": null})", noList},
      {R"({"tracelist": {"Red": []}})", noList},
      {R"({"traceList": {"Red": {}}})", ": \"traceList\" member \"Red\" is not an array; nothing was imported."},
      {R"({"traceList": {"Red": 3}})", ": \"traceList\" member \"Red\" is not an array; nothing was imported."},
      {R"({"traceList": {"Red": [3]}})", element("Red", 0, "the element is not an object")},
      {withGood("[]"), element("Red", 1, "the element is not an object")},
      {withGood(R"({"frame": -1})"), element("Red", 1, frame)},
      {withGood(R"({"frame": 1.5})"), element("Red", 1, frame)},
      {withGood(R"({"frame": "3"})"), element("Red", 1, frame)},
      {withGood(R"({"frame": 4294967296})"), element("Red", 1, frame)},
      {withGood(R"({"frame": true})"), element("Red", 1, frame)},
      {withGood(R"({"frame": 2, "x": "1"})"), element("Red", 1, coordinate)},
      {withGood(R"({"frame": 2, "y": 1e39})"), element("Red", 1, coordinate)},
      {withGood(R"({"frame": 2, "z": -1e39})"), element("Red", 1, coordinate)},
      {withGood(R"({"frame": 2, "z": true})"), element("Red", 1, coordinate)},
      {withGood(R"({"frame": 2, "x": [1]})"), element("Red", 1, coordinate)},
  };
  m_store.Write(k_before);
  auto manager = Opened(m_store.Db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRefused(*manager, "json", c.text, {JsonFile() + c.line});
    EXPECT_EQ(m_store.Ingest(*manager, File("refused.json"), FileFrame(), "json").check, "refused");
  }
}

// ---------------------------------------------------------------------------
// Both ways

TEST_F(TraceFilesTest, ExportThenImportInOneFrameGivesBackTheStoredTraces) {
  for (const FileFrame& frame : TestSupport::FourFileFrames()) {
    for (const std::string kind : {"csv", "json"}) {
      SCOPED_TRACE(frame.Name() + ", " + kind);
      Store store("store" + kind + std::to_string(frame.origin) + std::to_string(frame.units));
      store.Write(std::string(k_voxelSize) +
                  "trace default Red 0:12.3456789:-0.1234567:1000.3333 3:-31.99999:15.000001:7.777777\n"
                  "trace default Cyan 4294967295:0.0000004:-0.0000004:31.5 2147483648:-32:-16:-8\n"
                  "trace default Violet 2147483647:31.999:15.999:7.999 1:0.1:0.2:0.3\n"
                  "trace default Green\n");
      const fs::path before = store.Mark();
      auto manager = Opened(store.Db());
      const fs::path out = File("out." + kind);
      LogCapture log;
      ASSERT_TRUE(Dump(*manager, kind, out, frame));
      ASSERT_TRUE(Ingest(*manager, kind, out, frame));
      EXPECT_EQ(store.Same(before, frame, kind), "ok 6");
      EXPECT_EQ(log.Text(), "");
    }
  }
}

}  // namespace
