// The skeleton manager's loading, lookups and components, against stores
// that Python writes (scripts/swc_manager_oracle.py, plyvel and struct) and
// against networkx and numpy for the components, the proofreading tree,
// the nearest node and the rotation between two directions.
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/damagedstores.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// The one oracle script behind this file's stores and checks; its directory is a macro that the
// build has to define as a string.
const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_manager_oracle.py";

// Position is double and radius float, the widths the engine's answers are compared in, so the
// checks can ask for exact equality.
struct ExpectedVertex {
  std::int64_t id;
  double x, y, z;
  float radius;
  bool visited;
};

// The oracle's "vertex ID X Y Z RADIUS VISITED" lines.
std::vector<ExpectedVertex> ParseVertices(const std::string& output) {
  std::vector<ExpectedVertex> out;
  std::istringstream lines(output);
  std::string word;
  while (lines >> word) {
    EXPECT_EQ(word, "vertex") << output;
    // EXPECT only records the failure and ASSERT cannot be used in a function that returns a
    // value, so the loop has to leave by itself. The vertices read so far are still returned.
    if (word != "vertex") break;
    ExpectedVertex v{};
    std::string x, y, z, r;
    int visited = 0;
    // The numbers are read as words and converted by std::stod, which also takes forms such as
    // "inf" and "nan" that stream extraction into a double does not. A line cut short leaves an
    // empty word, and std::stod throws on it.
    lines >> v.id >> x >> y >> z >> r >> visited;
    v.x = std::stod(x);
    v.y = std::stod(y);
    v.z = std::stod(z);
    v.radius = static_cast<float>(std::stod(r));
    v.visited = visited != 0;
    out.push_back(v);
  }
  return out;
}

// Compares exactly, with no tolerance. The ASSERT on the sizes leaves just this helper: the
// calling test runs on, with a failure recorded.
void ExpectVertices(const std::vector<SWCP::Vertex>& got, const std::vector<ExpectedVertex>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
    EXPECT_EQ(got[i].z, want[i].z);
    EXPECT_EQ(got[i].radius, want[i].radius);
    EXPECT_EQ(got[i].visited, want[i].visited);
  }
}

// Derives each position from the id, so a test can work out expected values without a table: id 5
// lies at (5, 2.5, -1) with radius 1. Edges are (parent, child) pairs and may name ids that are
// not in the list, which some cases rely on.
SWCP::Graph MakeGraph(const std::vector<std::int64_t>& ids,
                      const std::vector<std::pair<std::int64_t, std::int64_t>>& edges) {
  SWCP::Graph graph;
  for (const std::int64_t id : ids)
    graph.vertices.emplace_back(id, 3, static_cast<double>(id), 0.5 * static_cast<double>(id), -1.0, 1.0f);
  for (const auto& [parent, child] : edges) graph.edges.emplace_back(parent, child);
  return graph;
}

using Members = std::map<std::int64_t, std::vector<std::int64_t>>;

// The oracle's complaints about what the engine wrote to `file`.
std::string Oracle(const std::string& command, const std::filesystem::path& file) {
  // An empty answer means that the oracle agreed, so callers compare with "" and a failure prints
  // the complaint itself. The path is quoted because the command is passed as one string.
  return TestSupport::OracleOutput(k_script, command + " " + TestSupport::ShellQuote(file.string()));
}

// Loading ---------------------------------------------------------------------

TEST(SWCManagerLoading, PythonStoreLoadsInIdOrderInPhysicalUnits) {
  TestSupport::OracleStore store(k_script, "order");
  const std::vector<ExpectedVertex> expected = ParseVertices(store.Closed("store", "order"));
  ASSERT_EQ(expected.size(), 3u);

  // The switch off clears the stored visits.
  std::vector<ExpectedVertex> unvisited = expected;
  // Works on a copy, because the proofreading manager further down is held against the visits as
  // stored.
  for (ExpectedVertex& v : unvisited) v.visited = false;
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.InjectDB(store.Db());
  ExpectVertices(probe.Graph().vertices, unvisited);
  EXPECT_EQ(probe.Graph().vertices[0].id, 9);
  EXPECT_EQ(probe.Graph().vertices[0].radius, 8.0f);
  // The indices follow numeric id order, 9, 10, 100. As text the keys would sort 10, 100, 9, which
  // is the kind of order the edges below keep.
  EXPECT_EQ(probe.IndexById(), (std::map<std::int64_t, std::int32_t>{{9, 0}, {10, 1}, {100, 2}}));
  // The edge to the missing vertex 555 stays listed, unindexed.
  ASSERT_EQ(probe.Graph().edges.size(), 3u);
  // Edges in store order: "10-100", "100-555", "9-10".
  EXPECT_EQ(probe.Graph().edges[2].idParent, 9);
  // Each pair is (child index, parent index) into the vertex list: edge 9-10, with 9 at index 0
  // and 10 at index 1, gives {1, 0}. The pairs follow the edge list, leaving out the edge that has
  // an end without an index.
  EXPECT_EQ(probe.EdgeIndexPairs(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 1}, {1, 0}}));
  // Both ends list each other, in edge order: 10 names 100 before 9 because "10-100" comes first
  // in the store. Vertex 100 does not list 555, which has no vertex.
  EXPECT_EQ(probe.Adjacency(), (Members{{9, {10}}, {10, {100, 9}}, {100, {10}}}));
  EXPECT_EQ(probe.SectionMapping(), (std::map<std::int64_t, std::int32_t>{{9, 5}, {10, 1}}));
  EXPECT_EQ(probe.ComponentMembers(), (Members{{1, {9, 10, 100}}}));

  // The switch on keeps the stored visits.
  SWCManager proofreading(true);
  SWCManagerProbe proofProbe(proofreading);
  proofreading.InjectDB(store.Db());
  // Makes sure the store mixes visited and unvisited vertices. If none were visited, keeping the
  // flags and clearing them would give the same result and the comparison below would prove
  // nothing.
  ASSERT_TRUE(expected[0].visited && !expected[1].visited && expected[2].visited);
  ExpectVertices(proofProbe.Graph().vertices, expected);

  // A second load replaces the lists and lookups and leaves helper data,
  // Sholl settings and the proofreading tables alone.
  probe.HelperNodes().push_back({1.0, 2.0, 3.0});
  probe.ShollRadius() = 2.5f;
  // 42 is a vertex of neither store, so finding it again after the reload shows that the
  // proofreading tables are not filtered against the new vertex list either.
  probe.ContractedNodes()[42] = SWCManager::ContractedNode{1, 2, true, false};
  probe.Graph().rootIDs = {42};
  store.Closed("store", "reload");
  manager.InjectDB(store.Db());
  std::vector<std::int64_t> ids;
  for (const SWCP::Vertex& v : probe.Graph().vertices) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 9, 10}));
  EXPECT_EQ(probe.IndexById(), (std::map<std::int64_t, std::int32_t>{{7, 0}, {9, 1}, {10, 2}}));
  EXPECT_EQ(probe.Graph().edges.size(), 2u);
  EXPECT_EQ(probe.SectionMapping(), (std::map<std::int64_t, std::int32_t>{{10, 1}}));
  EXPECT_EQ(probe.ComponentMembers(), (Members{{1, {7, 9, 10}}}));
  EXPECT_EQ(probe.HelperNodes().size(), 1u);
  EXPECT_EQ(probe.ShollRadius(), 2.5f);
  EXPECT_EQ(probe.ContractedNodes().count(42), 1u);
  EXPECT_EQ(probe.Graph().rootIDs, (std::vector<std::int64_t>{42}));
  // Two loads have run by now; a lock still held here would block the next caller.
  EXPECT_FALSE(probe.Locked());
}

