// The onion tracking series shared with a session, without GL: the
// published hash against Python's hashlib over Python's own packing of the
// same series, the hash and series items and world-state sections in each
// client state decoded by Python, the take-over over scripted frames of a
// voxel project (the received flag, the hash text, the dragging flags),
// where its new handles stand (a Python model), and damaged sections and
// hash fields. The oracle is scripts/sharing_oracle.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "onionframestest.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/damagedstores.h"
#include "support/jsontext.h"
#include "support/largestrequest.h"
#include "support/lengthprefixed.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/narrationplayerprobe.h"

namespace {

using Section = StateSync::StateBuffer;
using SeriesMap = OnionTrackingManager::SeriesMap;
using TestSupport::CountIn;
using TestSupport::G9;
using TestSupport::LogCapture;

constexpr int k_frames = 16;
const std::uint32_t k_hashItem = MultiplayerClient::k_multiTrackingHashType;
const std::uint32_t k_seriesItem = MultiplayerClient::k_multiTrackingSeriesType;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/sharing_oracle.py"; }
std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }
std::string OracleWithFile(const std::string& command, const std::string& text) {
  const TestSupport::TempDir temp;
  const std::filesystem::path file = temp / "request.json";
  TestSupport::WriteFileBytes(file, text);
  return Oracle(command + " " + TestSupport::ShellQuote(file.string()));
}

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

// A series as the oracle is told it: points by frame, in physical units
// unless `voxelSize` is given (then in voxel units, as a record holds them).
struct Tracked {
  int id;
  glm::ivec3 colour;
  std::vector<std::pair<int, glm::vec3>> points;
};

Json::Value SeriesJson(const std::vector<Tracked>& list) {
  Json::Value series(Json::arrayValue);
  for (const Tracked& t : list) {
    Json::Value s;
    s["id"] = t.id;
    for (int k = 0; k < 3; ++k) s["colour"].append(t.colour[k]);
    s["points"] = Json::Value(Json::arrayValue);
    for (const auto& [frame, p] : t.points) {
      Json::Value point(Json::arrayValue);
      point.append(frame);
      for (int k = 0; k < 3; ++k) point.append(static_cast<double>(p[k]));
      s["points"].append(point);
    }
    series.append(s);
  }
  return series;
}

struct Encoded {
  std::string sha;
  std::string bytes;
};

// Python's encodings of `requests` (a JSON list, see the oracle's "encode").
std::vector<Encoded> PythonEncodings(const Json::Value& requests) {
  std::vector<Encoded> out;
  for (const std::string& line : TestSupport::NonEmptyLines(OracleWithFile("encode", TestSupport::CompactJson(requests)))) {
    const std::size_t space = line.find(' ');
    out.push_back({line.substr(0, space), space == std::string::npos ? "" : TestSupport::HexToBytes(line.substr(space + 1))});
  }
  return out;
}
Encoded PythonEncoding(const Json::Value& request) {
  Json::Value requests(Json::arrayValue);
  requests.append(request);
  const std::vector<Encoded> encoded = PythonEncodings(requests);
  EXPECT_EQ(encoded.size(), 1u);
  return encoded.empty() ? Encoded{} : encoded[0];
}
Json::Value Request(const std::vector<Tracked>& list) {
  Json::Value request;
  request["series"] = SeriesJson(list);
  return request;
}

// The series map in the oracle's words: "N: id r g b n: f x y z, ...; ...".
std::string MapText(const SeriesMap& map) {
  std::string text = std::to_string(map.size()) + ": ";
  bool firstSeries = true;
  for (const auto& [id, series] : map) {
    if (!firstSeries) text += "; ";
    firstSeries = false;
    const glm::ivec3 c = series.m_color;
    text += std::to_string(id) + " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) +
            " " + std::to_string(series.m_framePositions.size()) + ": ";
    bool firstPoint = true;
    for (const auto& [frame, p] : series.m_framePositions) {
      if (!firstPoint) text += ", ";
      firstPoint = false;
      text += std::to_string(frame) + " " + G9(p.x) + " " + G9(p.y) + " " + G9(p.z);
    }
  }
  return text;
}

// The oracle's line for a series item or section, "524 sha=HEX TEXT".
std::string SeriesLine(const std::string& sha, const SeriesMap& map) {
  return std::to_string(k_seriesItem) + " sha=" + sha + " " + MapText(map);
}
std::string HashLine(const std::string& text) { return std::to_string(k_hashItem) + " '" + text + "'"; }

