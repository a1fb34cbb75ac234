// Assisted tracing: the helper graph against scipy's cKDTree.query_pairs,
// its shortest paths against networkx.astar_path, the nearest vertex and
// helper node against a numpy float32 brute force
// (scripts/swc_trace_oracle.py), and the traces made into skeleton.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/swcmanager/swchelpergraph.h"
#include "foundation/swcmanager/swcmanager.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// Drives SWCManager through its public calls and reads its inner state through SWCManagerProbe.
// Helper nodes go in first, RecalculateHelperGraph then joins those within the radius, and
// ComputeShortestPath fills either a preview or the lasting trace, which TempTracingToSWC turns
// into vertices and edges. The tests keep to that order, since paths run over the calculated
// edges. The larger random cases are written as text into a temporary directory and judged by the
// Python script, while the small hand-made ones are compared here.
const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_trace_oracle.py";

// Seventeen significant digits are enough for a double to come back bit for bit when the text is
// parsed, so the script works on the same values; 0.1 is written as 0.10000000000000001. The
// longest such text is well under the 40 bytes of the buffer.
std::string Repr(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The callers here drop the returned text: the comparison is made by the script and not repeated
// in C++.
std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(k_script, arguments); }

using Trace = std::vector<std::int64_t>;

// Drops the positions and keeps the helper node indices in trace order, so that a trace can be
// compared with a plain list.
Trace Indices(const std::vector<SWCManager::TracePoint>& trace) {
  Trace out;
  for (const auto& p : trace) out.push_back(p.first);
  return out;
}

// With y and z at 0, the distance between two nodes is the difference of their xs, and a node's
// index is its place in the list: {0, 10, 30} gives gaps of 10 and 20.
std::vector<point_t> Line(const std::vector<double>& xs) {
  std::vector<point_t> nodes;
  for (const double x : xs) nodes.push_back({x, 0.0, 0.0});
  return nodes;
}

}  // namespace