TEST(SWCManagerLoading, OlderVerticesAreRewrittenInVoxelUnits) {
  TestSupport::OracleStore store(k_script, "legacy");
  const std::vector<ExpectedVertex> loaded = ParseVertices(store.Closed("store", "legacy"));
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.InjectDB(store.Db());
  ASSERT_EQ(probe.Graph().vertices.size(), 1u);
  const SWCP::Vertex& v = probe.Graph().vertices[0];
  EXPECT_EQ(v.id, 1);
  EXPECT_EQ(glm::dvec3(v.x, v.y, v.z), glm::dvec3(4.0, 6.0, 8.0));
  EXPECT_EQ(v.radius, 2.0f);
  // The fixed numbers above and the oracle's own conversion have to agree, so a mistake made in
  // one of them alone shows up.
  ExpectVertices(probe.Graph().vertices, loaded);
  // Runs the oracle on the store after the load, so this checks what the load wrote back, not what
  // the manager holds in memory.
  EXPECT_EQ(store.Closed("converted"), "");
}

TEST(SWCManagerLoading, DamagedRecordsAreSkippedAndKeptAndTheRestLoads) {
  TestSupport::OracleStore store(k_script, "damaged");
  const std::vector<ExpectedVertex> expected = ParseVertices(store.Closed("store", "damaged"));
  SWCManager manager;
  SWCManagerProbe probe(manager);
  TestSupport::LogCapture log;
  ASSERT_NO_THROW(manager.InjectDB(store.Db()));
  ExpectVertices(probe.Graph().vertices, expected);
  ASSERT_EQ(probe.Graph().edges.size(), 1u);
  EXPECT_EQ(probe.Graph().edges[0].idParent, 4);
  EXPECT_TRUE(probe.SectionMapping().empty());
  const std::string text = log.Text();
  // Three damaged records give three errors, one for each key in the list below, and the vertex
  // key without a number gives the single warning. The totals catch a stray extra line that the
  // searches by key would miss.
  EXPECT_EQ(log.Count("E: "), 3u) << text;
  EXPECT_EQ(log.Count("W: "), 1u) << text;
  // Each key is searched with its closing quote, so "swcVertices::2" cannot also match a longer
  // number such as 25.
  for (const char* key : {"default::swcVertices::2\"", "default::edge::1-4\"", "default::sectionMapping::4-2\""})
    EXPECT_EQ(log.Count(key), 1u) << key << "\n" << text;
  EXPECT_EQ(log.Count("\"default::swcVertices::soma\" ends in no vertex number"), 1u) << text;
  std::string kept;
  EXPECT_TRUE(store.Db().GetRaw("default::swcVertices::2", kept));
  // 40 bytes is one short of the 41 that VertexBytes() packs. Finding the same length after the
  // load shows that the damaged record was neither repaired nor deleted.
  EXPECT_EQ(kept.size(), 40u);
  EXPECT_TRUE(store.Db().GetRaw("default::swcVertices::soma", kept));
  EXPECT_FALSE(probe.Locked());
  // The manager still answers: nothing was left locked.
  EXPECT_EQ(manager.GetVertex(4, true).x, 1.0f);
}