// What Python decodes of section 25's bytes alone: the TEXT of its line.
std::string DecodedSeries(const std::string& bytes) {
  TestSupport::LengthPrefixedFile file;
  file.AddSection(k_seriesItem, &bytes);
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(Oracle("sections " + file.Written()));
  EXPECT_EQ(lines.size(), 1u);
  const std::string prefix = std::to_string(k_seriesItem) + " sha=";
  if (lines.size() != 1 || lines[0].rfind(prefix, 0) != 0) return "<" + (lines.empty() ? "" : lines[0]) + ">";
  return lines[0].substr(prefix.size() + 64 + 1);
}

// "id x y z" of each series' handle, ascending ids; "-" for a series
// without one.
std::string HandlesText(const OnionTrackingManager& manager) {
  std::string text;
  for (const auto& [id, series] : manager.GetSeries()) {
    text += std::to_string(id);
    if (series.m_grabHandle)
      text += " " + G9(series.m_grabHandle->GetPosition().x) + " " + G9(series.m_grabHandle->GetPosition().y) + " " +
              G9(series.m_grabHandle->GetPosition().z);
    else
      text += " -";
    text += "\n";
  }
  return text;
}

using Objects = std::vector<std::shared_ptr<InteractiveObject>>;
Objects Sorted(Objects objects) {
  std::sort(objects.begin(), objects.end());
  return objects;
}
Objects Handles(const OnionTrackingManager& manager) {
  Objects handles;
  for (const auto& [id, series] : manager.GetSeries())
    if (series.m_grabHandle) handles.push_back(series.m_grabHandle);
  return Sorted(handles);
}
Objects Layer(const OnionTrackingManager& manager) {
  return Sorted(manager.GetObjectScene()->GetLayerObjects("Default"));
}

// Two local series in a project of voxel size (0.5, 2, 4).
const char* const k_localListing =
    "voxelsize 0.5 2 4\n"
    "series default multiTracking::1 255 0 0 0,1,1,1 4,2,2,2\n"
    "series default multiTracking::2 0 255 0 1,3,3,3\n";

// The session's series: points before, at and after the frames the tests
// show, one series with all its points later, one without points, a
// negative id and an id the local series use too.
const std::vector<Tracked> k_sessionSeries = {
    {-3, {0, 0, 255}, {{3, {1e-3f, 2e5f, -7.0f}}}},
    {2, {5, 5, 5}, {{0, {9.0f, 9.0f, 9.0f}}}},
    {4, {10, 20, 30}, {{2, {1.5f, -2.0f, 0.25f}}, {5, {3.0f, 4.0f, 5.0f}}, {9, {0.1f, 0.2f, 0.3f}}}},
    {7, {255, 127, 0}, {{6, {7.0f, 7.5f, 7.25f}}, {8, {8.0f, 8.5f, 8.25f}}}},
    {11, {1, 2, 3}, {}},
};

// A session Core, a voxel project of 16 time frames without GL, the local
// store, and the manager under test.
class OnionSharingTest : public OnionFramesTest {
 protected:
  OnionSharingTest() : OnionFramesTest(k_frames) {}
  void SetUp() override {
    // The numbers and trails the display leaves off draw nothing these
    // tests look at.
    OnionFramesTest::SetUp();
    if (HasFatalFailure()) return;
    m_store.Write(k_localListing);
    m_session = PythonEncoding(Request(k_sessionSeries));
    ASSERT_FALSE(m_session.bytes.empty());
  }
  void TearDown() override {
    m_manager.reset();
    OnionFramesTest::TearDown();
  }

  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }

  // A manager over the local store, shown once at `frame` with nothing
  // received; the world state starts afresh.
  OnionTrackingManager& Open(int frame = 4) {
    World().Reset();
    Client().SetState(0);
    m_manager = std::make_unique<OnionTrackingManager>();
    m_manager->InjectCore(&m_core);
    m_manager->InjectDB(m_store.Db());
    Frame(frame);
    return *m_manager;
  }
  void Frame(int frame) { Show(*m_manager, frame); }
  // The world state as a received delta leaves it: section 25, the hash
  // text and the flag.
  void Receive(const std::string& bytes, const std::string& hash, bool flag = true) {
    World().GetStateBuffer().SetBytes(Section::k_multiTrackingSeriesSection, bytes);
    World().SetMultiTrackingHash(hash);
    World().SetReceivedUpdate(flag);
  }
  // Python's model of the handles after a take-over at each of `frames`:
  // "cur id x y z" lines.
  std::vector<std::string> ModelHandles(const std::vector<Tracked>& list, const std::vector<int>& frames) {
    Json::Value request;
    request["series"] = SeriesJson(list);
    for (int f : frames) request["frames"].append(f);
    return TestSupport::NonEmptyLines(OracleWithFile("handles", TestSupport::CompactJson(request)));
  }
  // The model's lines for `cur` in HandlesText's words (series without
  // points "-").
  std::string ModelHandlesAt(const std::vector<std::string>& lines, int cur, const std::vector<Tracked>& list) {
    std::vector<Tracked> sorted = list;
    std::sort(sorted.begin(), sorted.end(), [](const Tracked& a, const Tracked& b) { return a.id < b.id; });
    std::string text;
    for (const Tracked& t : sorted) {
      const std::string head = std::to_string(cur) + " " + std::to_string(t.id) + " ";
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
      text += std::to_string(t.id) + (line == lines.end() ? " -" : " " + line->substr(head.size())) + "\n";
    }
    return text;
  }

  TestSupport::SessionCore m_core;
  Store m_store;
  Encoded m_session;
  std::unique_ptr<OnionTrackingManager> m_manager;
};

