// The project's box tracker outside any room, over a real project store and
// a room double: box ids, the clamp to the volume, corner drags that cross
// the opposite face, edge drags held in the volume (also for a box larger
// than it), records in voxel units, the locked store, damaged records,
// which frame's handles can be picked and how the boxes are drawn, the
// tracking cycle and handles that outlive their tracker. Every store is
// read back by LevelDB's Python binding with struct "<6fi"
// (scripts/autotracker_store.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/dbaccessor.h"
#include "pythonengine/pythonengine.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"

namespace {

// What the room double was asked and what it answers.
struct RoomState {
  // The test and the double share this state, and the double reads it afresh on every call, so a
  // frame or lock set between two tracker calls counts from the next call on.
  bool hasProject = true;
  int frame = 0;
  // Given in no particular order: the tracker must sort each axis.
  std::pair<glm::vec3, glm::vec3> volume{glm::vec3(64.0f, 0.0f, 32.0f), glm::vec3(0.0f, 48.0f, 0.0f)};
  bool locked = false;
  int stops = 0;
  int reloads = 0;
  // The arguments of one DrawDashedBox call, kept in call order so that a test can tell the boxes
  // apart by index.
  struct Box {
    glm::vec3 min, max;
    float dash, width;
    glm::ivec4 colour;
  };
  std::vector<Box> drawn;
  struct Sphere {
    glm::vec3 position;
    float size;
    glm::ivec4 colour;
  };
  std::vector<Sphere> spheres;
  // Spheres in each ended group.
  std::vector<std::size_t> sphereGroups;
};

// The tracker owns its room through a unique_ptr, so the test cannot keep hold of the double
// itself. The state is shared instead, and stays readable whatever happens to the tracker.
class RoomDouble final : public AutoTracker::Room {
 public:
  explicit RoomDouble(std::shared_ptr<RoomState> state) : m_state(std::move(state)) {}
  bool HasProject() const override { return m_state->hasProject; }
  int DisplayedFrame() const override { return m_state->frame; }
  std::pair<glm::vec3, glm::vec3> VolumeBox() const override { return m_state->volume; }
  void StopPlayback() override { ++m_state->stops; }
  void ReloadTracks() override { ++m_state->reloads; }
  bool IsStoreLocked() const override { return m_state->locked; }
  // The renderer is ignored here and in the sphere calls: what would be drawn is only noted in the
  // state.
  void DrawDashedBox(GeometryRenderer&, const glm::vec3& min, const glm::vec3& max, float dash, float width,
                     const glm::ivec4& colour) override {
    m_state->drawn.push_back({min, max, dash, width, colour});
  }
  void AddSphere(GeometryRenderer&, const glm::vec3& position, float size, const glm::ivec4& colour) override {
    m_state->spheres.push_back({position, size, colour});
  }
  void EndSpheres(GeometryRenderer&) override {
    // A group's size is all spheres so far less those of the groups already ended: with 20 spheres
    // and no group before, it is 20; after 20 more it is 40 - 20 = 20. Spheres added after the
    // last end show up in no group.
    std::size_t before = 0;
    for (std::size_t n : m_state->sphereGroups) before += n;
    m_state->sphereGroups.push_back(m_state->spheres.size() - before);
  }