TEST(SWCManagerLoading, InitialValuesAndTheConfigurationAtConstruction) {
  // The configuration is shared by the whole test process, so both values are saved here and put
  // back after the loop; otherwise later tests would construct their managers with whatever the
  // last round left.
  const bool savedLoop = ConfigManager::GetBoolVariable("loopControl");
  const bool savedColour = ConfigManager::GetBoolVariable("componentColoring");
  for (const bool value : {false, true}) {
    ConfigManager::m_variables.SetBool("loopControl", value);
    // The two settings get opposite values, so a constructor that mixed them up would fail in both
    // rounds.
    ConfigManager::m_variables.SetBool("componentColoring", !value);
    SWCManager manager;
    SWCManagerProbe probe(manager);
    // Flipped after construction: the manager has to go on reporting the value it was built with,
    // which shows that the setting is copied once and not looked up on each call.
    ConfigManager::m_variables.SetBool("loopControl", !value);
    EXPECT_EQ(manager.GetLoopControl(), value);
    EXPECT_EQ(probe.ComponentColoring(), !value);
    EXPECT_FALSE(probe.ProofreadMode());
    EXPECT_TRUE(manager.GetShowSWC());
    EXPECT_EQ(probe.HelperGraphRadius(), 15.0f);
    EXPECT_TRUE(probe.VisualizeAllHelperGraphEdges());
    EXPECT_EQ(manager.GetTransform(), glm::mat4(1.0f));
    EXPECT_EQ(manager.GetContractedNodeCount(), 0);
    EXPECT_EQ(manager.GetVisitedCount(), 0);
  }
  ConfigManager::m_variables.SetBool("loopControl", savedLoop);
  ConfigManager::m_variables.SetBool("componentColoring", savedColour);
  SWCManager manager;
  manager.SetShowSWC(false);
  EXPECT_FALSE(manager.GetShowSWC());
  // Loading an empty store gives an empty skeleton.
  TestDatabase db;
  manager.InjectDB(db.Accessor());
  // The radius of 0.000001 at the origin is the answer for an unknown vertex, so callers get a
  // value to work with and not an exception.
  EXPECT_EQ(manager.GetVertex(0, true), glm::vec4(0.000001f, 0.0f, 0.0f, 0.0f));
}

// Lookups -----------------------------------------------------------------------

TEST(SWCManagerLookups, VerticesByIdAndHelperNodesByIndex) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  // The ids are listed as 5, 3, so an id never equals its index and a lookup that confused the two
  // would fail.
  probe.Load(MakeGraph({5, 3}, {}));
  probe.Graph().vertices[0].radius = 2.5f;
  const glm::vec4 none(0.000001f, 0.0f, 0.0f, 0.0f);
  // The answer is laid out as (radius, x, y, z), not position first. Vertex 5 lies at (5, 2.5, -1)
  // and its radius was set to 2.5.
  EXPECT_EQ(manager.GetVertex(5, true), glm::vec4(2.5f, 5.0f, 2.5f, -1.0f));
  EXPECT_EQ(manager.GetVertex(4, true), none);
  // The product scales after it translates: vertex 3 at (3, 1.5, -1) moves to (4, 1.5, -1) and is
  // then doubled to (8, 3, -2). Its radius stays 1, so the transform applies to the position
  // alone.
  const glm::mat4 moved = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), glm::vec3(1.0f, 0.0f, 0.0f));
  manager.SetTransform(moved);
  EXPECT_EQ(manager.GetTransform(), moved);
  EXPECT_EQ(manager.GetVertex(3, true), glm::vec4(1.0f, 8.0f, 3.0f, -2.0f));
  // Helper nodes are not mapped; an index outside the list is unknown.
  probe.HelperNodes() = {{0.5, 1.5, 2.5}, {-1.0, 0.0, 1e10}};
  // The transform set above is still in force, yet the node comes back at its own coordinates,
  // with a fixed radius of 1 in front.
  EXPECT_EQ(manager.GetVertex(1, false), glm::vec4(1.0f, -1.0f, 0.0f, 1e10f));
  // The indices are one past the end, a negative one, and 2 to the power 40, which would become 0,
  // a valid index, if it were narrowed to 32 bits.
  for (const std::int64_t index : {std::int64_t{2}, std::int64_t{-1}, std::int64_t{1} << 40})
    EXPECT_EQ(manager.GetVertex(index, false), none) << index;
}

TEST(SWCManagerLookups, RotationBetweenVectorsAgainstNumpy) {
  // A quarter turn about z: the quaternion holds the sine and cosine of half the angle, 45
  // degrees, hence the same 0.7071 in z and w.
  const glm::quat q = SWCManager::RotationBetweenVectors({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.70710677f);
  EXPECT_EQ(q.w, 0.70710677f);

  // The exact random values do not matter, because each pair is written out and judged on its own
  // numbers; the fixed seed keeps a failure repeatable.
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  // The hand-made pairs are the ones where the cross product gives no axis: opposite directions,
  // with equal or different lengths, zero vectors on either side, and parallel vectors.
  std::vector<std::pair<glm::vec3, glm::vec3>> pairs = {
      {{1, 0, 0}, {-1, 0, 0}},   {{0, 0, 3}, {0, 0, -1}}, {{1, 1, 1}, {-2, -2, -2}},
      {{0.3f, -0.2f, 0.9f}, {-0.3f, 0.2f, -0.9f}}, {{0, 0, 0}, {1, 0, 0}}, {{1, 2, 3}, {0, 0, 0}},
      {{2, 0, 0}, {5, 0, 0}}};
  for (int i = 0; i < 200; ++i) {
    const glm::vec3 a(normal(random), normal(random), normal(random));
    const glm::vec3 b(normal(random), normal(random), normal(random));
    pairs.emplace_back(a, b);
    // Ten of the 200 rounds also add an exactly opposite partner of half the length, since random
    // draws would practically never produce one.
    if (i % 20 == 0) pairs.emplace_back(a, -a * 0.5f);
  }
  std::string text;
  char line[512];
  for (const auto& [a, b] : pairs) {
    const glm::quat r = SWCManager::RotationBetweenVectors(a, b);
    // Nine significant digits bring a float back unchanged, so the oracle works on the very values
    // the engine used. Ten such numbers take about 160 characters, well inside the buffer.
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", a.x, a.y, a.z, b.x, b.y,
                  b.z, r.x, r.y, r.z, r.w);
    text += line;
  }
  TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp.Path() / "rotations.txt", text);
  EXPECT_EQ(Oracle("rotations", temp.Path() / "rotations.txt"), "");
}

