// The onion tracking records and their load: what the store holds after a
// load and after a saved change (LevelDB's Python binding and struct read
// and write it: scripts/records_oracle.py), the ids taken from the keys,
// the one-time move of the older family in voxel units, the handles in the
// manager's scene, demo mode that leaves the store and still publishes
// (the world state's hash and section against Python's own encoding and
// hashlib), and damaged, lying and odd records against the oracle's model
// of the load.
#include <gtest/gtest.h>

#include <filesystem>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/damagedstores.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace {

using Series = OnionTrackingManager::OnionPointSeries;
using SeriesMap = OnionTrackingManager::SeriesMap;
using Points = std::map<int, glm::vec3>;
using TestSupport::LogCapture;
using TestSupport::NonEmptyLines;
using TestSupport::Point;
using TestSupport::ShellQuote;

const char* const k_layer = "Default";

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/records_oracle.py"; }

std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

using TestSupport::LowerHex;

// " F:x,y,z" per point, in frame order: the oracle's words.
std::string PointWords(const Points& points) {
  std::string words;
  for (const auto& [frame, p] : points) words += " " + std::to_string(frame) + ":" + Point(p);
  return words;
}

// "ID r g b n F:x,y,z ..." as the oracle's decode prints a series.
std::string SeriesLine(int id, const Series& series) {
  const glm::ivec3& c = series.m_color;
  return std::to_string(id) + " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) +
         " " + std::to_string(series.m_framePositions.size()) + PointWords(series.m_framePositions) + "\n";
}

// "ID r g b F:x,y,z ..." for the oracle's encode.
std::string EncodeListing(const SeriesMap& map) {
  std::string listing;
  for (const auto& [id, series] : map) {
    const glm::ivec3& c = series.m_color;
    listing += std::to_string(id) + " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
               std::to_string(c.z) + PointWords(series.m_framePositions) + "\n";
  }
  return listing;
}

// A metadata database of its own, opened by the engine; the oracle gets it
// while it is closed.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

// Has the oracle store what `listing` lists in the open store `database`
// kept in `folder` (closed meanwhile).
void WriteListing(ProjectIO::DBAccessor& database, const std::filesystem::path& folder, const std::string& listing) {
  database.Close();
  const std::filesystem::path file = folder.string() + ".listing";
  TestSupport::WriteFileBytes(file, listing);
  Oracle("write " + ShellQuote(folder.string()) + " " + ShellQuote(file.string()));
  EXPECT_TRUE(database.Open(false, false));
}

// Whether the handle is in the scene's layer "Default".
bool InLayer(const OnionTrackingManager& manager, const InteractiveObjectPtr& handle) {
  for (const InteractiveObjectPtr& object : manager.GetObjectScene()->GetLayerObjects(k_layer))
    if (object == handle) return true;
  return false;
}

// What a load left, in the oracle's words (records_oracle.py checkmany).
// The scene is swept first, as the next update would.
std::string OutcomeText(OnionTrackingManager& manager, const std::string& log) {
  manager.GetObjectScene()->ForEachObject();
  std::string text;
  for (const auto& [id, series] : manager.GetSeries()) {
    const InteractiveObjectPtr& handle = series.m_grabHandle;
    const char* kind = "none";
    if (handle)
      kind = InLayer(manager, handle) && handle->GetRadius() == 0.0f && manager.GetSeriesID(handle) == id ? "handle"
                                                                                                         : "bad";
    std::string line = SeriesLine(id, series);
    line.pop_back();
    text += "series " + line + " " + kind + (series.m_isGrabHandleDirty ? " dirty\n" : " clean\n");
  }
  text += "layer " + std::to_string(manager.GetObjectScene()->GetLayerObjects(k_layer).size()) + "\n";
  text += "current " + std::to_string(manager.GetCurrentSeriesID()) + "\n";
  return text + TestSupport::DamagedLogWords(log);
}

class OnionRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("demoMode", false); }

  std::unique_ptr<OnionTrackingManager> Open(Store& store) {
    auto manager = std::make_unique<OnionTrackingManager>();
    manager->InjectCore(&m_core);
    manager->InjectDB(store.Db());
    return manager;
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
};

// ---------------------------------------------------------------------------
// Loading