 private:
  std::shared_ptr<RoomState> m_state;
};

// Builds a stored box by hand, without the tracker: six floats in bytes 0 to 23, then the frame in
// bytes 24 to 27. The bytes are in the machine's own order, so they match the script's "<" format
// on a little-endian machine. Nothing is sorted or scaled, which lets tests store boxes that
// AddBox would change.
std::string Record(const glm::vec3& min, const glm::vec3& max, std::int32_t frame) {
  std::string bytes(28, '\0');
  const float v[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
  std::memcpy(bytes.data(), v, sizeof(v));
  std::memcpy(bytes.data() + 24, &frame, 4);
  return bytes;
}

glm::vec3 Vec(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

class AutoTrackerTest : public ::testing::Test {
 protected:
  // Each test starts from an empty store in a folder of its own. A fatal failure here makes gtest
  // skip the test body.
  void SetUp() override {
    m_db.SetPath((m_dir.Path() / "store").wstring());
    ASSERT_TRUE(m_db.Open(true, false));
  }

  // Loads what the store holds at this moment, so records and the voxel size must be put before
  // the call. Calling it again in one test gives a second tracker over the same store and room
  // state.
  std::unique_ptr<AutoTracker> Make() {
    auto tracker = std::make_unique<AutoTracker>(nullptr, false, std::make_unique<RoomDouble>(m_room));
    tracker->Load(m_db);
    return tracker;
  }

  // Writes straight into the store, past the tracker and its lock check. The assertion leaves only
  // this helper on failure, not the calling test.
  void Put(const std::string& suffix, const std::string& bytes) {
    ASSERT_TRUE(m_db.PutRaw("default::autoTracking::boxes::" + suffix, bytes));
  }

  // The store as plyvel reads it, from a copy taken while it is closed.
  Json::Value Stored() {
    const std::filesystem::path folder = m_dir.Path() / "store";
    m_db.Close();
    // A test may read the store several times, and the earlier copies stay in the folder, so each
    // copy gets a number of its own.
    const std::filesystem::path copy = m_dir.Path() / ("copy" + std::to_string(m_copies++));
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    // The same accessor is opened again because a tracker loaded from it may still have something
    // to save after this read. It is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(m_db.Open(false, false));
    Json::Value request;
    request["db"] = copy.string();
    request["experiment"] = "default";
    return TestSupport::RunScriptOracle("autotracker_store.py", "boxes", request);
  }

  static void ExpectBox(const Json::Value& stored, const std::string& id, const glm::vec3& min, const glm::vec3& max,
                        int frame) {
    SCOPED_TRACE("box " + id);
    // Checked first, and fatally, so that a missing box is reported once with the whole store
    // rather than as a row of wrong fields. Coordinates are then compared exactly, which works
    // because the tests use values that floats hold without rounding.
    ASSERT_TRUE(stored["boxes"].isMember(id)) << stored;
    const Json::Value& box = stored["boxes"][id];
    ASSERT_EQ(box["size"].asInt(), 28);
    EXPECT_EQ(Vec(box["min"]), min);
    EXPECT_EQ(Vec(box["max"]), max);
    EXPECT_EQ(box["frame"].asInt(), frame);
  }

  // JsonCpp gives the names in string order, not by number: "10" would come before "2".
  static std::vector<std::string> Ids(const Json::Value& stored) {
    std::vector<std::string> ids = stored["boxes"].getMemberNames();
    return ids;
  }

  // Hovers the handle as a tool does: the flag of the hand, then the
  // callback.
  static void Hover(const std::shared_ptr<InteractiveObject>& handle, bool hand) {
    handle->SetHovered(hand, true);
    handle->GetHoverEnterCallback()(hand);
  }

  // Declared before the accessor, so it is destroyed after it: the store is closed by the time its
  // folder goes.
  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  std::shared_ptr<RoomState> m_room = std::make_shared<RoomState>();
  int m_copies = 0;
};

// Ids 0, 1 and 2 are given and 1 is removed, so the next box fills the gap with 1 instead of
// taking 3.
TEST_F(AutoTrackerTest, ARemovedIdIsTheNextOneGivenAndEachBoxIsOneRecordOfItsFrame) {
  m_room->frame = 2;
  auto tracker = Make();
  EXPECT_EQ(tracker->AddBox(glm::vec3(1.0f), glm::vec3(2.0f)), 0);
  EXPECT_EQ(tracker->AddBox(glm::vec3(3.0f), glm::vec3(4.0f)), 1);
  EXPECT_EQ(tracker->AddBox(glm::vec3(5.0f), glm::vec3(6.0f)), 2);
  tracker->RemoveBox(1);
  m_room->frame = 1;
  // The two points come in falling order and must be stored as 7 to 8. Nothing calls SaveBox for
  // this box, so its record also shows that AddBox writes at once.
  EXPECT_EQ(tracker->AddBox(glm::vec3(8.0f), glm::vec3(7.0f)), 1);
  tracker->RemoveBox(0);
  // Saved while frame 1 is displayed: the record must keep frame 2, on which the box was made.
  tracker->SaveBox(2);
  const Json::Value stored = Stored();
  EXPECT_EQ(Ids(stored), (std::vector<std::string>{"1", "2"}));
  ExpectBox(stored, "1", glm::vec3(7.0f), glm::vec3(8.0f), 1);
  ExpectBox(stored, "2", glm::vec3(5.0f), glm::vec3(6.0f), 2);
  // The removed box's handles went with it.
  EXPECT_TRUE(tracker->GetObjectScene()->GetLayerObjects("0").empty());
  // A box has 8 corner handles and 12 edge handles, in a layer named after its id.
  EXPECT_EQ(tracker->GetObjectScene()->GetLayerObjects("1").size(), 20u);
}

TEST_F(AutoTrackerTest, ANewBoxIsOrderedAndClampedIntoTheVolumeOnEachAxis) {
  auto tracker = Make();
  // The volume is 64 x 48 x 32 from the origin. On x, 70 is cut to 64 and the pair sorted to
  // 20..64; on y, -5 is raised to 0; on z, 40 is cut to 32.
  const int id = tracker->AddBox(glm::vec3(70.0f, -5.0f, 10.0f), glm::vec3(20.0f, 30.0f, 40.0f));
  const AutoTracker::BoundingBox& box = tracker->GetBoxes().at(id);
  EXPECT_EQ(box.min, glm::vec3(20.0f, 0.0f, 10.0f));
  EXPECT_EQ(box.max, glm::vec3(64.0f, 30.0f, 32.0f));
  // Corner c: bit 0 the maximum x, bit 1 y, bit 2 z; edges at midpoints.
  EXPECT_EQ(box.corners[5]->GetPosition(), glm::vec3(64.0f, 0.0f, 32.0f));
  // Edge 11 runs along z at the minimum x and maximum y, so its handle sits at z = (10 + 32) / 2 =
  // 21.
  EXPECT_EQ(box.edges[11]->GetPosition(), glm::vec3(20.0f, 30.0f, 21.0f));
  ExpectBox(Stored(), "0", box.min, box.max, 0);
}

TEST_F(AutoTrackerTest, ACornerDraggedPastTheOppositeFaceBecomesTheCornerOnThatSide) {
  struct Case {
    const char* name;
    int corner;
    glm::vec3 to;
    int newCorner;
    glm::vec3 min, max;
    glm::vec3 clamped;
  };
  // The opposite corner stays fixed and each axis is sorted again. Corner 0 dragged to x = 25
  // passes the fixed x = 20, so the box spans 20..25 and the dragged corner is now on the maximum
  // side: bit 0 is set and 0 becomes 1. Corner 7 dragged below all three minima loses all three
  // bits and becomes 0.
  const Case cases[] = {
      {"corner 0 past the maximum x", 0, {25, 15, 15}, 1, {20, 15, 15}, {25, 20, 20}, {25, 15, 15}},
      {"corner 7 past every minimum", 7, {5, 5, 5}, 0, {5, 5, 5}, {10, 10, 10}, {5, 5, 5}},
      {"corner 3 within the box", 3, {12, 18, 14}, 3, {10, 10, 14}, {12, 18, 20}, {12, 18, 14}},
      {"corner 6 outside the volume", 6, {-4, 70, 50}, 6, {0, 10, 10}, {20, 48, 32}, {0, 48, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tracker = Make();
    // AddBox saves, and the store is kept from case to case, so each new tracker also loads the
    // boxes of the earlier cases. The returned id therefore grows, and the checks must go by it.
    const int id = tracker->AddBox(glm::vec3(10.0f), glm::vec3(20.0f));
    Hover(tracker->GetBoxes().at(id).corners[c.corner], true);
    ASSERT_EQ(tracker->GetCornerSelection(true), (AutoTracker::Selection{id, c.corner}));
    glm::vec3 point = c.to;
    tracker->DragCorner(point, true);
    EXPECT_EQ(point, c.clamped) << "the point is clamped in place";
    const AutoTracker::BoundingBox& box = tracker->GetBoxes().at(id);
    EXPECT_EQ(box.min, c.min);
    EXPECT_EQ(box.max, c.max);
    EXPECT_EQ(tracker->GetCornerSelection(true), (AutoTracker::Selection{id, c.newCorner}));
    // The hover followed the dragged corner; the other hand has none.
    EXPECT_TRUE(box.corners[c.newCorner]->IsHovered(true));
    if (c.newCorner != c.corner) {
      EXPECT_FALSE(box.corners[c.corner]->IsHovered(true));
    }
    // A first value of -1 means that the hand has nothing selected.
    EXPECT_EQ(tracker->GetCornerSelection(false).first, -1);
    EXPECT_EQ(box.corners[c.newCorner]->GetPosition(), AutoTracker::CornerOf(box, c.newCorner));
    EXPECT_EQ(box.corners[c.newCorner]->GetPosition(), c.clamped);
  }
}

TEST_F(AutoTrackerTest, AnEdgeDragMovesTheBoxAndKeepsItInTheVolume) {
  // Volume x 0..64, y 0..48, z 0..32.
  struct Case {
    const char* name;
    glm::vec3 min, max;
    int edge;
    glm::vec3 to;
    glm::vec3 expectMin, expectMax;
  };
  // The box moves by the way from the edge's midpoint to the point, then is pushed back whole,
  // keeping its size. In "past the top" the midpoint (15, 20, 20) goes to (60, 50, 40), a move of
  // (45, 30, 20) to (55, 40, 30)..(65, 50, 40); pushing back by (1, 2, 8) gives the expected box.
  const Case cases[] = {
      // Edge 0 runs along x at (y, z) = minimum: its midpoint is dragged.
      {"inside", {10, 10, 10}, {20, 20, 20}, 0, {17, 12, 13}, {12, 12, 13}, {22, 22, 23}},
      // Edge 3 (corners 7, 6) lies on the upper y and z faces.
      {"past the top", {10, 10, 10}, {20, 20, 20}, 3, {60, 50, 40}, {54, 38, 22}, {64, 48, 32}},
      // Edge 0's corners lie on the lower y and z faces.
      {"below the bottom", {10, 10, 10}, {20, 20, 20}, 0, {2, -5, -1}, {0, 0, 0}, {10, 10, 10}},
      // 80 wide on x in a volume 64 wide: the lower end stays at 0.
      {"wider than the volume", {-8, 10, 10}, {72, 20, 20}, 0, {30, 15, 15}, {0, 15, 15}, {80, 25, 25}},
      {"wider, edge on the upper x face", {-8, 10, 10}, {72, 20, 20}, 4, {70, 15, 15}, {0, 10, 5}, {80, 20, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box goes in as a record because AddBox would clamp it: -8..72 would be cut to 0..64 and
    // no longer be wider than the volume. Each case overwrites record 0 before its own tracker
    // loads it.
    Put("0", Record(c.min, c.max, 0));
    auto tracker = Make();
    Hover(tracker->GetBoxes().at(0).edges[c.edge], false);
    ASSERT_EQ(tracker->GetEdgeSelection(false), (AutoTracker::Selection{0, c.edge}));
    glm::vec3 point = c.to;
    tracker->DragEdge(point, false);
    const AutoTracker::BoundingBox& box = tracker->GetBoxes().at(0);
    EXPECT_EQ(box.min, c.expectMin);
    EXPECT_EQ(box.max, c.expectMax);
    // The point follows the edge, not the volume: in the last case the edge on the upper x face
    // ends at x = 80, outside the volume, and so must the point.
    EXPECT_EQ(box.edges[c.edge]->GetPosition(), point) << "the edge is where the clamped point is";
    // A drag of the other hand, which selects nothing, changes nothing.
    glm::vec3 other(1.0f);
    tracker->DragEdge(other, true);
    tracker->DragCorner(other, true);
    EXPECT_EQ(tracker->GetBoxes().at(0).min, c.expectMin);
  }
}

TEST_F(AutoTrackerTest, RecordsAreInVoxelsOfTheStoresVoxelSize) {
  // Must be in the store before the tracker loads. Loading multiplies by it axis by axis, so a
  // stored maximum of (2, 3, 4) becomes (4, 6, 16).
  m_db.PutValue<glm::vec3>("voxelSize", glm::vec3(2.0f, 2.0f, 4.0f));
  Put("3", Record(glm::vec3(1.0f), glm::vec3(2.0f, 3.0f, 4.0f), 1));
  auto tracker = Make();
  ASSERT_EQ(tracker->GetBoxes().count(3), 1u);
  EXPECT_EQ(tracker->GetBoxes().at(3).min, glm::vec3(2.0f, 2.0f, 4.0f));
  EXPECT_EQ(tracker->GetBoxes().at(3).max, glm::vec3(4.0f, 6.0f, 16.0f));
  EXPECT_EQ(tracker->GetBoxes().at(3).frame, 1);
  // Saving the loaded box unchanged must give back the same record: the scale is applied once on
  // the way in and taken out once on the way out.
  tracker->SaveBox(3);
  // Saving divides: (2, 4, 8) becomes (1, 2, 2) and (6, 8, 12) becomes (3, 4, 3).
  const int added = tracker->AddBox(glm::vec3(2.0f, 4.0f, 8.0f), glm::vec3(6.0f, 8.0f, 12.0f));
  const Json::Value stored = Stored();
  ExpectBox(stored, "3", glm::vec3(1.0f), glm::vec3(2.0f, 3.0f, 4.0f), 1);
  ExpectBox(stored, std::to_string(added), glm::vec3(1.0f, 2.0f, 2.0f), glm::vec3(3.0f, 4.0f, 3.0f), 0);
}

TEST_F(AutoTrackerTest, ALockedStoreIsLeftUntouchedWhileTheBoxesChangeInTheRoom) {
  Put("0", Record(glm::vec3(1.0f), glm::vec3(2.0f), 0));
  m_room->locked = true;
  // The lock stops writing, not reading: box 0 is still loaded, which is why the next id is 1.
  auto tracker = Make();
  const int added = tracker->AddBox(glm::vec3(5.0f), glm::vec3(9.0f));
  EXPECT_EQ(added, 1);
  tracker->RemoveBox(0);
  tracker->SaveBox(1);
  tracker->RequestSave(1);
  GeometryRenderer renderer;
  // This is when a requested save would be written, so the lock must hold here as well as in the
  // direct calls above.
  tracker->Update(renderer);
  EXPECT_EQ(tracker->GetBoxes().size(), 1u);
  const Json::Value stored = Stored();
  EXPECT_EQ(Ids(stored), (std::vector<std::string>{"0"}));
  ExpectBox(stored, "0", glm::vec3(1.0f), glm::vec3(2.0f), 0);
}

TEST_F(AutoTrackerTest, DamagedRecordsAreSkippedWithOneWarningEachNamingTheirKey) {
  Put("0", Record(glm::vec3(1.0f), glm::vec3(2.0f), 0));
  // One byte short, and the next one a byte too long: only exactly 28 bytes make a box.
  Put("1", Record(glm::vec3(1.0f), glm::vec3(2.0f), 0).substr(0, 27));
  Put("2", Record(glm::vec3(1.0f), glm::vec3(2.0f), 0) + "x");
  // From here the bytes are good and the key is at fault: a letter before or after the digits, a
  // number too large for a 32-bit id, and no id at all.
  Put("x7", Record(glm::vec3(3.0f), glm::vec3(4.0f), 0));
  Put("4x", Record(glm::vec3(3.0f), glm::vec3(4.0f), 0));
  Put("99999999999", Record(glm::vec3(3.0f), glm::vec3(4.0f), 0));
  Put("", Record(glm::vec3(3.0f), glm::vec3(4.0f), 0));
  Put("5", "");
  // Loading is what logs the warnings, so the capture must begin before the tracker is made.
  TestSupport::LogCapture log;
  auto tracker = Make();
  ASSERT_EQ(tracker->GetBoxes().size(), 1u);
  EXPECT_EQ(tracker->GetBoxes().count(0), 1u);
  for (const char* key : {"1", "2", "x7", "4x", "99999999999", ""}) {
    // The closing quote is part of the search text. Without it the empty suffix would match the
    // warnings of all the other keys.
    const std::string quoted = std::string("\"default::autoTracking::boxes::") + key + "\"";
    EXPECT_EQ(log.Count(quoted), 1u) << quoted << "\n" << log.Text();
  }
  EXPECT_EQ(log.Count("::5\""), 0u) << "an empty record is no box and no damage";
  // The next box takes the first free id; the damaged records stay.
  EXPECT_EQ(tracker->AddBox(glm::vec3(3.0f), glm::vec3(4.0f)), 1);
  const Json::Value stored = Stored();
  // Id 1 counts as free although a damaged record lies under its key, so the new box replaces that
  // record.
  ExpectBox(stored, "1", glm::vec3(3.0f), glm::vec3(4.0f), 0);
  EXPECT_EQ(stored["boxes"]["2"]["size"].asInt(), 29);
}

TEST_F(AutoTrackerTest, OnlyTheDisplayedFramesHandlesArePickedAndDrawn) {
  Put("0", Record(glm::vec3(10.0f), glm::vec3(20.0f), 0));
  // This box is flat on z, so several of its handles share one place: corners 0 and 4 and the edge
  // between them all lie at (30, 30, 30).
  Put("1", Record(glm::vec3(30.0f), glm::vec3(40.0f, 40.0f, 30.0f), 1));
  auto tracker = Make();
  ObjectScene& handles = *tracker->GetObjectScene();
  GeometryRenderer renderer;
  tracker->Update(renderer);
  EXPECT_NE(handles.Pick(glm::vec3(10.0f), 0.5f), nullptr);
  EXPECT_EQ(handles.Pick(glm::vec3(30.0f), 0.5f), nullptr);
  EXPECT_TRUE(m_room->drawn.empty()) << "nothing is drawn unless asked";

  m_room->frame = 1;
  tracker->Update(renderer);
  EXPECT_EQ(handles.Pick(glm::vec3(10.0f), 0.5f), nullptr);
  // Of the handles lying at this point, corner 0 is the one picked.
  EXPECT_EQ(handles.Pick(glm::vec3(30.0f), 0.5f), tracker->GetBoxes().at(1).corners[0]);

  // Box 1's corner 0 selected by the first hand, which grabs; its edge 2
  // selected by the second hand, which does not.
  Hover(tracker->GetBoxes().at(1).corners[0], true);
  tracker->SetGrabbing(true, true);
  Hover(tracker->GetBoxes().at(1).edges[2], false);
  tracker->RequestDraw(true);
  tracker->Update(renderer);
  EXPECT_FALSE(tracker->IsDrawRequested());
  // Boxes of every frame are drawn, in order of id; the one that is not on the displayed frame is
  // fainter, with alpha 50 instead of 255.
  ASSERT_EQ(m_room->drawn.size(), 2u);
  EXPECT_EQ(m_room->drawn[0].min, glm::vec3(10.0f));
  EXPECT_EQ(m_room->drawn[0].colour, glm::ivec4(10, 160, 10, 50));
  EXPECT_EQ(m_room->drawn[1].max, glm::vec3(40.0f, 40.0f, 30.0f));
  EXPECT_EQ(m_room->drawn[1].colour, glm::ivec4(10, 160, 10, 255));
  EXPECT_EQ(m_room->drawn[1].dash, -1.0f);
  EXPECT_EQ(m_room->drawn[1].width, 0.002f);
  ASSERT_EQ(m_room->spheres.size(), 20u) << "the handles of the displayed frame's box only";
  EXPECT_EQ(m_room->sphereGroups, (std::vector<std::size_t>{20u})) << "one group, ended";
  // A sphere with any other mix of colour and size is counted nowhere, so the three counts reach 1
  // + 1 + 18 = 20 only if all handles look as expected.
  int grabbed = 0, selected = 0, plain = 0;
  for (const RoomState::Sphere& v : m_room->spheres) {
    if (v.colour == glm::ivec4(160, 10, 10, 255) && v.size == 0.0075f) {
      ++grabbed;
      EXPECT_EQ(v.position, glm::vec3(30.0f));
    } else if (v.colour == glm::ivec4(25, 235, 15, 255) && v.size == 0.0075f) {
      ++selected;
      EXPECT_EQ(v.position, glm::vec3(30.0f, 30.0f, 30.0f)) << "edge 2 joins corners 0 and 4 of a flat box";
    } else if (v.colour == glm::ivec4(158, 43, 17, 255) && v.size == 0.005f) {
      ++plain;
    }
  }
  EXPECT_EQ(grabbed, 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(plain, 18);
}

TEST_F(AutoTrackerTest, ADeferredSaveIsWrittenByTheNextUpdate) {
  auto tracker = Make();
  const int id = tracker->AddBox(glm::vec3(10.0f), glm::vec3(20.0f));
  Hover(tracker->GetBoxes().at(id).corners[7], true);
  glm::vec3 point(30.0f);
  tracker->DragCorner(point, true);
  tracker->RequestSave(id);
  // The drag has changed only the box in the room and the request has written nothing yet, so the
  // store still holds what AddBox saved.
  ExpectBox(Stored(), "0", glm::vec3(10.0f), glm::vec3(20.0f), 0);
  GeometryRenderer renderer;
  tracker->Update(renderer);
  ExpectBox(Stored(), "0", glm::vec3(10.0f), glm::vec3(30.0f, 30.0f, 30.0f), 0);
  // A box removed before its save was due leaves nothing behind.
  tracker->RequestSave(id);
  // The removal deletes the record, and the save still waiting must not write it again at the next
  // update.
  tracker->RemoveBox(id);
  tracker->Update(renderer);
  EXPECT_TRUE(Stored()["boxes"].empty());
}

TEST_F(AutoTrackerTest, TheTrackingCycleAnnouncesEachBoxReloadsTheSeriesAndRefreshesBothMenus) {
  Put("0", Record(glm::vec3(10.0f), glm::vec3(20.0f), 0));
  Put("4", Record(glm::vec3(10.0f), glm::vec3(20.0f), 1));
  auto tracker = Make();
  // Cleared first, so that the flags found after tracking can only come from the tracking itself.
  tracker->SetRefreshFlags(0);
  EXPECT_EQ(tracker->GetRefreshFlags(), 0u);
  // The application's one visible window is hidden while the boxes are
  // tracked (the series reloaded) and shown again afterwards.
  struct Windows final : PythonConsoleHandler {
    // Holds a reference to the room's counter, so each event notes how many reloads had happened
    // by then: 0 at hiding and 2 at showing puts both reloads in between.
    explicit Windows(const int& reloads) : reloads(reloads) {}
    std::vector<std::uint64_t> VisibleWindows() override {
      return shown ? std::vector<std::uint64_t>{42} : std::vector<std::uint64_t>{};
    }
    void HideWindow(std::uint64_t window) override {
      shown = false;
      events.push_back("hide " + std::to_string(window) + " at " + std::to_string(reloads));
    }
    void ShowWindow(std::uint64_t window) override {
      shown = true;
      events.push_back("show " + std::to_string(window) + " at " + std::to_string(reloads));
    }
    const int& reloads;
    bool shown = true;
    std::vector<std::string> events;
  } windows(m_room->reloads);
  // The handler is set for the whole process and points at a local object, so it must be taken
  // back before this test returns.
  SetPythonConsoleHandler(&windows);
  TestSupport::LogCapture log;
  // Channels count from 0 in the call and from 1 in the text: 1 is announced as channel 2.
  tracker->TrackBoxes(1);
  SetPythonConsoleHandler(nullptr);
  EXPECT_EQ(windows.events, (std::vector<std::string>{"hide 42 at 0", "show 42 at 2"}));
  EXPECT_EQ(m_room->stops, 1);
  EXPECT_EQ(m_room->reloads, 2);
  // Console text: as it is, no level prefix.
  EXPECT_EQ(log.Text(),
            "The Auto Tracker is now working to track the bounding boxes. The GUI window is hidden, but Voxmira is "
            "still running!\nWhen the prediction has finished, the GUI window will reopen. Please do not close this "
            "console window.\nTracking on channel 2.\n\nStarting tracking of box 1/2\nStarting tracking of box 5/2");
  // One flag per hand, in the low and the high byte; tracking sets both.
  EXPECT_EQ(tracker->GetRefreshFlags(), 0x0101u);
  // Only the displayed frame's handles are shown again.
  EXPECT_NE(tracker->GetObjectScene()->Pick(glm::vec3(10.0f), 0.5f), nullptr);
  m_room->frame = 1;
  GeometryRenderer renderer;
  tracker->Update(renderer);
  EXPECT_EQ(tracker->GetObjectScene()->Pick(glm::vec3(10.0f), 0.5f), tracker->GetBoxes().at(4).corners[0]);
  // One hand's flag cleared keeps the other's.
  tracker->SetRefreshFlags(0x0100);
  EXPECT_EQ(tracker->GetRefreshFlags(), 0x0100u);
}

TEST_F(AutoTrackerTest, WithoutAProjectNothingIsTrackedOrDrawn) {
  m_room->hasProject = false;
  auto tracker = Make();
  tracker->TrackBoxes(0);
  tracker->RequestDraw(true);
  GeometryRenderer renderer;
  tracker->Update(renderer);
  EXPECT_EQ(m_room->reloads, 0);
  EXPECT_TRUE(m_room->drawn.empty());
  // The request is used up by the update even though nothing was drawn.
  EXPECT_FALSE(tracker->IsDrawRequested());
}

TEST_F(AutoTrackerTest, AHandleKeptAfterItsTrackerIsGoneChangesNothing) {
  // Declared outside the block, so this reference keeps the handle alive when the tracker is
  // destroyed at the block's end.
  std::shared_ptr<InteractiveObject> kept;
  {
    auto tracker = Make();
    const int id = tracker->AddBox(glm::vec3(10.0f), glm::vec3(20.0f));
    kept = tracker->GetBoxes().at(id).corners[0];
  }
  // The callbacks must notice that their tracker is gone. There is no result to compare: the test
  // passes if both calls return.
  kept->GetHoverEnterCallback()(true);
  kept->GetHoverExitCallback()(true);
  SUCCEED();
}

}  // namespace