// Components --------------------------------------------------------------------

TEST(SWCManagerComponents, CasesOfTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    Members members;
  };
  // Components count from 1 in the order of their first vertex in the list, and members stand in
  // walk order. With edges 1-3, 1-2, 3-4 the walk from 1 takes 3 first, goes down to 4, and comes
  // back for 2, giving 1, 3, 4, 2.
  const std::vector<Case> cases = {
      {"two chains and an isolated vertex", {1, 2, 3, 4, 5, 6}, {{1, 2}, {2, 3}, {4, 5}},
       {{1, {1, 2, 3}}, {2, {4, 5}}, {3, {6}}}},
      {"numbered by the first vertex in list order", {4, 5, 1, 2, 3}, {{1, 2}, {2, 3}, {4, 5}},
       {{1, {4, 5}}, {2, {1, 2, 3}}}},
      {"depth first along edge order", {1, 2, 3, 4}, {{1, 3}, {1, 2}, {3, 4}}, {{1, {1, 3, 4, 2}}}},
      {"an edge to a missing vertex joins nothing", {1, 2}, {{1, 99}, {99, 2}}, {{1, {1}}, {2, {2}}}},
      {"empty", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own manager, so component numbers start at 1 again and nothing carries
    // over from the case before.
    SWCManager manager;
    SWCManagerProbe probe(manager);
    probe.Load(MakeGraph(c.ids, c.edges));
    EXPECT_EQ(probe.ComponentMembers(), c.members);
    EXPECT_EQ(probe.ComponentCount(), static_cast<std::int64_t>(c.members.size()));
  }
  SWCManager manager;
  SWCManagerProbe probe(manager);
  std::vector<std::int64_t> ids;
  // 26 vertices without edges give 26 components in which the number equals the id, so the colour
  // checks below can be read as checks on component numbers.
  for (std::int64_t id = 1; id <= 26; ++id) ids.push_back(id);
  probe.Load(MakeGraph(ids, {}));
  // Component 25 has the same colour as component 1: colours repeat once the numbers run past the
  // palette. Vertex 1000 is not loaded and gets plain red.
  EXPECT_EQ(manager.GetColorByComponent(25), glm::ivec3(127, 255, 0));
  EXPECT_EQ(manager.GetColorByComponent(1), glm::ivec3(127, 255, 0));
  EXPECT_EQ(manager.GetColorByComponent(3), glm::ivec3(127, 0, 255));
  EXPECT_EQ(manager.GetColorByComponent(1000), glm::ivec3(255, 0, 0));
}

TEST(SWCManagerComponents, JoiningAndSplitting) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2, 3, 4, 5}, {{1, 2}, {2, 3}, {4, 5}}));
  // The arguments are (child, parent), not the (parent, child) of MakeGraph(). Vertices 4 and 5
  // are the smaller list and move over to component 1.
  EXPECT_TRUE(probe.JoinComponents(5, 3));
  // The emptied component keeps its number with an empty list, and the number is not handed out
  // again: the next new component below is 3.
  EXPECT_EQ(probe.ComponentMembers(), (Members{{1, {1, 2, 3, 4, 5}}, {2, {}}}));
  EXPECT_EQ(probe.ComponentOf().at(4), 1);
  // Two new vertices: a new component listing the parent first.
  EXPECT_TRUE(probe.JoinComponents(7, 8));
  EXPECT_EQ(probe.ComponentMembers().at(3), (std::vector<std::int64_t>{8, 7}));
  // A lone vertex joins the other end's component.
  EXPECT_TRUE(probe.JoinComponents(9, 8));
  // The same rule seen from the other side: here the parent, 10, is the newcomer and joins the
  // component of the child.
  EXPECT_TRUE(probe.JoinComponents(8, 10));
  EXPECT_EQ(probe.ComponentMembers().at(3), (std::vector<std::int64_t>{8, 7, 9, 10}));
  // The smaller list moves; of equal ones the child's.
  EXPECT_TRUE(probe.JoinComponents(1, 7));
  // Component 1 has five members and component 3 has four, so 3 moves although it belongs to the
  // parent. Its members are appended in the order they had.
  EXPECT_EQ(probe.ComponentMembers().at(1), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 8, 7, 9, 10}));
  EXPECT_TRUE(probe.ComponentMembers().at(3).empty());

  for (const bool loopControl : {true, false}) {
    const bool saved = ConfigManager::GetBoolVariable("loopControl");
    ConfigManager::m_variables.SetBool("loopControl", loopControl);
    SWCManager loops;
    // The setting is read in the constructor, so it can be restored as soon as the manager exists.
    ConfigManager::m_variables.SetBool("loopControl", saved);
    SWCManagerProbe p(loops);
    p.Load(MakeGraph({1, 2, 3}, {{1, 2}, {2, 3}}));
    // 1 and 3 are already connected through 2, so an edge between them would close a loop. The
    // return value says whether that is allowed; the members stay the same in both cases.
    EXPECT_EQ(p.JoinComponents(1, 3), !loopControl);
    EXPECT_EQ(p.ComponentMembers(), (Members{{1, {1, 2, 3}}}));
  }

  // Deleting the centre of a star: every neighbour but the last starts a
  // component of its own.
  SWCManager star;
  SWCManagerProbe s(star);
  s.Load(MakeGraph({9, 10, 11, 12}, {{9, 10}, {9, 11}, {9, 12}}));
  // Copied before the vertex goes: RebuildIndex() makes the adjacency anew from the shortened
  // lists, and the split needs the neighbours as they were.
  const std::vector<std::int64_t> neighbours = s.Adjacency().at(9);
  s.Graph().vertices.erase(s.Graph().vertices.begin());
  s.Graph().edges.clear();
  // The erased first entry moves each later vertex down by one index, so the lookups have to be
  // rebuilt before the split walks the graph.
  s.RebuildIndex();
  s.SplitComponents(9, neighbours);
  EXPECT_EQ(s.ComponentOf().at(10), 2);
  EXPECT_EQ(s.ComponentOf().at(11), 3);
  EXPECT_EQ(s.ComponentOf().at(12), 1);
  // The deleted vertex keeps an entry in the table, with 0 for no component; real numbers start at
  // 1.
  EXPECT_EQ(s.ComponentOf().at(9), 0);
  EXPECT_EQ(s.ComponentMembers(), (Members{{1, {12}}, {2, {10}}, {3, {11}}}));
  // A ring split at one vertex stays one piece: the walk from its first
  // neighbour takes the last one's too, and lists itself again behind the
  // vertex it came back through.
  SWCManager ring;
  SWCManagerProbe r(ring);
  r.Load(MakeGraph({1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}));
  const std::vector<std::int64_t> ringNeighbours = r.Adjacency().at(1);
  r.Graph().vertices.erase(r.Graph().vertices.begin());
  r.Graph().edges = {{2, 3}, {3, 4}};
  r.RebuildIndex();
  r.SplitComponents(1, ringNeighbours);
  // The neighbours of 1 are 2 and 4. The walk from 2 reaches 3, which lists 2 again and then 4,
  // giving 3, 2, 4 under the new number 2. That takes 4 out of component 1, which is left empty.
  EXPECT_EQ(r.ComponentMembers(), (Members{{1, {}}, {2, {3, 2, 4}}}));
}

