// The point traces: the seven traces and their colour table, editing under
// its write rule (demo mode holds the store back; the picture test shows a
// session does not), the
// records as LevelDB's Python binding and struct read and write them
// (scripts/traces_oracle.py), the one-time move of the older "traces::"
// records in voxel units, the position queries against numpy.interp, the
// nearest point, damaged, lying and odd records against the oracle's model
// of the load, and what Update hands the geometry renderer in a one-frame
// project and in a time series against scripts/traces_display.py, a numpy
// model of the frame.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/damagedstores.h"
#include "support/jsontext.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/recordedframe.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"
#include "support/testproject.h"

namespace {

using Trace = PointTraceManager::Trace;
using Frame = PointTraceManager::Frame;
using Points = Trace::PointMap;
using TestSupport::LogCapture;
using TestSupport::NonEmptyLines;
using TestSupport::Point;
using TestSupport::ShellQuote;

constexpr Frame k_lastFrame = std::numeric_limits<Frame>::max();
const char* const k_names[7] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"};

std::string Script(const char* name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }
std::string OracleScript() { return Script("traces_oracle.py"); }

std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }

// What a script prints for `command` with `input` as its standard input,
// parsed as JSON.
Json::Value JsonOracle(const std::string& script, const std::string& command, const Json::Value& input) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.json", TestSupport::CompactJson(input));
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script) + " " + command +
                                                 " < " + ShellQuote((dir / "input.json").string()) + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return TestSupport::ParseJson(output);
}

// A name as the oracle writes it: as it is when printable without spaces,
// else "hex:HEX".
std::string NameWord(const std::string& name) {
  bool plain = !name.empty() && name.rfind("hex:", 0) != 0;
  for (const char c : name) plain = plain && c > ' ' && c <= '~';
  return plain ? name : "hex:" + Hex(name);
}

// " F:x,y,z" per point in frame order (frames unsigned): the oracle's words.
std::string PointWords(const Points& points) {
  std::string words;
  for (const auto& [frame, p] : points) words += " " + std::to_string(frame) + ":" + Point(p);
  return words;
}

// "ID NAME n F:x,y,z ..." as the oracle's checkmany reads a trace.
std::string TraceLine(int id, const Trace& trace) {
  return std::to_string(id) + " " + NameWord(trace.name) + " " + std::to_string(trace.pointMap.size()) +
         PointWords(trace.pointMap) + "\n";
}

std::string Shown(const PointTraceManager& manager) {
  std::string text;
  for (int id = 0; id < 7; ++id) text += TraceLine(id, manager.GetTraces()[static_cast<std::size_t>(id)]);
  return text;
}

// The seven traces as loaded from `points` by id (the others empty).
std::string ShownAs(const std::map<int, Points>& points) {
  std::string text;
  for (int id = 0; id < 7; ++id) {
    Trace trace{k_names[id], {}};
    if (points.count(id)) trace.pointMap = points.at(id);
    text += TraceLine(id, trace);
  }
  return text;
}

// A metadata database of its own, opened by the engine; the oracle gets it
// while it is closed.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(OracleScript(), name) {}
};

// The load's log in the oracle's words: "warned KEYHEX" for each warning
// about a record naming no trace, the others as DamagedLogWords gives them
// ("named KEYHEX" for a damaged record, "log HEX" for any other line).
std::string LogWords(const std::string& log) {
  std::string words;
  const std::string head = "W: The trace record ", tail = " names the trace \"";
  for (const std::string& line : NonEmptyLines(log)) {
    const std::size_t warned = line.find(tail);
    if (line.rfind(head, 0) == 0 && warned != std::string::npos)
      words += "warned " + Hex(line.substr(head.size(), warned - head.size())) + "\n";
    else
      words += TestSupport::DamagedLogWords(line + "\n");
  }
  return words;
}

std::string OutcomeText(const PointTraceManager& manager, const std::string& log) {
  std::string text;
  for (const std::string& line : NonEmptyLines(Shown(manager))) text += "trace " + line + "\n";
  return text + LogWords(log);
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("demoMode", false); }

  static std::unique_ptr<PointTraceManager> Open(Store& store) {
    auto manager = std::make_unique<PointTraceManager>();
    manager->InjectDB(store.Db());
    return manager;
  }

  TestSupport::SettingsScope m_settings;
};

// ---------------------------------------------------------------------------
// The traces and their colours