// ---------------------------------------------------------------------------
// Publishing

// The hash published (kept, in the world state and in section 25) is
// hashlib's SHA-256 of Python's packing of the same series: count, then ids
// ascending (a negative one first) with colour, point count and points in
// physical units (Python scales the stored voxel units in float32). A
// series without points and colours outside the byte range go as they are.
// The empty map's hash is that of four zero bytes.
TEST_F(OnionSharingTest, ThePublishedHashIsPythonsSha256OfPythonsEncodingInPhysicalUnits) {
  m_store.Write(
      "series default multiTracking::-5 300 -1 256 7,0.125,-3,1e-7 2,10,20,30\n"
      "series default multiTracking::12 9 8 7\n");
  OnionTrackingManager& manager = Open();
  const glm::vec3 voxel(0.5f, 2.0f, 4.0f);
  const std::vector<Tracked> stored = {
      {1, {255, 0, 0}, {{0, {1, 1, 1}}, {4, {2, 2, 2}}}},
      {2, {0, 255, 0}, {{1, {3, 3, 3}}}},
      {-5, {300, -1, 256}, {{7, {0.125f, -3.0f, 1e-7f}}, {2, {10, 20, 30}}}},
      {12, {9, 8, 7}, {}},
  };
  Json::Value requests(Json::arrayValue);
  Json::Value loaded = Request(stored);
  for (int k = 0; k < 3; ++k) loaded["voxelSize"].append(static_cast<double>(voxel[k]));
  requests.append(loaded);
  // A new series in physical units as given, under the next free id 3.
  Json::Value created = loaded;
  Json::Value extra = SeriesJson({{3, {1, 2, 3}, {{6, {0.1f, 0.2f, 0.3f}}}}})[0];
  for (int k = 0; k < 3; ++k) extra["voxelSize"].append(1.0);
  created["series"].append(extra);
  requests.append(created);
  requests.append(Request({}));
  const std::vector<Encoded> python = PythonEncodings(requests);
  ASSERT_EQ(python.size(), 3u);
  EXPECT_EQ(python[2].bytes, std::string(4, '\0'));

  const auto expectPublished = [&](const Encoded& expected) {
    EXPECT_EQ(manager.GetLastSharedHash(), expected.sha);
    EXPECT_EQ(World().GetMultiTrackingHash(), expected.sha);
    const std::optional<std::string> section = World().GetStateBuffer().Bytes(Section::k_multiTrackingSeriesSection);
    ASSERT_TRUE(section.has_value());
    EXPECT_EQ(TestSupport::BytesToHex(*section), TestSupport::BytesToHex(expected.bytes));
    EXPECT_EQ(OnionTrackingManager::HashOfSeries(manager.GetSeries()), expected.sha);
  };
  EXPECT_EQ(manager.GetLastSharedHash(), "");
  manager.UpdateWorldState();
  {
    SCOPED_TRACE("as loaded");
    expectPublished(python[0]);
  }
  manager.CreatePointSeries(6, glm::vec3(0.1f, 0.2f, 0.3f), glm::ivec3(1, 2, 3));
  ASSERT_EQ(manager.GetCurrentSeriesID(), 3);
  {
    SCOPED_TRACE("a series created");
    expectPublished(python[1]);
  }
  manager.DeleteAllTracks();
  {
    SCOPED_TRACE("every series deleted");
    expectPublished(python[2]);
  }
  // A manager that never had a series publishes the same.
  Store empty("empty");
  OnionTrackingManager fresh;
  fresh.InjectCore(&m_core);
  fresh.InjectDB(empty.Db());
  World().Reset();
  fresh.UpdateWorldState();
  EXPECT_EQ(fresh.GetLastSharedHash(), python[2].sha);
  EXPECT_EQ(World().GetMultiTrackingHash(), python[2].sha);
}