TEST(SWCManagerComponents, HostWalks) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2, 3, 4, 5}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  std::map<std::int64_t, bool> visited;
  // The last argument is an id the walk does not enter: it stops short of 3, so 4 and 5 are not
  // reached.
  manager.Dfs(probe.Graph().vertices[0], visited, 3);
  // The start is not marked: the walk comes back to it.
  EXPECT_EQ(visited, (std::map<std::int64_t, bool>{{1, true}, {2, true}}));
  // The map still marks 1 and 2 from the walk above, so painting from 5 ends at 3. The list reads
  // 4, 3, 5 because the start is not marked and is listed when 4 leads back to it, after 3.
  manager.DfsComponentPainter(probe.Graph().vertices[4], visited, 7, 0);
  EXPECT_EQ(probe.ComponentMembers().at(7), (std::vector<std::int64_t>{4, 3, 5}));
  EXPECT_EQ(probe.ComponentMembers().at(1), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(probe.Locked());
}

// Generated graphs, written with what the engine made of them for the oracle.
struct Generated {
  std::string name;
  SWCP::Graph graph;
};

std::vector<Generated> GenerateGraphs(bool forestsOnly) {
  // A fixed seed, so a case named in the oracle's complaint can be generated again.
  std::mt19937_64 random(20270101);
  std::vector<Generated> out;
  for (int n = 0; n < 40; ++n) {
    const int kind = forestsOnly ? 0 : n % 4;  // forest, cycles, repeated edges, missing ends
    const int count = 1 + static_cast<int>(random() % 60);
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, bool> used;
    while (static_cast<int>(ids.size()) < count) {
      // Ids run from -100 to 299, so negative ids and gaps are covered. At most 60 distinct ids
      // are drawn out of 400, so the loop always finds enough.
      const std::int64_t id = static_cast<std::int64_t>(random() % 400) - 100;
      if (used[id]) continue;
      used[id] = true;
      ids.push_back(id);
    }
    // Each edge leads from an earlier vertex to a later one, and a vertex gets at most one parent,
    // so no cycle can arise. About one vertex in five stays without a parent and starts a tree of
    // its own.
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    // A random forest: each vertex but the first may hang off an earlier one.
    for (int i = 1; i < count; ++i)
      if (random() % 5 != 0) edges.emplace_back(ids[random() % i], ids[i]);
    // Both ends are drawn freely, so this can add cycles, edges parallel to existing ones and
    // edges from a vertex to itself. Graphs of fewer than four vertices get none.
    if (kind == 1)
      for (int i = 0; i < count / 4; ++i) edges.emplace_back(ids[random() % count], ids[random() % count]);
    // The check for an empty list is needed because the index is taken modulo its size. Repeated
    // edges must not change the components.
    if (kind == 2 && !edges.empty())
      for (int i = 0; i < count / 3; ++i) edges.push_back(edges[random() % edges.size()]);
    // The children are numbered from 1000, beyond the highest id drawn above, so these edges lead
    // to vertices that do not exist.
    if (kind == 3)
      for (int i = 0; i < 5; ++i) edges.emplace_back(ids[random() % count], 1000 + i);
    // Shuffling comes last, because the loops above rely on the order of the ids to keep the graph
    // a forest. Afterwards neither list gives away which vertex was added first.
    std::shuffle(edges.begin(), edges.end(), random);
    std::shuffle(ids.begin(), ids.end(), random);
    SWCP::Graph graph = MakeGraph(ids, edges);
    for (SWCP::Vertex& v : graph.vertices) {
      // Replaces the positions from MakeGraph(), which all lie on one line and would make a poor
      // test of the nearest node.
      v.x = static_cast<double>(random() % 10000) / 97.0;
      v.y = static_cast<double>(random() % 10000) / 89.0 - 50.0;
      v.z = static_cast<double>(random() % 10000) / 83.0;
      // Quarters from 0.25 to 2 are exact in a float, so the radii reach the oracle without
      // rounding.
      v.radius = 0.25f * static_cast<float>(1 + random() % 8);
    }
    out.push_back({"graph" + std::to_string(n) + "-kind" + std::to_string(kind), std::move(graph)});
  }
  return out;
}

