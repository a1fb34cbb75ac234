// The editing of onion tracking series without GL: what the store holds
// after each operation (Python's LevelDB binding and struct read it back),
// the write rule of demonstrations and sessions, the hash that every change
// publishes against hashlib over the encoding Python builds from the
// expected series, the handles in the manager's scene, and a series added
// to the store from positions in a file's frame (numpy converts them).
// Time frames are shown through a project file of eight empty frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "onionframestest.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/coordinateframe.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using Series = OnionTrackingManager::OnionPointSeries;
using TestSupport::G9;

const glm::ivec3 k_red(240, 0, 15);
const glm::ivec3 k_orange(255, 127, 0);
const glm::ivec3 k_green(0, 240, 15);
const glm::ivec3 k_blue(0, 0, 255);
const glm::ivec3 k_violet(139, 0, 139);

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/editing_oracle.py"; }
std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// SHA-256 of the series encoding that Python builds from each text ("ID r g
// b f x y z ..." a line, positions as held in memory), one per text.
std::vector<std::string> OracleHashes(const std::vector<std::string>& maps) {
  const TestSupport::TempDir temp;
  std::string files;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const std::filesystem::path file = temp / ("map" + std::to_string(i) + ".txt");
    TestSupport::WriteFileBytes(file, maps[i]);
    files += " " + TestSupport::ShellQuote(file.string());
  }
  return TestSupport::NonEmptyLines(Oracle("hash" + files));
}
std::string OracleHash(const std::string& map) { return OracleHashes({map}).at(0); }

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

// The manager's series in the oracle's hash input form.
std::string MapText(const OnionTrackingManager& manager) {
  std::string text;
  for (const auto& [id, series] : manager.GetSeries()) {
    text += std::to_string(id) + " " + std::to_string(series.m_color.x) + " " + std::to_string(series.m_color.y) +
            " " + std::to_string(series.m_color.z);
    for (const auto& [frame, p] : series.m_framePositions)
      text += " " + std::to_string(frame) + " " + G9(p.x) + " " + G9(p.y) + " " + G9(p.z);
    text += "\n";
  }
  return text;
}

std::vector<int> Ids(const OnionTrackingManager& manager) {
  std::vector<int> ids;
  for (const auto& entry : manager.GetSeries()) ids.push_back(entry.first);
  return ids;
}

const InteractiveObjectPtr& HandleOf(const OnionTrackingManager& manager, int id) {
  return manager.GetSeries().at(id).m_grabHandle;
}

std::size_t LayerSize(const OnionTrackingManager& manager) {
  return manager.GetObjectScene()->GetLayerObjects("Default").size();
}

// The hash texts of the multi-tracking hash items sent so far (item 250:
// type, then 64 characters and a zero).
std::vector<std::string> SentHashes(const MultiplayerClient& client) {
  std::vector<std::string> hashes;
  for (const std::string& item : client.GetSentUpdateItems()) {
    std::uint32_t type = 0;
    if (item.size() < 4) continue;
    std::memcpy(&type, item.data(), 4);
    if (type != MultiplayerClient::k_multiTrackingHashType) continue;
    EXPECT_EQ(item.size(), 4u + 65u);
    hashes.push_back(item.substr(4, 64));
  }
  return hashes;
}

class OnionEditingTest : public OnionFramesTest {
 protected:
  OnionEditingTest() : OnionFramesTest(8) {}

  std::unique_ptr<OnionTrackingManager> Open(Store& store) {
    auto manager = std::make_unique<OnionTrackingManager>();
    manager->InjectCore(&m_core);
    manager->InjectDB(store.Db());
    return manager;
  }
  std::string WorldHash() { return m_core.GetWorldState()->GetMultiTrackingHash(); }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }

  TestSupport::SessionCore m_core;
};

// ---------------------------------------------------------------------------
// Placing points