// Seven empty traces "Red" to "Violet" in id order, shown, radius 0.001;
// every query of an empty trace answers nothing, and nearest is frame -1,
// colour 7 at the origin. Before InjectDB an insert changes memory only.
TEST_F(TraceTest, ANewManagerHoldsSevenEmptyTracesRedToViolet) {
  PointTraceManager manager;
  const std::vector<Trace>& traces = manager.GetTraces();
  ASSERT_EQ(traces.size(), 7u);
  for (int id = 0; id < 7; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(traces[static_cast<std::size_t>(id)].name, k_names[id]);
    EXPECT_TRUE(traces[static_cast<std::size_t>(id)].pointMap.empty());
    for (const Frame frame : {Frame(0), Frame(5), k_lastFrame}) {
      EXPECT_EQ(manager.GetPositionAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
      EXPECT_EQ(manager.GetPositionLowerBoundAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
      EXPECT_EQ(manager.GetPositionUpperBoundAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
    }
  }
  EXPECT_TRUE(manager.GetShowPoints());
  EXPECT_FLOAT_EQ(manager.GetDefaultPointRadius(), 0.001f);
  const PointTraceManager::NearestPoint nearest = manager.GetNearestPoint(glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(nearest.frame, -1);
  EXPECT_EQ(nearest.colorId, 7);
  EXPECT_EQ(nearest.position, glm::vec3(0.0f));

  LogCapture log;
  manager.InsertPoint(2, 4, glm::vec3(1.0f));
  manager.ErasePoint(3, 4);
  EXPECT_EQ(manager.GetTraces()[2].pointMap, (Points{{4, glm::vec3(1.0f)}}));
  EXPECT_EQ(log.Text(), "");
}

// The table: ids 0 to 6 the traces, 7 "Eraser" in black, any other "Error"
// in black; names map back to ids exactly (case and every byte count).
TEST_F(TraceTest, TheColourTableAndItsNames) {
  struct Case {
    int id;
    const char* name;
    glm::ivec3 colour;
  };
  const Case cases[] = {{0, "Red", {240, 0, 15}},     {1, "Orange", {255, 127, 0}}, {2, "Yellow", {255, 240, 15}},
                        {3, "Green", {0, 240, 15}},   {4, "Cyan", {0, 255, 255}},   {5, "Blue", {0, 0, 255}},
                        {6, "Violet", {139, 0, 139}}, {7, "Eraser", {0, 0, 0}},     {8, "Error", {0, 0, 0}},
                        {-1, "Error", {0, 0, 0}},     {INT_MIN, "Error", {0, 0, 0}}, {INT_MAX, "Error", {0, 0, 0}}};
  PointTraceManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(PointTraceManager::GetColorNameByID(c.id), c.name);
    EXPECT_EQ(manager.GetColorByID(c.id), c.colour);
    if (c.id >= 0 && c.id <= 7) {
      EXPECT_EQ(PointTraceManager::GetIDNameByColor(c.name), c.id);
    }
  }
  for (const std::string& other : {std::string("red"), std::string("RED"), std::string("Red "), std::string(" Red"),
                                   std::string(""), std::string("Error"), std::string("Re"), std::string("RedRed"),
                                   std::string("Red\0", 4), std::string("eraser"), std::string("Violet\n")})
    EXPECT_EQ(PointTraceManager::GetIDNameByColor(other), -1) << Hex(other);
}

// ---------------------------------------------------------------------------
// Editing and the records

// Inserting at a used frame replaces the point; each edit rewrites the
// trace's whole record, in voxel units, as struct reads it: '<i' 5,
// "Green", '<i' n, n x '<I3f'. Erasing a missing frame still writes the
// record (an empty trace gets one of no points).
TEST_F(TraceTest, InsertingAtAUsedFrameReplacesAndEachEditRewritesTheWholeRecord) {
  Store store;
  store.Write("voxelsize 0.5 2 4\n");
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  store.Snapshot();
  manager->InsertPoint(3, 3, glm::vec3(1.0f, 2.0f, 3.0f));
  manager->InsertPoint(3, 7, glm::vec3(-4.0f, 0.5f, 8.0f));
  manager->InsertPoint(3, 3, glm::vec3(0.25f, -6.0f, 12.0f));
  EXPECT_EQ(manager->GetTraces()[3].pointMap,
            (Points{{3, glm::vec3(0.25f, -6.0f, 12.0f)}, {7, glm::vec3(-4.0f, 0.5f, 8.0f)}}));
  EXPECT_EQ(store.Snapshot(), "changed\n+ default::tracking::Green\n");
  EXPECT_EQ(store.State(), "tracking::Green Green 2 3:0.5,-3,3 7:-8,0.25,2\nvoxelSize 0.5 2 4\n");
  std::string bytes;
  ASSERT_TRUE(store.Db().GetRaw("default::tracking::Green", bytes));
  EXPECT_EQ(bytes.size(), 4u + 5u + 4u + 2u * 16u);

  manager->ErasePoint(3, 7);
  EXPECT_EQ(store.State(), "tracking::Green Green 1 3:0.5,-3,3\nvoxelSize 0.5 2 4\n");
  store.Snapshot();
  manager->ErasePoint(3, 99);
  EXPECT_EQ(store.Snapshot(), "same\n");
  manager->ErasePoint(5, 1);
  EXPECT_EQ(store.Snapshot(), "changed\n+ default::tracking::Blue\n");
  EXPECT_EQ(store.State(), "tracking::Blue Blue 0\ntracking::Green Green 1 3:0.5,-3,3\nvoxelSize 0.5 2 4\n");

  // Another manager reads back what the first one holds.
  const std::unique_ptr<PointTraceManager> reopened = Open(store);
  EXPECT_EQ(Shown(*reopened), Shown(*manager));
}

// Ids 7 and -1, and any other outside 0 to 6, change nothing: no trace, no
// record, no line; and the queries answer nothing for them while every
// trace holds points.
TEST_F(TraceTest, IdsSevenAndMinusOneChangeNothing) {
  Store store;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  for (int id = 0; id < 7; ++id) manager->InsertPoint(id, 4, glm::vec3(static_cast<float>(id)));
  const std::string before = Shown(*manager);
  store.Snapshot();
  LogCapture log;
  for (const int id : {7, -1, 8, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(id);
    manager->InsertPoint(id, 4, glm::vec3(9.0f));
    manager->InsertPoint(id, 5, glm::vec3(9.0f));
    manager->ErasePoint(id, 4);
    for (const Frame frame : {Frame(3), Frame(4), Frame(5)}) {
      EXPECT_EQ(manager->GetPositionAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
      EXPECT_EQ(manager->GetPositionLowerBoundAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
      EXPECT_EQ(manager->GetPositionUpperBoundAtFrame(id, frame), std::make_pair(false, glm::vec3(0.0f)));
    }
  }
  EXPECT_EQ(Shown(*manager), before);
  EXPECT_EQ(store.Snapshot(), "same\n");
  EXPECT_EQ(log.Text(), "");
}

// ClearAllTrace empties memory and keeps the names; the store keeps the
// traces, and the next InjectDB brings them back.
TEST_F(TraceTest, ClearAllTraceEmptiesMemoryAndTheStoreBringsThemBack) {
  Store store;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  manager->InsertPoint(0, 1, glm::vec3(1.0f));
  manager->InsertPoint(6, 2, glm::vec3(2.0f));
  const std::string held = Shown(*manager);
  store.Snapshot();
  manager->ClearAllTrace();
  EXPECT_EQ(Shown(*manager), ShownAs({}));
  EXPECT_EQ(store.Snapshot(), "same\n");
  manager->InjectDB(store.Db());
  EXPECT_EQ(Shown(*manager), held);
}

// With "demoMode" true inserting and erasing change memory and what is
// drawn, never the store; off again, the next edit rewrites the whole
// trace, the points placed meanwhile included.
TEST_F(TraceTest, InDemoModeNothingIsStoredButMemoryAndTheDrawingChange) {
  Store store;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  manager->InsertPoint(1, 1, glm::vec3(1.0f, 0.0f, 0.0f));
  store.Snapshot();
  m_settings.SetBool("demoMode", true);
  manager->InsertPoint(1, 2, glm::vec3(2.0f, 0.0f, 0.0f));
  manager->InsertPoint(4, 2, glm::vec3(3.0f, 0.0f, 0.0f));
  manager->ErasePoint(1, 1);
  manager->ErasePoint(0, 1);
  EXPECT_EQ(store.Snapshot(), "same\n");
  EXPECT_EQ(manager->GetTraces()[1].pointMap, (Points{{2, glm::vec3(2.0f, 0.0f, 0.0f)}}));
  EXPECT_EQ(manager->GetTraces()[4].pointMap, (Points{{2, glm::vec3(3.0f, 0.0f, 0.0f)}}));
  GeometryRenderer renderer(0);
  m_settings.SetFloat("radiusMultiplier", 1.0f);
  manager->Update(&renderer, nullptr);
  ASSERT_EQ(renderer.GetVertices().size(), 2u);
  EXPECT_EQ(renderer.GetVertices()[0].position, glm::vec3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(renderer.GetVertices()[1].position, glm::vec3(3.0f, 0.0f, 0.0f));

  m_settings.SetBool("demoMode", false);
  manager->InsertPoint(1, 5, glm::vec3(5.0f, 0.0f, 0.0f));
  EXPECT_EQ(store.Snapshot(), "changed\n~ default::tracking::Orange\n");
  EXPECT_EQ(store.State(), "tracking::Orange Orange 2 2:2,0,0 5:5,0,0\n");
}

// ---------------------------------------------------------------------------
// Loading

// Records that Python wrote load in physical units (times the voxel size);
// a trace that has no record keeps what it held (here from another
// store); a record of no points empties its trace; the load writes nothing.
TEST_F(TraceTest, StoredTracesLoadTimesTheVoxelSizeAndATraceWithoutARecordKeepsItsPoints) {
  Store first("first");
  first.Write(
      "trace default tracking::Cyan Cyan 1:1,1,1\n"
      "trace default tracking::Red Red 8:8,8,8\n"
      "trace default tracking::Yellow Yellow 6:6,6,6\n");
  const std::unique_ptr<PointTraceManager> manager = Open(first);
  Store store;
  store.Write(
      "voxelsize 0.5 2 4\n"
      "trace default tracking::Red Red 9:1,2,3 2:-1,0.5,0.25\n"
      "trace default tracking::Violet Violet 4294967295:4,4,4 0:1,1,1\n"
      "trace default tracking::Yellow Yellow\n"
      "trace other tracking::Blue Blue 3:3,3,3\n");
  store.Snapshot();
  LogCapture log;
  manager->InjectDB(store.Db());
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Shown(*manager), ShownAs({{0, {{2, glm::vec3(-0.5f, 1.0f, 1.0f)}, {9, glm::vec3(0.5f, 4.0f, 12.0f)}}},
                                      {4, {{1, glm::vec3(1.0f)}}},
                                      {6, {{0, glm::vec3(0.5f, 2.0f, 4.0f)}, {k_lastFrame, glm::vec3(2.0f, 8.0f, 16.0f)}}}}));
  EXPECT_EQ(store.Snapshot(), "same\n");
}

// The record's stored name, not its key, says which trace it fills; of two
// records naming one trace the later key holds. Other experiments' records
// are not read.
TEST_F(TraceTest, TheStoredNameDecidesTheTraceAndTheLaterKeyHolds) {
  Store store;
  store.Db().AddDirectory("exp");
  store.Write(
      "trace default tracking::Red Blue 1:1,1,1\n"
      "trace default tracking::Blue Blue 2:2,2,2\n"
      "trace default tracking::x Green 3:3,3,3\n"
      "trace exp tracking::Red Red 4:4,4,4\n");
  LogCapture log;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Shown(*manager), ShownAs({{3, {{3, glm::vec3(3.0f)}}}, {5, {{1, glm::vec3(1.0f)}}}}));
  store.Db().SetExperiment("exp");
  manager->InjectDB(store.Db());
  EXPECT_EQ(Shown(*manager), ShownAs({{0, {{4, glm::vec3(4.0f)}}}, {3, {{3, glm::vec3(3.0f)}}},
                                      {5, {{1, glm::vec3(1.0f)}}}}));
}

// A record whose name is none of the seven ("Eraser", "Error", other case,
// white space, a NUL, nothing, a long text) is skipped with one warning
// naming its key, and every trace keeps what it held: neither the first
// trace nor the one of a similar name is touched. The records around it
// load.
TEST_F(TraceTest, ARecordNamingNoneOfTheSevenIsSkippedWithAWarningAndAltersNoOtherTrace) {
  Store first("first");
  std::string listing;
  for (int id = 0; id < 7; ++id)
    listing += std::string("trace default tracking::") + k_names[id] + " " + k_names[id] + " " +
               std::to_string(id) + ":" + std::to_string(id) + ",0,0\n";
  first.Write(listing);
  const std::vector<std::string> names = {"Eraser", "Error", "red", "RED", "Red ", " Red", std::string("Red\0", 4),
                                          "", "Re", "RedRed", "Violet\t", std::string(300, 'R')};
  int number = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE("name " + Hex(name));
    const std::unique_ptr<PointTraceManager> manager = Open(first);
    const std::string before = Shown(*manager);
    Store store("odd" + std::to_string(number++));
    const std::string key = "tracking::odd";
    store.Write("trace default " + key + " hex:" + Hex(name) + " 5:9,9,9\n" +
                "trace default tracking::Orange Orange 7:7,7,7\n");
    store.Snapshot();
    LogCapture log;
    manager->InjectDB(store.Db());
    EXPECT_EQ(LogWords(log.Text()), "warned " + Hex("default::" + key) + "\n") << log.Text();
    EXPECT_EQ(log.Text().find("W: "), 0u);
    EXPECT_EQ(TestSupport::CountIn(log.Text(), "\n"), 1u) << log.Text();
    std::map<int, Points> expected;
    for (int id = 0; id < 7; ++id) expected[id] = {{static_cast<Frame>(id), glm::vec3(static_cast<float>(id), 0.0f, 0.0f)}};
    expected[1] = {{7, glm::vec3(7.0f)}};
    EXPECT_EQ(Shown(*manager), ShownAs(expected));
    EXPECT_NE(Shown(*manager), before);
    EXPECT_EQ(store.Snapshot(), "same\n") << "the record stays";
  }
}

// ---------------------------------------------------------------------------
// The older records

// An older record under any key holding (2, 4, 6) for "Green" with voxel
// size (2, 2, 2) becomes tracking::Green holding (1, 2, 3); no older key is
// left, memory holds (2, 4, 6), and the next load writes nothing. The move
// is no edit: it happens in demo mode too.
TEST_F(TraceTest, AnOlderRecordBecomesATrackingRecordInVoxelUnitsAndNoOlderKeyRemains) {
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "in demo mode" : "plain");
    m_settings.SetBool("demoMode", demo);
    PointTraceManager manager;
    Store store(demo ? "demo" : "plain");
    store.Write("voxelsize 2 2 2\ntrace default traces::whatever Green 4:2,4,6 1:-2,0,8\n");
    {
      LogCapture log;
      manager.InjectDB(store.Db());
      EXPECT_EQ(log.Text(), "");
      EXPECT_EQ(Shown(manager), ShownAs({{3, {{1, glm::vec3(-2.0f, 0.0f, 8.0f)}, {4, glm::vec3(2.0f, 4.0f, 6.0f)}}}}));
    }
    EXPECT_EQ(store.State(), "tracking::Green Green 2 1:-1,0,4 4:1,2,3\nvoxelSize 2 2 2\n");
    EXPECT_EQ(store.Keys(), std::vector<std::string>{"tracking::Green"});
    store.Snapshot();
    PointTraceManager again;
    again.InjectDB(store.Db());
    EXPECT_EQ(Shown(again), Shown(manager));
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
}

// The older records of the current experiment move one by one in key
// order under their stored names (a later one replacing an earlier one and
// a newer record of that name), in float32 voxel units of a size whose
// reciprocals are not exact; one named "Eraser" moves and is then warned
// about; records of other experiments and look-alike families stay.
TEST_F(TraceTest, OlderRecordsMoveAsThePythonModelSays) {
  const std::string listing =
      "voxelsize 0.3 2 7.7\n"
      "trace exp:1 traces::b Red 4:2,4,6 1:-0.3,0.7,0.001\n"
      "trace exp:1 traces::a Red 0:1,1,1\n"
      "trace exp:1 traces::c Blue 5:5,5,5 4294967295:1e-30,3e+38,-0\n"
      "trace exp:1 tracking::Blue Blue 9:9,9,9\n"
      "trace exp:1 tracking::Cyan Cyan 2:0.1,0.2,0.3\n"
      "trace exp:1 traces::: Eraser 2:3,3,3\n"
      "trace exp:1 traces::hex:00ff Violet 3:1,2,3 3:4,5,6\n"
      "trace exp:1 tracesOld::1 Green 0:1,1,1\n"
      "trace exp:1 traces Green 0:1,1,1\n"
      "trace default traces::a Green 0:2,2,2\n"
      "trace exp traces::a Yellow 0:2,2,2\n"
      "trace exp:1:x traces::a Orange 0:2,2,2\n";
  TestSupport::DamagedStores model(OracleScript());
  auto database = model.NewStore("move", {});
  for (const char* experiment : {"exp", "exp:1:x", "exp:1"}) database->AddDirectory(experiment);
  database->SetExperiment("exp:1");
  TestSupport::OracleStore(OracleScript(), model.Folder() / "move", *database).Write(listing);
  std::string shown;
  model.LoadForOracle(*database, "move", "exp:1", "older records", [&](ProjectIO::DBAccessor& db) {
    PointTraceManager manager;
    LogCapture log;
    EXPECT_NO_THROW(manager.InjectDB(db));
    shown = Shown(manager);
    return TestSupport::DamagedStores::Loaded{log.Text(), OutcomeText(manager, log.Text())};
  });
  EXPECT_EQ(model.CheckAll(), "ok\n");
  // Red from traces::b (after traces::a), Blue from traces::c over the
  // newer record, the repeated frame's last position.
  EXPECT_NE(shown.find("0 Red 2 1:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("5 Blue 2 5:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("4294967295:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("6 Violet 1 3:"), std::string::npos) << shown;
}

// A stored name so long that "tracking::" + name does not fit the store's
// keys: that older record is refused with a line naming it and stays where
// it is, rather than being deleted unwritten; the others move.
TEST_F(TraceTest, AnOlderRecordWithNoRoomForItsNewKeyStaysWhereItIs) {
  const std::string name(ProjectIO::DBAccessor::k_maxComposedKeyLength - std::string("default::tracking::").size() + 1,
                         'N');
  Store store;
  store.Write("trace default traces::1 " + name + " 0:1,1,1\ntrace default traces::2 Cyan 1:2,2,2\n");
  LogCapture log;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"tracking::NNN")) << log.Text();
  EXPECT_EQ(Shown(*manager), ShownAs({{4, {{1, glm::vec3(2.0f)}}}}));
  EXPECT_EQ(store.State(), "traces::1 " + name + " 1 0:1,1,1\ntracking::Cyan Cyan 1 1:2,2,2\n");
}

// ---------------------------------------------------------------------------
// Bad input

// Every kind of record the load reads: three traces and two older records,
// voxel size (0.5, 2, 4).
const char* const k_base =
    "voxelsize 0.5 2 4\n"
    "trace default tracking::Red Red 0:1,2,3 5:4,5,6\n"
    "trace default tracking::Green Green 3:-1,0.5,2\n"
    "trace default tracking::Violet Violet 1:0,0,0 2:1,1,1 4294967295:2,2,2\n"
    "trace default traces::4 Blue 0:0.5,2,4 9:1,4,8\n"
    "trace default traces::7 Yellow 2:2,2,2\n";

class TraceDamageTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Store base("base");
    base.Write(k_base);
    m_stores.SetBase(TestSupport::StoreContents(base.Db()));
  }
  // Loads the store with a fresh manager and lists the case for the
  // oracle; returns the log.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& what,
                            std::string* shown = nullptr) {
    return m_stores.LoadForOracle(database, name, "default", what, [&](ProjectIO::DBAccessor& db) {
      PointTraceManager manager;
      LogCapture log;
      EXPECT_NO_THROW(manager.InjectDB(db));
      if (shown != nullptr) *shown = Shown(manager);
      return TestSupport::DamagedStores::Loaded{log.Text(), OutcomeText(manager, log.Text())};
    });
  }
  // A store of the base records with what `listing` lists over them.
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name, const std::string& listing) {
    auto database = m_stores.NewStore(name, {});
    TestSupport::OracleStore(OracleScript(), m_stores.Folder() / name, *database).Write(listing);
    return database;
  }

  TestSupport::DamagedStores m_stores{OracleScript()};
};