// Writes one case as text: the vertices and edges come from the input graph, the components from
// the engine, so the oracle can work out its own answer from the former and compare it with the
// latter.
std::string Describe(const Generated& g, SWCManagerProbe& probe) {
  std::ostringstream out;
  // 17 significant digits bring a double back unchanged.
  out.precision(17);
  out << "case " << g.name << "\n";
  for (const SWCP::Vertex& v : g.graph.vertices)
    out << "v " << v.id << " " << v.x << " " << v.y << " " << v.z << " " << v.radius << "\n";
  for (const SWCP::Edge& e : g.graph.edges) out << "e " << e.idParent << " " << e.idChild << "\n";
  for (const auto& [number, members] : probe.ComponentMembers()) {
    out << "c " << number;
    for (const std::int64_t id : members) out << " " << id;
    out << "\n";
  }
  return out.str();
}

TEST(SWCManagerComponents, GeneratedGraphsAgainstNetworkx) {
  std::string text;
  for (const Generated& g : GenerateGraphs(false)) {
    SWCManager manager;
    SWCManagerProbe probe(manager);
    probe.Load(g.graph);
    text += Describe(g, probe);
  }
  TestSupport::TempDir temp;
  // The 40 cases go into one file, so the script is started once and not for each graph.
  TestSupport::WriteFileBytes(temp.Path() / "graphs.txt", text);
  EXPECT_EQ(Oracle("graphs", temp.Path() / "graphs.txt"), "");
}

// Proofreading tree ----------------------------------------------------------------

TEST(SWCManagerProofreading, TheYCaseAndARing) {
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  probe.Load(MakeGraph({1, 2, 3, 4, 5, 6, 7}, {{1, 4}, {2, 4}, {3, 4}, {5, 6}, {6, 7}, {7, 5}}));
  // A root is the first leaf of its component. The ring 5-6-7 has no leaf, so it gets no root and
  // no nodes; as an open chain, in the next test, it gets root 5.
  EXPECT_EQ(probe.Graph().rootIDs, (std::vector<std::int64_t>{1}));
  using Node = SWCManager::ContractedNode;
  const auto same = [](const Node& a, const Node& b) {
    return a.parentVertex == b.parentVertex && a.parentNode == b.parentNode && a.isVisited == b.isVisited &&
           a.isReady == b.isReady;
  };
  auto& nodes = probe.ContractedNodes();
  ASSERT_EQ(nodes.size(), 4u);
  // The root is its own parent vertex, has -1 as parent node and counts as visited from the start.
  // That makes 4, the next node below it, ready, while 2 and 3 wait behind 4, which is still
  // unvisited.
  EXPECT_TRUE(same(nodes.at(1), Node{1, -1, true, false}));
  EXPECT_TRUE(same(nodes.at(4), Node{1, 1, false, true}));
  EXPECT_TRUE(same(nodes.at(2), Node{4, 4, false, false}));
  EXPECT_TRUE(same(nodes.at(3), Node{4, 4, false, false}));
  EXPECT_EQ(manager.GetContractedNodeCount(), 4);
  EXPECT_EQ(manager.GetVisitedCount(), 1);
  EXPECT_EQ(probe.BranchStack(), (std::vector<std::int64_t>{1}));

  // Without a node the nearest answer is the mapped origin.
  SWCManager off;
  off.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
  // The position is passed by reference and comes back as the offset from the answer: (4, 4, 4)
  // less the mapped origin (1, 2, 3) leaves (3, 2, 1). A caller that still needs the point has to
  // keep a copy.
  glm::vec3 position(4.0f, 4.0f, 4.0f);
  const auto [id, answer] = off.GetNearestNode(position);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(answer, glm::vec4(0.0f, 1.0f, 2.0f, 3.0f));
  EXPECT_EQ(position, glm::vec3(3.0f, 2.0f, 1.0f));
}

