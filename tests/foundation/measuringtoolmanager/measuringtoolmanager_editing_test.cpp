// The measuring tool's edits: what the store holds afterwards (Python's
// LevelDB binding and struct read it), the lengths and angles against numpy
// in float32, what the multiplayer client is told in each of its states, and
// the hover slots across list changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "measuringtest.h"
#include "narration/narrationplayer.h"
#include "support/settingsscope.h"
#include "support/testproject.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace MeasuringTesting;
using Records = std::map<std::string, std::vector<float>>;
using LabelPtr = std::shared_ptr<InteractivePointDualTransformation>;

// A set makes the comparison independent of the order in which the store lists its keys. The keys
// come without the experiment's prefix, so the expected sets in the tests leave it out too.
std::set<std::string> KeySet(Store& store) {
  const std::vector<std::string> keys = store.Keys();
  return {keys.begin(), keys.end()};
}

// Both NaN, or within 4 units in the last place.
void ExpectSameFloat(float actual, float expected, const std::string& what) {
  // NaN is unequal to itself, so EXPECT_FLOAT_EQ would fail even for two NaNs. An expected NaN
  // therefore needs its own check.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual << " instead of NaN";
  } else {
    EXPECT_FLOAT_EQ(actual, expected) << what;
  }
}

// The ASSERTs end this helper but not the test that called it: after a missing key or a wrong
// count the caller goes on with its next check. The size is compared before the loop so that
// found->second[i] stays in range.
void ExpectValues(const Records& records, const std::string& key, const std::vector<float>& expected) {
  const auto found = records.find(key);
  ASSERT_NE(found, records.end()) << "no record " << key;
  ASSERT_EQ(found->second.size(), expected.size()) << key;
  for (std::size_t i = 0; i < expected.size(); ++i)
    ExpectSameFloat(found->second[i], expected[i], key + " value " + std::to_string(i));
}

// Both numbers count from 1, while the lists in memory count from 0: the third anchor of
// distances[1] is DistanceKey(2, 3), "distanceMeasurements::2::3".
std::string DistanceKey(int n, int a) {
  return "distanceMeasurements::" + std::to_string(n) + "::" + std::to_string(a);
}

// numpy's float32 angle of the undivided points ("memory") and the stored
// record of them divided by `voxelSize` (vertex, ref1, ref2, angle).
struct NumpyAngle {
  float memory = 0.0f;
  std::vector<float> stored;
};
// The points are passed as ref1, vertex, ref2, the order of ComputeAngle and AddAngle, but a
// stored record begins with the vertex. The stored list has ten numbers: three for each point,
// then the angle at index 9.
NumpyAngle AngleOracle(const glm::vec3& voxelSize, const glm::vec3& ref1, const glm::vec3& vertex,
                       const glm::vec3& ref2) {
  const Records lines = ParseRecords(Oracle("angle " + G9(voxelSize.x) + " " + G9(voxelSize.y) + " " +
                                            G9(voxelSize.z) + " " + Point(ref1) + " " + Point(vertex) + " " +
                                            Point(ref2)));
  NumpyAngle result;
  // Without both lines at() would throw. The result handed back here has an empty stored list,
  // which ExpectValues reports as a wrong size.
  if (lines.count("memory") == 0 || lines.count("stored") == 0) {
    ADD_FAILURE() << "the oracle gave no angle";
    return result;
  }
  result.memory = lines.at("memory").at(0);
  result.stored = lines.at("stored");
  return result;
}

// A session Core with an object scene (labels) and no current project
// (identity model matrix), the store, and the manager under test.
class EditingTest : public ::testing::Test {
 protected:
  // The manager has to go before the things it was given. A derived fixture's own members, such as
  // HoverTest's m_project, are destroyed before the members of this class, so leaving it to the
  // destructors would let the manager outlive that project.
  void TearDown() override { m_manager.reset(); }

  // Records that the load is meant to find must be written to m_store before this call. The
  // returned reference holds until the next Open or WithoutStore, which replaces the manager.
  MeasuringToolManager& Open() {
    m_manager = Opened(m_store.Db(), &m_session.Core());
    return *m_manager;
  }
  // A manager with the Core and no store yet (nothing to write to).
  MeasuringToolManager& WithoutStore() {
    m_manager = std::make_unique<MeasuringToolManager>();
    m_manager->InjectCore(&m_session.Core());
    return *m_manager;
  }
  MultiplayerClient& Client() { return m_session.Client(); }
  // Reads the labels from the scene itself, so a test can tell a label that left the manager's
  // list from one that also left the scene.
  std::vector<std::shared_ptr<InteractiveObject>> Layer(const char* name) {
    return m_session.Core().GetObjectScene()->GetLayerObjects(name);
  }

  Session m_session;
  Store m_store;
  std::unique_ptr<MeasuringToolManager> m_manager;
};

// ---- Adding --------------------------------------------------------------

TEST_F(EditingTest, AThreeAnchorMeasurementAddedAsTheSecondIsStoredInVoxelUnitsWithNumpysSums) {
  // The sizes are powers of two, so dividing by them is exact. The first point of `second`, (0.3,
  // -1.2, 2.5), is stored as (0.6, -0.6, 0.625), while the segment and cumulative lengths stay in
  // project units.
  const glm::vec3 voxelSize(0.5f, 2.0f, 4.0f);
  const std::vector<glm::vec3> first = {glm::vec3(0.25f, 0.5f, -1.0f), glm::vec3(1.0f, -2.0f, 3.0f)};
  const std::vector<glm::vec3> second = {glm::vec3(0.3f, -1.2f, 2.5f), glm::vec3(1.7f, 0.4f, -0.9f),
                                         glm::vec3(2.2f, 3.1f, 0.05f)};
  // One row per anchor: x, y, z at 0 to 2, the segment length at 3 and the cumulative length at 4.
  const std::vector<std::vector<float>> expected = NumpyAnchors(voxelSize, second);
  ASSERT_EQ(expected.size(), 3u);
  // The tool hands its own segment lengths; a tool that hands none gets
  // them measured.
  for (const bool toolLengths : {true, false}) {
    SCOPED_TRACE(toolLengths ? "lengths from the tool" : "lengths measured");
    Store store(toolLengths ? "given" : "measured");
    store.Write("voxelsize 0.5 2 4\n");
    const std::unique_ptr<MeasuringToolManager> manager = Opened(store.Db(), &m_session.Core());
    // The tool's lengths go in one per anchor, each for the segment that ends at that anchor, so
    // the first is 0. An empty list asks the manager to measure them.
    manager->AddDistance(first, toolLengths ? std::vector<float>{0.0f, glm::distance(first[0], first[1])}
                                              : std::vector<float>{});
    manager->AddDistance(second, toolLengths ? std::vector<float>{0.0f, expected[1][3], expected[2][3]}
                                               : std::vector<float>{});

    const Records records = store.Records();
    for (int a = 1; a <= 3; ++a) ExpectValues(records, DistanceKey(2, a), expected[a - 1]);
    ExpectValues(records, "numberOfMeasurements", {2.0f});
    // The whole key set is compared, so a surplus record fails as well. Adding distances writes no
    // angle count and no label position.
    EXPECT_EQ(KeySet(store), (std::set<std::string>{DistanceKey(1, 1), DistanceKey(1, 2), DistanceKey(2, 1),
                                                     DistanceKey(2, 2), DistanceKey(2, 3), "numberOfMeasurements"}));
    // In memory: project coordinates, the same lengths.
    const std::vector<MeasuringToolManager::Distance> distances = manager->GetDistances();
    ASSERT_EQ(distances.size(), 2u);
    ASSERT_EQ(distances[1].size(), 3u);
    // The positions are compared exactly because the list keeps the points as they were handed in:
    // only the stored copy is divided by the voxel size.
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(distances[1][a].position, second[a]);
      ExpectSameFloat(distances[1][a].segmentLength, expected[a][3], "segment");
      ExpectSameFloat(distances[1][a].cumulativeLength, expected[a][4], "cumulative");
    }
  }
}