// Whatever the current id names when no series has it (the id a load left
// free, one set by hand, a negative one), PlacePoint leaves the store byte
// for byte, the series and the published hash; an empty store stays empty.
TEST_F(OnionEditingTest, PlacePointWithoutASeriesUnderTheCurrentIdChangesNothingNotEvenTheStore) {
  struct Case {
    const char* name;
    const char* listing;
    int current;  // 0: as the load left it
  };
  const Case cases[] = {
      {"empty store", "", 0},
      {"the id the load left free", "voxelsize 2 2 2\nseries default 1 240 0 15 2 1 1 1\nseries default 4 1 2 3 5 0 0 0\n", 0},
      {"an id set by hand", "series default 1 240 0 15 2 1 1 1\n", 7},
      {"a negative id", "series default 1 240 0 15 2 1 1 1\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(std::string("place") + std::to_string(&c - cases));
    store.Write(c.listing);
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    if (c.current != 0) manager->SetCurrentSeriesID(c.current);
    Show(*manager, 2);
    manager->UpdateWorldState();
    const std::string hash = WorldHash();
    const std::string before = MapText(*manager);
    ASSERT_EQ(hash, OracleHash(before));
    store.Snapshot();

    manager->PlacePoint(glm::vec3(3, 4, 5));
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(MapText(*manager), before);
    EXPECT_FALSE(manager->DoesMapContainID(manager->GetCurrentSeriesID()));
    EXPECT_EQ(WorldHash(), hash);
    EXPECT_EQ(manager->GetLastSharedHash(), hash);
  }
}

// Before an update has shown a frame (none at all, or one while the
// project shows none) a point has no frame to go to: nothing changes. After
// an update at frame f the point is set at f (replacing one there) and the
// handle moves onto it; the store holds it in voxel units.
TEST_F(OnionEditingTest, PlacePointBeforeTheFirstShownFrameDoesNothingAndAfterwardsSetsThePointOfThatFrame) {
  Store store;
  store.Write("voxelsize 2 2 2\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  manager->CreatePointSeries(5, glm::vec3(2, 4, 6), k_red);
  ASSERT_EQ(manager->GetCurrentSeriesID(), 1);
  const InteractiveObjectPtr handle = manager->GetCurrentGrabHandle();
  ASSERT_TRUE(handle);
  EXPECT_EQ(store.State(), "multiTracking::1 240 0 15 1: 5 1 2 3\nvoxelSize 2 2 2\n");
  const std::string hash = WorldHash();
  store.Snapshot();

  const auto nothingChanged = [&](const char* when) {
    SCOPED_TRACE(when);
    manager->PlacePoint(glm::vec3(8, 8, 8));
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(MapText(*manager), "1 240 0 15 5 2 4 6\n");
    EXPECT_EQ(handle->GetPosition(), glm::vec3(2, 4, 6));
    EXPECT_EQ(WorldHash(), hash);
  };
  nothingChanged("before any update");
  Show(*manager, -1);
  EXPECT_EQ(manager->GetLastFrame(), -1);
  nothingChanged("after an update while the project shows no frame");

  Show(*manager, 2);
  glm::mat4 turned(1.0f);
  turned[0][0] = turned[1][1] = 0.0f;
  turned[0][1] = 1.0f;
  turned[1][0] = -1.0f;
  handle->SetPositionRotation(glm::vec3(9, 9, 9), turned);
  manager->PlacePoint(glm::vec3(10, -4, 0.5f));
  EXPECT_EQ(store.Snapshot(), "changed\n~ default::multiTracking::1\n");
  EXPECT_EQ(store.State(), "multiTracking::1 240 0 15 2: 2 5 -2 0.25; 5 1 2 3\nvoxelSize 2 2 2\n");
  EXPECT_EQ(handle->GetPosition(), glm::vec3(10, -4, 0.5f));
  EXPECT_EQ(handle->GetRotation(), glm::mat4(1.0f));

  // The same frame again replaces the point; at frame 5 the stored one.
  manager->PlacePoint(glm::vec3(12, 12, 12));
  Show(*manager, 5);
  manager->PlacePoint(glm::vec3(0, 0, -8));
  EXPECT_EQ(store.State(), "multiTracking::1 240 0 15 2: 2 6 6 6; 5 0 0 -4\nvoxelSize 2 2 2\n");
  EXPECT_EQ(handle->GetPosition(), glm::vec3(0, 0, -8));
  const std::string expected = "1 240 0 15 2 12 12 12 5 0 0 -8\n";
  EXPECT_EQ(MapText(*manager), expected);
  EXPECT_EQ(WorldHash(), OracleHash(expected));
}

// Series 1 and 2 stored and id 1 made current (as the tool's selection
// does): the new series is stored as 3 and becomes current, and the next
// PlacePoint moves its point; a free current id is used as it is.
TEST_F(OnionEditingTest, CreatePointSeriesWhileTheCurrentIdIsTakenStoresTheNextFreeIdAndMakesItCurrent) {
  struct Case {
    int current;
    int stored;
  };
  const Case cases[] = {{1, 3}, {2, 3}, {3, 3}, {7, 7}, {-4, -4}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("current id " + std::to_string(c.current));
    Store store("create" + std::to_string(&c - cases));
    store.Write(
        "voxelsize 2 2 2\nseries default 1 240 0 15 2 1 1 1\n"
        "series default 2 255 127 0 1 2 2 2 4 3 3 3\n");
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 3);
    Show(*manager, 2);
    manager->SetCurrentSeriesID(c.current);
    store.Snapshot();

    manager->CreatePointSeries(2, glm::vec3(4, 2, 0), k_green);
    const std::string key = "multiTracking::" + std::to_string(c.stored);
    EXPECT_EQ(store.Snapshot(), "changed\n+ default::" + key + "\n");
    EXPECT_EQ(manager->GetCurrentSeriesID(), c.stored);
    const std::string others = "multiTracking::1 240 0 15 1: 2 1 1 1\nmultiTracking::2 255 127 0 2: 1 2 2 2; 4 3 3 3\n";
    const std::string created = key + " 0 240 15 1: 2 2 1 0\n";
    EXPECT_EQ(store.State(), (c.stored < 1 ? created + others : others + created) + "voxelSize 2 2 2\n");
    const InteractiveObjectPtr handle = manager->GetCurrentGrabHandle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(manager->GetSeriesID(handle), c.stored);
    EXPECT_EQ(handle->GetPosition(), glm::vec3(4, 2, 0));
    EXPECT_EQ(handle->GetRadius(), 0.0f);
    EXPECT_EQ(LayerSize(*manager), 3u);

    manager->PlacePoint(glm::vec3(6, 6, 6));
    EXPECT_EQ(store.Snapshot(), "changed\n~ default::" + key + "\n");
    EXPECT_EQ(manager->GetSeries().at(c.stored).m_framePositions, (std::map<int, glm::vec3>{{2, glm::vec3(6)}}));
    EXPECT_EQ(handle->GetPosition(), glm::vec3(6));
    const std::string mine = std::to_string(c.stored) + " 0 240 15 2 6 6 6\n";
    const std::string rest = "1 240 0 15 2 2 2 2\n2 255 127 0 1 4 4 4 4 6 6 6\n";
    EXPECT_EQ(WorldHash(), OracleHash(c.stored < 1 ? mine + rest : rest + mine));
  }
}

// ---------------------------------------------------------------------------
// Removing points, recolouring and deleting

TEST_F(OnionEditingTest, RemovingASeriesOnlyPointDeletesItsRecordHidesItsHandleAndAnswersTrue) {
  Store store;
  store.Write(
      "voxelsize 2 2 2\nseries default 1 240 0 15 3 1 1 1\n"
      "series default 2 255 127 0 1 2 2 2 3 3 3 3\nseries default 5 0 0 255 3 4 4 4\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  Show(*manager, 3);
  const InteractiveObjectPtr one = HandleOf(*manager, 1), two = HandleOf(*manager, 2), five = HandleOf(*manager, 5);
  ASSERT_EQ(manager->GetObjectScene()->Pick(glm::vec3(2, 2, 2), 0.01f), one);
  const int current = manager->GetCurrentSeriesID();
  store.Snapshot();

  // The reference into the series map is what the tool may hand over.
  EXPECT_TRUE(manager->RemovePointFromSeries(3, HandleOf(*manager, 1)));
  EXPECT_EQ(store.Snapshot(), "changed\n- default::multiTracking::1\n");
  EXPECT_FALSE(one->IsVisible());
  EXPECT_EQ(manager->GetSeriesID(one), -1);
  EXPECT_EQ(manager->GetObjectScene()->Pick(glm::vec3(2, 2, 2), 0.01f), nullptr);
  EXPECT_EQ(Ids(*manager), (std::vector<int>{2, 5}));
  EXPECT_EQ(manager->GetCurrentSeriesID(), current);
  EXPECT_EQ(WorldHash(), OracleHash("2 255 127 0 1 4 4 4 3 6 6 6\n5 0 0 255 3 8 8 8\n"));

  // One of two points: the record is rewritten and the handle stays.
  EXPECT_TRUE(manager->RemovePointFromSeries(3, two));
  EXPECT_EQ(store.Snapshot(), "changed\n~ default::multiTracking::2\n");
  EXPECT_EQ(store.State(),
            "multiTracking::2 255 127 0 1: 1 2 2 2\nmultiTracking::5 0 0 255 1: 3 4 4 4\nvoxelSize 2 2 2\n");
  EXPECT_TRUE(two->IsVisible());
  EXPECT_EQ(manager->GetSeriesID(two), 2);
  const std::string left = "2 255 127 0 1 4 4 4\n5 0 0 255 3 8 8 8\n";
  const std::string hash = OracleHash(left);
  EXPECT_EQ(WorldHash(), hash);

  // A frame without a point, a deleted series' handle, a handle of no
  // series and none at all: false, and nothing changes.
  const auto stranger = std::make_shared<InteractivePoint>();
  stranger->SetPosition(glm::vec3(8, 8, 8));
  const struct {
    const char* name;
    int frame;
    InteractiveObjectPtr handle;
  } refused[] = {{"frame without a point", 4, five}, {"the removed frame again", 3, two},
                 {"the deleted series' handle", 3, one}, {"a handle of no series", 3, stranger},
                 {"no handle", 3, nullptr}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(manager->RemovePointFromSeries(r.frame, r.handle));
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(MapText(*manager), left);
    EXPECT_EQ(WorldHash(), hash);
    EXPECT_TRUE(two->IsVisible());
    EXPECT_TRUE(five->IsVisible());
  }

  EXPECT_TRUE(manager->RemovePointFromSeries(1, two));
  EXPECT_EQ(store.Snapshot(), "changed\n- default::multiTracking::2\n");
  EXPECT_FALSE(two->IsVisible());
  EXPECT_EQ(Ids(*manager), std::vector<int>{5});
}

// A handle of another manager's series of the same id and place, a new
// handle at a series' place, a deleted series' handle and none: neither
// recolouring nor deleting changes the store, the series, the handles or
// the hash. Through the series' own handles both do their work.
TEST_F(OnionEditingTest, RecolouringAndDeletingThroughAHandleOfNoSeriesChangeNothing) {
  const std::string listing =
      "voxelsize 2 2 2\nseries default 1 240 0 15 3 1 1 1\nseries default 2 255 127 0 3 2 2 2\n";
  Store store, other("other");
  store.Write(listing + "series default 3 0 0 255 1 5 5 5\n");
  other.Write(listing);
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  const std::unique_ptr<OnionTrackingManager> foreign = Open(other);
  Show(*manager, 3);
  Show(*foreign, 3);
  const InteractiveObjectPtr deleted = HandleOf(*manager, 3);
  manager->DeleteSeries(deleted);
  ASSERT_EQ(Ids(*manager), (std::vector<int>{1, 2}));
  const auto lookalike = std::make_shared<InteractivePoint>();
  lookalike->SetPositionRotation(glm::vec3(2, 2, 2), glm::mat4(1.0f));
  ASSERT_EQ(HandleOf(*foreign, 1)->GetPosition(), HandleOf(*manager, 1)->GetPosition());

  const std::string before = MapText(*manager);
  const std::string hash = WorldHash();
  ASSERT_EQ(hash, OracleHash(before));
  store.Snapshot();
  const struct {
    const char* name;
    InteractiveObjectPtr handle;
  } strangers[] = {{"another manager's series 1", HandleOf(*foreign, 1)},
                   {"a new handle at series 1", lookalike},
                   {"the deleted series' handle", deleted},
                   {"no handle", nullptr}};
  for (const auto& s : strangers) {
    SCOPED_TRACE(s.name);
    manager->ChangeSeriesColor(k_violet, s.handle);
    manager->DeleteSeries(s.handle);
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(MapText(*manager), before);
    EXPECT_EQ(WorldHash(), hash);
    EXPECT_TRUE(HandleOf(*manager, 1)->IsVisible());
    EXPECT_TRUE(HandleOf(*manager, 2)->IsVisible());
    EXPECT_TRUE(HandleOf(*foreign, 1)->IsVisible());
  }
  EXPECT_EQ(MapText(*foreign), "1 240 0 15 3 2 2 2\n2 255 127 0 3 4 4 4\n");

  manager->ChangeSeriesColor(k_violet, HandleOf(*manager, 2));
  EXPECT_EQ(store.Snapshot(), "changed\n~ default::multiTracking::2\n");
  EXPECT_EQ(store.State(),
            "multiTracking::1 240 0 15 1: 3 1 1 1\nmultiTracking::2 139 0 139 1: 3 2 2 2\nvoxelSize 2 2 2\n");
  EXPECT_EQ(WorldHash(), OracleHash("1 240 0 15 3 2 2 2\n2 139 0 139 3 4 4 4\n"));

  const int current = manager->GetCurrentSeriesID();
  const InteractiveObjectPtr one = HandleOf(*manager, 1);
  manager->DeleteSeries(one);
  EXPECT_EQ(store.Snapshot(), "changed\n- default::multiTracking::1\n");
  EXPECT_FALSE(one->IsVisible());
  EXPECT_EQ(manager->GetSeriesID(one), -1);
  EXPECT_EQ(manager->GetCurrentSeriesID(), current);
  EXPECT_EQ(WorldHash(), OracleHash("2 139 0 139 3 4 4 4\n"));
}

// In demo mode the display empties (no series, no handle in "Default",
// nothing drawn) and the store stays; the next load brings the series
// back. Otherwise the experiment's records go, and only they: another
// experiment's and a record whose name merely begins alike stay.
TEST_F(OnionEditingTest, DeleteAllTracksInDemoModeEmptiesTheDisplayAndTheRecordsComeBackOnTheNextLoad) {
  const std::string empty = OracleHash("");
  for (const bool demo : {true, false}) {
    SCOPED_TRACE(demo ? "demo mode" : "standard");
    m_settings.SetBool("demoMode", false);
    Store store(demo ? "demo" : "standard");
    store.Write(
        "voxelsize 2 2 2\nseries default 1 240 0 15 3 1 1 1\nseries default 3 0 0 255 1 2 2 2 4 3 3 3\n"
        "series other 1 1 2 3 0 0 0 0\nraw default::multiTrackingNotes 01\n");
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    Show(*manager, 3);
    ASSERT_FALSE(m_renderer.GetVertices().empty());
    const std::string loaded = MapText(*manager);
    manager->SetCurrentSeriesID(9);
    store.Snapshot();
    m_settings.SetBool("demoMode", demo);

    manager->DeleteAllTracks();
    EXPECT_TRUE(manager->GetSeries().empty());
    EXPECT_EQ(LayerSize(*manager), 0u);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 9);
    EXPECT_EQ(WorldHash(), empty);
    Show(*manager, 4);
    EXPECT_TRUE(m_renderer.GetVertices().empty());
    EXPECT_EQ(store.Snapshot(),
              demo ? "same\n" : "changed\n- default::multiTracking::1\n- default::multiTracking::3\n");
    EXPECT_EQ(store.Keys(), demo ? (std::vector<std::string>{"multiTracking::1", "multiTracking::3", "multiTrackingNotes"})
                                 : std::vector<std::string>{"multiTrackingNotes"});
    EXPECT_EQ(store.Keys("other"), std::vector<std::string>{"multiTracking::1"});

    manager->LoadFromDB();
    EXPECT_EQ(MapText(*manager), demo ? loaded : "");
    EXPECT_EQ(LayerSize(*manager), demo ? 2u : 0u);
    Show(*manager, 3);
    EXPECT_EQ(m_renderer.GetVertices().empty(), !demo);
  }
}

// ---------------------------------------------------------------------------
// Adding a series to the store

// Positions given in voxels from the volume's corner (numpy converts
// them), written as record 2 beside the loaded 1 and 3 in blue whatever
// the write rule; the manager's series, handles and hash stay until the
// next load, which shows the series in physical units.
TEST_F(OnionEditingTest, AddOnionSeriesWithLoadedSeriesOneAndThreeWritesRecordTwoAndShowsItAfterTheNextLoad) {
  const glm::vec3 voxelSize(0.5f, 0.5f, 2.0f), size(64, 32, 10);
  const std::map<int, glm::vec3> points = {
      {4, glm::vec3(0, 0, 0)}, {0, glm::vec3(10, 20, 3.5f)}, {2, glm::vec3(63.75f, 31.5f, 9.25f)}, {-3, glm::vec3(32, 16, 5)}};
  ProjectIO::CoordinateFrame frame(voxelSize, size);
  frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  std::string words = "64 32 10 0.5 0.5 2 2";
  for (const auto& [f, p] : points) words += " " + std::to_string(f) + " " + G9(p.x) + " " + G9(p.y) + " " + G9(p.z);
  const std::vector<std::string> numpy = TestSupport::NonEmptyLines(Oracle("added " + words));
  ASSERT_EQ(numpy.size(), 2u);
  ASSERT_EQ(numpy[0].rfind("stored ", 0), 0u);
  ASSERT_EQ(numpy[1].rfind("loaded ", 0), 0u);

  struct Case {
    const char* name;
    bool demo;
    int client;
  };
  const Case cases[] = {{"standard", false, 0}, {"demo mode", true, 0}, {"user in a session", false, 2},
                        {"narrating host", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetBool("demoMode", false);
    Client().SetState(0);
    Store store(std::string("add") + std::to_string(&c - cases));
    store.Write("voxelsize 0.5 0.5 2\nseries default 1 240 0 15 0 1 1 1\nseries default 3 255 127 0 0 2 2 2\n");
    const std::unique_ptr<OnionTrackingManager> manager = Open(store);
    Show(*manager, 0);
    const std::size_t drawn = m_renderer.GetVertices().size();
    manager->UpdateWorldState();
    const std::string before = MapText(*manager), hash = WorldHash();
    m_settings.SetBool("demoMode", c.demo);
    Client().SetState(c.client);
    Client().ClearSentUpdateItems();
    store.Snapshot();

    EXPECT_TRUE(manager->AddOnionSeries(points, frame));
    EXPECT_EQ(store.Snapshot(), "changed\n+ default::multiTracking::2\n");
    EXPECT_EQ(TestSupport::NonEmptyLines(store.State())[1], numpy[0].substr(7));
    EXPECT_EQ(MapText(*manager), before);
    EXPECT_EQ(LayerSize(*manager), 2u);
    EXPECT_EQ(WorldHash(), hash);
    EXPECT_TRUE(Client().GetSentUpdateItems().empty());
    Show(*manager, 0);
    EXPECT_EQ(m_renderer.GetVertices().size(), drawn);

    manager->LoadFromDB();
    EXPECT_EQ(Ids(*manager), (std::vector<int>{1, 2, 3}));
    const Series& added = manager->GetSeries().at(2);
    EXPECT_EQ(added.m_color, k_blue);
    std::string loaded;
    for (const auto& [f, p] : added.m_framePositions)
      loaded += (loaded.empty() ? "" : "; ") + std::to_string(f) + " " + G9(p.x) + " " + G9(p.y) + " " + G9(p.z);
    EXPECT_EQ("loaded " + loaded, numpy[1]);
    EXPECT_EQ(LayerSize(*manager), 3u);
    EXPECT_EQ(manager->GetCurrentSeriesID(), 4);
  }
  Client().SetState(0);
}

// A manager's series may lag behind its store: a series it added itself,
// a record that did not load. A second addition, or one beside a damaged
// record, takes an id that neither the series nor the store uses, so no
// stored series is overwritten.
TEST_F(OnionEditingTest, AnAddedSeriesNeverReplacesAStoredRecordThatTheManagerDoesNotHold) {
  ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(8.0f));
  frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  Store store;
  store.Write(
      "series default 1 240 0 15 0 1 1 1\nraw default::multiTracking::2 ff00\nseries default 3 255 127 0 0 2 2 2\n"
      "series default 4abc 0 0 255 0 3 3 3\n");
  std::unique_ptr<OnionTrackingManager> manager;
  {
    TestSupport::LogCapture log;
    manager = Open(store);
  }
  ASSERT_EQ(Ids(*manager), (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(manager->AddOnionSeries({{0, glm::vec3(4, 5, 6)}}, frame));
  EXPECT_TRUE(manager->AddOnionSeries({{1, glm::vec3(5, 5, 5)}}, frame));
  EXPECT_EQ(Ids(*manager), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(store.State(),
            "multiTracking::1 240 0 15 1: 0 1 1 1\nmultiTracking::2 damaged 2\nmultiTracking::3 255 127 0 1: 0 2 2 2\n"
            "multiTracking::4abc 0 0 255 1: 0 3 3 3\nmultiTracking::5 0 0 255 1: 0 0 1 2\n"
            "multiTracking::6 0 0 255 1: 1 1 1 1\n");
}

// An empty map writes nothing and answers false with a line, as does a
// manager without a store.
TEST_F(OnionEditingTest, AddOnionSeriesOfAnEmptyMapOrWithoutAStoreWritesNothingAndAnswersFalseWithALine) {
  ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(8.0f));
  Store store;
  store.Write("series default 1 240 0 15 0 1 1 1\n");
  const std::unique_ptr<OnionTrackingManager> manager = Open(store);
  store.Snapshot();
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(manager->AddOnionSeries({}, frame));
    EXPECT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 1u) << log.Text();
    EXPECT_TRUE(log.Has("without points")) << log.Text();
  }
  EXPECT_EQ(store.Snapshot(), "same\n");

  OnionTrackingManager storeless;
  TestSupport::LogCapture log;
  EXPECT_FALSE(storeless.AddOnionSeries({{0, glm::vec3(1.0f)}}, frame));
  EXPECT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 1u) << log.Text();
  EXPECT_TRUE(log.Has("no project store")) << log.Text();
}