// Each change hands the hash and the whole map to the client: into the
// local world state while idle, narrating or paused, as items (250 with
// exactly 65 bytes, 524 with the map, no user id) while connected or
// narrating, nothing at all while a narration plays. Python decodes the
// items and sections; each 250 carries the SHA-256 of the 524 after it.
TEST_F(OnionSharingTest, EachChangeReachesTheWorldStateAndTheSessionAsTheClientStateSays) {
  struct Case {
    const char* name;
    int client;
    int narration;
    bool local;
    bool sent;
  };
  const Case cases[] = {
      {"idle", 0, 0, true, false},
      {"connected", 2, 0, false, true},
      {"narrating host", 3, 0, true, true},
      {"paused", 4, 0, true, false},
      {"idle, narration playing", 0, NarrationPlayer::k_playing, false, false},
      {"connected, narration playing", 2, NarrationPlayer::k_playing, false, false},
      {"host, narration playing", 3, NarrationPlayer::k_playing, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnionTrackingManager& manager = Open(2);
    Client().SetState(c.client);
    Client().SetUserId(7);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), c.narration);
    Client().ClearSentUpdateItems();

    TestSupport::LengthPrefixedFile sections, items;
    std::string expectedSections, expectedItems;
    const auto step = [&](const char* what, const std::function<void()>& change) {
      SCOPED_TRACE(what);
      change();
      const std::string hash = manager.GetLastSharedHash();
      EXPECT_EQ(hash.size(), 64u);
      const std::optional<std::string> section = World().GetStateBuffer().Bytes(Section::k_multiTrackingSeriesSection);
      // A built buffer holds every section: one not written still holds the
      // empty map it was built with.
      ASSERT_TRUE(section.has_value());
      if (!c.local) EXPECT_EQ(section, Section().Bytes(Section::k_multiTrackingSeriesSection));
      EXPECT_EQ(World().GetMultiTrackingHash(), c.local ? hash : "");
      if (c.local) {
        const std::array<char, 65> field = World().GetMultiTrackingHashBytes();
        const std::string raw(field.data(), field.size());
        sections.AddSection(k_hashItem, &raw);
        sections.AddSection(k_seriesItem, section);
        expectedSections += HashLine(hash) + "\n" + SeriesLine(hash, manager.GetSeries()) + "\n";
      }
      const std::vector<std::string>& sent = Client().GetSentUpdateItems();
      EXPECT_EQ(sent.size(), c.sent ? 2u : 0u);
      items.AddAll(sent);
      if (c.sent) expectedItems += HashLine(hash) + "\n" + SeriesLine(hash, manager.GetSeries()) + "\n";
      Client().ClearSentUpdateItems();
    };
    step("created", [&] { manager.CreatePointSeries(2, glm::vec3(0.5f, -1.0f, 2.0f), glm::ivec3(10, 20, 30)); });
    const InteractiveObjectPtr handle = manager.GetCurrentGrabHandle();
    ASSERT_NE(handle, nullptr);
    Frame(5);
    EXPECT_TRUE(Client().GetSentUpdateItems().empty());
    step("placed", [&] { manager.PlacePoint(glm::vec3(0.25f, 0.75f, -3.5f)); });
    step("recoloured", [&] { manager.ChangeSeriesColor(glm::ivec3(255, 127, 0), handle); });
    step("a point removed", [&] { EXPECT_TRUE(manager.RemovePointFromSeries(2, handle)); });
    step("a series deleted", [&] { manager.DeleteSeries(manager.GetSeries().begin()->second.m_grabHandle); });
    step("published again", [&] { manager.UpdateWorldState(); });
    step("all deleted", [&] { manager.DeleteAllTracks(); });
    EXPECT_EQ(Oracle("sections " + sections.Written()), expectedSections);
    EXPECT_EQ(Oracle("items " + items.Written()), expectedItems);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    Client().SetState(0);
  }
}

// ---------------------------------------------------------------------------
// Taking the session's series over