TEST(SWCManagerProofreading, ASecondRunListsEachRootOnceAndDropsGoneNodes) {
  SWCManager manager(true);
  SWCManagerProbe probe(manager);
  // Y: leaves 1, 2, 3 at 4; a chain 5-6-7.
  probe.Load(MakeGraph({1, 2, 3, 4, 5, 6, 7}, {{1, 4}, {2, 4}, {3, 4}, {5, 6}, {6, 7}}));
  EXPECT_EQ(probe.Graph().rootIDs, (std::vector<std::int64_t>{1, 5}));
  // Set by hand, so the second run has a visit to preserve that its own walk would not produce.
  probe.ContractedNodes().at(4).isVisited = true;
  // Leaf 3 goes, as a deletion leaves it, and the tree is built again.
  probe.Graph().vertices.erase(probe.Graph().vertices.begin() + 2);
  probe.Graph().edges.erase(probe.Graph().edges.begin() + 2);
  // The order counts: the components are recomputed from the rebuilt lookups, and the roots are
  // then chosen per component.
  probe.RebuildIndex();
  manager.RecomputeComponents();
  probe.RootsAfterLoading();
  EXPECT_EQ(probe.Graph().rootIDs, (std::vector<std::int64_t>{1, 5}));
  // The two visits are the roots 1 and 5, as on the branch stack; the flag set by hand on 4 is not
  // counted.
  EXPECT_EQ(manager.GetVisitedCount(), 2);
  EXPECT_EQ(probe.BranchStack(), (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(probe.ContractedNodes().count(3), 0u);
  // 4 is now inside a chain 1-4-2: it is no node of the new tree, but kept
  // nodes keep their visits; 2 hangs below the root now and is ready.
  EXPECT_TRUE(probe.ContractedNodes().at(4).isVisited);
  EXPECT_EQ(probe.ContractedNodes().at(2).parentNode, 1);
  EXPECT_TRUE(probe.ContractedNodes().at(2).isReady);
  // This is where leaf 3 used to be. Vertices 2 and 4 are equally far from it, each 1 off in x and
  // 0.5 in y, and the answer has to be 2.
  glm::vec3 position(3.0f, 1.5f, -1.0f);
  EXPECT_EQ(manager.GetNearestNode(position).first, 2);
}

TEST(SWCManagerProofreading, GeneratedForestsAgainstNetworkx) {
  std::string text;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> within(-20.0f, 120.0f);
  for (const Generated& g : GenerateGraphs(true)) {
    SWCManager manager(true);
    SWCManagerProbe probe(manager);
    probe.Load(g.graph);
    // Rotates first, then scales, then translates. The scale differs between the axes, so
    // distances measured before and after the transform can rank the nodes differently.
    const glm::mat4 transform = glm::rotate(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -2.0f, 3.0f)),
                                                       glm::vec3(0.01f, 0.02f, 0.01f)),
                                            0.3f, glm::vec3(0.0f, 1.0f, 1.0f));
    manager.SetTransform(transform);
    std::ostringstream out;
    // Nine digits are enough for the floats written here; Describe() uses a stream of its own with
    // the 17 that the double positions need.
    out.precision(9);
    out << Describe(g, probe) << "root";
    for (const std::int64_t id : probe.Graph().rootIDs) out << " " << id;
    out << "\n";
    for (const auto& [id, node] : probe.ContractedNodes())
      out << "node " << id << " " << node.parentVertex << " " << node.parentNode << " " << node.isVisited << " "
          << node.isReady << "\n";
    out << "visits " << manager.GetVisitedCount();
    for (const std::int64_t id : probe.BranchStack()) out << " " << id;
    out << "\nm";
    // glm stores matrices by column, so the sixteen numbers are written column by column.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out << " " << transform[c][r];
    out << "\n";
    // Without nodes the answer would be the mapped origin, a case that has its own check in the
    // test with the ring.
    if (!probe.ContractedNodes().empty()) {
      for (int q = 0; q < 5; ++q) {
        // The random point is sent through the same transform as the vertices, so the queries fall
        // among the mapped nodes and a little outside them.
        const glm::vec3 query = glm::vec3(transform * glm::vec4(within(random), within(random), within(random), 1.0f));
        // A copy, because the call overwrites its argument; the line for the oracle needs both the
        // query and the offset that comes back.
        glm::vec3 position = query;
        const auto [id, answer] = manager.GetNearestNode(position);
        out << "near " << query.x << " " << query.y << " " << query.z << " " << id << " " << answer.x << " "
            << answer.y << " " << answer.z << " " << answer.w << " " << position.x << " " << position.y << " "
            << position.z << "\n";
      }
    }
    text += out.str();
  }
  TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp.Path() / "forests.txt", text);
  EXPECT_EQ(Oracle("graphs", temp.Path() / "forests.txt"), "");
}

}  // namespace