// Nothing to load, also where only records of other families and
// experiments are: no series, the layer empty, current id 1, nothing
// written. A manager never given a store loads the same.
TEST_F(OnionRecordsTest, AnEmptyStoreLeavesNoSeriesAnEmptyLayerAndCurrentIdOne) {
  const char* const others =
      "series default multiTrackingOld::1 1 2 3 0:1,1,1\n"
      "series default onion_seriesX::2 1 2 3 0:1,1,1\n"
      "series default multiTracking 1 2 3 0:1,1,1\n"
      "series other multiTracking::3 1 2 3 0:1,1,1\n"
      "series other onion_series::4 1 2 3 0:1,1,1\n";
  for (const char* listing : {"", others}) {
    SCOPED_TRACE(*listing ? "other records" : "empty");
    Store store(*listing ? "others" : "empty");
    store.Db().AddDirectory("other");
    store.Write(listing);
    store.Snapshot();
    LogCapture log;
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(manager->GetSeries().empty());
    EXPECT_TRUE(manager->GetObjectScene()->GetLayerObjects(k_layer).empty());
    EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
    EXPECT_EQ(manager->GetNextID(), 1);
    EXPECT_EQ(manager->GetCurrentGrabHandle(), nullptr);
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
  OnionTrackingManager alone;
  alone.SetCurrentSeriesID(9);
  alone.LoadFromDB();
  EXPECT_TRUE(alone.GetSeries().empty());
  EXPECT_TRUE(alone.GetObjectScene()->GetLayerObjects(k_layer).empty());
  EXPECT_EQ(alone.GetCurrentSeriesID(), 1);
}

// Records 2 and 5 load as series 2 and 5 in physical units, each with a
// handle of grab radius 0 in the layer; the current id is 1 and the next
// id 1 until series 1 exists, then 3. The new series are stored as Python
// reads them, in voxel units, 16 + 16n bytes.
TEST_F(OnionRecordsTest, RecordsTwoAndFiveLoadWithCurrentIdOneAndTheNextIdIsOneUntilSeriesOneExistsThenThree) {
  Store store;
  store.Write(
      "voxelsize 0.5 2 4\n"
      "series default multiTracking::5 0 0 255 3:1,2,3 7:-2,0.25,1.5\n"
      "series default multiTracking::2 240 0 15 0:4,4,4\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  const SeriesMap& series = manager->GetSeries();
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(SeriesLine(2, series.at(2)) + SeriesLine(5, series.at(5)),
            "2 240 0 15 1 0:2,8,16\n5 0 0 255 2 3:0.5,4,12 7:-1,0.5,6\n");
  for (const int id : {2, 5}) {
    const Series& s = series.at(id);
    ASSERT_NE(s.m_grabHandle, nullptr) << id;
    EXPECT_TRUE(InLayer(*manager, s.m_grabHandle)) << id;
    EXPECT_EQ(s.m_grabHandle->GetRadius(), 0.0f) << id;
    EXPECT_TRUE(s.m_isGrabHandleDirty) << id;
    EXPECT_EQ(manager->GetSeriesID(s.m_grabHandle), id);
  }
  EXPECT_EQ(manager->GetObjectScene()->GetLayerObjects(k_layer).size(), 2u);
  EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
  EXPECT_EQ(manager->GetNextID(), 1);
  EXPECT_TRUE(manager->DoesMapContainID(5));
  EXPECT_FALSE(manager->DoesMapContainID(1));
  EXPECT_EQ(manager->GetCurrentGrabHandle(), nullptr);

  manager->CreatePointSeries(4, glm::vec3(1.0f, 8.0f, -2.0f), glm::ivec3(255, 127, 0));
  EXPECT_EQ(manager->GetNextID(), 3);
  EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
  ASSERT_TRUE(manager->DoesMapContainID(1));
  const InteractiveObjectPtr first = manager->GetSeries().at(1).m_grabHandle;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager->GetCurrentGrabHandle(), first);
  EXPECT_TRUE(InLayer(*manager, first));
  EXPECT_EQ(first->GetRadius(), 0.0f);
  EXPECT_EQ(first->GetPosition(), glm::vec3(1.0f, 8.0f, -2.0f));
  EXPECT_FALSE(manager->GetSeries().at(1).m_isGrabHandleDirty);
  EXPECT_EQ(store.State(),
            "multiTracking::1 255 127 0 1 4:2,4,-0.5\n"
            "multiTracking::2 240 0 15 1 0:4,4,4\n"
            "multiTracking::5 0 0 255 2 3:1,2,3 7:-2,0.25,1.5\n"
            "voxelSize 0.5 2 4\n");
  std::string bytes;
  ASSERT_TRUE(store.Db().GetRaw("default::multiTracking::1", bytes));
  EXPECT_EQ(bytes.size(), 16u + 16u);

  // Id 1 is taken now: the next series goes to 3, which becomes current.
  manager->CreatePointSeries(0, glm::vec3(0.5f), glm::ivec3(0, 240, 15));
  EXPECT_EQ(manager->GetCurrentSeriesID(), 3);
  EXPECT_EQ(manager->GetNextID(), 4);
  EXPECT_EQ(store.Keys(), (std::vector<std::string>{"multiTracking::1", "multiTracking::2", "multiTracking::3",
                                                    "multiTracking::5"}));

  // A fresh manager reads back what the first one holds.
  const std::unique_ptr<OnionTrackingManager> reopened = Open(store);
  std::string held, read;
  for (const auto& [id, s] : manager->GetSeries()) held += SeriesLine(id, s);
  for (const auto& [id, s] : reopened->GetSeries()) read += SeriesLine(id, s);
  EXPECT_EQ(read, held);
  EXPECT_EQ(reopened->GetCurrentSeriesID(), 4);
}

// An older record onion_series::3 holding (2, 4, 6) with voxel size
// (2, 2, 2) becomes multiTracking::3 holding (1, 2, 3); no older key is
// left, memory holds (2, 4, 6), and the next load writes nothing.
TEST_F(OnionRecordsTest, AnOlderRecordBecomesARecordInVoxelUnitsAndNoOlderKeyRemains) {
  Store store;
  store.Write("voxelsize 2 2 2\nseries default onion_series::3 10 20 30 4:2,4,6\n");
  {
    LogCapture log;
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(manager->GetSeries().size(), 1u);
    EXPECT_EQ(SeriesLine(3, manager->GetSeries().at(3)), "3 10 20 30 1 4:2,4,6\n");
    EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
  }
  EXPECT_EQ(store.State(), "multiTracking::3 10 20 30 1 4:1,2,3\nvoxelSize 2 2 2\n");
  EXPECT_EQ(store.Keys(), std::vector<std::string>{"multiTracking::3"});
  store.Snapshot();
  const std::unique_ptr<OnionTrackingManager> again = Open(store);
  EXPECT_EQ(SeriesLine(3, again->GetSeries().at(3)), "3 10 20 30 1 4:2,4,6\n");
  EXPECT_EQ(store.Snapshot(), "same\n");
}

// The older records of the current experiment move one by one under the
// last ':'-piece of their key, replacing a record there, in float32 voxel
// units of a size whose reciprocals are not exact; records of other
// experiments and of look-alike families stay. The move is no edit: it
// happens in demo mode during a session too, and without a Core.
TEST_F(OnionRecordsTest, OlderRecordsMoveAsThePythonModelSaysAlsoInDemoModeAndWithoutACore) {
  const std::string listing =
      "voxelsize 0.3 2 7.7\n"
      "series exp:1 onion_series::3 10 20 30 4:2,4,6 1:-0.3,0.7,0.001\n"
      "series exp:1 onion_series::12 1 2 3 0:1,1,1\n"
      "series exp:1 multiTracking::12 9 9 9 5:5,5,5\n"
      "series exp:1 onion_series::a:5 7 7 7 2:3,3,3 -4:1e-30,3e+38,-0\n"
      "series exp:1 multiTracking::1 255 240 15 0:0.1,0.2,0.3\n"
      "series exp:1 onion_seriesOld::6 1 1 1 0:1,1,1\n"
      "series default onion_series::3 4 4 4 0:2,2,2\n"
      "series exp onion_series::4 5 5 5 0:2,2,2\n"
      "series exp:1:x onion_series::8 6 6 6 0:2,2,2\n";
  struct Case {
    const char* name;
    bool core;
    bool demo;
    int client;
  };
  const Case cases[] = {{"with a Core", true, false, 0},
                        {"in demo mode during a session", true, true, 2},
                        {"without a Core", false, false, 0}};
  TestSupport::DamagedStores model(Script());
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "move" + std::to_string(number++);
    auto database = model.NewStore(name, {});
    for (const char* experiment : {"exp", "exp:1:x", "exp:1"}) database->AddDirectory(experiment);
    database->SetExperiment("exp:1");
    WriteListing(*database, model.Folder() / name, listing);
    m_settings.SetBool("demoMode", c.demo);
    m_core.GetMultiplayerClient()->SetState(c.client);
    std::map<int, std::string> shown;
    model.LoadForOracle(*database, name, "exp:1", name, [&](ProjectIO::DBAccessor& db) {
      OnionTrackingManager manager;
      if (c.core) manager.InjectCore(&m_core);
      LogCapture log;
      EXPECT_NO_THROW(manager.InjectDB(db));
      for (const auto& [id, s] : manager.GetSeries()) shown[id] = SeriesLine(id, s);
      return TestSupport::DamagedStores::Loaded{log.Text(), OutcomeText(manager, log.Text())};
    });
    m_core.GetMultiplayerClient()->SetState(0);
    m_settings.SetBool("demoMode", false);
    // In the user's words: the older record of 12 replaced the record
    // there, "a:5" went to 5, and the moved positions read back as given.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown.count(5), 1u);
    EXPECT_EQ(shown[12].substr(0, 9), "12 1 2 3 ");
    EXPECT_EQ(shown[3].substr(0, 13), "3 10 20 30 2 ");
  }
  EXPECT_EQ(model.CheckAll(), "ok\n");
}