// Every combination of the received flag, a hash text other than the last
// shared one and the two dragging flags: the take-over runs exactly when
// the flag is set, the texts differ and no hand drags. It then holds the
// session's series as Python decodes them, new handles only in "Default"
// (the old ones gone from it) at their initial grab radius, the session's
// hash as the last shared one and the current id as it was; either way the
// store, the world state and the client are left as they were.
TEST_F(OnionSharingTest, TheTakeOverRunsExactlyWhenTheFlagIsSetTheHashesDifferAndNoHandDrags) {
  const std::string sessionText = DecodedSeries(m_session.bytes);
  const float initialRadius = InteractivePoint().GetRadius();
  for (int bits = 0; bits < 16; ++bits) {
    const bool flag = bits & 1, differs = bits & 2, first = bits & 4, second = bits & 8;
    SCOPED_TRACE(std::string("flag ") + (flag ? "set" : "clear") + (differs ? ", hash differs" : ", same hash") +
                 (first ? ", first hand drags" : "") + (second ? ", second hand drags" : ""));
    OnionTrackingManager& manager = Open(4);
    manager.UpdateWorldState();
    manager.SetCurrentSeriesID(9);
    const std::string localText = MapText(manager.GetSeries());
    const std::string localHash = manager.GetLastSharedHash();
    const Objects oldHandles = Handles(manager);
    ASSERT_EQ(oldHandles.size(), 2u);
    EXPECT_EQ(Layer(manager), oldHandles);

    // The section is the session's either way: only the texts decide.
    Receive(m_session.bytes, differs ? m_session.sha : localHash, flag);
    manager.SetIsDragging(first, true);
    manager.SetIsDragging(second, false);
    m_store.Snapshot();
    Client().ClearSentUpdateItems();
    Frame(4);

    const bool taken = flag && differs && !first && !second;
    if (taken) {
      EXPECT_EQ(MapText(manager.GetSeries()), sessionText);
      EXPECT_EQ(manager.GetLastSharedHash(), m_session.sha);
      const Objects handles = Handles(manager);
      EXPECT_EQ(handles.size(), 4u);
      EXPECT_EQ(Layer(manager), handles);
      for (const auto& handle : handles) {
        EXPECT_EQ(std::count(oldHandles.begin(), oldHandles.end(), handle), 0);
        EXPECT_FLOAT_EQ(handle->GetRadius(), initialRadius);
      }
      for (const auto& handle : oldHandles) EXPECT_EQ(manager.GetSeriesID(handle), -1);
    } else {
      EXPECT_EQ(MapText(manager.GetSeries()), localText);
      EXPECT_EQ(manager.GetLastSharedHash(), localHash);
      EXPECT_EQ(Handles(manager), oldHandles);
      EXPECT_EQ(Layer(manager), oldHandles);
    }
    EXPECT_EQ(manager.GetCurrentSeriesID(), 9);
    EXPECT_EQ(manager.GetIsDragging(), std::make_pair(first, second));
    EXPECT_EQ(m_store.Snapshot(), "same\n");
    EXPECT_TRUE(Client().GetSentUpdateItems().empty());
    EXPECT_EQ(*World().GetStateBuffer().Bytes(Section::k_multiTrackingSeriesSection), m_session.bytes);
    EXPECT_EQ(World().GetMultiTrackingHash(), differs ? m_session.sha : localHash);
    EXPECT_EQ(World().GetReceivedUpdate(), flag);
  }
}

// At every current frame each new handle stands at the point of the
// greatest frame not above it, or at the first point when all are later;
// a series without points is kept and gets none. The frame was shown
// before, so the display leaves the handles where the take-over put them.
TEST_F(OnionSharingTest, EachNewHandleStandsAtTheLatestPointNotAfterTheCurrentFrame) {
  const std::vector<int> frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15};
  const std::vector<std::string> model = ModelHandles(k_sessionSeries, frames);
  for (const int cur : frames) {
    SCOPED_TRACE("frame " + std::to_string(cur));
    OnionTrackingManager& manager = Open(cur);
    Receive(m_session.bytes, m_session.sha);
    Frame(cur);
    ASSERT_EQ(manager.GetLastSharedHash(), m_session.sha);
    EXPECT_EQ(HandlesText(manager), ModelHandlesAt(model, cur, k_sessionSeries));
    for (const auto& [id, series] : manager.GetSeries()) {
      if (!series.m_grabHandle) continue;
      EXPECT_FALSE(series.m_isGrabHandleDirty) << id;
      EXPECT_EQ(series.m_grabHandle->GetRotation(), glm::mat4(1.0f)) << id;
    }
  }
}