// ---------------------------------------------------------------------------
// The write rule and publishing

// Every writing operation in turn: in demo mode and in an active session
// (a user, 2; the narrating host, 3) the store stays byte for byte, idle
// (0) and paused (4) it follows; every change is published all the same,
// into the world state (0, 3, 4) or as an item to the session (2, 3), with
// the hash of the series as they now are. Reopened, the store's series are
// back.
TEST_F(OnionEditingTest, EveryChangeIsPublishedAndReachesTheStoreOnlyWhenTheWriteRuleAllowsIt) {
  struct Step {
    const char* name;
    std::function<void(OnionTrackingManager&)> change;
    const char* diff;    // the store's change when written
    const char* series;  // in memory afterwards
    std::size_t published = 1;  // the last point's removal saves, then deletes
  };
  const std::vector<Step> steps = {
      {"create", [](OnionTrackingManager& m) { m.CreatePointSeries(3, glm::vec3(10, 10, 10), k_green); },
       "+ default::multiTracking::4\n",
       "1 240 0 15 1 2 2 2 3 4 4 4\n2 255 127 0 3 6 6 6\n3 0 0 255 2 8 8 8\n4 0 240 15 3 10 10 10\n"},
      {"place", [](OnionTrackingManager& m) { m.PlacePoint(glm::vec3(12, 12, 12)); }, "~ default::multiTracking::4\n",
       "1 240 0 15 1 2 2 2 3 4 4 4\n2 255 127 0 3 6 6 6\n3 0 0 255 2 8 8 8\n4 0 240 15 3 12 12 12\n"},
      {"remove one of two points", [](OnionTrackingManager& m) { m.RemovePointFromSeries(3, HandleOf(m, 1)); },
       "~ default::multiTracking::1\n",
       "1 240 0 15 1 2 2 2\n2 255 127 0 3 6 6 6\n3 0 0 255 2 8 8 8\n4 0 240 15 3 12 12 12\n"},
      {"remove the only point", [](OnionTrackingManager& m) { m.RemovePointFromSeries(3, HandleOf(m, 2)); },
       "- default::multiTracking::2\n", "1 240 0 15 1 2 2 2\n3 0 0 255 2 8 8 8\n4 0 240 15 3 12 12 12\n", 2},
      {"recolour", [](OnionTrackingManager& m) { m.ChangeSeriesColor(k_violet, HandleOf(m, 3)); },
       "~ default::multiTracking::3\n", "1 240 0 15 1 2 2 2\n3 139 0 139 2 8 8 8\n4 0 240 15 3 12 12 12\n"},
      {"delete", [](OnionTrackingManager& m) { m.DeleteSeries(HandleOf(m, 4)); }, "- default::multiTracking::4\n",
       "1 240 0 15 1 2 2 2\n3 139 0 139 2 8 8 8\n"},
      {"delete all", [](OnionTrackingManager& m) { m.DeleteAllTracks(); },
       "- default::multiTracking::1\n- default::multiTracking::3\n", ""},
  };
  std::vector<std::string> maps;
  for (const Step& s : steps) maps.push_back(s.series);
  const std::vector<std::string> hashes = OracleHashes(maps);
  ASSERT_EQ(hashes.size(), steps.size());

  struct Case {
    const char* name;
    bool demo;
    int client;
    bool writes, local, sent;
  };
  const Case cases[] = {
      {"idle", false, 0, true, true, false},          {"session paused", false, 4, true, true, false},
      {"demo mode", true, 0, false, true, false},     {"user in a session", false, 2, false, false, true},
      {"narrating host", false, 3, false, true, true}, {"demo mode, paused", true, 4, false, true, false},
  };
  const std::string stored =
      "voxelsize 2 2 2\nseries default 1 240 0 15 1 1 1 1 3 2 2 2\nseries default 2 255 127 0 3 3 3 3\n"
      "series default 3 0 0 255 2 4 4 4\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetBool("demoMode", false);
    Client().SetState(0);
    Store store(std::string("rule") + std::to_string(&c - cases));
    store.Write(stored);
    std::unique_ptr<OnionTrackingManager> manager = Open(store);
    Show(*manager, 3);
    const std::string loaded = MapText(*manager);
    store.Snapshot();
    m_settings.SetBool("demoMode", c.demo);
    Client().SetState(c.client);
    m_core.GetWorldState()->SetMultiTrackingHash("");
    Client().ClearSentUpdateItems();

    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(steps[i].name);
      steps[i].change(*manager);
      EXPECT_EQ(MapText(*manager), steps[i].series);
      EXPECT_EQ(store.Snapshot(), c.writes ? std::string("changed\n") + steps[i].diff : "same\n");
      EXPECT_EQ(manager->GetLastSharedHash(), hashes[i]);
      EXPECT_EQ(WorldHash(), c.local ? hashes[i] : "");
      const std::vector<std::string> sent = SentHashes(Client());
      EXPECT_EQ(sent.size(), c.sent ? steps[i].published : 0u);
      if (c.sent && !sent.empty()) {
        EXPECT_EQ(sent.back(), hashes[i]);
      }
      Client().ClearSentUpdateItems();
    }

    m_settings.SetBool("demoMode", false);
    Client().SetState(0);
    manager = Open(store);
    EXPECT_EQ(MapText(*manager), c.writes ? "" : loaded);
  }
}

}  // namespace