// "demoMode": the user sees and shares the measurements, the store keeps
// what it had. Idle, the client holds them in the local world state; a
// client that sends (1) sends one item per change.
TEST_F(EditingTest, InDemoModeTwoMeasurementsReachTheClientAndNothingIsStored) {
  TestSupport::SettingsScope settings;
  for (const int clientState : {0, 1}) {
    SCOPED_TRACE("client state " + std::to_string(clientState));
    Session session;
    Store store("demo" + std::to_string(clientState));
    // A count of 0 is stored beforehand, so a write that slipped through demo mode would turn it
    // into 1 or 2 and show in the snapshot.
    store.Write("count default distance 0\n");
    // The setting is off while the manager opens the store and comes on after the first snapshot,
    // so just the two additions run under demo mode.
    settings.SetBool("demoMode", false);
    const std::unique_ptr<MeasuringToolManager> manager = Opened(store.Db(), &session.Core());
    session.Client().SetUserId(5);
    session.Client().SetState(clientState);
    // The first Snapshot is the baseline. The one at the end of the loop is compared with it and
    // answers "same" when no record differs.
    store.Snapshot();
    settings.SetBool("demoMode", true);

    manager->AddDistance({glm::vec3(0.0f), glm::vec3(3.0f, 4.0f, 0.0f)}, {0.0f, 5.0f});
    manager->AddDistance({glm::vec3(1.0f, 1.0f, 1.0f), glm::vec3(1.0f, 1.0f, 3.0f), glm::vec3(1.0f, 2.0f, 3.0f)},
                           {0.0f, 2.0f, 1.0f});

    // Each anchor reads x,y,z,segment,cumulative. From (0,0,0) to (3,4,0) is 5, so the second
    // anchor ends in 5,5. In `two` the segments are 2 and 1, which makes the last cumulative
    // length 3.
    const std::string one = "0,0,0,0,0 3,4,0,5,5";
    const std::string two = "1,1,1,0,0 1,1,3,2,2 1,2,3,1,3";
    if (clientState == 0) {
      // The number behind the type is the count of measurements. The section holds the state after
      // the last change, so one line with both measurements is left.
      EXPECT_EQ(session.Sections(), "514 2: " + one + "; " + two + "\n");
      EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
    } else {
      // An item carries the whole list and not just the addition: the second item repeats the
      // first measurement.
      EXPECT_EQ(session.SentItems(), "514 1: " + one + "\n514 2: " + one + "; " + two + "\n");
    }
    EXPECT_EQ(manager->GetDistances().size(), 2u);
    settings.SetBool("demoMode", false);
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
}

// The store follows the write rule (idle and paused write, a session does
// not), the local world state is written when idle, narrating or paused,
// items go out while connected, and a playing narration holds everything
// back but the store.
TEST_F(EditingTest, EachClientStateGetsTheStoreSectionsAndItemsItsRuleSays) {
  struct Case {
    int clientState;
    int narration;  // the narration player's state
    bool stores, sections, items;
  };
  // Read each row as client state, narration state, then whether the store, the local sections and
  // the sent items change. Narration state 2 stops the sections and the items: client state 0
  // still stores under it, while client state 3, which does not store anyway, leaves no trace at
  // all. Narration state 3 does not hold back the items of client state 2.
  const Case cases[] = {
      {0, 0, true, true, false},  {2, 0, false, false, true}, {3, 0, false, true, true},
      {4, 0, true, true, false},  {0, 2, true, false, false}, {3, 2, false, false, false},
      {2, 3, false, false, true},
  };
  // An angle reads vertex, ref1, ref2 and then the angle, although ComputeAngle takes the vertex
  // second. The angle is computed here and not written as 90, so that its text has the same
  // rounding as the decoded one.
  const std::string angleLine = "513 1: 0,0,0 2,0,0 0,0,3 " + G(MeasuringToolManager::ComputeAngle(
                                                                 glm::vec3(2, 0, 0), glm::vec3(0), glm::vec3(0, 0, 3)));
  const std::string distanceLine = "514 1: 0,0,0,0,0 0,2,0,2,2";
  for (const Case& c : cases) {
    SCOPED_TRACE("client state " + std::to_string(c.clientState) + ", narration " + std::to_string(c.narration));
    Session session;
    Store store("state" + std::to_string(c.clientState) + "n" + std::to_string(c.narration));
    const std::unique_ptr<MeasuringToolManager> manager = Opened(store.Db(), &session.Core());
    // The states are set after the store is opened, so they govern the two additions and not the
    // load.
    session.Client().SetState(c.clientState);
    session.Client().SetUserId(3);
    NarrationPlayerProbe::SetState(session.Core().GetNarrationPlayer(), c.narration);

    manager->AddDistance({glm::vec3(0.0f), glm::vec3(0.0f, 2.0f, 0.0f)}, {0.0f, 2.0f});
    manager->AddAngle(glm::vec3(2, 0, 0), glm::vec3(0), glm::vec3(0, 0, 3));

    const std::set<std::string> written = {DistanceKey(1, 1), DistanceKey(1, 2), "numberOfMeasurements",
                                           "angleMeasurements::1", "numberOfAngles"};
    // Where the rule forbids storing, the set must be empty: opening an empty store writes no
    // counts either.
    EXPECT_EQ(KeySet(store), c.stores ? written : std::set<std::string>{});
    const StateSync::StateBuffer& buffer = session.World().GetStateBuffer();
    if (c.sections) {
      EXPECT_EQ(session.Sections(), angleLine + "\n" + distanceLine + "\n");
    } else {
      // A newly built buffer already holds every section, so "not written" means equal to a fresh
      // buffer's bytes, not absent.
      EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_angleMeasurementsSection),
                StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_angleMeasurementsSection));
      EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_lengthMeasurementsSection),
                StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_lengthMeasurementsSection));
    }
    // Items come in the order of the changes, the distance first. Sections() adds the angles
    // first, which is why the two expected texts differ in order.
    const std::string items = "514 1: 0,0,0,0,0 0,2,0,2,2\n" + angleLine + "\n";
    EXPECT_EQ(session.SentItems(), c.items ? items : "");
    // The manager's own lists take the additions in every state. The client and narration states
    // decide only who else gets them.
    EXPECT_EQ(manager->GetDistances().size(), 1u);
    EXPECT_EQ(manager->GetAngles().size(), 1u);
  }
}