// "multiTracking" is one byte longer than "onion_series": an older key
// that just fits the store's composed keys has no room under the newer
// family. Its record is refused with a line naming it and stays where it
// is, rather than being deleted unwritten; the others move.
TEST_F(OnionRecordsTest, AnOlderRecordWithNoRoomForItsNewKeyStaysWhereItIs) {
  const std::string suffix = std::string(999, '0') + "3";
  const std::string older = "onion_series::" + suffix;
  ASSERT_EQ(("default::" + older).size(), ProjectIO::DBAccessor::k_maxComposedKeyLength);
  Store store;
  store.Write("series default " + older + " 1 2 3 0:1,1,1\nseries default onion_series::5 4 5 6 1:2,2,2\n");
  LogCapture log;
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"multiTracking::000")) << log.Text();
  ASSERT_EQ(manager->GetSeries().size(), 1u);
  EXPECT_EQ(SeriesLine(5, manager->GetSeries().at(5)), "5 4 5 6 1 1:2,2,2\n");
  EXPECT_EQ(store.State(), "multiTracking::5 4 5 6 1 1:2,2,2\n" + older + " 1 2 3 1 0:1,1,1\n");
}

// A load replaces the series and their handles: what a second load of a
// changed store leaves has no trace of the first (the layer is emptied
// even where the old handles are still held elsewhere).
TEST_F(OnionRecordsTest, EachLoadReplacesTheSeriesAndTheirHandles) {
  Store store;
  store.Write(
      "series default multiTracking::1 1 1 1 0:1,1,1\n"
      "series default multiTracking::2 2 2 2 0:2,2,2\n"
      "series default multiTracking::3 3 3 3 0:3,3,3\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  std::vector<InteractiveObjectPtr> old;
  for (const auto& [id, s] : manager->GetSeries()) old.push_back(s.m_grabHandle);
  ASSERT_EQ(old.size(), 3u);
  store.Write("delete default::multiTracking::1\ndelete default::multiTracking::3\n"
              "series default multiTracking::4 4 4 4 0:4,4,4 1:5,5,5\n");
  manager->SetCurrentSeriesID(9);
  manager->LoadFromDB();
  ASSERT_EQ(manager->GetSeries().size(), 2u);
  EXPECT_EQ(SeriesLine(2, manager->GetSeries().at(2)) + SeriesLine(4, manager->GetSeries().at(4)),
            "2 2 2 2 1 0:2,2,2\n4 4 4 4 2 0:4,4,4 1:5,5,5\n");
  const std::vector<InteractiveObjectPtr> layer = manager->GetObjectScene()->GetLayerObjects(k_layer);
  EXPECT_EQ(layer.size(), 2u);
  for (const InteractiveObjectPtr& handle : old) {
    EXPECT_EQ(manager->GetSeriesID(handle), -1);
    EXPECT_FALSE(InLayer(*manager, handle));
  }
  EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
  store.Write("delete default::multiTracking::2\ndelete default::multiTracking::4\n");
  manager->LoadFromDB();
  EXPECT_TRUE(manager->GetSeries().empty());
  EXPECT_TRUE(manager->GetObjectScene()->GetLayerObjects(k_layer).empty());
}

// ---------------------------------------------------------------------------
// Handles

// A handle is found by identity: a foreign handle, one of another manager
// loaded from the same store, and the empty pointer (also beside a series
// that has no handle) answer -1 and leave the current id alone.
TEST_F(OnionRecordsTest, GetSeriesIdOfAForeignHandleIsMinusOne) {
  Store store;
  store.Write(
      "series default multiTracking::2 1 1 1 0:1,1,1\n"
      "series default multiTracking::5 2 2 2 0:1,1,1\n"
      "series default multiTracking::6 3 3 3\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  const std::unique_ptr<OnionTrackingManager> other = Open(store);
  ASSERT_EQ(manager->GetSeries().size(), 3u);
  ASSERT_EQ(manager->GetSeries().at(6).m_grabHandle, nullptr);
  const InteractiveObjectPtr five = manager->GetSeries().at(5).m_grabHandle;
  const InteractiveObjectPtr foreign = std::make_shared<InteractivePoint>();
  const InteractiveObjectPtr lookalike = other->GetSeries().at(5).m_grabHandle;
  for (const InteractiveObjectPtr& handle : {foreign, lookalike, InteractiveObjectPtr()}) {
    EXPECT_EQ(manager->GetSeriesID(handle), -1);
    manager->SetCurrentSeriesID(handle);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 1);
  }
  EXPECT_EQ(manager->GetSeriesID(five), 5);
  EXPECT_EQ(other->GetSeriesID(lookalike), 5);
  manager->SetCurrentSeriesID(five);
  EXPECT_EQ(manager->GetCurrentSeriesID(), 5);
  EXPECT_EQ(manager->GetCurrentGrabHandle(), five);
  manager->SetCurrentSeriesID(6);
  EXPECT_EQ(manager->GetCurrentGrabHandle(), nullptr);
}

// ---------------------------------------------------------------------------
// The write rule

// With "demoMode" true a new series and a recolouring leave the store as it
// was, but the world state holds the whole map all the same: its hash is
// hashlib's of the encoding Python builds, its section those bytes. Off
// again, the same edits are stored.
TEST_F(OnionRecordsTest, InDemoModeSavingLeavesTheStoreButStillPublishes) {
  Store store;
  store.Write("voxelsize 2 2 2\nseries default multiTracking::2 0 0 255 1:1,2,3\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  const InteractiveObjectPtr two = manager->GetSeries().at(2).m_grabHandle;
  StateSync::WorldState& world = *m_core.GetWorldState();
  store.Snapshot();

  m_settings.SetBool("demoMode", true);
  manager->CreatePointSeries(6, glm::vec3(-1.5f, 0.25f, 8.0f), glm::ivec3(139, 0, 139));
  manager->ChangeSeriesColor(glm::ivec3(0, 255, 255), two);
  EXPECT_EQ(store.Snapshot(), "same\n");
  ASSERT_EQ(manager->GetSeries().size(), 2u);

  const TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp / "series.txt", EncodeListing(manager->GetSeries()));
  const std::vector<std::string> python = NonEmptyLines(Oracle("encode " + ShellQuote((temp / "series.txt").string())));
  ASSERT_EQ(python.size(), 2u);
  EXPECT_EQ(world.GetMultiTrackingHash(), python[1]);
  EXPECT_EQ(manager->GetLastSharedHash(), python[1]);
  const std::optional<std::string> section =
      world.GetStateBuffer().Bytes(StateSync::StateBuffer::k_multiTrackingSeriesSection);
  ASSERT_TRUE(section.has_value());
  EXPECT_EQ(LowerHex(*section), python[0]);
  TestSupport::WriteFileBytes(temp / "section.bin", *section);
  EXPECT_EQ(Oracle("decode " + ShellQuote((temp / "section.bin").string())),
            "1 139 0 139 1 6:-1.5,0.25,8\n2 0 255 255 1 1:2,4,6\n");

  m_settings.SetBool("demoMode", false);
  manager->ChangeSeriesColor(glm::ivec3(240, 0, 15), two);
  manager->CreatePointSeries(0, glm::vec3(4.0f), glm::ivec3(0, 240, 15));
  EXPECT_EQ(store.Snapshot(), "changed\n~ default::multiTracking::2\n+ default::multiTracking::3\n");
  EXPECT_EQ(store.State(),
            "multiTracking::2 240 0 15 1 1:1,2,3\nmultiTracking::3 0 240 15 1 0:2,2,2\nvoxelSize 2 2 2\n");
}

// ---------------------------------------------------------------------------
// Bad input

// Every kind of record the load reads: three series (one of them numbered
// 10, before 2 in key order) and two older records; voxel size (0.5, 2, 4).
const char* const k_base =
    "voxelsize 0.5 2 4\n"
    "series default multiTracking::1 10 20 30 0:1,2,3 5:4,5,6\n"
    "series default multiTracking::2 40 50 60 3:-1,0.5,2\n"
    "series default multiTracking::10 70 80 90 1:0,0,0 2:1,1,1 3:2,2,2\n"
    "series default onion_series::4 1 2 3 0:0.5,2,4 9:1,4,8\n"
    "series default onion_series::7 4 5 6 2:2,2,2\n";

class OnionRecordDamageTest : public OnionRecordsTest {
 protected:
  void SetUp() override {
    OnionRecordsTest::SetUp();
    Store base("base");
    base.Write(k_base);
    m_stores.SetBase(TestSupport::StoreContents(base.Db()));
  }
  // Loads the store and lists the case for the oracle; returns the log.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& what,
                            SeriesMap* loaded = nullptr) {
    return m_stores.LoadForOracle(database, name, "default", what, [&](ProjectIO::DBAccessor& db) {
      OnionTrackingManager manager;
      manager.InjectCore(&m_core);
      LogCapture log;
      EXPECT_NO_THROW(manager.InjectDB(db));
      if (loaded != nullptr) *loaded = manager.GetSeries();
      return TestSupport::DamagedStores::Loaded{log.Text(), OutcomeText(manager, log.Text())};
    });
  }
  // A store of the base records with what `listing` lists over them.
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name, const std::string& listing) {
    auto database = m_stores.NewStore(name, {});
    WriteListing(*database, m_stores.Folder() / name, listing);
    return database;
  }

  TestSupport::DamagedStores m_stores{Script()};
};