namespace {

// Walks as deep as a long unbranched chain, on a thread whose stack holds
// no recursion of that depth.
TEST(SWCManagerWalks, AChainOfHalfAMillionOnASmallStack) {
  constexpr std::int64_t k_length = 500000;
  SWCP::Graph chain;
  chain.vertices.reserve(k_length);
  for (std::int64_t id = 0; id < k_length; ++id) chain.vertices.emplace_back(id, 3, 0.0, 0.0, 0.0, 1.0f);
  for (std::int64_t id = 1; id < k_length; ++id) chain.edges.emplace_back(id - 1, id);
  // Carries the graph into the thread and the results out of it, since a pthread takes and returns
  // a bare pointer. The checks run on the main thread after the join.
  struct Work {
    SWCP::Graph graph;
    std::size_t members = 0;
    std::int64_t components = 0;
    std::size_t nodes = 0;
    std::size_t visited = 0;
  } work{std::move(chain)};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 KiB: a recursion 500000 deep would need about 8 MB even at 16 bytes a frame, so a
  // recursive walk would crash here and not pass by luck on a large default stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer that
  // pthread_create() takes.
  const auto run = [](void* argument) -> void* {
    Work& w = *static_cast<Work*>(argument);
    SWCManager manager(true);
    SWCManagerProbe probe(manager);
    probe.Load(std::move(w.graph));
    w.components = probe.ComponentCount();
    w.members = probe.ComponentMembers().at(1).size();
    w.nodes = probe.ContractedNodes().size();
    std::map<std::int64_t, bool> visited;
    // No vertex has the id -7, so nothing is held back and the walk covers the whole chain. The
    // start is marked as well, when vertex 1 leads back to it.
    manager.Dfs(probe.Graph().vertices[0], visited, -7);
    w.visited = visited.size();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  // The results may be read only after the join, which also keeps the local work object alive for
  // as long as the thread uses it.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(work.components, 1);
  EXPECT_EQ(work.members, static_cast<std::size_t>(k_length));
  EXPECT_EQ(work.nodes, 2u);  // the root and the far leaf
  EXPECT_EQ(work.visited, static_cast<std::size_t>(k_length));
}

}  // namespace

namespace {

// Bad input: every record kind cut at every byte, and one longer than its
// form, over a store of sound records; the oracle models each load.
template <typename... T>
std::string Packed(const T&... fields) {
  // Appends the bytes of each field in the machine's own order and without padding. The argument
  // type sets the width, so callers write std::int64_t{9} and not a plain 9, which would give four
  // bytes.
  std::string bytes;
  ((bytes += std::string(reinterpret_cast<const char*>(&fields), sizeof(fields))), ...);
  return bytes;
}

std::string VertexBytes(std::int64_t id, double x, float radius) {
  // The form is 8 + 3 * 8 + 4 + 1 + 4 = 41 bytes, the length that the cuts in the test below are
  // measured against.
  return Packed(id, x, 1.5, -2.0, radius, std::uint8_t{0}, std::int32_t{2});
}

// Puts a load into one text, in fixed order: vertices, edges, section mappings, then the words
// drawn from the log. The oracle's model of the same store is compared with it, so a change of
// format here needs one in the script too.
std::string Outcome(SWCManager& manager, const std::string& log) {
  SWCManagerProbe probe(manager);
  char line[256];
  std::string out;
  for (const SWCP::Vertex& v : probe.Graph().vertices) {
    std::snprintf(line, sizeof line, "vertex %lld %.17g %.17g %.17g %.17g %d\n", static_cast<long long>(v.id), v.x,
                  v.y, v.z, static_cast<double>(v.radius), v.visited ? 1 : 0);
    out += line;
  }
  for (const SWCP::Edge& e : probe.Graph().edges)
    out += "edge " + std::to_string(e.idParent) + " " + std::to_string(e.idChild) + "\n";
  for (const auto& [vertex, number] : probe.SectionMapping())
    out += "section " + std::to_string(vertex) + " " + std::to_string(number) + "\n";
  return out + TestSupport::DamagedLogWords(log);
}

TEST(SWCManagerDamage, RecordsCutAtEveryByteAreNamedOnceAndTheRestLoads) {
  TestSupport::DamagedStores stores(k_script);
  // Each round below starts from these sound records and replaces a single one, so whatever
  // differs in the outcome comes from that record.
  stores.SetBase({
      {"voxelSize", TestSupport::RawFloats({2.0f, 2.0f, 4.0f})},
      {"default::swcVertices::10", VertexBytes(10, 0.25, 1.5f)},
      {"default::swcVertices::9", VertexBytes(9, 1.0, 3.0f)},
      {"default::swcVertices::100", VertexBytes(100, -7.0, 0.1f)},
      {"default::edge::9-10", Packed(std::int64_t{9}, std::int64_t{10})},
      {"default::edge::10-100", Packed(std::int64_t{10}, std::int64_t{100})},
      {"default::sectionMapping::9-2", Packed(std::int64_t{9}, std::int32_t{2})},
  });
  int number = 0;
  for (const char* key : {"default::swcVertices::9", "default::edge::10-100", "default::sectionMapping::9-2"}) {
    const std::string whole = stores.Base().at(key);
    // Runs one past the full length; that last step stands for the record with four extra bytes. A
    // 41-byte vertex thus gives 43 stores, from empty to 45 bytes.
    for (std::size_t length = 0; length <= whole.size() + 1; ++length) {
      const std::string bytes = length <= whole.size() ? whole.substr(0, length) : whole + "tail";
      const std::string what = std::string(key) + " of " + std::to_string(bytes.size()) + " bytes";
      SCOPED_TRACE(what);
      // The number runs on across the three keys, so no two stores share a name.
      const std::string name = "cut" + std::to_string(number++);
      auto database = stores.NewStore(name, {{key, bytes}});
      const std::string log =
          stores.LoadForOracle(*database, name, "default", what, [](ProjectIO::DBAccessor& db) {
            SWCManager manager;
            TestSupport::LogCapture capture;
            EXPECT_NO_THROW(manager.InjectDB(db));
            // Also checked after a load that met a damaged record, where an early way out could
            // leave the lock held.
            EXPECT_FALSE(SWCManagerProbe(manager).Locked());
            return TestSupport::DamagedStores::Loaded{capture.Text(), Outcome(manager, capture.Text())};
          });
      // An empty record, a whole one and one with extra bytes are expected to pass without a word
      // in the log. The cut lengths in between have to be reported.
      if (length == 0 || length >= whole.size()) {
        EXPECT_EQ(log, "");
        continue;
      }
      TestSupport::ExpectOneLineNaming(log, key);
      // Loading must leave the damaged bytes in the store as they were. The wrapper ends the test
      // if the check inside fails fatally, as that alone would leave just the helper.
      ASSERT_NO_FATAL_FAILURE(TestSupport::ExpectKept(*database, key, bytes));
    }
  }
  // The oracle's verdict on the recorded loads is asked for once, after the last store has been
  // written.
  EXPECT_EQ(stores.CheckAll(), "ok\n");
}

}  // namespace

namespace {

// A voxel size that is no size reads as (1, 1, 1) with one warning, instead
// of dividing stored positions into infinities.
TEST(SWCManagerLoading, AVoxelSizeThatIsNoSizeReadsAsOne) {
  // A zero, a negative and an infinite component, each beside two sound ones: one bad component is
  // enough to set the whole size aside.
  for (const std::vector<float>& size : {std::vector<float>{0.0f, 2.0f, 2.0f}, {2.0f, -1.0f, 2.0f},
                                         {2.0f, 2.0f, std::numeric_limits<float>::infinity()}}) {
    TestDatabase db;
    ASSERT_TRUE(db.Accessor().PutRaw("voxelSize", TestSupport::RawFloats(size)));
    ASSERT_TRUE(db.Accessor().PutRaw("default::swcVertices::4", VertexBytes(4, 0.25, 1.5f)));
    SWCManager manager;
    TestSupport::LogCapture log;
    manager.InjectDB(db.Accessor());
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    // The stored position (0.25, 1.5, -2) comes back unchanged, also along the axes whose size was
    // a sound 2, so the replacement is (1, 1, 1) and not a repair of the bad component alone.
    EXPECT_EQ(manager.GetVertex(4, true), glm::vec4(1.5f, 0.25f, 1.5f, -2.0f));
  }
}

}  // namespace