TEST_F(EditingTest, AddAngleStoresTheDividedPointsAndTheirOwnAngle) {
  struct Case {
    const char* name;
    glm::vec3 voxelSize;
    glm::vec3 ref1, vertex, ref2;
    // 0 means that no value is given for the reader. The check against numpy still runs for such a
    // row.
    float memoryDegrees;  // what the eye sees, for the reader
  };
  const Case cases[] = {
      {"right angle", glm::vec3(1.0f), glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(0, 1, 0), 90.0f},
      {"right angle, voxel (1, 2, 1)", glm::vec3(1, 2, 1), glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(0, 1, 0), 90.0f},
      // Dividing y by 2 turns 45 degrees into atan(1/2): the stored angle is
      // that of the stored points, the in-memory one that of the user's.
      {"45 degrees, voxel (1, 2, 1)", glm::vec3(1, 2, 1), glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(1, 1, 0), 45.0f},
      {"off the origin, voxel (0.5, 3, 0.25)", glm::vec3(0.5f, 3.0f, 0.25f), glm::vec3(4, -1, 2), glm::vec3(1, 1, 1),
       glm::vec3(-2, 5, 0.5f), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset of `c` in the array gives each case a store name of its own, angle0 to angle3.
    Store store(std::string("angle") + std::to_string(&c - cases));
    store.Write("voxelsize " + G9(c.voxelSize.x) + " " + G9(c.voxelSize.y) + " " + G9(c.voxelSize.z) + "\n");
    const std::unique_ptr<MeasuringToolManager> manager = Opened(store.Db(), &m_session.Core());
    manager->AddAngle(c.ref1, c.vertex, c.ref2);

    const NumpyAngle expected = AngleOracle(c.voxelSize, c.ref1, c.vertex, c.ref2);
    if (c.memoryDegrees != 0.0f) EXPECT_NEAR(expected.memory, c.memoryDegrees, 1e-4f);
    const std::vector<MeasuringToolManager::AngleAnchor> angles = manager->GetAngles();
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_EQ(angles[0].position, c.vertex);
    EXPECT_EQ(angles[0].ref1, c.ref1);
    EXPECT_EQ(angles[0].ref2, c.ref2);
    // The angle in memory belongs to the undivided points and the stored one to the divided
    // points. For the 45 degree row the store gets ref2 as (1, 0.5, 0) and an angle of about
    // 26.57, so swapping the two expectations would fail there.
    ExpectSameFloat(angles[0].angle, expected.memory, "in-memory angle");
    const Records records = store.Records();
    ExpectValues(records, "angleMeasurements::1", expected.stored);
    ExpectValues(records, "numberOfAngles", {1.0f});
  }
  // The two right angles are 90 within rounding in the store too.
  EXPECT_NEAR(AngleOracle(glm::vec3(1, 2, 1), glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(0, 1, 0)).stored[9], 90.0f,
              1e-4f);
}

// ---- ComputeAngle ----------------------------------------------------------

TEST(MeasuringComputeAngle, MatchesNumpysFloat32ArccosOverTenThousandTriples) {
  // The fixed seed repeats the same random sequence on each run, so a failing triple can be found
  // again.
  std::mt19937 random(84107);
  std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
  std::vector<float> records;
  // Appends ten floats per triple: ref1, vertex, ref2, then the angle. This is the order of
  // ComputeAngle's parameters and not that of a stored record, which begins with the vertex.
  const auto add = [&records](const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2) {
    const float angle = MeasuringToolManager::ComputeAngle(ref1, vertex, ref2);
    for (const glm::vec3& p : {ref1, vertex, ref2}) records.insert(records.end(), {p.x, p.y, p.z});
    records.push_back(angle);
  };
  for (int i = 0; i < 10000; ++i) {
    const glm::vec3 vertex(coordinate(random), coordinate(random), coordinate(random));
    add(glm::vec3(coordinate(random), coordinate(random), coordinate(random)), vertex,
        glm::vec3(coordinate(random), coordinate(random), coordinate(random)));
  }
  // Arms on one line, where rounding puts the cosine past ±1.
  for (int i = 1; i <= 200; ++i) {
    const glm::vec3 vertex(0.1f * i, -0.3f, 0.7f);
    const glm::vec3 arm(0.3f, 0.7f * i, -1.1f);
    // Both arms point the same way, so the angle is near 0. The next line turns the second arm
    // round for an angle near 180. A cosine just past 1 or -1 would make an unclamped arccos NaN.
    add(vertex + arm, vertex, vertex + 3.0f * arm);
    add(vertex + arm, vertex, vertex - 0.5f * arm);
  }
  const TestSupport::TempDir temp;
  const std::filesystem::path file = temp / "angles.f32";
  // The raw float32 bytes go to the file, so numpy works on exactly the same inputs with no
  // rounding through text.
  TestSupport::WriteFileBytes(file, std::string(reinterpret_cast<const char*>(records.data()),
                                                records.size() * sizeof(float)));
  const std::string verdict = Oracle("anglecheck " + TestSupport::ShellQuote(file.string()) + " 4");
  // Printed on success too, so the worst difference shows in the log of a passing run.
  std::printf("%s", verdict.c_str());
  EXPECT_EQ(verdict.find("FAIL"), std::string::npos) << verdict;
  // The count guards against a check that read too little: 10000 random triples and 200 times 2
  // collinear ones make 10400. Without it a truncated file could pass for lack of a "FAIL".
  EXPECT_EQ(verdict.rfind("checked 10400 worst ", 0), 0u) << verdict;
}

TEST(MeasuringComputeAngle, CollinearArmsGiveZeroOrHalfTurnAndAZeroArmGivesNaN) {
  struct Case {
    const char* name;
    glm::vec3 ref1, vertex, ref2;
    float expected;  // NaN: not a number
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first row the arms are (2,0,0) and (5,0,0), with cosine 1 and angle 0. In the second
  // they are (0,3,0) and (0,-2.5,0), with cosine -1 and half a turn. An arm without length leaves
  // 0 divided by 0, hence NaN.
  const Case cases[] = {
      {"same direction", glm::vec3(3, 2, 1), glm::vec3(1, 2, 1), glm::vec3(6, 2, 1), 0.0f},
      {"opposite", glm::vec3(1, 5, 1), glm::vec3(1, 2, 1), glm::vec3(1, -0.5f, 1),
       std::acos(-1.0f) * MeasuringToolManager::k_degreesPerRadian},
      {"first arm without length", glm::vec3(1, 2, 3), glm::vec3(1, 2, 3), glm::vec3(0, 1, 0), nan},
      {"second arm without length", glm::vec3(0, 1, 0), glm::vec3(1, 2, 3), glm::vec3(1, 2, 3), nan},
      {"all three one point", glm::vec3(4), glm::vec3(4), glm::vec3(4), nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The NaN rows rely on ExpectSameFloat's own NaN branch. For the expected 0 the tolerance of 4
    // units in the last place allows practically nothing but 0.
    ExpectSameFloat(MeasuringToolManager::ComputeAngle(c.ref1, c.vertex, c.ref2), c.expected, c.name);
  }
}

// A zero arm stored: the record's angle is NaN and the others still hold.
TEST_F(EditingTest, AnAngleWithAZeroArmIsStoredAsNaN) {
  MeasuringToolManager& manager = Open();
  manager.AddAngle(glm::vec3(1, 1, 1), glm::vec3(1, 1, 1), glm::vec3(0, 2, 0));
  const Records records = m_store.Records();
  // The store has no voxel size, so the points are stored as given: vertex (1,1,1), ref1 at the
  // same place, ref2 (0,2,0), then the NaN angle.
  ExpectValues(records, "angleMeasurements::1", {1, 1, 1, 1, 1, 1, 0, 2, 0, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_TRUE(std::isnan(m_manager->GetAngles().at(0).angle));
}

// ---- Deleting the newest, clearing ------------------------------------------

// Three stored distances with labels and three angles with labels, voxel
// size 2, and strays above the counts (numbers no load reads).
const char* const k_threeOfEach =
    "voxelsize 2 2 2\n"
    "count default distance 3\n"
    "anchor default 1 1 0 0 0\n"
    "anchor default 1 2 1 0 0\n"
    "anchor default 2 1 0 1 0\n"
    "anchor default 2 2 0 2 0\n"
    "anchor default 2 3 0 2 2\n"
    "anchor default 3 1 0 0 1\n"
    "anchor default 3 2 0 0 4\n"
    "anchor default 30 1 9 9 9\n"
    "anchor default 30 2 9 9 8\n"
    "label default distance 1 1 2 3\n"
    "label default distance 2 4 5 6\n"
    "label default distance 3 7 8 9\n"
    "count default angle 3\n"
    "angle default 1 0 0 0 1 0 0 0 1 0\n"
    "angle default 2 1 1 1 2 1 1 1 2 1\n"
    "angle default 3 0 0 0 0 0 1 1 0 0\n"
    "angle default 30 5 5 5 6 5 5 5 6 5\n"
    "label default angle 1 1 1 1\n"
    "label default angle 2 2 2 2\n"
    "label default angle 3 3 3 3\n";

// The keys that k_threeOfEach leaves in the store, strays included. The voxel size is missing
// because KeySet lists the experiment's keys and the voxel size is not one of them. Change this
// set together with the listing above.
const std::set<std::string> k_threeOfEachKeys = {
    DistanceKey(1, 1), DistanceKey(1, 2), DistanceKey(2, 1), DistanceKey(2, 2), DistanceKey(2, 3),
    DistanceKey(3, 1), DistanceKey(3, 2), DistanceKey(30, 1), DistanceKey(30, 2), "measurementsLabelPos::1",
    "measurementsLabelPos::2", "measurementsLabelPos::3", "numberOfMeasurements", "angleMeasurements::1",
    "angleMeasurements::2", "angleMeasurements::3", "angleMeasurements::30", "angleMeasurementsLabelPos::1",
    "angleMeasurementsLabelPos::2", "angleMeasurementsLabelPos::3", "numberOfAngles"};

// `keys` is taken by value, so the shared constant stays whole. Erasing a key that is not there
// does nothing, so a misspelt name in `removed` shows up as a difference in the comparison that
// follows.
std::set<std::string> Without(std::set<std::string> keys, const std::set<std::string>& removed) {
  for (const std::string& key : removed) keys.erase(key);
  return keys;
}

TEST_F(EditingTest, DeleteDistanceRemovesTheNewestWithItsLabelAndLeavesNumberThirty) {
  m_store.Write(k_threeOfEach);
  MeasuringToolManager& manager = Open();
  // Three and not four: measurement 30 lies above the stored count of 3 and is not loaded.
  ASSERT_EQ(manager.GetDistances().size(), 3u);
  ASSERT_EQ(manager.GetDistanceLabels().size(), 3u);
  // The pointers are kept so that the check after the delete compares identity: the labels that
  // remain must be the same objects, not new ones built at the same places.
  const std::vector<LabelPtr> labels = manager.GetDistanceLabels();

  manager.DeleteDistance();
  // "distanceMeasurements::3::" ends in "::": measurement 30 is not 3's.
  EXPECT_EQ(KeySet(m_store), Without(k_threeOfEachKeys, {DistanceKey(3, 1), DistanceKey(3, 2),
                                                          "measurementsLabelPos::3"}));
  const Records records = m_store.Records();
  ExpectValues(records, "numberOfMeasurements", {2.0f});
  // The stray's numbers are compared as well as its key, since a record that was written again
  // could keep the key and change its contents.
  ExpectValues(records, DistanceKey(30, 1), {9, 9, 9, 0, 0});
  ASSERT_EQ(manager.GetDistances().size(), 2u);
  // The measurement left at the end is number 2 with its three anchors. The newest had two, so the
  // size tells which one was removed.
  EXPECT_EQ(manager.GetDistances()[1].size(), 3u);
  EXPECT_EQ(manager.GetDistanceLabels(), (std::vector<LabelPtr>{labels[0], labels[1]}));
  // The label has to leave the scene as well as the manager's list, or it would still stand in the
  // room.
  EXPECT_EQ(Layer(MeasuringToolManager::k_distanceLabelLayer).size(), 2u);
  EXPECT_EQ(manager.GetAngles().size(), 3u);
  EXPECT_EQ(manager.GetAngleLabels().size(), 3u);
}

// The angle prefix has no trailing "::", so a stray record numbered 30
// (above the count, never loaded) goes with number 3; 1 and 2 stay.
TEST_F(EditingTest, DeleteAngleTakesTheStrayThirtyWithNumberThree) {
  m_store.Write(k_threeOfEach);
  MeasuringToolManager& manager = Open();
  ASSERT_EQ(manager.GetAngles().size(), 3u);
  const std::vector<LabelPtr> labels = manager.GetAngleLabels();

  manager.DeleteAngle();
  EXPECT_EQ(KeySet(m_store), Without(k_threeOfEachKeys, {"angleMeasurements::3", "angleMeasurements::30",
                                                          "angleMeasurementsLabelPos::3"}));
  ExpectValues(m_store.Records(), "numberOfAngles", {2.0f});
  EXPECT_EQ(manager.GetAngles().size(), 2u);
  EXPECT_EQ(manager.GetAngleLabels(), (std::vector<LabelPtr>{labels[0], labels[1]}));
  EXPECT_EQ(Layer(MeasuringToolManager::k_angleLabelLayer).size(), 2u);
  // The prefix that catches angle 30 belongs to the angles alone: the distances keep their three.
  EXPECT_EQ(manager.GetDistances().size(), 3u);
}

// Deleting from nothing stores a count of 0 and changes nothing else.
TEST_F(EditingTest, DeletingTheNewestOfNoneStoresZero) {
  MeasuringToolManager& manager = Open();
  manager.DeleteDistance();
  manager.DeleteAngle();
  const Records records = m_store.Records();
  // The store was empty before the two deletes, so both counts were written by them, 0 included.
  EXPECT_EQ(KeySet(m_store), (std::set<std::string>{"numberOfMeasurements", "numberOfAngles"}));
  ExpectValues(records, "numberOfMeasurements", {0.0f});
  ExpectValues(records, "numberOfAngles", {0.0f});
}

TEST_F(EditingTest, ClearingOneKindLeavesTheOtherKindsRecordsUntouched) {
  struct Case {
    const char* name;
    std::function<void(MeasuringToolManager&)> clear;
    // A line with "-" names a removed key and one with "~" a changed value. The keys come in byte
    // order, where "0" sorts before ":", so distance 30's records stand before those of distance
    // 3. The strays above the count go too, because clearing removes the whole family of records.
    std::string diff;  // the plyvel snapshot's lines
    bool distancesLeft;
  };
  const Case cases[] = {
      {"ClearAngles", [](MeasuringToolManager& m) { m.ClearAngles(); },
       "changed\n- default::angleMeasurements::1\n- default::angleMeasurements::2\n"
       "- default::angleMeasurements::3\n- default::angleMeasurements::30\n"
       "- default::angleMeasurementsLabelPos::1\n- default::angleMeasurementsLabelPos::2\n"
       "- default::angleMeasurementsLabelPos::3\n~ default::numberOfAngles\n",
       true},
      {"ClearDistances", [](MeasuringToolManager& m) { m.ClearDistances(); },
       "changed\n- default::distanceMeasurements::1::1\n- default::distanceMeasurements::1::2\n"
       "- default::distanceMeasurements::2::1\n- default::distanceMeasurements::2::2\n"
       "- default::distanceMeasurements::2::3\n- default::distanceMeasurements::30::1\n"
       "- default::distanceMeasurements::30::2\n- default::distanceMeasurements::3::1\n"
       "- default::distanceMeasurements::3::2\n- default::measurementsLabelPos::1\n"
       "- default::measurementsLabelPos::2\n- default::measurementsLabelPos::3\n"
       "~ default::numberOfMeasurements\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(c.name);
    store.Write(k_threeOfEach);
    const std::unique_ptr<MeasuringToolManager> manager = Opened(store.Db(), &m_session.Core());
    // The baseline is taken after the load, so the second snapshot shows what the clear did and
    // nothing the load may have changed.
    store.Snapshot();
    c.clear(*manager);
    EXPECT_EQ(store.Snapshot(), c.diff);
    const Records records = store.Records();
    ExpectValues(records, c.distancesLeft ? "numberOfAngles" : "numberOfMeasurements", {0.0f});
    // The kind that was not cleared still counts 3.
    ExpectValues(records, c.distancesLeft ? "numberOfMeasurements" : "numberOfAngles", {3.0f});
    EXPECT_EQ(manager->GetDistances().size(), c.distancesLeft ? 3u : 0u);
    EXPECT_EQ(manager->GetAngles().size(), c.distancesLeft ? 0u : 3u);
    EXPECT_EQ(manager->GetDistanceLabels().size(), c.distancesLeft ? 3u : 0u);
    EXPECT_EQ(manager->GetAngleLabels().size(), c.distancesLeft ? 0u : 3u);
    EXPECT_EQ(Layer(MeasuringToolManager::k_distanceLabelLayer).size(), c.distancesLeft ? 3u : 0u);
    EXPECT_EQ(Layer(MeasuringToolManager::k_angleLabelLayer).size(), c.distancesLeft ? 0u : 3u);
  }
}

// ---- Storing again --------------------------------------------------------

// The store has drifted from the lists (a stale extra anchor, numbers and
// counts that no measurement has): afterwards it holds exactly the lists,
// numbered 1 to n with numpy's sums and angles, and the label positions as
// they were.
TEST_F(EditingTest, RewriteStoreLeavesExactlyTheListsNumberedFromOne) {
  // The store is opened empty and filled through the manager first. The listing is written behind
  // its back afterwards, so the lists in memory know nothing of the drift.
  MeasuringToolManager& manager = Open();
  const std::vector<std::vector<glm::vec3>> distances = {
      {glm::vec3(0.5f, 1.5f, -2.0f), glm::vec3(1.25f, -0.75f, 3.0f)},
      {glm::vec3(1.1f, 2.2f, 3.3f), glm::vec3(-4.4f, 5.5f, 0.6f), glm::vec3(0.7f, -0.8f, 9.9f)},
      {glm::vec3(-1.0f), glm::vec3(2.0f, -3.0f, 0.125f)}};
  for (const auto& d : distances) manager.AddDistance(d, {});
  const glm::vec3 angle1[3] = {glm::vec3(1, 0, 0), glm::vec3(0.2f, 0.1f, 0), glm::vec3(0, 1, 0.5f)};
  const glm::vec3 angle2[3] = {glm::vec3(3, 3, 3), glm::vec3(-1, 2, 0.5f), glm::vec3(0, -7, 1)};
  manager.AddAngle(angle1[0], angle1[1], angle1[2]);
  manager.AddAngle(angle2[0], angle2[1], angle2[2]);
  // The voxel size changes here too: the points were first stored undivided, and the rewrite must
  // divide them by (0.5, 2, 4). The first point (0.5, 1.5, -2) then becomes (1, 0.75, -0.5).
  // Anchor 3 of distance 1, distance 4, angle 3 and the counts 9 and 8 match nothing in the lists.
  m_store.Write(
      "voxelsize 0.5 2 4\n"
      "anchor default 1 3 7 7 7 1 1\n"
      "anchor default 4 1 1 2 3\n"
      "anchor default 4 2 1 2 4\n"
      "count default distance 9\n"
      "angle default 3 1 1 1 1 1 1 1 1 1 5\n"
      "count default angle 8\n"
      "label default distance 2 1 2 3\n"
      "label default angle 1 4 5 6\n");

  Client().SetState(1);  // a client that sends and holds no session: writes go ahead
  Client().SetUserId(2);
  manager.RewriteStore();

  // Anchor 1::3, distance 4 and angle 3 are missing on purpose. The two label positions stay
  // although they were written after the manager had opened the store.
  std::set<std::string> keys = {"numberOfMeasurements", "numberOfAngles", "angleMeasurements::1",
                                "angleMeasurements::2", "measurementsLabelPos::2", "angleMeasurementsLabelPos::1"};
  for (std::size_t n = 0; n < distances.size(); ++n)
    for (std::size_t a = 0; a < distances[n].size(); ++a) keys.insert(DistanceKey(int(n) + 1, int(a) + 1));
  EXPECT_EQ(KeySet(m_store), keys);
  const Records records = m_store.Records();
  const glm::vec3 voxelSize(0.5f, 2.0f, 4.0f);
  for (std::size_t n = 0; n < distances.size(); ++n) {
    // The oracle gets the user's undivided points and does its own division, so the expected
    // records do not depend on what the store held before.
    const std::vector<std::vector<float>> expected = NumpyAnchors(voxelSize, distances[n]);
    for (std::size_t a = 0; a < expected.size(); ++a)
      ExpectValues(records, DistanceKey(int(n) + 1, int(a) + 1), expected[a]);
  }
  ExpectValues(records, "angleMeasurements::1", AngleOracle(voxelSize, angle1[0], angle1[1], angle1[2]).stored);
  ExpectValues(records, "angleMeasurements::2", AngleOracle(voxelSize, angle2[0], angle2[1], angle2[2]).stored);
  ExpectValues(records, "numberOfMeasurements", {3.0f});
  ExpectValues(records, "numberOfAngles", {2.0f});
  // The label places come back exactly as written: the rewrite does not divide them by the new
  // voxel size.
  ExpectValues(records, "measurementsLabelPos::2", {1, 2, 3});
  ExpectValues(records, "angleMeasurementsLabelPos::1", {4, 5, 6});

  // One report per re-added measurement, then the angles and the distances.
  std::istringstream items(m_session.SentItems());
  std::vector<std::string> heads;
  std::string line;
  while (std::getline(items, line)) heads.push_back(line.substr(0, line.find(':')));
  // The additions at the start were made while the client was idle and sent nothing, so these
  // seven heads belong to the rewrite. Distances 1 to 3 and angles 1 and 2 are reported as each is
  // added again, and the last two are the closing reports of the whole lists.
  EXPECT_EQ(heads, (std::vector<std::string>{"514 1", "514 2", "514 3", "513 1", "513 2", "513 2",
                                             "514 3"}));
}

TEST_F(EditingTest, RewriteStoreInASessionOnlyReportsTheAnglesThenTheDistances) {
  MeasuringToolManager& manager = Open();
  manager.AddDistance({glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)}, {});
  manager.AddAngle(glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(0, 1, 0));
  m_store.Snapshot();
  // The additions above were stored because the client was still idle. From here on the rewrite
  // may not write, and since nothing is added again, there are two items instead of one more for
  // each measurement.
  Client().SetState(2);
  Client().SetUserId(4);
  manager.RewriteStore();
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_EQ(m_session.SentItems(), "513 1: 0,0,0 1,0,0 0,1,0 " + G(m_manager->GetAngles()[0].angle) +
                                       "\n514 1: 0,0,0,0,0 1,0,0,1,1\n");
}

// ---- Hover and deleting the hovered -----------------------------------------

// A project placed in the room at twice its size, turned a quarter about z
// (x to y) and raised by 0.5: exact in float, so room distances along x and
// y are what the case says to the last bit (along z the 0.5 rounds them).
class HoverTest : public EditingTest {
 protected:
  void SetUp() override {
    ITransformation& placement = *m_project.GetTransformation();
    placement.SetRoomOffset(glm::vec3(0.0f));
    placement.SetPosition(glm::vec3(0.0f, 0.0f, 0.5f));
    glm::mat4 quarter(0.0f);
    // glm matrices are indexed by column, and each column is where an axis goes: x becomes +y
    // here, and y becomes -x in the next line.
    quarter[0] = glm::vec4(0, 1, 0, 0);
    quarter[1] = glm::vec4(-1, 0, 0, 0);
    quarter[2] = glm::vec4(0, 0, 1, 0);
    quarter[3] = glm::vec4(0, 0, 0, 1);
    placement.SetRotation(quarter);
    placement.SetScale(2.0f);
    placement.SetVoxelScale(glm::vec3(1.0f));
  }
  // The project point that the room shows at `hand` + `offset`.
  glm::vec3 Near(const glm::vec3& offset) const {
    // Undoes the placement step by step: take off the height of 0.5, turn back by a quarter,
    // halve. An offset of Y(0.004) gives the project point (0.002, 0, 0), which the placement
    // doubles and turns back to 0.004 along y.
    const glm::vec3 fromCentre = m_hand + offset - glm::vec3(0.0f, 0.0f, 0.5f);
    const glm::vec3 project = glm::vec3(fromCentre.y, -fromCentre.x, fromCentre.z) / 2.0f;
    // The radius cases depend on the last bit of a distance. If the round trip through the
    // placement ever rounded, this check would say so before a hover check failed for no visible
    // reason.
    EXPECT_EQ(m_project.GetTransformation()->ProjectToRoom(project), m_hand + offset) << "the placement is not exact";
    return project;
  }
  // Room axes: x, y, z.
  static glm::vec3 X(float d) { return glm::vec3(d, 0, 0); }
  static glm::vec3 Y(float d) { return glm::vec3(0, d, 0); }
  static glm::vec3 Z(float d) { return glm::vec3(0, 0, d); }

  // The last argument gives the project its placement: with false there, GetTransformation()
  // returns null, as a later test asserts.
  TestSupport::TestProject m_project{nullptr, false, true};
  // The hand rests where the room shows the project's origin, so Near's offsets are plain
  // distances from the hand.
  const glm::vec3 m_hand{0.0f, 0.0f, 0.5f};
};

TEST_F(HoverTest, TheNearestPointStrictlyWithinTheRadiusWinsAnchorsFirst) {
  const glm::vec3 far = X(1.0f);
  struct Case {
    const char* name;
    glm::vec3 anchor, vertex, ref1, ref2;  // room offsets from the hand
    // `kind` is 0 for nothing, 1 for an anchor and 2 for a point of an angle. For an angle
    // `anchorIndex` is -1 and `point` says which one: 1 the vertex, 2 ref1, 3 ref2.
    int kind, measurement, anchorIndex, point;
  };
  // The smallest distance decides, whatever the kind. An equal distance goes to the anchor before
  // the angle's points and to ref1 before ref2, and 0.01 itself is already outside. The anchors at
  // 0.009 are within reach and still lose, which shows that the search does not stop at the first
  // hit.
  const Case cases[] = {
      {"anchor 0.005, vertex 0.004: the vertex", X(0.005f), Y(0.004f), far, far, 2, 0, -1, 1},
      {"both 0.005: the anchor", X(0.005f), Y(0.005f), far, far, 1, 0, 1, 0},
      {"anchor exactly 0.01: nothing", X(0.01f), far, far, far, 0, -1, -1, 0},
      {"vertex exactly 0.01: nothing", far, Y(-0.01f), far, far, 0, -1, -1, 0},
      {"ref2 0.003 before vertex 0.004", X(0.009f), Y(0.004f), far, X(-0.003f), 2, 0, -1, 3},
      {"ref1 and ref2 both 0.002: ref1", X(0.009f), Y(0.004f), Y(-0.002f), X(-0.002f), 2, 0, -1, 2},
      // 0.006 in project units is 0.012 in the room.
      {"near in the project, far in the room", X(0.012f), far, far, far, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeasuringToolManager& manager = WithoutStore();
    // The measured anchor is the second of its distance, so a hit must report index 1. The first
    // lies a whole unit away.
    manager.AddDistance({Near(far), Near(c.anchor)}, {});
    manager.AddAngle(Near(c.ref1), Near(c.vertex), Near(c.ref2));
    // Both hands run the same case, each into its own slot. In a case without a hit the second
    // round also shows that the first hand left nothing behind.
    for (const bool hand : {false, true}) {
      const MeasuringToolManager::HoverSlot slot = manager.UpdateHover(m_hand, &m_project, hand);
      EXPECT_EQ(slot.kind, c.kind);
      EXPECT_EQ(manager.GetHoverSlot(hand).kind, c.kind);
      EXPECT_EQ(manager.GetAnyHover(), c.kind != 0);
      if (c.kind == 0) {
        manager.ResetHover(hand);
        continue;
      }
      EXPECT_EQ(slot.measurement, c.measurement);
      EXPECT_EQ(slot.anchor, c.anchorIndex);
      EXPECT_EQ(slot.point, c.point);
      // The slot's position is in project coordinates, the form in which the points were added,
      // and not where the room shows them.
      const glm::vec3 expected = c.kind == 1 ? Near(c.anchor)
                                 : c.point == 1 ? Near(c.vertex)
                                 : c.point == 2 ? Near(c.ref1)
                                                : Near(c.ref2);
      EXPECT_EQ(slot.position, expected);
    }
    manager.ResetHover(false);
    manager.ResetHover(true);
    EXPECT_FALSE(manager.GetAnyHover());
  }
}

TEST_F(HoverTest, OnATieTheFirstMeasurementFoundWinsAndNoPlacementFindsNothing) {
  MeasuringToolManager& manager = Open();
  // Three points lie 0.007 from the hand: anchor 1 of the first distance, anchor 0 of the second
  // and the angle's vertex. The answer must be the first distance, even though the second has the
  // lower anchor index.
  manager.AddDistance({Near(X(0.5f)), Near(Y(0.007f))}, {});
  manager.AddDistance({Near(X(-0.007f)), Near(X(0.5f))}, {});
  manager.AddAngle(Near(X(0.5f)), Near(Y(-0.007f)), Near(X(0.5f)));
  const MeasuringToolManager::HoverSlot slot = manager.UpdateHover(m_hand, &m_project, false);
  EXPECT_EQ(slot.kind, 1);
  EXPECT_EQ(slot.measurement, 0);
  EXPECT_EQ(slot.anchor, 1);

  // Without a project, or with one that has no placement, nothing is near.
  EXPECT_EQ(manager.UpdateHover(m_hand, nullptr, false).kind, 0);
  TestSupport::TestProject unplaced(nullptr, false, false);
  ASSERT_EQ(unplaced.GetTransformation(), nullptr);
  EXPECT_EQ(manager.UpdateHover(m_hand, &unplaced, true).kind, 0);
  EXPECT_FALSE(manager.GetAnyHover());
}

// Three distances stored with labels (voxel size 2): hovering the second
// and deleting it takes label 2 away, moves label 3 to number 2 with its
// stored place, and stores the two measurements left as 1 and 2.
TEST_F(HoverTest, DeletingTheHoveredSecondOfThreeMovesTheThirdLabelUp) {
  // Stored points are in voxel units, so the hovered anchor is written as its project point
  // divided by 2: Near(Y(0.004)) is (0.002, 0, 0) and goes in as 0.001. The nine digits of G9
  // bring the same float32 back.
  m_store.Write(
      "voxelsize 2 2 2\n"
      "count default distance 3\n"
      "anchor default 1 1 0.25 0 0\n"
      "anchor default 1 2 0.25 1 0\n"
      "anchor default 2 1 0 0.25 0\n"
      "anchor default 2 2 " + G9(Near(Y(0.004f)).x / 2) + " " + G9(Near(Y(0.004f)).y / 2) + " " +
      G9(Near(Y(0.004f)).z / 2) + "\n"
      "anchor default 3 1 1 1 1\n"
      "anchor default 3 2 1 1 3\n"
      "anchor default 3 3 1 2 3\n"
      "label default distance 1 1 2 3\n"
      "label default distance 2 4 5 6\n"
      "label default distance 3 7 8 9\n");
  MeasuringToolManager& manager = Open();
  ASSERT_EQ(manager.GetDistances().size(), 3u);
  const std::vector<LabelPtr> labels = manager.GetDistanceLabels();
  ASSERT_EQ(labels.size(), 3u);

  const MeasuringToolManager::HoverSlot slot = manager.UpdateHover(m_hand, &m_project, true);
  ASSERT_EQ(slot.kind, 1);
  ASSERT_EQ(slot.measurement, 1);
  // The hand as a number: 1 is the hand that UpdateHover knows as true, 0 the one it knows as
  // false.
  manager.DeleteHovered(1);

  EXPECT_EQ(manager.GetDistanceLabels(), (std::vector<LabelPtr>{labels[0], labels[2]}));
  // A label's index counts from 1 like the stored number. The third label keeps its object and
  // just takes the freed number 2.
  EXPECT_EQ(labels[0]->GetIndex(), 1);
  EXPECT_EQ(labels[2]->GetIndex(), 2);
  const auto layer = Layer(MeasuringToolManager::k_distanceLabelLayer);
  // Compared as sets, because the order of the objects in a layer does not matter here.
  EXPECT_EQ(std::set<std::shared_ptr<InteractiveObject>>(layer.begin(), layer.end()),
            (std::set<std::shared_ptr<InteractiveObject>>{labels[0], labels[2]}));
  // Number 2 now has three anchors, those of the former third, and no key of number 3 is left. The
  // angle count appears although no angle was ever added: deleting a hovered measurement writes
  // both counts.
  EXPECT_EQ(KeySet(m_store),
            (std::set<std::string>{DistanceKey(1, 1), DistanceKey(1, 2), DistanceKey(2, 1), DistanceKey(2, 2),
                                   DistanceKey(2, 3), "measurementsLabelPos::1", "measurementsLabelPos::2",
                                   "numberOfMeasurements", "numberOfAngles"}));
  Records records = m_store.Records();
  ExpectValues(records, "measurementsLabelPos::1", {1, 2, 3});
  ExpectValues(records, "measurementsLabelPos::2", {7, 8, 9});
  ExpectValues(records, "numberOfMeasurements", {2.0f});
  // Distance 1 keeps its number. Its points (0.25, 0, 0) and (0.25, 1, 0) are one voxel apart, and
  // with voxel size 2 that is a stored length of 2.
  ExpectValues(records, DistanceKey(1, 2), {0.25f, 1, 0, 2, 2});
  // The oracle takes project coordinates, so the third distance's stored anchors are doubled: (1,
  // 1, 3) becomes (2, 2, 6). The segments are then 4 and 2.
  const std::vector<std::vector<float>> third =
      NumpyAnchors(glm::vec3(2.0f), {glm::vec3(2, 2, 2), glm::vec3(2, 2, 6), glm::vec3(2, 4, 6)});
  for (int a = 1; a <= 3; ++a) ExpectValues(records, DistanceKey(2, a), third[a - 1]);
  EXPECT_FALSE(manager.GetAnyHover());

  // The last one now: its label goes, and its place with it.
  ASSERT_EQ(manager.UpdateHover(m_project.GetTransformation()->ProjectToRoom(glm::vec3(2, 4, 6)) + X(0.001f),
                                &m_project, false)
                .measurement,
            1);
  // The hovered measurement is now the last one, so no label has to move up and its stored place
  // must simply disappear.
  manager.DeleteHovered(0);
  EXPECT_EQ(manager.GetDistanceLabels(), (std::vector<LabelPtr>{labels[0]}));
  EXPECT_EQ(Layer(MeasuringToolManager::k_distanceLabelLayer).size(), 1u);
  EXPECT_EQ(KeySet(m_store), (std::set<std::string>{DistanceKey(1, 1), DistanceKey(1, 2), "measurementsLabelPos::1",
                                                     "numberOfMeasurements", "numberOfAngles"}));
  ExpectValues(m_store.Records(), "numberOfMeasurements", {1.0f});
}

TEST_F(HoverTest, DeletingAHoveredAngleMovesTheLaterAngleLabelsUp) {
  m_store.Write(
      "voxelsize 2 2 2\n"
      "count default angle 3\n"
      "angle default 1 5 5 5 6 5 5 5 6 5\n"
      "angle default 2 " + G9(Near(Z(0.002f)).x / 2) + " " + G9(Near(Z(0.002f)).y / 2) + " " +
      G9(Near(Z(0.002f)).z / 2) + " 3 3 3 4 4 4\n"
      "angle default 3 -5 -5 -5 -6 -5 -5 -5 -6 -5\n"
      "label default angle 1 1 1 1\n"
      "label default angle 2 2 2 2\n"
      "label default angle 3 3 3 3\n");
  MeasuringToolManager& manager = Open();
  const std::vector<LabelPtr> labels = manager.GetAngleLabels();
  ASSERT_EQ(labels.size(), 3u);
  // The second angle's vertex was stored 0.002 above the hand. The points of the other two angles
  // lie many units away.
  ASSERT_EQ(manager.UpdateHover(m_hand, &m_project, false).measurement, 1);
  manager.DeleteHovered(0);
  EXPECT_EQ(manager.GetAngleLabels(), (std::vector<LabelPtr>{labels[0], labels[2]}));
  // Label 3 takes number 2, and its stored place (3, 3, 3) moves along with it, as checked below.
  EXPECT_EQ(labels[2]->GetIndex(), 2);
  EXPECT_EQ(Layer(MeasuringToolManager::k_angleLabelLayer).size(), 2u);
  EXPECT_EQ(KeySet(m_store), (std::set<std::string>{"angleMeasurements::1", "angleMeasurements::2",
                                                     "angleMeasurementsLabelPos::1", "angleMeasurementsLabelPos::2",
                                                     "numberOfAngles", "numberOfMeasurements"}));
  const Records records = m_store.Records();
  ExpectValues(records, "angleMeasurementsLabelPos::2", {3, 3, 3});
  // The former third angle in project coordinates: the stored vertex (-5, -5, -5) times 2 is (-10,
  // -10, -10), and the arms double likewise. The oracle takes ref1 first and the vertex second.
  ExpectValues(records, "angleMeasurements::2",
               AngleOracle(glm::vec3(2.0f), glm::vec3(-12, -10, -10), glm::vec3(-10), glm::vec3(-10, -12, -10)).stored);
  ExpectValues(records, "numberOfAngles", {2.0f});
}

// The known fault: a slot that outlived a change of the lists read freed
// memory. Every change that replaces or shortens a list empties both slots,
// and DeleteHovered then removes nothing (ASan reports any stale read).
TEST_F(HoverTest, AfterTheListsChangeTheSlotsAreEmptyAndDeleteHoveredRemovesNothing) {
  struct Case {
    const char* name;
    std::function<void(MeasuringToolManager&, ProjectIO::DBAccessor&)> change;
  };
  const Case cases[] = {
      {"DeleteDistance", [](MeasuringToolManager& m, ProjectIO::DBAccessor&) { m.DeleteDistance(); }},
      {"DeleteAngle", [](MeasuringToolManager& m, ProjectIO::DBAccessor&) { m.DeleteAngle(); }},
      {"ClearDistances", [](MeasuringToolManager& m, ProjectIO::DBAccessor&) { m.ClearDistances(); }},
      {"ClearAngles", [](MeasuringToolManager& m, ProjectIO::DBAccessor&) { m.ClearAngles(); }},
      {"RewriteStore", [](MeasuringToolManager& m, ProjectIO::DBAccessor&) { m.RewriteStore(); }},
      {"InjectDB", [](MeasuringToolManager& m, ProjectIO::DBAccessor& db) { m.InjectDB(db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(c.name);
    const std::unique_ptr<MeasuringToolManager> opened = Opened(store.Db(), &m_session.Core());
    MeasuringToolManager& manager = *opened;
    // Three of each kind, with the hovered points 0.002 apart, so that after one deletion the
    // lists are not empty and index 0 still exists. A slot that had kept its index would then
    // really delete something.
    for (int i = 0; i < 3; ++i) {
      manager.AddDistance({Near(X(0.5f + i)), Near(Y(0.004f + 0.002f * i))}, {});
      manager.AddAngle(Near(X(-0.5f - i)), Near(Z(0.003f + 0.002f * i)), Near(Y(-0.5f - i)));
    }
    ASSERT_EQ(manager.UpdateHover(m_hand + Y(0.004f), &m_project, false).kind, 1);
    ASSERT_EQ(manager.UpdateHover(m_hand + Z(0.003f), &m_project, true).kind, 2);
    ASSERT_TRUE(manager.GetAnyHover());

    c.change(manager, store.Db());
    EXPECT_EQ(manager.GetHoverSlot(false).kind, 0);
    EXPECT_EQ(manager.GetHoverSlot(true).kind, 0);
    EXPECT_FALSE(manager.GetAnyHover());
    // Counted after the change, so the comparison below sees the two DeleteHovered calls alone.
    const auto distances = manager.GetDistances().size();
    const auto angles = manager.GetAngles().size();
    manager.DeleteHovered(0);
    manager.DeleteHovered(1);
    EXPECT_EQ(manager.GetDistances().size(), distances);
    EXPECT_EQ(manager.GetAngles().size(), angles);
  }
}

// Deleting through one hand empties the other hand's slot too: it named a
// place in the list that is now another measurement's.
TEST_F(HoverTest, DeletingThroughOneHandLeavesTheOtherHandNothingToDelete) {
  MeasuringToolManager& manager = Open();
  manager.AddDistance({Near(X(0.5f)), Near(Y(0.004f))}, {});
  manager.AddDistance({Near(X(0.6f)), Near(Y(-0.004f))}, {});
  manager.AddDistance({Near(X(0.7f)), Near(X(-0.3f))}, {});
  ASSERT_EQ(manager.UpdateHover(m_hand + Y(0.004f), &m_project, false).measurement, 0);
  // The hands hold measurements 0 and 1. Once 0 is deleted, index 1 names the former third, so a
  // slot that was kept would remove the wrong measurement.
  ASSERT_EQ(manager.UpdateHover(m_hand + Y(-0.004f), &m_project, true).measurement, 1);
  manager.DeleteHovered(0);
  ASSERT_EQ(manager.GetDistances().size(), 2u);
  EXPECT_EQ(manager.GetHoverSlot(true).kind, 0);
  manager.DeleteHovered(1);
  ASSERT_EQ(manager.GetDistances().size(), 2u);
  // The former second and third distances remain, in their old order.
  EXPECT_EQ(manager.GetDistances()[0][1].position, Near(Y(-0.004f)));
  EXPECT_EQ(manager.GetDistances()[1][1].position, Near(X(-0.3f)));
}

// Appending moves no measurement: the slot still names the hovered one,
// and deleting it takes that one, not the newest. A hand that is neither 0
// nor 1 deletes nothing.
TEST_F(HoverTest, AnAppendKeepsTheSlotOnItsMeasurement) {
  MeasuringToolManager& manager = Open();
  manager.AddDistance({Near(X(0.5f)), Near(Y(0.004f))}, {});
  manager.AddDistance({Near(X(0.6f)), Near(X(0.7f))}, {});
  ASSERT_EQ(manager.UpdateHover(m_hand, &m_project, false).measurement, 0);
  manager.AddDistance({Near(X(0.8f)), Near(X(0.9f))}, {});
  manager.AddAngle(Near(X(-0.5f)), Near(X(-0.6f)), Near(X(-0.7f)));
  // Hand 0 holds a live hover at this point, so an out-of-range number that was taken for a hand
  // would cost a measurement.
  manager.DeleteHovered(2);
  manager.DeleteHovered(-1);
  ASSERT_EQ(manager.GetDistances().size(), 3u);
  manager.DeleteHovered(0);
  const std::vector<MeasuringToolManager::Distance> left = manager.GetDistances();
  ASSERT_EQ(left.size(), 2u);
  // The first anchors identify the survivors: the hovered distance started at 0.5 and is gone, and
  // the appended one at 0.8 remains.
  EXPECT_EQ(left[0][0].position, Near(X(0.6f)));
  EXPECT_EQ(left[1][0].position, Near(X(0.8f)));
  EXPECT_EQ(KeySet(m_store), (std::set<std::string>{DistanceKey(1, 1), DistanceKey(1, 2), DistanceKey(2, 1),
                                                     DistanceKey(2, 2), "numberOfMeasurements",
                                                     "angleMeasurements::1", "numberOfAngles"}));
}

// A drag moves the hovered point through the manager: the polyline's
// lengths are measured again (numpy's float32 sums), an angle again by
// its own rule, and neither the store nor the session hears of it.
TEST_F(HoverTest, MovingTheHoveredAnchorRemeasuresItsPolylineAndWritesNothing) {
  MeasuringToolManager& manager = Open();
  const std::vector<glm::vec3> points = {Near(X(0.5f)), Near(Y(0.004f)), Near(X(-0.5f)), Near(Y(0.5f))};
  manager.AddDistance(points, {});
  manager.AddAngle(Near(X(0.3f)), Near(Y(-0.3f)), Near(Y(0.3f)));
  ExpectValues(m_store.Records(), "numberOfMeasurements", {1.0f});
  // The baselines for store, items and sections are taken after the additions, which do write.
  // Whatever differs at the end was caused by the moves.
  m_store.Snapshot();
  const std::size_t sent = Client().GetSentUpdateItems().size();
  const std::string sections = m_session.Sections();

  const MeasuringToolManager::HoverSlot slot = manager.UpdateHover(m_hand, &m_project, true);
  ASSERT_EQ(slot.kind, 1);
  ASSERT_EQ(slot.anchor, 1);
  // The other hand's slot is empty: it moves nothing.
  EXPECT_FALSE(manager.MoveHoveredPoint(false, glm::vec3(1.0f)));

  const glm::vec3 moved(0.75f, -1.25f, 2.0f);
  ASSERT_TRUE(manager.MoveHoveredPoint(true, moved));
  std::vector<glm::vec3> expectedPoints = points;
  expectedPoints[1] = moved;
  // With voxel size 1 the oracle's rows are in project units and can be compared with memory
  // directly. Moving anchor 1 changes the segments that end at anchors 1 and 2, and every
  // cumulative length from anchor 1 on.
  const std::vector<std::vector<float>> expected = NumpyAnchors(glm::vec3(1.0f), expectedPoints);
  ASSERT_EQ(expected.size(), 4u);
  const MeasuringToolManager::Distance distance = manager.GetDistances().at(0);
  ASSERT_EQ(distance.size(), 4u);
  for (std::size_t a = 0; a < 4; ++a) {
    SCOPED_TRACE("anchor " + std::to_string(a));
    EXPECT_EQ(distance[a].position, expectedPoints[a]);
    ExpectSameFloat(distance[a].segmentLength, expected[a][3], "segment");
    ExpectSameFloat(distance[a].cumulativeLength, expected[a][4], "cumulative");
  }
  // The hovered anchor must show the new length at once, without another UpdateHover, and the
  // slot's position follows the move.
  const std::optional<MeasuringToolManager::Anchor> hovered = manager.HoveredAnchor(true);
  ASSERT_TRUE(hovered.has_value());
  EXPECT_EQ(hovered->position, moved);
  ExpectSameFloat(hovered->cumulativeLength, expected[1][4], "hovered cumulative");
  EXPECT_EQ(manager.GetHoverSlot(true).position, moved);

  // Moving the first anchor: it stays 0 and 0.
  ASSERT_EQ(manager.UpdateHover(m_project.GetTransformation()->ProjectToRoom(points[0]), &m_project, false).anchor, 0);
  ASSERT_TRUE(manager.MoveHoveredPoint(false, glm::vec3(0.0f)));
  EXPECT_EQ(manager.GetDistances()[0][0].segmentLength, 0.0f);
  EXPECT_EQ(manager.GetDistances()[0][0].cumulativeLength, 0.0f);

  // The angle's three points, each by its own handle.
  const glm::vec3 room[3] = {Y(-0.3f), X(0.3f), Y(0.3f)};
  for (int handle = 1; handle <= 3; ++handle) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    const MeasuringToolManager::HoverSlot point =
        manager.UpdateHover(m_hand + room[handle - 1], &m_project, false);
    ASSERT_EQ(point.kind, 2);
    ASSERT_EQ(point.point, handle);
    // Each handle moves by a different step, so a move applied to the wrong point could not end up
    // at the expected place.
    const glm::vec3 to = Near(room[handle - 1] + X(0.0625f * handle));
    ASSERT_TRUE(manager.MoveHoveredPoint(false, to));
    const MeasuringToolManager::AngleAnchor angle = manager.GetAngles().at(0);
    EXPECT_EQ(handle == 1 ? angle.position : handle == 2 ? angle.ref1 : angle.ref2, to);
    // The angle is checked against the points as they now stand, so the second and third rounds
    // include the moves made before them.
    ExpectSameFloat(angle.angle, AngleOracle(glm::vec3(1.0f), angle.ref1, angle.position, angle.ref2).memory, "angle");
  }

  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_EQ(Client().GetSentUpdateItems().size(), sent);
  EXPECT_EQ(m_session.Sections(), sections);
}

// A slot that names a list that has changed, a position that is not a
// number, and an append (which moves no measurement) in one table.
TEST_F(HoverTest, AStaleSlotOrANonFinitePositionMovesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(MeasuringToolManager&)> between;
    glm::vec3 to;
    bool moves;
  };
  // The hovered distance is the first of two. Deleting the newest leaves it in place, yet the move
  // is refused, because any shortening or rebuilding of the list empties the slot. An append does
  // not, so the move still works after it.
  const Case cases[] = {
      {"nothing between", [](MeasuringToolManager&) {}, glm::vec3(3, 4, 5), true},
      {"an append keeps the generation",
       [this](MeasuringToolManager& m) { m.AddDistance({Near(X(0.8f)), Near(X(0.9f))}, {}); }, glm::vec3(3, 4, 5),
       true},
      {"a delete of the newest", [](MeasuringToolManager& m) { m.DeleteDistance(); }, glm::vec3(3, 4, 5), false},
      {"a delete of the hovered", [](MeasuringToolManager& m) { m.DeleteHovered(1); }, glm::vec3(3, 4, 5), false},
      {"a clear", [](MeasuringToolManager& m) { m.ClearDistances(); }, glm::vec3(3, 4, 5), false},
      {"a rewrite", [](MeasuringToolManager& m) { m.RewriteStore(); }, glm::vec3(3, 4, 5), false},
      {"the hover reset", [](MeasuringToolManager& m) { m.ResetHover(true); }, glm::vec3(3, 4, 5), false},
      {"NaN", [](MeasuringToolManager&) {}, glm::vec3(nan, 0, 0), false},
      {"infinity", [](MeasuringToolManager&) {}, glm::vec3(0, -inf, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(c.name);
    const std::unique_ptr<MeasuringToolManager> opened = Opened(store.Db(), &m_session.Core());
    MeasuringToolManager& manager = *opened;
    manager.AddDistance({Near(X(0.5f)), Near(Y(0.004f))}, {});
    manager.AddDistance({Near(X(0.6f)), Near(X(0.7f))}, {});
    ASSERT_EQ(manager.UpdateHover(m_hand, &m_project, true).kind, 1);
    c.between(manager);
    // Read after `between`, so the comparison covers the move alone and not the change that came
    // before it.
    const std::vector<MeasuringToolManager::Distance> before = manager.GetDistances();
    EXPECT_EQ(manager.MoveHoveredPoint(true, c.to), c.moves);
    const std::vector<MeasuringToolManager::Distance> after = manager.GetDistances();
    ASSERT_EQ(after.size(), before.size());
    if (c.moves) {
      EXPECT_EQ(after[0][1].position, c.to);
      // Exact equality is meant: the segment must be glm's own float32 distance between the two
      // points.
      EXPECT_EQ(after[0][1].segmentLength, glm::distance(c.to, after[0][0].position));
    } else {
      for (std::size_t m = 0; m < after.size(); ++m)
        for (std::size_t a = 0; a < after[m].size(); ++a) {
          EXPECT_EQ(after[m][a].position, before[m][a].position);
          EXPECT_EQ(after[m][a].cumulativeLength, before[m][a].cumulativeLength);
        }
      // The sum is not finite as soon as one coordinate is NaN or infinite. A refused position
      // leaves the hover alive, so the anchor is still there. In the other refused cases the slot
      // itself is gone and there is no anchor to return.
      EXPECT_EQ(manager.HoveredAnchor(true).has_value(), !std::isfinite(c.to.x + c.to.y + c.to.z));
    }
  }
}

// A polyline of 100,000 anchors: one drag frame moves the hovered anchor
// and measures the whole line again, its sums those of a double-precision
// walk over the same float32 segments.
TEST_F(HoverTest, ADragFrameOfAHundredThousandAnchorsRemeasuresTheWholeLine) {
  // No store is attached, so a hundred thousand anchors are measured without being written as
  // records.
  MeasuringToolManager& manager = WithoutStore();
  constexpr int k_anchors = 100000;
  std::vector<glm::vec3> points;
  points.reserve(k_anchors);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> step(-0.01f, 0.01f);
  std::uniform_real_distribution<float> rise(0.001f, 0.01f);
  // Every step rises: past the first few anchors none is near the hand's
  // height, and those are half a unit away across.
  glm::vec3 at = Near(X(0.5f));
  for (int i = 0; i < k_anchors; ++i) {
    points.push_back(at);
    at += glm::vec3(step(random), step(random), rise(random));
  }
  // Anchor 50000 is put 0.004 from the hand, which makes it the one that the search has to find in
  // the middle of the line.
  points[k_anchors / 2] = Near(Y(0.004f));
  manager.AddDistance(points, {});
  const MeasuringToolManager::HoverSlot slot = manager.UpdateHover(m_hand, &m_project, true);
  ASSERT_EQ(slot.kind, 1);
  ASSERT_EQ(slot.anchor, k_anchors / 2);
  // The point is in project coordinates, so in the room the anchor moves by twice this step.
  const glm::vec3 moved = points[k_anchors / 2] + glm::vec3(0.25f, 0.0f, 0.0f);
  ASSERT_TRUE(manager.MoveHoveredPoint(true, moved));
  points[k_anchors / 2] = moved;
  const MeasuringToolManager::Distance distance = manager.GetDistances().at(0);
  ASSERT_EQ(distance.size(), static_cast<std::size_t>(k_anchors));
  double travelled = 0.0;
  float single = 0.0f;
  for (int i = 1; i < k_anchors; ++i) {
    const float segment = glm::distance(points[i], points[i - 1]);
    // An ASSERT, so that a wrong segment ends the test at the first anchor instead of reporting up
    // to 100000 failures.
    ASSERT_EQ(distance[i].segmentLength, segment) << "anchor " << i;
    travelled += segment;
    single += segment;
  }
  // The running float32 sum is the stored one exactly; it stays near the
  // double-precision sum.
  EXPECT_EQ(distance.back().cumulativeLength, single);
  // The tolerance is relative, a thousandth of the length, because the rounding error of a float32
  // sum grows with the sum itself.
  EXPECT_NEAR(distance.back().cumulativeLength, travelled, 1e-3 * travelled);
}

}  // namespace