// Two updates with the world state unchanged take its series over once
// (the same handles stay). A change while idle goes into the world state
// too, so nothing is taken; a change while connected is only sent, so the
// next update takes the world state's older series over again.
TEST_F(OnionSharingTest, AnUnchangedWorldStateIsTakenOverOnceAndALocalChangeDecidesWhatFollows) {
  OnionTrackingManager& manager = Open(4);
  Receive(m_session.bytes, m_session.sha);
  Frame(4);
  const Objects taken = Handles(manager);
  const std::string sessionText = MapText(manager.GetSeries());
  ASSERT_EQ(sessionText, DecodedSeries(m_session.bytes));
  for (const int frame : {4, 5, 5, 3}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    Frame(frame);
    EXPECT_EQ(Handles(manager), taken);
    EXPECT_EQ(Layer(manager), taken);
    EXPECT_EQ(MapText(manager.GetSeries()), sessionText);
  }

  manager.SetCurrentSeriesID(20);
  manager.CreatePointSeries(3, glm::vec3(1.0f, 2.0f, 3.0f), glm::ivec3(9, 9, 9));
  const std::string createdHash = manager.GetLastSharedHash();
  const std::string createdText = MapText(manager.GetSeries());
  ASSERT_EQ(World().GetMultiTrackingHash(), createdHash);
  Frame(3);
  EXPECT_EQ(MapText(manager.GetSeries()), createdText);
  const Objects afterCreate = Handles(manager);
  EXPECT_EQ(afterCreate.size(), taken.size() + 1);

  Client().SetState(2);
  manager.ChangeSeriesColor(glm::ivec3(1, 1, 1), manager.GetCurrentGrabHandle());
  EXPECT_NE(MapText(manager.GetSeries()), createdText);
  EXPECT_EQ(World().GetMultiTrackingHash(), createdHash);
  Frame(3);
  EXPECT_EQ(MapText(manager.GetSeries()), createdText);
  EXPECT_EQ(manager.GetLastSharedHash(), createdHash);
  for (const auto& handle : Handles(manager)) EXPECT_EQ(std::count(afterCreate.begin(), afterCreate.end(), handle), 0);
  Client().SetState(0);
}