// A record of either family cut at every byte is named in one error line
// and left as it is, the rest loads (a damaged older record stays where it
// is while the sound one moves); an empty value is no record at all.
TEST_F(TraceDamageTest, RecordsOfBothFamiliesCutAtEveryByteAreNamedOnceAndTheRestLoads) {
  int number = 0;
  for (const char* key : {"default::tracking::Violet", "default::traces::4"}) {
    ASSERT_EQ(m_stores.Base().count(key), 1u) << key;
    const std::string whole = m_stores.Base().at(key);
    ASSERT_EQ(whole.size(), std::string(key).find("Violet") != std::string::npos ? 4u + 6u + 4u + 48u
                                                                                  : 4u + 4u + 4u + 32u);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::string what = std::string(key) + " cut to " + std::to_string(length) + " bytes";
      SCOPED_TRACE(what);
      const std::string name = "cut" + std::to_string(number++);
      auto database = m_stores.NewStore(name, {{key, whole.substr(0, length)}});
      const std::string log = LoadForOracle(*database, name, what);
      if (length == 0) {
        EXPECT_EQ(log, "");
        continue;
      }
      TestSupport::ExpectOneLineNaming(log, key);
      ASSERT_NO_FATAL_FAILURE(TestSupport::ExpectKept(*database, key, whole.substr(0, length)));
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Lengths that lie, in either family: a name length or point count of
// 2^31 - 1, negative ones, more than the bytes hold: nothing is reserved
// for them, the load ends in bounded time with the record named. A name
// length one too long reads a name of no trace (warned about), a count
// below the points present reads that many.
TEST_F(TraceDamageTest, LengthsThatLieReserveNothingAndAreNamed) {
  struct Case {
    const char* fields;
    std::size_t errors, warnings;
  };
  const Case cases[] = {
      {"len=2147483647 0:1,1,1", 1, 0}, {"len=-1 0:1,1,1", 1, 0},       {"len=-2147483648", 1, 0},
      {"len=5 0:1,1,1", 0, 1},          {"len=3 0:1,1,1", 1, 0},        {"n=2147483647 0:1,1,1", 1, 0},
      {"n=2147483647", 1, 0},           {"n=-1 0:1,1,1", 1, 0},         {"n=-2147483648", 1, 0},
      {"n=2 0:1,1,1", 1, 0},            {"n=1073741824 0:1,1,1", 1, 0}, {"n=1 0:1,1,1 1:2,2,2", 0, 0},
      {"n=0 0:1,1,1", 0, 0},
  };
  int number = 0;
  for (const char* family : {"tracking::Cyan", "traces::9"}) {
    for (const Case& c : cases) {
      const std::string what = std::string(family) + " " + c.fields;
      SCOPED_TRACE(what);
      const std::string name = "lie" + std::to_string(number++);
      auto database = NewStore(name, std::string("trace default ") + family + " Cyan " + c.fields + "\n");
      std::string log;
      const TestSupport::RunCost cost = TestSupport::CostOf([&] { log = LoadForOracle(*database, name, what); });
      EXPECT_LT(cost.seconds, 10.0);
      EXPECT_LT(cost.largestRequest, std::size_t(1) << 20);
      EXPECT_EQ(TestSupport::CountIn(log, "E: "), c.errors) << log;
      EXPECT_EQ(TestSupport::CountIn(log, "W: "), c.warnings) << log;
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Records that read but hold odd things load as they are: coordinates that
// are not numbers or not finite, repeated frames (the last one holds),
// frames out of order and at the top of the unsigned range, bytes after
// the points; a name with a NUL is none of the seven.
TEST_F(TraceDamageTest, OddButReadableRecordsLoadAsTheyAre) {
  const std::string odd =
      "trace default tracking::Red Red 0:nan,1,2 1:inf,-inf,-nan\n"
      "trace default tracking::Orange Orange 5:1,1,1 5:2,2,2 4294967295:3,3,3 2147483648:4,4,4 0:5,5,5\n"
      "trace default tracking::Cyan Cyan extra=00ff00 0:1,1,1\n"
      "trace default tracking::zz hex:4379616e00 1:1,1,1\n";
  auto database = NewStore("odd", odd);
  std::string shown;
  const std::string log = LoadForOracle(*database, "odd", "odd records", &shown);
  EXPECT_EQ(TestSupport::CountIn(log, "W: "), 1u) << log;
  EXPECT_NE(shown.find("1 Orange 4 0:2.5,10,20 5:1,4,8 2147483648:2,8,16 4294967295:1.5,6,12\n"), std::string::npos)
      << shown;
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Coordinates that are not numbers go to the store and back as they are;
// such a point is never the nearest, and a position between it and a
// sound point is not a number either (flagged as between frames).
TEST_F(TraceTest, NaNCoordinatesAreStoredAsTheyAreAndAreNeverTheNearest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Store store;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  manager->InsertPoint(0, 2, glm::vec3(nan, 0.0f, 0.0f));
  manager->InsertPoint(0, 6, glm::vec3(1.0f, 1.0f, 1.0f));
  manager->InsertPoint(1, 2, glm::vec3(50.0f, 50.0f, 50.0f));
  EXPECT_EQ(store.State(), "tracking::Orange Orange 1 2:50,50,50\ntracking::Red Red 2 2:nan,0,0 6:1,1,1\n");
  const std::unique_ptr<PointTraceManager> reopened = Open(store);
  ASSERT_EQ(reopened->GetTraces()[0].pointMap.size(), 2u);
  EXPECT_TRUE(std::isnan(reopened->GetTraces()[0].pointMap.at(2).x));

  const PointTraceManager::NearestPoint nearest = reopened->GetNearestPoint(glm::vec3(0.0f));
  EXPECT_EQ(nearest.frame, 6);
  EXPECT_EQ(nearest.colorId, 0);
  const auto [flag, between] = reopened->GetPositionAtFrame(0, 4);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(std::isnan(between.x));
  EXPECT_FLOAT_EQ(between.y, 0.5f);
  const PointTraceManager::NearestPoint none = reopened->GetNearestPoint(glm::vec3(nan));
  EXPECT_EQ(none.frame, -1);
  EXPECT_EQ(none.colorId, 7);
}

// ---------------------------------------------------------------------------
// The queries

// Points at frames 10 (0, 0, 0) and 20 (10, 0, 0): the three queries at
// 5, 10, 15, 20 and 25.
TEST_F(TraceTest, TheThreeQueriesOfPointsAtTenAndTwenty) {
  PointTraceManager manager;
  const glm::vec3 p10(0.0f), p20(10.0f, 0.0f, 0.0f), none(0.0f);
  manager.InsertPoint(0, 10, p10);
  manager.InsertPoint(0, 20, p20);
  enum Query { At, Lower, Upper };
  struct Case {
    Query query;
    Frame frame;
    bool flag;
    glm::vec3 position;
  };
  const Case cases[] = {
      {At, 15, false, glm::vec3(5.0f, 0.0f, 0.0f)},
      {At, 10, true, p10},
      {At, 5, true, p10},
      {At, 20, true, p20},
      {At, 25, true, p20},
      {Lower, 15, true, p10},
      {Lower, 20, true, p10},
      {Lower, 5, true, p10},
      {Lower, 10, false, none},
      {Lower, 25, true, p20},
      {Upper, 15, true, p20},
      {Upper, 20, false, none},
      {Upper, 5, true, p10},
      {Upper, 10, true, p20},
      {Upper, 25, false, none},
  };
  const char* const names[] = {"GetPositionAtFrame", "GetPositionLowerBoundAtFrame", "GetPositionUpperBoundAtFrame"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(names[c.query]) + " at " + std::to_string(c.frame));
    const std::pair<bool, glm::vec3> got = c.query == At      ? manager.GetPositionAtFrame(0, c.frame)
                                           : c.query == Lower ? manager.GetPositionLowerBoundAtFrame(0, c.frame)
                                                              : manager.GetPositionUpperBoundAtFrame(0, c.frame);
    EXPECT_EQ(got.first, c.flag);
    EXPECT_EQ(got.second, c.position);
    // The other traces are empty.
    EXPECT_EQ(manager.GetPositionAtFrame(1, c.frame), std::make_pair(false, none));
  }
}

// Random traces of every size, frames spread over the whole unsigned range
// (4294967295 among them): at each stored frame, its neighbours, the ends
// of the range and random frames, GetPositionAtFrame is numpy.interp over
// the stored frames with the ends held outside, its flag true exactly
// where a stored point is answered; the bounds are the oracle's.
TEST_F(TraceTest, RandomTracesGivePositionsAsNumpyInterpDoes) {
  std::mt19937 random(127);
  std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
  std::uniform_int_distribution<Frame> anyFrame(0, k_lastFrame), smallFrame(0, 400);
  const std::size_t sizes[] = {1, 2, 3, 7, 40, 200};
  int checked = 0;
  for (const std::size_t size : sizes) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (wide ? " points over the whole range" : " points in 0..400"));
      PointTraceManager manager;
      const int id = static_cast<int>(size % 7);
      std::set<Frame> frames;
      if (wide && size > 2) frames.insert(k_lastFrame);
      while (frames.size() < size) frames.insert(wide ? anyFrame(random) : smallFrame(random));
      for (const Frame f : frames) manager.InsertPoint(id, f, glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
      std::vector<Frame> queries = {0, 1, k_lastFrame - 1, k_lastFrame};
      for (const Frame f : frames) {
        queries.push_back(f);
        queries.push_back(f - 1);
        queries.push_back(f + 1);
      }
      for (int i = 0; i < 50; ++i) queries.push_back(wide ? anyFrame(random) : smallFrame(random));

      Json::Value input;
      input["points"] = Json::Value(Json::arrayValue);
      for (const auto& [f, p] : manager.GetTraces()[static_cast<std::size_t>(id)].pointMap) {
        Json::Value point(Json::arrayValue);
        point.append(Json::UInt(f));
        for (int c = 0; c < 3; ++c) point.append(static_cast<double>(p[c]));
        input["points"].append(point);
      }
      input["frames"] = Json::Value(Json::arrayValue);
      for (const Frame q : queries) input["frames"].append(Json::UInt(q));
      const Json::Value expected = JsonOracle(OracleScript(), "interp", input);
      ASSERT_EQ(expected.size(), queries.size());
      for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(queries[i]));
        const Json::Value& at = expected[static_cast<Json::ArrayIndex>(i)]["at"];
        const auto [flag, position] = manager.GetPositionAtFrame(id, queries[i]);
        EXPECT_EQ(flag, at[0].asBool());
        for (int c = 0; c < 3; ++c) {
          if (at[0].asBool())
            EXPECT_EQ(static_cast<double>(position[c]), at[c + 1].asDouble()) << c;
          else
            EXPECT_NEAR(position[c], at[c + 1].asDouble(), at[4].asDouble()) << c;
        }
        const char* const bounds[] = {"lower", "upper"};
        for (int b = 0; b < 2; ++b) {
          const Json::Value& e = expected[static_cast<Json::ArrayIndex>(i)][bounds[b]];
          const std::pair<bool, glm::vec3> got = b == 0 ? manager.GetPositionLowerBoundAtFrame(id, queries[i])
                                                        : manager.GetPositionUpperBoundAtFrame(id, queries[i]);
          EXPECT_EQ(got.first, e[0].asBool()) << bounds[b];
          EXPECT_EQ(got.second, glm::vec3(e[1].asFloat(), e[2].asFloat(), e[3].asFloat())) << bounds[b];
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// A frame given as -1 is 4294967295: after every other frame in memory, in
// the record Python reads and in the queries; the nearest point there
// reports frame -1, and erasing that frame removes it.
TEST_F(TraceTest, AFrameOfMinusOneIs4294967295AndSortsLast) {
  Store store;
  const std::unique_ptr<PointTraceManager> manager = Open(store);
  const glm::vec3 a(1.0f, 0.0f, 0.0f), b(3.0f, 0.0f, 0.0f), c(5.0f, 0.0f, 0.0f);
  manager->InsertPoint(2, static_cast<Frame>(-1), c);
  manager->InsertPoint(2, 2147483648u, b);
  manager->InsertPoint(2, 0, a);
  std::vector<Frame> order;
  for (const auto& [f, p] : manager->GetTraces()[2].pointMap) order.push_back(f);
  EXPECT_EQ(order, (std::vector<Frame>{0, 2147483648u, k_lastFrame}));
  EXPECT_EQ(store.State(), "tracking::Yellow Yellow 3 0:1,0,0 2147483648:3,0,0 4294967295:5,0,0\n");
  EXPECT_EQ(manager->GetPositionAtFrame(2, k_lastFrame), std::make_pair(true, c));
  const auto [flag, between] = manager->GetPositionAtFrame(2, 3221225472u);
  EXPECT_FALSE(flag);
  EXPECT_NEAR(between.x, 4.0f, 1e-5f);
  EXPECT_EQ(manager->GetPositionUpperBoundAtFrame(2, 2147483648u), std::make_pair(true, c));
  EXPECT_EQ(manager->GetPositionLowerBoundAtFrame(2, k_lastFrame), std::make_pair(true, b));

  const PointTraceManager::NearestPoint nearest = manager->GetNearestPoint(glm::vec3(6.0f, 0.0f, 0.0f));
  EXPECT_EQ(nearest.frame, -1);
  EXPECT_EQ(nearest.colorId, 2);
  EXPECT_EQ(nearest.position, c);
  manager->ErasePoint(nearest.colorId, static_cast<Frame>(nearest.frame));
  EXPECT_EQ(manager->GetTraces()[2].pointMap.count(k_lastFrame), 0u);
  EXPECT_EQ(store.State(), "tracking::Yellow Yellow 2 0:1,0,0 2147483648:3,0,0\n");
}

// The nearest point: strictly nearer wins; at equal distances the lower
// colour id, then the lower frame; none farther than 1e12.
TEST_F(TraceTest, GetNearestPointResolvesEqualDistancesToTheLowerColourId) {
  struct Placed {
    int id;
    Frame frame;
    glm::vec3 at;
  };
  struct Case {
    const char* name;
    std::vector<Placed> points;
    glm::vec3 query;
    int frame, id;
    glm::vec3 position;
  };
  const glm::vec3 o(0.0f);
  const Case cases[] = {
      {"equal distance: the lower id", {{5, 3, {1, 0, 0}}, {0, 9, {-1, 0, 0}}}, o, 9, 0, {-1, 0, 0}},
      {"equal distance, listed the other way", {{0, 9, {0, 0, 2}}, {5, 3, {0, 2, 0}}}, o, 9, 0, {0, 0, 2}},
      {"equal distance in one trace: the lower frame", {{4, 8, {0, 3, 0}}, {4, 2, {0, -3, 0}}}, o, 2, 4, {0, -3, 0}},
      {"nearer in a higher id", {{0, 1, {2, 0, 0}}, {6, 7, {0, 1.5f, 0}}}, o, 7, 6, {0, 1.5f, 0}},
      {"away from the origin", {{1, 4, {10, 10, 10}}, {2, 5, {9, 10, 10}}}, {10, 10, 10.4f}, 4, 1, {10, 10, 10}},
      {"beyond 1e12: none", {{3, 1, {2e12f, 0, 0}}}, o, -1, 7, o},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointTraceManager manager;
    for (const Placed& p : c.points) manager.InsertPoint(p.id, p.frame, p.at);
    const PointTraceManager::NearestPoint nearest = manager.GetNearestPoint(c.query);
    EXPECT_EQ(nearest.frame, c.frame);
    EXPECT_EQ(nearest.colorId, c.id);
    EXPECT_EQ(nearest.position, c.position);
  }
}

// ---------------------------------------------------------------------------
// The frame

using TestSupport::ColourOf;

// A manager of its own and, for each case, a voxel project of a given
// number of empty time frames (nothing loaded, no GL); each frame is one
// update into a cleared renderer.
class TraceDisplayTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    m_settings.SetFloat("radiusMultiplier", 1.0f);
  }
  void TearDown() override {
    m_project.reset();
    m_file.Close();
  }

  void MakeProject(int frames) {
    m_project.reset();
    m_file.Close();
    const std::filesystem::path parent = m_dir / ("frames" + std::to_string(m_projects++));
    std::filesystem::create_directories(parent);
    m_file = VoxelProjectTesting::FramesProject(parent, frames);
    ASSERT_EQ(m_file.GetFrameCount(), frames);
    m_project = std::make_unique<VoxelProject>();
    VoxelProjectTestAccess(*m_project).SetProjectFile(m_file);
    ASSERT_EQ(m_project->GetFrameCount(), frames);
  }
  void GoTo(int frame) {
    m_project->LoadFrame(frame, false);
    ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
  }

  // The model's input: the traces as they are now, the project's frame.
  Json::Value ModelInput(BaseProject* project) {
    Json::Value input;
    input["show"] = m_manager.GetShowPoints();
    input["radiusMultiplier"] = static_cast<double>(ConfigManager::GetFloatVariable("radiusMultiplier"));
    input["radius"] = static_cast<double>(m_manager.GetDefaultPointRadius());
    VoxelProject* voxels = BaseProject::ToVoxelProject(project);
    input["current"] = voxels != nullptr ? voxels->GetCurrentFrameId() : -1;
    input["count"] = voxels != nullptr ? voxels->GetFrameCount() : -1;
    input["traces"] = Json::Value(Json::arrayValue);
    for (const Trace& trace : m_manager.GetTraces()) {
      Json::Value points(Json::arrayValue);
      for (const auto& [f, p] : trace.pointMap) {
        Json::Value point(Json::arrayValue);
        point.append(Json::UInt(f));
        for (int c = 0; c < 3; ++c) point.append(static_cast<double>(p[c]));
        points.append(point);
      }
      input["traces"].append(points);
    }
    return input;
  }

  // One frame of `project`, checked against the model.
  void ShowAsModelled(BaseProject* project, const std::string& what) {
    SCOPED_TRACE(what);
    const Json::Value expected = JsonOracle(Script("traces_display.py"), "frame", ModelInput(project));
    m_renderer.Clear(false);
    m_manager.Update(&m_renderer, project);
    // The model's frame holds no billboards: none may be drawn.
    ASSERT_NO_FATAL_FAILURE(TestSupport::ExpectModelledFrame(m_renderer, expected, 0.0f));
    EXPECT_TRUE(m_renderer.GetCylinderIndices().empty());
    EXPECT_TRUE(m_renderer.GetSphereIndices().empty());
    EXPECT_TRUE(m_renderer.GetTubeIndices().empty());
    EXPECT_EQ(m_renderer.GetPendingStart(), static_cast<std::int32_t>(m_renderer.GetVertices().size()))
        << "vertices left open";
  }

  TestSupport::TempDir m_dir;
  int m_projects = 0;
  ProjectIO::Project m_file;
  std::unique_ptr<VoxelProject> m_project;
  PointTraceManager m_manager;
  GeometryRenderer m_renderer{0};
};

const glm::vec3 k_p2(1.5f, -2.25f, 0.75f), k_p5(-3.0f, 0.5f, 2.0f), k_p7(4.25f, 3.5f, -1.125f);

// In a one-frame project every point of every trace is a glow point of
// "radiusMultiplier" x 0.001 in its colour, no line and no marker; the
// same without a voxel project.
TEST_F(TraceDisplayTest, AOneFrameProjectDrawsGlowPointsOnly) {
  MakeProject(1);
  GoTo(0);
  m_manager.InsertPoint(0, 0, k_p2);
  m_manager.InsertPoint(0, 5, k_p5);
  m_manager.InsertPoint(5, 3, k_p7);
  for (const float k : {1.0f, 2.5f}) {
    m_settings.SetFloat("radiusMultiplier", k);
    ShowAsModelled(m_project.get(), "radiusMultiplier " + std::to_string(k));
    const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].position, k_p2);
    EXPECT_EQ(v[1].position, k_p5);
    EXPECT_EQ(v[2].position, k_p7);
    for (const GeometryVertex& vertex : v) EXPECT_FLOAT_EQ(vertex.size, k * 0.001f);
    EXPECT_EQ(ColourOf(v[0]), glm::ivec4(240, 0, 15, 255));
    EXPECT_EQ(ColourOf(v[2]), glm::ivec4(0, 0, 255, 255));
    EXPECT_EQ(m_renderer.GetPointIndices(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(m_renderer.GetLineIndices().empty());
  }
  TestSupport::TestProject other;
  ShowAsModelled(&other, "no voxel project");
  EXPECT_TRUE(m_renderer.GetLineIndices().empty());
  ShowAsModelled(nullptr, "no project");
  EXPECT_EQ(m_renderer.GetVertices().size(), 3u);
}

// In a time series each trace is a polyline through its points with a
// glow point at each, then one marker: at a stored frame (and clamped
// outside the trace) the stored point at three times the size, in full
// colour; between two stored frames the interpolated position at the
// plain size with alpha 120. All sizes scale with "radiusMultiplier".
TEST_F(TraceDisplayTest, ATimeSeriesDrawsAPolylineAndAMarkerAtTheCurrentFrame) {
  MakeProject(8);
  m_manager.InsertPoint(3, 2, k_p2);
  m_manager.InsertPoint(3, 5, k_p5);
  m_manager.InsertPoint(3, 7, k_p7);
  const glm::ivec3 green(0, 240, 15);
  struct Case {
    int frame;
    bool stored;
    glm::vec3 marker;
  };
  const Case cases[] = {{5, true, k_p5},  {2, true, k_p2}, {0, true, k_p2}, {7, true, k_p7},
                        {3, false, k_p2 + (k_p5 - k_p2) / 3.0f}, {6, false, (k_p5 + k_p7) / 2.0f}};
  for (const float k : {1.0f, 1.6f}) {
    m_settings.SetFloat("radiusMultiplier", k);
    for (const Case& c : cases) {
      GoTo(c.frame);
      const std::string what = "frame " + std::to_string(c.frame) + ", radiusMultiplier " + std::to_string(k);
      ShowAsModelled(m_project.get(), what);
      SCOPED_TRACE(what);
      const std::vector<GeometryVertex>& v = m_renderer.GetVertices();
      ASSERT_EQ(v.size(), 4u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[static_cast<std::size_t>(i)].size, k * 0.001f);
        EXPECT_EQ(ColourOf(v[static_cast<std::size_t>(i)]), glm::ivec4(green, 255));
      }
      EXPECT_EQ(m_renderer.GetLineIndices(), (std::vector<std::uint32_t>{0, 1, 1, 2}));
      EXPECT_EQ(m_renderer.GetPointIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[3].position[i], c.marker[i], 1e-6f) << i;
      EXPECT_FLOAT_EQ(v[3].size, (c.stored ? 3.0f : 1.0f) * k * 0.001f);
      EXPECT_EQ(ColourOf(v[3]), glm::ivec4(green, c.stored ? 255 : 120));
    }
  }
}

// Many traces (one of a single point, some empty), random points, a walk
// of frames with repeats, edits between frames, the points hidden for a
// while, projects of one, two and eight frames: every frame is the
// model's. Hidden, nothing at all is drawn.
TEST_F(TraceDisplayTest, AWalkThroughTheFramesOfManyTracesIsTheModels) {
  m_settings.SetFloat("radiusMultiplier", 1.3f);
  std::mt19937 random(11127);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  std::uniform_int_distribution<int> chance(0, 99);
  for (const int frames : {8, 2, 1}) {
    MakeProject(frames);
    m_manager.ClearAllTrace();
    for (int id = 0; id < 7; ++id) {
      if (id == 2) continue;
      for (int f = 0; f < frames; ++f)
        if ((id == 4 && f == frames - 1) || (id != 4 && chance(random) < 50))
          m_manager.InsertPoint(id, static_cast<Frame>(f), glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
    }
    const int walk[] = {0, 3, 3, 7, 5, 1, 6, 6, 2, 4, 0, 7};
    int step = 0;
    for (const int wanted : walk) {
      const int frame = wanted % frames;
      GoTo(frame);
      if (step == 4) m_manager.InsertPoint(6, static_cast<Frame>(frame), glm::vec3(coordinate(random)));
      if (step == 6) m_manager.ErasePoint(0, static_cast<Frame>(frame));
      m_manager.SetShowPoints(step < 8 || step > 9);
      ShowAsModelled(m_project.get(), std::to_string(frames) + " frames, step " + std::to_string(step) + ", frame " +
                                          std::to_string(frame));
      if (!m_manager.GetShowPoints()) {
        EXPECT_TRUE(m_renderer.GetVertices().empty());
      }
      ++step;
    }
  }
  m_manager.SetShowPoints(true);
  // No renderer: nothing happens.
  m_manager.Update(nullptr, m_project.get());
}

}  // namespace