// A record of either family cut at every byte is named in one error line
// and left as it is, the rest loads (a damaged older record stays where it
// is while the sound one moves); an empty value is no record at all.
TEST_F(OnionRecordDamageTest, RecordsOfBothFamiliesCutAtEveryByteAreNamedOnceAndTheRestLoads) {
  int number = 0;
  for (const char* key : {"default::multiTracking::2", "default::onion_series::4"}) {
    ASSERT_EQ(m_stores.Base().count(key), 1u) << key;
    const std::string whole = m_stores.Base().at(key);
    ASSERT_EQ(whole.size(), std::string(key).find("::2") != std::string::npos ? 32u : 48u);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::string what = std::string(key) + " cut to " + std::to_string(length) + " bytes";
      SCOPED_TRACE(what);
      const std::string name = "cut" + std::to_string(number++);
      auto database = m_stores.NewStore(name, {{key, whole.substr(0, length)}});
      SeriesMap loaded;
      const std::string log = LoadForOracle(*database, name, what, &loaded);
      if (length == 0) {
        EXPECT_EQ(log, "");
        continue;
      }
      TestSupport::ExpectOneLineNaming(log, key);
      // The other series are all there: 1, 10 and the moved 7 (and 4 when
      // the older one was the cut record, 2 otherwise).
      EXPECT_EQ(loaded.size(), 4u);
      EXPECT_EQ(loaded.count(7), 1u);
      ASSERT_NO_FATAL_FAILURE(TestSupport::ExpectKept(*database, key, whole.substr(0, length)));
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// The id is the key's last ':'-piece read as C's stoi reads it: white
// space and a sign before the digits, anything after them ignored; a piece
// without leading digits, or beyond the int range, names the record and
// skips it. Older records move under the same piece and then read alike.
TEST_F(OnionRecordDamageTest, KeysWhoseLastPieceIsNotANumberAreNamedAndStoiReadsTheRest) {
  struct Case {
    std::string key;  // after "default::"
    bool loads;
    int id;
  };
  const Case cases[] = {
      {"multiTracking::x", false, 0},
      {"multiTracking:: 7", true, 7},
      {"multiTracking::99999999999", false, 0},
      {"multiTracking::2147483648", false, 0},
      {"multiTracking::-2147483649", false, 0},
      {"multiTracking::2147483647", true, INT_MAX},
      {"multiTracking::-2147483648", true, INT_MIN},
      {"multiTracking::-3", true, -3},
      {"multiTracking::+8", true, 8},
      {"multiTracking::0", true, 0},
      {"multiTracking::0009", true, 9},
      {"multiTracking::7abc", true, 7},
      {"multiTracking::3.9", true, 3},
      {"multiTracking::\t\v 11", true, 11},
      {"multiTracking::", false, 0},
      {"multiTracking::- 3", false, 0},
      {"multiTracking::+-3", false, 0},
      {"multiTracking::a:6", true, 6},
      {"multiTracking::6:a", false, 0},
      {"multiTracking::\xef\xbc\x97", false, 0},  // a full-width 7
      {std::string("multiTracking::8\0" "9", 17), true, 8},
      {"onion_series::x", false, 0},
      {"onion_series:: 12", true, 12},
      {"onion_series::99999999999", false, 0},
  };
  // One sound record beside each case, of an id no case gives.
  Store base("keybase");
  base.Write("voxelsize 0.5 2 4\nseries default multiTracking::1 10 20 30 0:1,2,3\n");
  m_stores.SetBase(TestSupport::StoreContents(base.Db()));
  int number = 0;
  for (const Case& c : cases) {
    const std::string what = "key " + LowerHex(c.key);
    SCOPED_TRACE(what);
    const std::string name = "key" + std::to_string(number++);
    auto database = NewStore(name, "series default hex:" + LowerHex(c.key) + " 11 22 33 4:1,2,3\n");
    SeriesMap loaded;
    const std::string log = LoadForOracle(*database, name, what, &loaded);
    if (c.loads) {
      EXPECT_EQ(log, "");
      ASSERT_EQ(loaded.count(c.id), 1u);
      EXPECT_EQ(loaded.at(c.id).m_color, glm::ivec3(11, 22, 33));
      EXPECT_EQ(loaded.size(), 2u);
    } else {
      const std::string moved = c.key.rfind("onion_series::", 0) == 0 ? "multiTracking::" + c.key.substr(14) : c.key;
      EXPECT_EQ(log.find("E: The annotation record \"default::" + moved + "\" is damaged"), 0u) << log;
      EXPECT_EQ(TestSupport::CountIn(log, "\n"), 1u) << log;
      EXPECT_EQ(loaded.size(), 1u);
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Counts that lie, in either family: 2^31 - 1 with one point or none,
// negative counts, one point short: no reservation follows the count, the
// load ends in bounded time with the record named; a count below the
// points present reads that many.
TEST_F(OnionRecordDamageTest, PointCountsThatLieReserveNothingAndAreNamed) {
  struct Case {
    const char* points;
    bool damaged;
  };
  const Case cases[] = {
      {"n=2147483647 0:1,1,1", true}, {"n=2147483647", true},          {"n=-1 0:1,1,1", true},
      {"n=-2147483648", true},        {"n=2 0:1,1,1", true},           {"n=1073741824 0:1,1,1", true},
      {"n=1 0:1,1,1 1:2,2,2", false}, {"n=0 0:1,1,1", false},
  };
  int number = 0;
  for (const char* family : {"multiTracking::3", "onion_series::3"}) {
    for (const Case& c : cases) {
      const std::string what = std::string(family) + " " + c.points;
      SCOPED_TRACE(what);
      const std::string name = "count" + std::to_string(number++);
      auto database = NewStore(name, std::string("series default ") + family + " 9 9 9 " + c.points + "\n");
      std::string log;
      const TestSupport::RunCost cost = TestSupport::CostOf([&] { log = LoadForOracle(*database, name, what); });
      EXPECT_LT(cost.seconds, 10.0);
      EXPECT_LT(cost.largestRequest, std::size_t(1) << 20);
      EXPECT_EQ(TestSupport::CountIn(log, "E: "), c.damaged ? 1u : 0u) << log;
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Records that read but hold odd things load as they are: positions that
// are not numbers or not finite, frames repeated (the last one holds),
// out of order or at the ends of the int range, colours outside 0..255,
// bytes after the points, an id that two keys give (the later key holds).
// A series without points is kept, stored as it is, and gets no handle; an
// older one moves as a record of 16 bytes.
TEST_F(OnionRecordDamageTest, OddButReadableRecordsLoadAsTheyAreAndASeriesWithoutPointsGetsNoHandle) {
  const std::string odd =
      "series default multiTracking::20 1 2 3 0:nan,1,2 1:inf,-inf,-nan\n"
      "series default multiTracking::21 1 2 3 5:1,1,1 5:2,2,2 -7:3,3,3\n"
      "series default multiTracking::22 1 2 3 2147483647:1,1,1 -2147483648:2,2,2\n"
      "series default multiTracking::23 -1 256 2147483647 0:1,1,1\n"
      "series default multiTracking::24 1 2 3 extra=00ff00 0:1,1,1\n"
      "series default multiTracking::6 5 6 7\n"
      "series default onion_series::8 8 8 8\n"
      "series default onion_series::25 1 2 3 0:nan,8,-inf\n"
      // Id 7 twice: the moved onion_series::7 comes later in key order.
      "series default multiTracking::07 9 9 9 0:3,3,3\n";
  auto database = NewStore("odd", odd);
  SeriesMap loaded;
  const std::string log = LoadForOracle(*database, "odd", "odd records", &loaded);
  EXPECT_EQ(log, "");
  ASSERT_EQ(loaded.size(), 13u);
  const Points& nan = loaded.at(20).m_framePositions;
  EXPECT_TRUE(std::isnan(nan.at(0).x) && std::isnan(nan.at(1).z));
  EXPECT_EQ(nan.at(1).x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(SeriesLine(21, loaded.at(21)), "21 1 2 3 2 -7:1.5,6,12 5:1,4,8\n");
  for (const int empty : {6, 8}) {
    EXPECT_TRUE(loaded.at(empty).m_framePositions.empty()) << empty;
    EXPECT_EQ(loaded.at(empty).m_grabHandle, nullptr) << empty;
  }
  EXPECT_EQ(loaded.at(8).m_color, glm::ivec3(8));
  EXPECT_EQ(loaded.at(23).m_color, glm::ivec3(-1, 256, INT_MAX));
  EXPECT_EQ(loaded.at(7).m_color, glm::ivec3(4, 5, 6));
  ASSERT_TRUE(database->Open(false, false));
  std::string bytes;
  EXPECT_TRUE(database->GetRaw("default::multiTracking::8", bytes));
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_TRUE(database->GetRaw("default::multiTracking::6", bytes));
  EXPECT_EQ(bytes.size(), 16u);
  database->Close();
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");

  // A series with points that are not numbers is stored back as such.
  Store store;
  store.Write("series default multiTracking::20 1 2 3 0:nan,1,2\nseries default multiTracking::6 5 6 7\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  EXPECT_EQ(manager->GetNextID(), 1);
  EXPECT_TRUE(manager->DoesMapContainID(6));
  EXPECT_EQ(manager->GetObjectScene()->GetLayerObjects(k_layer).size(), 1u);
  manager->ChangeSeriesColor(glm::ivec3(0, 0, 255), manager->GetSeries().at(20).m_grabHandle);
  EXPECT_EQ(store.State(), "multiTracking::20 0 0 255 1 0:nan,1,2\nmultiTracking::6 5 6 7 0\n");
}

}  // namespace