// Either hand's drag, or both, keeps the user's series through any number
// of updates; the update after the flag is cleared takes the session's
// over, its handles placed at that frame. Publishing while idle during the
// drag puts the user's series into the world state, and then nothing is
// taken over.
TEST_F(OnionSharingTest, ADragDefersTheTakeOverUntilItsFlagIsCleared) {
  const std::vector<std::string> model = ModelHandles(k_sessionSeries, {6});
  const std::string sessionText = DecodedSeries(m_session.bytes);
  struct Case {
    const char* name;
    bool first, second;
  };
  for (const Case& c : {Case{"first hand", true, false}, Case{"second hand", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    OnionTrackingManager& manager = Open(4);
    const std::string localText = MapText(manager.GetSeries());
    const Objects local = Handles(manager);
    Receive(m_session.bytes, m_session.sha);
    manager.SetIsDragging(c.first, true);
    manager.SetIsDragging(c.second, false);
    for (const int frame : {4, 5, 5}) {
      Frame(frame);
      EXPECT_EQ(MapText(manager.GetSeries()), localText) << frame;
      EXPECT_EQ(Handles(manager), local) << frame;
    }
    // One hand let go while the other still drags.
    if (c.first && c.second) {
      manager.SetIsDragging(false, true);
      Frame(5);
      EXPECT_EQ(MapText(manager.GetSeries()), localText);
    }
    manager.SetIsDragging(false, true);
    manager.SetIsDragging(false, false);
    Frame(6);
    EXPECT_EQ(MapText(manager.GetSeries()), sessionText);
    EXPECT_EQ(HandlesText(manager), ModelHandlesAt(model, 6, k_sessionSeries));
    EXPECT_EQ(manager.GetLastSharedHash(), m_session.sha);
  }

  SCOPED_TRACE("published during the drag");
  OnionTrackingManager& manager = Open(4);
  const std::string localText = MapText(manager.GetSeries());
  Receive(m_session.bytes, m_session.sha);
  manager.SetIsDragging(true, false);
  Frame(4);
  manager.UpdateWorldState();
  manager.SetIsDragging(false, false);
  Frame(4);
  Frame(5);
  EXPECT_EQ(MapText(manager.GetSeries()), localText);
  EXPECT_EQ(World().GetMultiTrackingHash(), manager.GetLastSharedHash());
  EXPECT_EQ(DecodedSeries(*World().GetStateBuffer().Bytes(Section::k_multiTrackingSeriesSection)), localText);
}

// A world state whose section 25 was never set, or is empty, carries no
// series: the take-over empties the map and the layer, without a warning.
TEST_F(OnionSharingTest, AnEmptyOrUnsetSectionLeavesTheMapEmpty) {
  for (const bool set : {false, true}) {
    SCOPED_TRACE(set ? "empty section" : "section never set");
    OnionTrackingManager& manager = Open(4);
    if (set) World().GetStateBuffer().SetBytes(Section::k_multiTrackingSeriesSection, "");
    World().SetMultiTrackingHash("elsewhere");
    World().SetReceivedUpdate(true);
    LogCapture log;
    Frame(4);
    EXPECT_TRUE(manager.GetSeries().empty());
    EXPECT_TRUE(Layer(manager).empty());
    EXPECT_EQ(manager.GetLastSharedHash(), "elsewhere");
    EXPECT_EQ(log.Text(), "");
  }
}

// ---------------------------------------------------------------------------
// Bad input

// Section 25 cut at every byte: each cut leaves the local series, their
// handles and the layer as they were, with one warning line naming the
// session's onion tracking series; the same hash is not tried again, a new
// hash is (one more warning); the whole section is then taken.
TEST_F(OnionSharingTest, ASectionCutAtEveryByteKeepsTheLocalSeriesWithOneWarning) {
  OnionTrackingManager& manager = Open(4);
  const std::string localText = MapText(manager.GetSeries());
  const Objects local = Handles(manager);
  const std::string& whole = m_session.bytes;
  for (std::size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
    const std::string hash = "cut " + std::to_string(length);
    Receive(whole.substr(0, length), hash);
    LogCapture log;
    Frame(4);
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("W: The session's onion tracking series do not read"), 1u) << log.Text();
    EXPECT_EQ(MapText(manager.GetSeries()), localText);
    EXPECT_EQ(Handles(manager), local);
    EXPECT_EQ(Layer(manager), local);
    EXPECT_EQ(manager.GetLastSharedHash(), hash);
    Frame(5);
    Frame(4);
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    Receive(whole.substr(0, length), hash + " again");
    Frame(4);
    EXPECT_EQ(CountIn(log.Text(), "\n"), 2u) << log.Text();
    EXPECT_EQ(MapText(manager.GetSeries()), localText);
  }
  Receive(whole, m_session.sha);
  LogCapture log;
  Frame(4);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(MapText(manager.GetSeries()), DecodedSeries(whole));
}

// Counts that the bytes cannot hold (2^31 - 1 series or points, negative
// ones) are refused with one warning, in bounded memory and time; the local
// series stay.
TEST_F(OnionSharingTest, CountsOfTwoToTheThirtyOneMinusOneAreRefusedInBoundedMemory) {
  struct Case {
    const char* name;
    const char* field;  // "count" of the request or of series `index`
    int index;
    int value;
  };
  const Case cases[] = {
      {"series count 2^31 - 1", "count", -1, INT_MAX},
      {"first point count 2^31 - 1", "count", 0, INT_MAX},
      {"last point count 2^31 - 1", "count", 4, INT_MAX},
      {"negative series count", "count", -1, -1},
      {"negative point count", "count", 2, INT_MIN},
  };
  Json::Value requests(Json::arrayValue);
  for (const Case& c : cases) {
    Json::Value request = Request(k_sessionSeries);
    if (c.index < 0)
      request[c.field] = c.value;
    else
      request["series"][c.index][c.field] = c.value;
    requests.append(request);
  }
  const std::vector<Encoded> encoded = PythonEncodings(requests);
  ASSERT_EQ(encoded.size(), std::size(cases));
  OnionTrackingManager& manager = Open(4);
  const std::string localText = MapText(manager.GetSeries());
  const Objects local = Handles(manager);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Receive(encoded[i].bytes, encoded[i].sha);
    LogCapture log;
    const TestSupport::RunCost cost = TestSupport::CostOf([&] { Frame(4); });
    EXPECT_LT(cost.seconds, 2.0);
    EXPECT_LT(cost.largestRequest, std::size_t(1) << 20);
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("W: The session's onion tracking series do not read"), 1u) << log.Text();
    EXPECT_EQ(MapText(manager.GetSeries()), localText);
    EXPECT_EQ(Handles(manager), local);
  }
}