// A pair within the radius is expected twice in the edge list, once from either end, and the
// returned count is the length of that list.
TEST(SWCManagerTracing, HelperEdgesAreTheKDTreePairsFromBothEnds) {
  TestSupport::TempDir temp;
  // The fixed seed repeats the same nodes from run to run, so a failure can be reproduced.
  std::mt19937 random(113);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  struct Case {
    std::size_t count;
    float radius;
  };
  // The 300 nodes are sparse, with about 0.9 neighbours a node (300 / 100³ times a ball of 3054),
  // the 60 are dense with up to about 7. One node and no node at all must give an empty graph
  // without failing.
  for (const Case c : {Case{300, 9.0f}, Case{60, 30.0f}, Case{1, 5.0f}, Case{0, 5.0f}}) {
    SCOPED_TRACE(c.count);
    std::vector<point_t> nodes;
    // The first repeat falls on i = 9, when indices 0 to 8 exist, so the range 0 to i - 1 is not
    // empty. Repeats bring pairs at distance 0 into the comparison. The braces evaluate x, y and z
    // from left to right, which fixes the order of the draws.
    for (std::size_t i = 0; i < c.count; ++i) {
      // Every tenth node repeats an earlier one.
      if (i % 10 == 9)
        nodes.push_back(nodes[std::uniform_int_distribution<std::size_t>(0, i - 1)(random)]);
      else
        nodes.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    // A fresh manager for each case, because RecalculateHelperGraph adds to the edges that are
    // already there.
    SWCManager manager;
    SWCManagerProbe probe(manager);
    manager.SetHelperNodes(nodes);
    manager.SetHelperGraphRadius(c.radius);
    const std::int64_t edges = manager.RecalculateHelperGraph();
    EXPECT_EQ(edges, static_cast<std::int64_t>(probe.HelperEdges().size()));
    EXPECT_EQ(manager.GetNumberOfNodesCalculated(), static_cast<std::int64_t>(c.count));
    // Two views of the result go to the script: the manager's own edge list with both directions,
    // and the Boost graph's edges with their weights.
    std::ostringstream nodeText, pairText, edgeText;
    for (const point_t& n : nodes) nodeText << Repr(n[0]) << " " << Repr(n[1]) << " " << Repr(n[2]) << "\n";
    for (const auto& [u, t] : probe.HelperEdges()) pairText << u << " " << t << "\n";
    const auto& graph = probe.HelperGraph()->graph;
    for (const auto e : boost::make_iterator_range(boost::edges(graph)))
      edgeText << boost::source(e, graph) << " " << boost::target(e, graph) << " "
               << Repr(boost::get(boost::edge_weight, graph, e)) << "\n";
    // Writes the text and hands back the quoted path, so that a call can stand directly inside the
    // command string.
    const auto file = [&temp](const std::string& name, const std::string& text) {
      const std::filesystem::path path = temp.Path() / name;
      TestSupport::WriteFileBytes(path, text);
      return TestSupport::ShellQuote(path.string());
    };
    // The argument is built completely before Oracle is called, so the three files exist when the
    // script starts. The order in which they are written does not matter, as their names differ.
    Oracle("pairs " + file("nodes.txt", nodeText.str()) + " " + Repr(c.radius) + " " +
           file("pairs.txt", pairText.str()) + " " + file("edges.txt", edgeText.str()));
  }
}

// No radius is set until the loop over radii, so the first cases depend on the one the manager
// starts with: a gap of 15 is joined and one of 20 is not. Changing that default changes the
// expected counts.
TEST(SWCManagerTracing, TheSmallCasesOfTheHelperGraph) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.SetHelperNodes(Line({0.0, 10.0, 30.0}));
  // Nodes 0 and 1 are 10 apart and count from both ends, which makes 2. Node 2 is 20 from its
  // nearest neighbour and stays alone.
  EXPECT_EQ(manager.RecalculateHelperGraph(), 2);
  // Comparing whole vectors fixes the order of the entries too, {1, 0} before {0, 1}.
  EXPECT_EQ(probe.HelperEdges(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {0, 1}}));
  // Without a ClearHelperGraph in between, the same pairs are added again and the total goes from
  // 2 to 4, while the Boost graph has 2 edges by then. This is why the cases below clear first.
  EXPECT_EQ(manager.RecalculateHelperGraph(), 4);
  EXPECT_EQ(boost::num_edges(probe.HelperGraph()->graph), 2u);

  // Exactly at the radius, across the tree's splitting plane or not.
  for (const std::vector<point_t>& nodes :
       {Line({0.0, 15.0}), Line({15.0, 0.0}), Line({0.0, 15.0, 30.0, 45.0}), Line({-15.0, 0.0, 15.0})}) {
    manager.ClearHelperGraph();
    manager.SetHelperNodes(nodes);
    // A chain of n nodes has n - 1 neighbouring pairs, each counted twice: {0, 15, 30, 45} gives
    // 6, since the next distance, 30, is out of reach.
    EXPECT_EQ(manager.RecalculateHelperGraph(), 2 * static_cast<std::int64_t>(nodes.size() - 1))
        << ::testing::PrintToString(nodes);
  }

  // The node at exactly the radius lies on the far side of a splitting
  // plane that is exactly the radius away, (15, 5, 0) splitting on x.
  manager.ClearHelperGraph();
  // Nodes 0 and 2 are exactly 15 apart, 1 and 2 are 5 apart, and 0 and 1 are √250 ≈ 15.8 apart, so
  // two pairs make 4 entries. A search that skipped the far side when the plane's distance equals
  // the radius would lose the pair 0 and 2.
  manager.SetHelperNodes({{0.0, 0.0, 0.0}, {15.0, 5.0, 0.0}, {15.0, 0.0, 0.0}});
  EXPECT_EQ(manager.RecalculateHelperGraph(), 4);
  EXPECT_EQ(std::count(probe.HelperEdges().begin(), probe.HelperEdges().end(), std::make_pair(2, 0)), 1);

  // Radii that join nothing.
  for (const float radius : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    manager.ClearHelperGraph();
    // Nodes 0 and 1 coincide, so their distance of 0 would pass a plain "not greater than the
    // radius" test with radius 0. The expected count of 0 says that such a radius joins not even
    // them; the nodes still count as calculated.
    manager.SetHelperNodes(Line({0.0, 0.0, 1.0}));
    manager.SetHelperGraphRadius(radius);
    EXPECT_EQ(manager.RecalculateHelperGraph(), 0) << radius;
    EXPECT_EQ(manager.GetNumberOfNodesCalculated(), 3);
  }

  // One radius covering every node of 2,000.
  manager.ClearHelperGraph();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0.0, 10.0);
  std::vector<point_t> nodes;
  for (int i = 0; i < 2000; ++i) nodes.push_back({coordinate(random), coordinate(random), coordinate(random)});
  manager.SetHelperNodes(nodes);
  // The loop above ended with a NaN radius, so a new one has to be set. The box's diagonal is
  // about 17.3, so with 100 each node reaches the other 1,999.
  manager.SetHelperGraphRadius(100.0f);
  EXPECT_EQ(manager.RecalculateHelperGraph(), 2000 * 1999);
}

