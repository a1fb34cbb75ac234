// The skeleton's single edits and the bulk write of a graph, checked in the
// store that they leave (scripts/swc_edit_oracle.py: plyvel and struct) and,
// for a long random sequence of edits, against a Python model of the lists,
// the records and the components (networkx).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// Runs SWCManager through single edits and bulk writes, then checks both sides: the manager's
// memory through SWCManagerProbe and the stored records through the oracle script. Edited ties one
// store, one manager and one probe together, and Load has to come before the first edit because it
// hands the store to the manager. A bulk write reaches the store but not memory, so tests that
// start from a graph ingest it and load again. Switch holds a configuration value for one scope,
// and the last test logs its random edits as text for the script to replay.
const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_edit_oracle.py";

// Sets a configuration switch for one scope and puts it back after.
class Switch {
 public:
  // The old value is read here, before the body overwrites it. The name is kept as a pointer, so
  // it must outlive the object; the callers pass string literals.
  Switch(const char* name, bool value) : m_name(name), m_saved(ConfigManager::GetBoolVariable(name)) {
    ConfigManager::m_variables.SetBool(name, value);
  }
  ~Switch() { ConfigManager::m_variables.SetBool(m_name, m_saved); }

 private:
  const char* m_name;
  bool m_saved;
};

// Stores the three floats as 12 raw bytes in native order. A failed ASSERT returns from this
// helper alone: the test is marked as failed, but the caller goes on. The callers write the size
// before they call Load.
void PutVoxelSize(ProjectIO::DBAccessor& db, float x, float y, float z) {
  const float size[3] = {x, y, z};
  std::string bytes(sizeof size, '\0');
  std::memcpy(bytes.data(), size, sizeof size);
  ASSERT_TRUE(db.PutRaw("voxelSize", bytes));
}

std::vector<std::string> Records(TestSupport::OracleStore& store) {
  return TestSupport::NonEmptyLines(store.Closed("records"));
}

// Nine significant digits bring any finite float back unchanged: 0.1f prints as 0.100000001 and
// std::stof returns the same float. The random test passes its values through this text so that
// the call and the log carry the same numbers.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// A store of its own with the skeleton manager on it.
struct Edited {
  explicit Edited(const std::string& name) : store(k_script, name), probe(manager) {}
  void Load() { manager.InjectDB(store.Db()); }
  // Keeps the order of the vertex array instead of sorting, so a test can see which slot a
  // deletion filled.
  std::vector<std::int64_t> Ids() {
    std::vector<std::int64_t> ids;
    for (const SWCP::Vertex& v : probe.Graph().vertices) ids.push_back(v.id);
    return ids;
  }
  // Members are built in this order and destroyed in reverse: the probe goes before the manager it
  // refers to, and the manager before the store it writes to.
  TestSupport::OracleStore store;
  SWCManager manager;
  SWCManagerProbe probe;
};

glm::vec3 P(float x, float y, float z) { return glm::vec3(x, y, z); }

// Builds the chain 1-2-3 (parents the lower ids) through the store.
void LoadChain(Edited& e) {
  SWCP::Graph graph;
  for (std::int64_t id = 1; id <= 3; ++id) graph.vertices.emplace_back(id, 3, 1.0 * id, 0.0, 0.0, 1.0f);
  graph.edges = {SWCP::Edge(1, 2), SWCP::Edge(2, 3)};
  e.Load();
  // A unit voxel and a zero volume size leave the coordinates as they are, so the store holds x =
  // 1, 2 and 3.
  e.manager.IngestSWCGraph(graph, ProjectIO::CoordinateFrame(glm::vec3(1.0f), glm::vec3(0.0f)));
  e.Load();
}

}  // namespace