// The world state's hash field: at most 64 characters and a zero are kept;
// 65 bytes without a zero, as a session may send them, read as their first
// 64 characters.
TEST_F(OnionSharingTest, TheWorldStatesHashFieldHoldsAtMostSixtyFourCharacters) {
  const std::string hex64 = std::string(32, 'a') + std::string(32, '7');
  struct Case {
    std::string given;
    std::string read;
  };
  const Case cases[] = {
      {"", ""}, {"abc", "abc"}, {hex64, hex64}, {hex64 + "9", hex64}, {hex64 + std::string(36, 'b'), hex64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a text of " + std::to_string(c.given.size()));
    StateSync::WorldState world;
    world.Reset();
    std::array<char, 65> filled;
    filled.fill('x');
    world.SetMultiTrackingHashBytes(filled);
    world.SetMultiTrackingHash(c.given);
    EXPECT_EQ(world.GetMultiTrackingHash(), c.read);
    const std::array<char, 65> bytes = world.GetMultiTrackingHashBytes();
    for (std::size_t i = c.read.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], '\0') << i;
  }
  StateSync::WorldState world;
  world.Reset();
  std::array<char, 65> field;
  field.fill('f');
  world.SetMultiTrackingHashBytes(field);
  EXPECT_EQ(world.GetMultiTrackingHash(), std::string(64, 'f'));
  std::memcpy(field.data(), "ab\0cd", 5);
  world.SetMultiTrackingHashBytes(field);
  EXPECT_EQ(world.GetMultiTrackingHash(), "ab");
}

// A received hash of 65 bytes without a zero: one that agrees with the last
// shared hash in its first 64 is the same (nothing is taken over); another
// is taken over once, its first 64 characters the last shared hash.
TEST_F(OnionSharingTest, AReceivedHashOfSixtyFiveBytesWithoutAZeroIsComparedByItsFirstSixtyFour) {
  OnionTrackingManager& manager = Open(4);
  manager.UpdateWorldState();
  const std::string published = manager.GetLastSharedHash();
  const std::string localText = MapText(manager.GetSeries());
  const Objects local = Handles(manager);
  Receive(m_session.bytes, published);
  std::array<char, 65> field = World().GetMultiTrackingHashBytes();
  std::memcpy(field.data(), published.data(), 64);
  field[64] = 'x';
  World().SetMultiTrackingHashBytes(field);
  Frame(4);
  EXPECT_EQ(MapText(manager.GetSeries()), localText);
  EXPECT_EQ(Handles(manager), local);

  field.fill('e');
  World().SetMultiTrackingHashBytes(field);
  Frame(4);
  EXPECT_EQ(MapText(manager.GetSeries()), DecodedSeries(m_session.bytes));
  EXPECT_EQ(manager.GetLastSharedHash(), std::string(64, 'e'));
  const Objects taken = Handles(manager);
  Frame(4);
  EXPECT_EQ(Handles(manager), taken);
}

// A hash text given to the client is cut to its first 64 characters both
// in the world state and in the item, which is always 65 bytes: the text
// and zeros (Python reads them).
TEST_F(OnionSharingTest, TheClientKeepsTheFirstSixtyFourCharactersOfALongerHashText) {
  const std::string hex64 = std::string(40, 'c') + std::string(24, '3');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"abc", "abc"}, {hex64, hex64}, {hex64 + "d", hex64}, {hex64 + std::string(200, 'e'), hex64},
  };
  World().Reset();
  Client().SetState(3);
  Client().SetUserId(5);
  Client().ClearSentUpdateItems();
  TestSupport::LengthPrefixedFile sections;
  std::string expected;
  for (const auto& [given, kept] : cases) {
    Client().UpdateMultiTrackingHash(given);
    EXPECT_EQ(World().GetMultiTrackingHash(), kept) << given.size();
    const std::array<char, 65> field = World().GetMultiTrackingHashBytes();
    const std::string raw(field.data(), field.size());
    sections.AddSection(k_hashItem, &raw);
    expected += HashLine(kept) + "\n";
  }
  TestSupport::LengthPrefixedFile items;
  items.AddAll(Client().GetSentUpdateItems());
  EXPECT_EQ(Oracle("items " + items.Written()), expected);
  EXPECT_EQ(Oracle("sections " + sections.Written()), expected);
  for (const std::string& item : Client().GetSentUpdateItems()) EXPECT_EQ(item.size(), 4u + 65u);
  Client().SetState(0);
}

}  // namespace