// A bad list is refused as a whole, good nodes included, and the nodes held before stay in place.
TEST(SWCManagerTracing, NodesThatAreNotFiniteAreRefused) {
  SWCManager manager;
  manager.SetHelperNodes(Line({1.0, 2.0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  {
    TestSupport::LogCapture log;
    manager.SetHelperNodes({{0.0, 0.0, 0.0}, {0.0, nan, 0.0}});
    EXPECT_TRUE(log.Has("W: The helper nodes are refused: node 1 has a coordinate that is not finite.")) << log.Text();
  }
  // The refused list has two nodes as well, so the count alone could not tell which list is held.
  // Finding x = 2 at index 1 shows that it is the first one.
  EXPECT_EQ(manager.GetHelperNodeCount(), 2);
  EXPECT_EQ(manager.GetHelperNodeIndex({2.0, 0.0, 0.0}), 1);
  TestSupport::LogCapture log;
  glm::vec3 p(std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
  // The position is passed as a modifiable variable because the call can write back to it, as the
  // translated case below shows.
  EXPECT_EQ(manager.InsertHelperNode(p), -1);
  EXPECT_TRUE(log.Has("W: A helper node at (inf, 0, 0) is refused")) << log.Text();
  EXPECT_EQ(manager.GetHelperNodeCount(), 2);

  // A scene position: the node and the answer are in skeleton space, and a
  // node on an earlier one answers with the earlier index.
  manager.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f)));
  p = glm::vec3(11.0f, 0.0f, 0.0f);
  // Scene x = 11 less the translation of 10 is skeleton x = 1, where node 0 already lies. The
  // answer is therefore 0, yet the node is still appended and the count becomes 3.
  EXPECT_EQ(manager.InsertHelperNode(p), 0);
  EXPECT_EQ(p, glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(manager.GetHelperNodeCount(), 3);
}

TEST(SWCManagerTracing, ShortestPathsAreThoseOfNetworkx) {
  TestSupport::TempDir temp;
  std::mt19937 random(12);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  std::vector<point_t> nodes;
  for (int i = 0; i < 400; ++i) nodes.push_back({coordinate(random), coordinate(random), coordinate(random)});
  const float radius = 12.0f;
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.SetHelperNodes(nodes);
  manager.SetHelperGraphRadius(radius);
  manager.RecalculateHelperGraph();
  std::ostringstream nodeText, queries;
  for (const point_t& n : nodes) nodeText << Repr(n[0]) << " " << Repr(n[1]) << " " << Repr(n[2]) << "\n";
  std::uniform_int_distribution<std::int64_t> pick(0, 399);
  for (int q = 0; q < 60; ++q) {
    const std::int64_t s = pick(random);
    const std::int64_t g = pick(random);
    // A path from a node to itself is left to the test of the small traces.
    if (s == g) continue;
    // The search runs between the last two entries of the list. The leading 7 must have no
    // influence, and the query line for the script leaves it out.
    const bool found = manager.ComputeShortestPath({7, s, g}, true);
    // A line holds start, goal, 1 or 0 for found, and then the trace's nodes. Pairs without a path
    // are written too, so the script can also judge the answer "not found".
    queries << s << " " << g << " " << (found ? 1 : 0);
    for (const std::int64_t i : Indices(probe.OnTheFlyTrace())) queries << " " << i;
    queries << "\n";
    // Each trace point holds its node's position.
    for (const auto& [index, position] : probe.OnTheFlyTrace())
      EXPECT_EQ(position, glm::vec3(static_cast<float>(nodes[static_cast<std::size_t>(index)][0]),
                                    static_cast<float>(nodes[static_cast<std::size_t>(index)][1]),
                                    static_cast<float>(nodes[static_cast<std::size_t>(index)][2])));
  }
  // These searches were previews, so they must leave no segment in the lasting trace.
  EXPECT_TRUE(probe.TempTraceSegments().empty());
  const std::filesystem::path nodeFile = temp.Path() / "nodes.txt";
  const std::filesystem::path queryFile = temp.Path() / "queries.txt";
  TestSupport::WriteFileBytes(nodeFile, nodeText.str());
  TestSupport::WriteFileBytes(queryFile, queries.str());
  Oracle("paths " + TestSupport::ShellQuote(nodeFile.string()) + " " + Repr(radius) + " " +
         TestSupport::ShellQuote(queryFile.string()));
}

TEST(SWCManagerTracing, TheTracesAndTheirUndo) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.SetHelperNodes(Line({0.0, 10.0, 30.0}));
  manager.RecalculateHelperGraph();
  // The gap of 20 between nodes 1 and 2 is beyond the starting radius, so node 2 cannot be
  // reached. The call answers false but still links the two ends directly.
  EXPECT_FALSE(manager.ComputeShortestPath({0, 2}, false));
  EXPECT_EQ(Indices(probe.TempTrace()), (Trace{0, 2}));
  // A segment entry is the number of points that its search added, and an undo takes that many off
  // the end.
  EXPECT_EQ(probe.TempTraceSegments(), (std::vector<std::uint64_t>{2}));

  // The chain 0-1-2, and the reverse adds nothing.
  manager.ClearHelperGraph();
  // Clearing the graph dropped the trace as well: the segments checked below are {3, 0}, without
  // the 2 from before.
  manager.SetHelperNodes(Line({0.0, 10.0, 20.0}));
  manager.RecalculateHelperGraph();
  EXPECT_TRUE(manager.ComputeShortestPath({0, 2}, false));
  EXPECT_EQ(Indices(probe.TempTrace()), (Trace{0, 1, 2}));
  // The reverse path is found, so the answer is true, but its nodes are in the trace already. A
  // segment of 0 is recorded all the same, to keep one undo for each search.
  EXPECT_TRUE(manager.ComputeShortestPath({2, 0}, false));
  EXPECT_EQ(Indices(probe.TempTrace()), (Trace{0, 1, 2}));
  EXPECT_EQ(probe.TempTraceSegments(), (std::vector<std::uint64_t>{3, 0}));
  // The first undo takes back the segment of 0 and changes nothing visible, the second removes the
  // three points, and the third finds nothing left and must do no harm.
  manager.UndoTempTrace();
  EXPECT_EQ(Indices(probe.TempTrace()), (Trace{0, 1, 2}));
  manager.UndoTempTrace();
  EXPECT_TRUE(manager.IsTempTraceEmpty());
  manager.UndoTempTrace();
  EXPECT_TRUE(manager.IsTempTraceEmpty());

  // The preview is replaced by each search.
  EXPECT_TRUE(manager.ComputeShortestPath({0, 1}, true));
  EXPECT_EQ(Indices(probe.OnTheFlyTrace()), (Trace{0, 1}));
  EXPECT_TRUE(manager.ComputeShortestPath({1, 2}, true));
  EXPECT_EQ(Indices(probe.OnTheFlyTrace()), (Trace{1, 2}));
  // Direct linking links straight.
  manager.SetIsDirectLinkingEnabled(true);
  // The path 0-1-2 exists, yet with direct linking the answer is false and node 1 is missing from
  // the trace.
  EXPECT_FALSE(manager.ComputeShortestPath({0, 2}, true));
  EXPECT_EQ(Indices(probe.OnTheFlyTrace()), (Trace{0, 2}));
  // Switched off again, or the searches below would link directly too.
  manager.SetIsDirectLinkingEnabled(false);
  // The same node twice is a path of itself.
  EXPECT_TRUE(manager.ComputeShortestPath({1, 1}, true));
  EXPECT_EQ(Indices(probe.OnTheFlyTrace()), (Trace{1}));

  // Lists the host got wrong link nothing.
  for (const std::vector<std::int64_t>& bad :
       {std::vector<std::int64_t>{}, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{0, 3},
        std::vector<std::int64_t>{-1, 2}, std::vector<std::int64_t>{0, std::numeric_limits<std::int64_t>::max()}}) {
    for (const bool onTheFly : {false, true}) {
      // Valid indices are 0 to 2, so 3 is the first one past the end. A list needs two entries to
      // name a start and a goal. A refused list also leaves the preview alone, which still holds
      // the {1} of the last good search.
      EXPECT_FALSE(manager.ComputeShortestPath(bad, onTheFly)) << ::testing::PrintToString(bad);
      EXPECT_TRUE(manager.IsTempTraceEmpty());
      EXPECT_TRUE(probe.TempTraceSegments().empty());
      EXPECT_EQ(Indices(probe.OnTheFlyTrace()), (Trace{1}));
    }
  }
  // An undo of more than the trace holds empties it.
  probe.TempTrace().clear();
  // Adds three points and a segment of 3. Removing one point by hand leaves two, so the undo has
  // to stop at the start of the trace and not count below it.
  manager.ComputeShortestPath({0, 2}, false);
  probe.TempTrace().pop_back();
  manager.UndoTempTrace();
  EXPECT_TRUE(manager.IsTempTraceEmpty());
  EXPECT_TRUE(probe.TempTraceSegments().empty());

  // One call drops the nodes, the edges and the preview, which still held node 1.
  manager.ClearHelperGraph();
  EXPECT_EQ(manager.GetHelperNodeCount(), 0);
  EXPECT_TRUE(probe.HelperEdges().empty());
  EXPECT_TRUE(probe.OnTheFlyTrace().empty());
}

// The expected vertices are the same under both transforms, because trace points are already in
// skeleton space.
TEST(SWCManagerTracing, ATraceBecomesSkeletonAtItsPositions) {
  struct Case {
    const char* what;
    glm::mat4 transform;
  };
  // The scale applies first and the translation after it, so x = 10 would become 10 * 2 + 5 = 25
  // if the transform were wrongly applied on the way into the skeleton.
  const glm::mat4 moved = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, -3.0f, 2.0f)), glm::vec3(2.0f));
  for (const Case& c : {Case{"identity", glm::mat4(1.0f)}, Case{"moved", moved}}) {
    SCOPED_TRACE(c.what);
    SWCManager manager;
    SWCManagerProbe probe(manager);
    manager.SetTransform(c.transform);
    manager.SetHelperNodes(Line({0.0, 10.0, 20.0}));
    manager.RecalculateHelperGraph();
    // Fewer than two points: emptied only.
    manager.TempTracingToSWC(3);
    probe.TempTrace().push_back({0, glm::vec3(0.0f)});
    manager.TempTracingToSWC(3);
    EXPECT_TRUE(manager.IsTempTraceEmpty());
    EXPECT_TRUE(probe.Graph().vertices.empty());

    ASSERT_TRUE(manager.ComputeShortestPath({0, 2}, false));
    manager.TempTracingToSWC(3);
    EXPECT_TRUE(manager.IsTempTraceEmpty());
    EXPECT_TRUE(probe.TempTraceSegments().empty());
    // A reference to the manager's own vector, so the second half of the test sees it grow from
    // three vertices to five.
    const auto& vertices = probe.Graph().vertices;
    ASSERT_EQ(vertices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(vertices[i].x, 10.0 * static_cast<double>(i)) << i;
      EXPECT_EQ(vertices[i].y, 0.0);
      EXPECT_EQ(vertices[i].radius, 1.0f);
      EXPECT_EQ(vertices[i].type, 3);
    }
    // Edges follow the trace, with the earlier point as parent.
    ASSERT_EQ(probe.Graph().edges.size(), 2u);
    EXPECT_EQ(probe.Graph().edges[0].idParent, vertices[0].id);
    EXPECT_EQ(probe.Graph().edges[0].idChild, vertices[1].id);
    EXPECT_EQ(probe.Graph().edges[1].idParent, vertices[1].id);
    EXPECT_EQ(probe.Graph().edges[1].idChild, vertices[2].id);

    // The first two points and the last join vertices at their positions;
    // the other middle ones are always new.
    manager.SetHelperNodes(Line({0.0, 10.0, 20.0, 30.0}));
    manager.RecalculateHelperGraph();
    ASSERT_TRUE(manager.ComputeShortestPath({3, 0}, false));
    ASSERT_EQ(Indices(probe.TempTrace()), (Trace{3, 2, 1, 0}));
    manager.TempTracingToSWC(4);
    // The trace visits x = 30, 20, 10, 0. The first point finds no vertex and becomes vertex 3,
    // the second joins vertex 2, the third becomes vertex 4 although vertex 1 lies at the same
    // place, and the last joins vertex 0.
    ASSERT_EQ(vertices.size(), 5u);
    EXPECT_EQ(vertices[3].x, 30.0);
    EXPECT_EQ(vertices[4].x, 10.0);
    EXPECT_EQ(vertices[4].type, 4);
    // Two edges from the first trace, then the three new ones: 3 to 2, 2 to 4 and 4 to 0.
    const std::vector<std::pair<std::int64_t, std::int64_t>> edges = {
        {vertices[0].id, vertices[1].id}, {vertices[1].id, vertices[2].id}, {vertices[3].id, vertices[2].id},
        {vertices[2].id, vertices[4].id}, {vertices[4].id, vertices[0].id}};
    ASSERT_EQ(probe.Graph().edges.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(probe.Graph().edges[i].idParent, edges[i].first) << i;
      EXPECT_EQ(probe.Graph().edges[i].idChild, edges[i].second) << i;
    }
  }
}