TEST(SWCManagerEditing, NewIdsFollowTheLargestAndRecordsAreInVoxelUnits) {
  Edited e("ids");
  PutVoxelSize(e.store.Db(), 0.5f, 0.5f, 2.0f);
  e.Load();
  glm::vec3 position = P(1, 1, 1);
  EXPECT_EQ(e.manager.InsertPoint(position, 3.0f, 2), 0);
  EXPECT_EQ(position, P(1, 1, 1));
  // Each coordinate is divided by its voxel size: 1 / 0.5 = 2 for x and y, 1 / 2 = 0.5 for z. The
  // radius of 3 is stored undivided.
  EXPECT_EQ(Records(e.store), (std::vector<std::string>{"v 0 2.0 2.0 0.5 3.0 1 2"}));

  // Ids 7 and 3 stored in that order: the next one is 8.
  SWCP::Graph graph;
  graph.vertices = {SWCP::Vertex(7, 1, 0.0, 0.0, 0.0, 1.0f), SWCP::Vertex(3, 1, 0.0, 0.0, 0.0, 1.0f)};
  Edited other("ids2");
  other.Load();
  other.manager.IngestSWCGraph(graph, ProjectIO::CoordinateFrame(glm::vec3(1.0f), glm::vec3(0.0f)));
  other.Load();
  position = P(0, 0, 0);
  EXPECT_EQ(other.manager.InsertPoint(position, 1.0f, 0), 8);

  // Under a skeleton transform the argument is a scene position.
  other.manager.SetTransform(glm::mat4(2.0f));
  // The argument is passed by reference and comes back in skeleton space: the inverse of the
  // matrix halves (4, 6, 8) to (2, 3, 4). glm::mat4(2.0f) puts 2 in the w place as well, so a
  // division by w would bring back (4, 6, 8) and fail here.
  position = P(4, 6, 8);
  EXPECT_EQ(other.manager.InsertPoint(position, 1.0f, 0), 9);
  EXPECT_EQ(position, P(2, 3, 4));
}