TEST(SWCManagerTracing, ATwoPointTraceIsOneEdgeAndAttachesToAVertexAtItsStart) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  glm::vec3 start(10.0f, 0.0f, 0.0f);
  ASSERT_EQ(manager.InsertPoint(start, 2.0f, 1), 0);
  // The manager holds no helper nodes here, so the indices 4 and 9 name nothing: the skeleton is
  // built from the positions alone.
  probe.TempTrace() = {{4, glm::vec3(10.0f, 0.0f, 0.0f)}, {9, glm::vec3(0.0f, 5.0f, 0.0f)}};
  manager.TempTracingToSWC(6);
  EXPECT_TRUE(manager.IsTempTraceEmpty());
  // The start lies on the inserted vertex and reuses it, so only the end is new, with type 6.
  ASSERT_EQ(probe.Graph().vertices.size(), 2u);
  EXPECT_EQ(probe.Graph().vertices[1].y, 5.0);
  EXPECT_EQ(probe.Graph().vertices[1].type, 6);
  ASSERT_EQ(probe.Graph().edges.size(), 1u);
  EXPECT_EQ(probe.Graph().edges[0].idParent, 0);
  EXPECT_EQ(probe.Graph().edges[0].idChild, 1);
}

TEST(SWCManagerTracing, TheNearestVertexAndHelperNodeAreNumpys) {
  TestSupport::TempDir temp;
  SWCManager manager;
  SWCManagerProbe probe(manager);
  const glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  manager.SetTransform(transform);
  glm::vec3 p(0.0f);
  auto none = manager.GetNearestPoint(p);
  EXPECT_EQ(none.first, 0);
  // With nothing to find, the last three parts are the skeleton's origin moved into the scene, not
  // the position asked for. The key 0 alone does not mark an empty answer, since index 0 is also a
  // valid helper node.
  EXPECT_EQ(none.second, glm::vec4(0.0f, 1.0f, 2.0f, 3.0f));
  // Set again because the call has overwritten it with the position in skeleton space.
  p = glm::vec3(0.0f);
  none = manager.GetNearestPoint(p, false);
  EXPECT_EQ(none.second, glm::vec4(0.0f, 1.0f, 2.0f, 3.0f));

  std::mt19937 random(4);
  // Drawn as float, so storing the values as double and casting them back loses nothing before the
  // float32 comparison.
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  SWCP::Graph graph;
  std::vector<point_t> nodes;
  std::ostringstream vertexText, nodeText;
  // Ids start at 1000, so an answer that gave a vertex's index instead of its id would show. The
  // helper nodes take the same numbers with the axes rotated, so that mixing up the two searches
  // shows as well.
  for (int i = 0; i < 200; ++i) {
    const glm::vec3 v(coordinate(random), coordinate(random), coordinate(random));
    graph.vertices.emplace_back(1000 + i, 1, v.x, v.y, v.z, 0.5f);
    vertexText << 1000 + i << " " << Repr(v.x) << " " << Repr(v.y) << " " << Repr(v.z) << "\n";
    nodes.push_back({v.z, v.x, v.y});
    nodeText << i << " " << Repr(v.z) << " " << Repr(v.x) << " " << Repr(v.y) << "\n";
  }
  // A tie: the earlier vertex wins.
  graph.vertices.emplace_back(5000, 1, graph.vertices[3].x, graph.vertices[3].y, graph.vertices[3].z, 2.0f);
  vertexText << 5000 << " " << Repr(graph.vertices[3].x) << " " << Repr(graph.vertices[3].y) << " "
             << Repr(graph.vertices[3].z) << "\n";
  probe.Load(graph);
  manager.SetHelperNodes(nodes);
  std::ostringstream onSkeleton, onNodes;
  for (int q = 0; q < 100; ++q) {
    const glm::vec3 scene(coordinate(random), coordinate(random), coordinate(random));
    // The transform only translates, so going back to skeleton space is a subtraction: the scene's
    // origin becomes (-1, -2, -3).
    const glm::vec3 local = scene - glm::vec3(1.0f, 2.0f, 3.0f);
    for (const bool skeleton : {true, false}) {
      // A copy for each call, since the call changes its argument and the second search must start
      // from the scene position again.
      glm::vec3 asked = scene;
      const auto [key, answer] = manager.GetNearestPoint(asked, skeleton);
      EXPECT_EQ(asked, local);
      (skeleton ? onSkeleton : onNodes) << Repr(local.x) << " " << Repr(local.y) << " " << Repr(local.z) << " "
                                         << key << "\n";
      if (skeleton) {
        // For a vertex the key is its id, which has to be mapped to an index first. The answer
        // holds the radius and then the position in the scene.
        const SWCP::Vertex& v = probe.Graph().vertices[static_cast<std::size_t>(probe.IndexById().at(key))];
        EXPECT_EQ(answer, glm::vec4(v.radius, glm::vec3(transform * glm::vec4(static_cast<float>(v.x),
                                                                              static_cast<float>(v.y),
                                                                              static_cast<float>(v.z), 1.0f))));
      } else {
        // A helper node brings no radius of its own, and the answer gives 1.
        EXPECT_EQ(answer.x, 1.0f);
      }
    }
  }
  const auto file = [&temp](const std::string& name, const std::string& text) {
    const std::filesystem::path path = temp.Path() / name;
    TestSupport::WriteFileBytes(path, text);
    return TestSupport::ShellQuote(path.string());
  };
  Oracle("nearest " + file("vertices.txt", vertexText.str()) + " " + file("qv.txt", onSkeleton.str()));
  Oracle("nearest " + file("nodes.txt", nodeText.str()) + " " + file("qn.txt", onNodes.str()));
  // The tie at vertex 3's position.
  glm::vec3 at = glm::vec3(static_cast<float>(graph.vertices[3].x), static_cast<float>(graph.vertices[3].y),
                           static_cast<float>(graph.vertices[3].z)) +
                 glm::vec3(1.0f, 2.0f, 3.0f);
  // Vertices 1003 and 5000 share one position, so rounding in the translation affects both alike
  // and only their order decides.
  EXPECT_EQ(manager.GetNearestPoint(at).first, 1003);
}