TEST(SWCManagerEditing, RefusedEditsWarnAndChangeNothing) {
  Edited e("refused");
  LoadChain(e);
  const std::vector<std::string> before = Records(e.store);
  const std::size_t edges = e.probe.Graph().edges.size();
  const auto adjacency = e.probe.Adjacency();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<void(SWCManager&)> edit;
    const char* warning;
  };
  // The cases run one after another on the same manager, so each expects the chain exactly as
  // loaded, and a change let through by one also fails those after it.
  const std::vector<Case> cases = {
      {"edge to a missing child", [](SWCManager& m) { m.InsertEdge(42, 1); }, "vertex 42 does not exist"},
      {"edge to a missing parent", [](SWCManager& m) { m.InsertEdge(1, 43); }, "vertex 43 does not exist"},
      {"vertex at NaN",
       [nan](SWCManager& m) {
         glm::vec3 p(0.0f, nan, 0.0f);
         EXPECT_EQ(m.InsertPoint(p, 1.0f, 1), -1);
       },
       "the position is not finite"},
      {"vertex at infinity",
       [inf](SWCManager& m) {
         glm::vec3 p(inf, 0.0f, 0.0f);
         EXPECT_EQ(m.InsertPoint(p, 1.0f, 1), -1);
       },
       "the position is not finite"},
      {"move to NaN",
       [nan](SWCManager& m) {
         glm::vec3 p(nan);
         m.UpdatePosition(2, p);
       },
       "Skeleton vertex 2 is not moved"},
      {"delete an unknown id", [](SWCManager& m) { m.DeletePoint(77); }, nullptr},
      {"move an unknown id",
       [](SWCManager& m) {
         glm::vec3 p(1.0f);
         m.UpdatePosition(77, p);
       },
       nullptr},
      {"retype an unknown id", [](SWCManager& m) { m.UpdateType(77, 4); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    c.edit(e.manager);
    if (c.warning != nullptr) EXPECT_EQ(log.Count(std::string("W: ")), 1u) << log.Text();
    if (c.warning != nullptr) EXPECT_TRUE(log.Has(c.warning)) << log.Text();
    EXPECT_EQ(e.Ids(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(e.probe.Graph().edges.size(), edges);
    EXPECT_EQ(e.probe.Adjacency(), adjacency);
    // Slot 1 holds vertex 2, the target of the refused move; its x would be NaN had the move gone
    // through.
    EXPECT_EQ(e.probe.Graph().vertices[1].x, 2.0);
  }
  EXPECT_EQ(Records(e.store), before);

  // An imported id leaves no room above it.
  SWCP::Graph graph;
  // The next id is the largest plus one, which would overflow a signed 64-bit integer here, so the
  // insert has to be refused.
  graph.vertices = {SWCP::Vertex(std::numeric_limits<std::int64_t>::max(), 1, 0.0, 0.0, 0.0, 1.0f)};
  Edited full("full");
  full.Load();
  full.manager.IngestSWCGraph(graph, ProjectIO::CoordinateFrame(glm::vec3(1.0f), glm::vec3(0.0f)));
  full.Load();
  const std::vector<std::string> stored = Records(full.store);
  TestSupport::LogCapture log;
  glm::vec3 p(1.0f);
  EXPECT_EQ(full.manager.InsertPoint(p, 1.0f, 1), -1);
  EXPECT_TRUE(log.Has("W: A skeleton vertex is refused: the skeleton already holds the largest vertex id"))
      << log.Text();
  EXPECT_EQ(full.probe.Graph().vertices.size(), 1u);
  EXPECT_EQ(Records(full.store), stored);
}

TEST(SWCManagerEditing, DeletingSplitsTheChainAndMovesTheLastVertexIntoThePlace) {
  Edited e("delete");
  LoadChain(e);
  e.manager.DeletePoint(2);
  EXPECT_EQ(Records(e.store), (std::vector<std::string>{"v 1 1.0 0.0 0.0 1.0 0 3", "v 3 3.0 0.0 0.0 1.0 0 3"}));
  const auto neighbours = [&e](std::int64_t id) {
    // An absent entry and an empty list both count as no neighbours, so the test doesn't depend on
    // which of them a deletion leaves.
    const auto found = e.probe.Adjacency().find(id);
    return found == e.probe.Adjacency().end() ? std::vector<std::int64_t>{} : found->second;
  };
  EXPECT_TRUE(neighbours(1).empty());
  EXPECT_TRUE(neighbours(3).empty());
  EXPECT_NE(e.probe.ComponentOf().at(1), e.probe.ComponentOf().at(3));
  EXPECT_EQ(e.Ids(), (std::vector<std::int64_t>{1, 3}));

  Edited first("first");
  LoadChain(first);
  first.manager.DeletePoint(1);
  // Removal fills slot 0 with the last vertex, which gives 3, 2; shifting the rest down would give
  // 2, 3. Deleting vertex 2 above can't tell the two apart. The index by id has to follow the
  // move.
  EXPECT_EQ(first.Ids(), (std::vector<std::int64_t>{3, 2}));
  EXPECT_EQ(first.probe.IndexById(), (std::map<std::int64_t, std::int32_t>{{2, 1}, {3, 0}}));
}

TEST(SWCManagerEditing, ADoubledEdgeUnderEachLoopControl) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    const Switch control("loopControl", loop);
    Edited e(loop ? "loop" : "noloop");
    e.Load();
    glm::vec3 p(0.0f);
    for (int i = 0; i < 6; ++i) e.manager.InsertPoint(p, 1.0f, 0);
    e.manager.InsertEdge(5, 4);
    e.manager.InsertEdge(5, 4);
    // With loop control on, the repeated edge is turned away; with it off, memory holds it twice,
    // in the edge list and in both neighbour lists. The store has one record for it either way.
    const std::size_t copies = loop ? 1u : 2u;
    EXPECT_EQ(e.probe.Graph().edges.size(), copies);
    EXPECT_EQ(e.probe.Adjacency().at(4).size(), copies);
    EXPECT_EQ(e.probe.Adjacency().at(5).size(), copies);
    const std::vector<std::string> records = Records(e.store);
    EXPECT_EQ(std::count(records.begin(), records.end(), "e 4 5"), 1) << ::testing::PrintToString(records);
  }
}

TEST(SWCManagerEditing, DemoModeChangesMemoryOnlyUntilTheNextLoad) {
  Edited e("demo");
  LoadChain(e);
  const std::filesystem::path snapshot = e.store.Temp() / "before.txt";
  e.store.Closed("snapshot", TestSupport::ShellQuote(snapshot.string()));
  {
    const Switch demo("demoMode", true);
    glm::vec3 p(5.0f);
    EXPECT_EQ(e.manager.InsertPoint(p, 2.0f, 1), 4);
    e.manager.InsertEdge(4, 3);
    p = glm::vec3(9.0f);
    e.manager.UpdatePosition(1, p);
    e.manager.UpdateType(3, 7);
    e.manager.DeletePoint(2);
    // Vertex 4 was last and takes the slot of vertex 2. Of the edges 1-2, 2-3 and 3-4 just the
    // last survives the deletion, which leaves the count of one checked below.
    EXPECT_EQ(e.Ids(), (std::vector<std::int64_t>{1, 4, 3}));
    EXPECT_EQ(e.probe.Graph().vertices[0].x, 9.0);
    EXPECT_EQ(e.probe.Graph().vertices[2].type, 7);
    EXPECT_EQ(e.probe.Graph().edges.size(), 1u);
    // Compared while demo mode is on and the edits are still in memory, so a write made by one of
    // them would show.
    e.store.Closed("same", TestSupport::ShellQuote(snapshot.string()));
  }
  e.Load();
  EXPECT_EQ(e.Ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(e.probe.Graph().vertices[0].x, 1.0);
  EXPECT_EQ(e.probe.Graph().vertices[2].type, 3);
  EXPECT_EQ(e.probe.Graph().edges.size(), 2u);
}

TEST(SWCManagerEditing, AWholeGraphIsStoredInTheFrameAndMemoryStaysAsItIs) {
  Edited e("ingest");
  LoadChain(e);
  const std::vector<std::int64_t> ids = e.Ids();
  const glm::vec3 voxel(0.5f, 0.25f, 2.0f);
  const glm::vec3 size(10.0f, 20.0f, 30.0f);
  ProjectIO::CoordinateFrame frame(voxel, size);
  frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
  frame.SetUnits(ProjectIO::CoordinateFrame::PhysicalUnits);
  SWCP::Graph graph;
  // Id 1 is already in the store and id 10 is new, so the write has to replace one vertex record
  // and add another.
  graph.vertices = {SWCP::Vertex(1, 4, 0.1, 2.3, 7.7, 0.6f), SWCP::Vertex(10, 2, 3.3, 1.1, 0.9, 1.4f)};
  graph.edges = {SWCP::Edge(10, 1)};
  EXPECT_TRUE(e.manager.IngestSWCGraph(graph, frame));
  EXPECT_EQ(e.Ids(), ids);
  EXPECT_EQ(e.probe.Graph().edges.size(), 2u);

  std::ostringstream text;
  text << "frame " << Number(voxel.x) << " " << Number(voxel.y) << " " << Number(voxel.z) << " " << Number(size.x)
       << " " << Number(size.y) << " " << Number(size.z) << "\n";
  for (const SWCP::Vertex& v : graph.vertices)
    text << "v " << v.id << " " << v.type << " " << Number(static_cast<float>(v.x)) << " "
         << Number(static_cast<float>(v.y)) << " " << Number(static_cast<float>(v.z)) << " " << Number(v.radius)
         << "\n";
  // The keep lines name the chain's records that the new graph doesn't carry: a bulk write adds to
  // the store and does not empty it first. Vertex 1 is not among them because the graph brings its
  // own.
  text << "e 10 1\nkeep swcVertices::2\nkeep swcVertices::3\nkeep edge::1-2\nkeep edge::2-3\n";
  e.store.ClosedWithFile("ingested", text.str());
}

// One test for the edits' main paths: a long random sequence against the
// model, the store and the components compared every hundred steps.
TEST(SWCManagerEditing, RandomEditsKeepTheStoreAndTheComponentsWithTheModel) {
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    const Switch control("loopControl", loop);
    Edited e(loop ? "random-loop" : "random");
    PutVoxelSize(e.store.Db(), 0.5f, 1.5f, 2.0f);
    e.Load();
    std::mt19937 random(loop ? 160u : 61u);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_int_distribution<int> kind(0, 99);
    std::ostringstream ops;
    ops << "voxel 0.5 1.5 2\nloop " << (loop ? 1 : 0) << "\n";
    const auto anyId = [&]() -> std::int64_t {
      const auto& index = e.probe.IndexById();
      // Now and then an id that is no vertex.
      if (index.empty() || kind(random) < 5) return 100000 + kind(random);
      auto it = index.begin();
      std::advance(it, std::uniform_int_distribution<std::size_t>(0, index.size() - 1)(random));
      return it->first;
    };
    for (int step = 1; step <= 1000; ++step) {
      const int k = kind(random);
      // Of 100 draws about 35 insert, 35 connect, 12 delete, 9 move and 9 retype. With fewer than
      // two vertices the step inserts instead, so the edge branch has two to choose from and
      // size() - 1 can't wrap below zero.
      if (k < 35 || e.probe.IndexById().size() < 2) {
        glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
        p = glm::vec3(std::stof(Number(p.x)), std::stof(Number(p.y)), std::stof(Number(p.z)));
        const float radius = std::stof(Number(coordinate(random) * 0.1f + 5.1f));
        const int type = kind(random) % 8;
        // Logged before the call, since InsertPoint takes the position by reference and may change
        // it. The line holds no id: the replay has to reach the manager's ids by itself.
        ops << "insert " << Number(p.x) << " " << Number(p.y) << " " << Number(p.z) << " " << Number(radius) << " "
            << type << "\n";
        e.manager.InsertPoint(p, radius, type);
      } else if (k < 70) {
        const auto& index = e.probe.IndexById();
        std::uniform_int_distribution<std::size_t> pick(0, index.size() - 1);
        auto a = index.begin();
        auto b = index.begin();
        std::advance(a, pick(random));
        std::advance(b, pick(random));
        if (a == b) continue;
        ops << "edge " << a->first << " " << b->first << "\n";
        e.manager.InsertEdge(a->first, b->first);
      } else if (k < 82) {
        const std::int64_t id = anyId();
        ops << "delete " << id << "\n";
        e.manager.DeletePoint(id);
      } else if (k < 91) {
        const std::int64_t id = anyId();
        glm::vec3 p(std::stof(Number(coordinate(random))), std::stof(Number(coordinate(random))),
                    std::stof(Number(coordinate(random))));
        ops << "move " << id << " " << Number(p.x) << " " << Number(p.y) << " " << Number(p.z) << "\n";
        e.manager.UpdatePosition(id, p);
      } else {
        const std::int64_t id = anyId();
        const int type = kind(random) % 8;
        ops << "type " << id << " " << type << "\n";
        e.manager.UpdateType(id, type);
      }
      if (step % 100 != 0) continue;
      std::ostringstream components;
      for (const SWCP::Vertex& v : e.probe.Graph().vertices) {
        const auto found = e.probe.ComponentOf().find(v.id);
        components << "c " << v.id << " " << (found == e.probe.ComponentOf().end() ? 0 : found->second) << "\n";
      }
      const std::filesystem::path opsFile = e.store.Temp() / "ops.txt";
      const std::filesystem::path componentsFile = e.store.Temp() / "components.txt";
      TestSupport::WriteFileBytes(opsFile, ops.str());
      TestSupport::WriteFileBytes(componentsFile, components.str());
      const std::string lines = ops.str();
      // One line per edit follows the two header lines, so 102 newlines stand for 100 edits. The
      // log is written whole each time, and a replay starts from the first edit.
      const std::size_t edits = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) - 2;
      e.store.Closed("replay", TestSupport::ShellQuote(opsFile.string()) + " " + std::to_string(edits) + " " +
                                   TestSupport::ShellQuote(componentsFile.string()));
    }
  }
}
