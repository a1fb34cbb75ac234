// One frame of the skeleton's drawing: the vertices, sizes and colours it
// queues into the geometry renderer and the closing calls that make them
// tubes, spheres and glow points, against a numpy model of the drawing
// (scripts/swc_draw_model.py); and the clip planes it hands over. No
// context needed: the renderer's lists are read as they are.
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "support/testproject.h"

namespace {

// The settings the drawing reads, set for one scope and put back after.
class Settings {
 public:
  // Reads the current values first, so an object of this class has to be declared before a test
  // writes any of the three settings; declared later, it would save and put back the test's own
  // values.
  Settings()
      : m_coloring(ConfigManager::m_variables.GetBool("componentColoring")),
        m_multiplier(ConfigManager::m_variables.GetFloat("radiusMultiplier")),
        m_cut(ConfigManager::m_variables.GetBool("cutSWC")) {}
  // Runs on every way out of the test body, including the early return of a failed ASSERT, so the
  // process-wide settings don't leak into later tests.
  ~Settings() {
    ConfigManager::m_variables.SetBool("componentColoring", m_coloring);
    ConfigManager::m_variables.SetFloat("radiusMultiplier", m_multiplier);
    ConfigManager::m_variables.SetBool("cutSWC", m_cut);
  }

 private:
  bool m_coloring;
  float m_multiplier;
  bool m_cut;
};

// Vertices come as id, type, x, y, z, radius. Edges name vertices by id, not by position in the
// list: {10, 11} joins the first two vertices of Small().
SWCP::Graph Graph(const std::vector<SWCP::Vertex>& vertices, const std::vector<SWCP::Edge>& edges) {
  SWCP::Graph graph;
  graph.vertices = vertices;
  graph.edges = edges;
  return graph;
}

// Three vertices of types 1, 2, 3 in a chain (radii 2, 1, 0.5), and a lone
// vertex: two components.
SWCP::Graph Small() {
  return Graph({{10, 1, 0.0, 0.0, 0.0, 2.0f},
                {11, 2, 4.0, 0.0, 0.0, 1.0f},
                {12, 3, 4.0, 3.0, 0.0, 0.5f},
                {20, 4, -6.0, 1.0, 2.0, 1.5f}},
               {{10, 11}, {11, 12}});
}

// One row of the table in the first test. The rows are filled by position, so the order of the
// members matters: a new member in the middle would shift the later values. multiplier goes to the
// radiusMultiplier setting, g to the project's scale; setUp may be null and otherwise runs once
// the graph and the transform are in place.
struct Case {
  const char* name;
  bool proofread = false;
  bool componentColoring = false;
  float multiplier = 1.0f;
  float g = 1.0f;
  glm::mat4 transform{1.0f};
  SWCP::Graph graph;
  std::function<void(SWCManager&, SWCManagerProbe&)> setUp;
};

Json::Value Point(double x, double y, double z) {
  Json::Value p(Json::arrayValue);
  p.append(x);
  p.append(y);
  p.append(z);
  return p;
}

// The manager's state as the model reads it.
Json::Value ModelCase(const Case& c, SWCManager& manager, SWCManagerProbe& probe) {
  // The state is read back through the manager and the probe rather than copied from the case, so
  // changes made by setUp reach the model too. The caller does this after the frame, so the model
  // sees the state as the frame left it.
  Json::Value j(Json::objectValue);
  j["showSWC"] = probe.ShowSWC();
  j["proofread"] = c.proofread;
  j["componentColoring"] = c.componentColoring;
  j["g"] = c.g;
  j["k"] = c.multiplier;
  j["transform"] = Json::Value(Json::arrayValue);
  const glm::mat4 m = manager.GetTransform();
  // glm indexes the column first, so the 16 numbers go out column by column and the translation
  // lands at places 12 to 14. The reader has to fill its matrix in the same order.
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) j["transform"].append(m[col][row]);
  j["palette"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 24; ++i) {
    const glm::ivec3 p = GetiVec3Color(i);
    Json::Value rgb(Json::arrayValue);
    rgb.append(p.x);
    rgb.append(p.y);
    rgb.append(p.z);
    j["palette"].append(rgb);
  }
  j["vertices"] = Json::Value(Json::arrayValue);
  // Maps a vertex id to its place in the JSON list, because the Sholl origin below is handed over
  // as a place and not as an id.
  std::map<std::int64_t, int> index;
  for (const SWCP::Vertex& v : probe.Graph().vertices) {
    Json::Value o(Json::objectValue);
    o["id"] = Json::Int64(v.id);
    o["type"] = v.type;
    o["x"] = v.x;
    o["y"] = v.y;
    o["z"] = v.z;
    o["radius"] = v.radius;
    o["visited"] = v.visited;
    // Taken before the append, so the current size is the place this vertex is about to get: 0 for
    // id 10 in Small(), 3 for id 20.
    index[v.id] = static_cast<int>(j["vertices"].size());
    j["vertices"].append(o);
  }
  j["edgePairs"] = Json::Value(Json::arrayValue);
  for (const auto& [first, second] : probe.EdgeIndexPairs()) {
    Json::Value pair(Json::arrayValue);
    pair.append(Json::Int64(first));
    pair.append(Json::Int64(second));
    j["edgePairs"].append(pair);
  }
  j["componentOf"] = Json::Value(Json::objectValue);
  // JSON object keys are strings, so the ids are written in decimal here and for the contracted
  // nodes below.
  for (const auto& [id, component] : probe.ComponentOf()) j["componentOf"][std::to_string(id)] = Json::Int64(component);
  j["contracted"] = Json::Value(Json::objectValue);
  for (const auto& [id, node] : probe.ContractedNodes()) {
    Json::Value flags(Json::arrayValue);
    // The order is the contract with the model: visited first, ready second.
    flags.append(node.isVisited);
    flags.append(node.isReady);
    j["contracted"][std::to_string(id)] = flags;
  }
  j["helperNodes"] = Json::Value(Json::arrayValue);
  for (const point_t& n : probe.HelperNodes()) j["helperNodes"].append(Point(n[0], n[1], n[2]));
  j["helperEdges"] = Json::Value(Json::arrayValue);
  for (const auto& [u, w] : probe.HelperEdges()) {
    Json::Value pair(Json::arrayValue);
    pair.append(u);
    pair.append(w);
    j["helperEdges"].append(pair);
  }
  j["visualizeHelperGraph"] = manager.GetVisualizeHelperGraph();
  j["allHelperEdges"] = manager.GetVisualizeAllHelperGraphEdges();
  j["hovered"] = probe.NodeHovered();
  const glm::vec3 hovered = probe.HoveredNode();
  j["hoveredNode"] = Point(hovered.x, hovered.y, hovered.z);
  j["onTheFly"] = Json::Value(Json::arrayValue);
  // Only the position of each trace entry goes out; the first half of the pair is left behind. The
  // same holds for the temporary trace below.
  for (const auto& p : probe.OnTheFlyTrace()) j["onTheFly"].append(Point(p.second.x, p.second.y, p.second.z));
  j["temp"] = Json::Value(Json::arrayValue);
  for (const auto& p : probe.TempTrace()) j["temp"].append(Point(p.second.x, p.second.y, p.second.z));
  j["sholl"] = Json::Value(Json::objectValue);
  const SWCP::Vertex origin = manager.GetShollOrigin();
  // A radius of 0 is taken to mean that no origin is set and becomes a JSON null. Otherwise the id
  // must be among the vertices listed above, since at() throws for an unknown one.
  j["sholl"]["origin"] = origin.radius != 0.0f ? Json::Value(index.at(origin.id)) : Json::Value();
  j["sholl"]["radius"] = probe.ShollRadius();
  j["sholl"]["count"] = probe.ShollSphereCount();
  // One sphere closed before the frame: it stays through a clearing that
  // spares persistent geometry only when the frame marked it.
  j["before"] = Json::Value(Json::arrayValue);
  Json::Value before(Json::arrayValue);
  // Same layout as a row of Observed(): position, size, colour. The numbers must stay equal to the
  // AddVertex call in the first test, or vertex 0 differs in every case.
  for (const double v : {9.0, 9.0, 9.0, 0.5, 1.0, 2.0, 3.0, 255.0}) before.append(v);
  j["before"].append(before);
  return j;
}

// Flattens the renderer's lists into JSON. Each vertex becomes a row of eight numbers: 0 to 2 the
// position, 3 the size, 4 to 7 the colour with alpha last. The comparison and the figure checks
// below read the rows by these subscripts.
Json::Value Observed(const GeometryRenderer& renderer) {
  Json::Value j(Json::objectValue);
  j["vertices"] = Json::Value(Json::arrayValue);
  for (const GeometryVertex& v : renderer.GetVertices()) {
    Json::Value row(Json::arrayValue);
    row.append(v.position.x);
    row.append(v.position.y);
    row.append(v.position.z);
    row.append(v.size);
    for (const std::uint8_t c : v.colour) row.append(c);
    j["vertices"].append(row);
  }
  const auto list = [](const std::vector<std::uint32_t>& indices) {
    Json::Value a(Json::arrayValue);
    for (const std::uint32_t i : indices) a.append(i);
    return a;
  };
  j["tubes"] = list(renderer.GetTubeIndices());
  j["spheres"] = list(renderer.GetSphereIndices());
  j["points"] = list(renderer.GetPointIndices());
  return j;
}

// Turns a JSON list into plain integers, so that one EXPECT_EQ compares length, order and values
// and prints both lists when they differ.
std::vector<std::int64_t> Ints(const Json::Value& list) {
  std::vector<std::int64_t> values;
  for (const Json::Value& v : list) values.push_back(v.asInt64());
  return values;
}

// The index lists are compared without stopping, so a difference there still lets the vertices be
// checked. The vertex count is asserted, because the loop pairs the rows by position. The position
// tolerance grows with the value: 1e-6 at coordinate 0, 5e-6 at coordinate 4.
void ExpectSameFrame(const Json::Value& got, const Json::Value& want) {
  EXPECT_EQ(Ints(got["tubes"]), Ints(want["tubes"]));
  EXPECT_EQ(Ints(got["spheres"]), Ints(want["spheres"]));
  EXPECT_EQ(Ints(got["points"]), Ints(want["points"]));
  ASSERT_EQ(got["vertices"].size(), want["vertices"].size());
  for (Json::ArrayIndex i = 0; i < got["vertices"].size(); ++i) {
    const Json::Value& g = got["vertices"][i];
    const Json::Value& w = want["vertices"][i];
    SCOPED_TRACE("vertex " + std::to_string(i));
    // Positions: the model multiplies in another order than glm does, so
    // the last bit may differ; sizes and colours are exact.
    for (Json::ArrayIndex a = 0; a < 3; ++a)
      EXPECT_NEAR(g[a].asDouble(), w[a].asDouble(), 1e-6 * (1.0 + std::fabs(w[a].asDouble())));
    // Both sides are narrowed to float first, so a size the model computed in double precision
    // only has to round to the same float.
    EXPECT_EQ(g[3].asFloat(), w[3].asFloat());
    for (Json::ArrayIndex a = 4; a < 8; ++a) EXPECT_EQ(g[a].asInt(), w[a].asInt());
  }
}

TEST(SWCManagerDrawTest, OneFrameQueuesWhatTheModelQueues) {
  // Must precede the loop, which overwrites the settings for each case.
  Settings settings;
  // Read from right to left: a point is doubled, then turned by 0.7 radians about z, then moved.
  const glm::mat4 turnedAndScaled = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 0.25f)) *
                                    glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                    glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  // Two groups of helper nodes. Nodes 0, 1 and 2 lie 1, 1 and about 1.41 apart and nodes 3 and 4
  // lie 0.5 apart, all within the radius of 1.5, while the groups are more than 7 from each other.
  const auto helperNodes = [](SWCManager& m, SWCManagerProbe&) {
    m.SetHelperNodes({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {5.0, 5.0, 5.0}, {5.5, 5.0, 5.0}});
    m.SetHelperGraphRadius(1.5f);
    m.RecalculateHelperGraph();
    m.SetVisualizeHelperGraph(true);
  };
  // The figure checks at the end pick cases by position (0 to 3, 6, 7, 12 and 13), so new cases
  // belong at the end of the list; one inserted earlier would make those checks read the wrong
  // frame.
  std::vector<Case> cases;
  // The full graph is loaded here, so an empty frame can't be put down to having no vertices.
  cases.push_back({"the skeleton hidden", false, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   [](SWCManager& m, SWCManagerProbe&) { m.SetShowSWC(false); }});
  cases.push_back({"an empty skeleton", false, false, 1.0f, 1.0f, glm::mat4(1.0f), SWCP::Graph{}, nullptr});
  cases.push_back({"coloured by type, identity, radius 2 drawn 2", false, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   nullptr});
  cases.push_back({"coloured by component", false, true, 1.0f, 1.0f, glm::mat4(1.0f), Small(), nullptr});
  // Sets up one contracted node that is visited, one that is only ready and, if there is a third,
  // one that is neither; vertex 11 is marked visited as well.
  cases.push_back({"proofreading", true, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   [](SWCManager&, SWCManagerProbe& p) {
                     p.Graph().vertices[1].visited = true;
                     auto& nodes = p.ContractedNodes();
                     // Guards the iterator steps below, which touch two entries without checking
                     // for the end. A failure returns from this lambda only, and the case then
                     // still runs.
                     ASSERT_GE(nodes.size(), 2u);
                     auto it = nodes.begin();
                     it->second.isVisited = true;
                     ++it;
                     it->second.isVisited = false;
                     it->second.isReady = true;
                     // The increment happens in the condition itself, so a third node is changed
                     // only when there is one.
                     if (++it != nodes.end()) {
                       it->second.isVisited = false;
                       it->second.isReady = false;
                     }
                   }});
  cases.push_back({"radius multiplier, project scale and a turned, scaled skeleton", false, false, 1.5f, 0.5f,
                   turnedAndScaled, Small(), nullptr});
  // The graph is empty so that nothing of a skeleton comes before the helper edges: queued vertex
  // 1, right after the earlier sphere, is the one whose size is checked at the end.
  cases.push_back({"all helper edges, size 0.01: clamped to 0.00026", false, false, 0.01f, 1.0f, glm::mat4(1.0f),
                   SWCP::Graph{}, helperNodes});
  cases.push_back({"all helper edges, size 0.001: clamped to 0.0002", false, false, 0.001f, 1.0f, glm::mat4(1.0f),
                   SWCP::Graph{}, helperNodes});
  // The hovered position is that of helper node 3, in the group the previewed path from 0 to 2
  // doesn't touch, so the hover and the preview contribute different edges.
  cases.push_back({"helper edges of the hovered node and the preview only", false, false, 1.0f, 1.0f,
                   glm::mat4(1.0f), Small(), [helperNodes](SWCManager& m, SWCManagerProbe& p) {
                     helperNodes(m, p);
                     m.SetVisualizeAllHelperGraphEdges(false);
                     m.SetHoveredNode(true, glm::vec3(5.0f, 5.0f, 5.0f));
                     ASSERT_TRUE(m.ComputeShortestPath({0, 2}, true));
                   }});
  // Differs from the case before only in the hover, so the two together separate the hovered
  // node's edges from the preview's.
  cases.push_back({"no hover: only the preview's edges", false, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   [helperNodes](SWCManager& m, SWCManagerProbe& p) {
                     helperNodes(m, p);
                     m.SetVisualizeAllHelperGraphEdges(false);
                     ASSERT_TRUE(m.ComputeShortestPath({0, 2}, true));
                   }});
  // A tube needs two ends, so a single point is the boundary case. The helper graph is still
  // switched on and is drawn around it.
  cases.push_back({"a trace of one point draws nothing", false, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   [helperNodes](SWCManager& m, SWCManagerProbe& p) {
                     helperNodes(m, p);
                     p.TempTrace() = {{0, glm::vec3(0.0f)}};
                   }});
  // Consecutive points are paired, 0 with 1 and 1 with 2, which gives the two tubes.
  cases.push_back({"a trace of three points: two tubes", false, false, 1.0f, 1.0f, glm::mat4(1.0f), Small(),
                   [helperNodes](SWCManager& m, SWCManagerProbe& p) {
                     helperNodes(m, p);
                     p.TempTrace() = {{0, glm::vec3(0.0f)}, {1, glm::vec3(1.0f, 0.0f, 0.0f)},
                                      {2, glm::vec3(1.0f, 1.0f, 0.0f)}};
                   }});
  cases.push_back({"three Sholl spheres", false, false, 1.0f, 2.0f, glm::mat4(1.0f), Small(),
                   [](SWCManager& m, SWCManagerProbe&) {
                     m.SetShollOrigin(10);
                     m.SetShollRadius(2.0f);
                   }});
  // The origin is vertex 11 at (4, 0, 0) and not vertex 10, because a vertex at zero would be
  // moved by the translation alone and would hide an error in the turn or the scale.
  cases.push_back({"Sholl spheres around a turned, scaled skeleton", false, false, 1.0f, 1.0f, turnedAndScaled,
                   Small(), [](SWCManager& m, SWCManagerProbe&) {
                     m.SetShollOrigin(11);
                     m.SetShollRadius(1.5f);
                   }});

  // Frames and model inputs are collected first, and the script is then run once for all the
  // cases.
  Json::Value modelCases(Json::arrayValue);
  std::vector<Json::Value> observed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are written in every round, so no case inherits them from the one before.
    ConfigManager::m_variables.SetBool("componentColoring", c.componentColoring);
    ConfigManager::m_variables.SetFloat("radiusMultiplier", c.multiplier);
    SWCManager manager(c.proofread);
    SWCManagerProbe probe(manager);
    // The graph goes in before setUp runs, since some set-ups alter loaded vertices and contracted
    // nodes or name a Sholl origin by id.
    probe.Load(c.graph);
    manager.SetTransform(c.transform);
    if (c.setUp) c.setUp(manager, probe);
    TestSupport::TestProject project(nullptr, false, true);
    project.GetTransformation()->SetScale(c.g);
    GeometryRenderer renderer;
    // This sphere takes vertex 0 in every case, so what the frame itself queues starts at vertex
    // 1.
    renderer.AddVertex(glm::vec3(9.0f), 0.5f, glm::ivec4(1, 2, 3, 255));
    renderer.EndSpheres();
    manager.Update(&renderer, &project);
    // Has to come before the clearing below, which may empty the lists; the JSON copy keeps the
    // frame as it was drawn.
    observed.push_back(Observed(renderer));
    // What stays through a clearing that spares persistent geometry.
    renderer.Clear(true);
    observed.back()["keptSpheres"] = static_cast<Json::UInt>(renderer.GetSphereIndices().size());
    observed.back()["keptTubes"] = static_cast<Json::UInt>(renderer.GetTubeIndices().size());
    modelCases.append(ModelCase(c, manager, probe));
  }
  const Json::Value answers = TestSupport::RunCaseOracle("swc_draw_model.py", modelCases);
  // The loop uses the answer's position to index both the cases and the observed frames, so the
  // counts must agree first.
  ASSERT_EQ(answers.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ExpectSameFrame(observed[i], answers[i]);
    const bool persistent = answers[i]["persistent"].asBool();
    // All or nothing: when the model calls the frame persistent, every sphere survives, the
    // earlier one included; otherwise none does. Tubes follow the same rule.
    EXPECT_EQ(observed[i]["keptSpheres"].asUInt(), persistent ? answers[i]["spheres"].size() : 0u);
    EXPECT_EQ(observed[i]["keptTubes"].asUInt(), persistent ? answers[i]["tubes"].size() : 0u);
  }

  // The figures the cases are named after.
  const auto vertex = [&](std::size_t c, Json::ArrayIndex v) { return observed[c]["vertices"][v]; };
  EXPECT_EQ(observed[0]["vertices"].size(), 1u) << "hidden: nothing but the sphere before";
  EXPECT_EQ(observed[1]["vertices"].size(), 1u) << "empty: nothing but the sphere before";
  // Type 2 in (0, 255, 255); vertex 10 (radius 2) drawn with size 2.
  EXPECT_EQ(vertex(2, 1)[3].asFloat(), 2.0f);
  // Queued vertex 2 is skeleton vertex 11, the one of type 2, because the earlier sphere holds
  // place 0 and vertex 10 place 1. Subscripts 4 to 6 are red, green and blue.
  EXPECT_EQ(vertex(2, 2)[4].asInt(), 0);
  EXPECT_EQ(vertex(2, 2)[5].asInt(), 255);
  EXPECT_EQ(vertex(2, 2)[6].asInt(), 255);
  // Component 1 in (127, 255, 0).
  EXPECT_EQ(vertex(3, 1)[4].asInt(), 127);
  EXPECT_EQ(vertex(3, 1)[5].asInt(), 255);
  EXPECT_EQ(vertex(3, 1)[6].asInt(), 0);
  // Helper edges clamped.
  EXPECT_EQ(vertex(6, 1)[3].asFloat(), 0.00026f);
  EXPECT_EQ(vertex(7, 1)[3].asFloat(), 0.0002f);
  // Sholl: three glow points with sizes 3gr, 2gr, gr (g 2, r 2), alpha 25.
  const Json::Value& sholl = observed[12];
  ASSERT_EQ(sholl["points"].size(), 3u);
  // The point list holds places in the vertex list, so the first glow point has to be looked up
  // through it.
  const Json::ArrayIndex first = sholl["points"][0].asUInt();
  EXPECT_EQ(sholl["vertices"][first][3].asFloat(), 12.0f);
  // The three points are queued one after another, so first + 2 is the last: 2 * 2 = 4, against 3
  // * 2 * 2 = 12 for the first. The middle one, 8, is left to the comparison with the model.
  EXPECT_EQ(sholl["vertices"][first + 2][3].asFloat(), 4.0f);
  EXPECT_EQ(sholl["vertices"][first][7].asInt(), 25);
  // Around a moved skeleton the spheres stand on the drawn origin.
  const Json::Value& moved = observed[13];
  ASSERT_FALSE(moved["points"].empty());
  const Json::Value& centre = moved["vertices"][moved["points"][0].asUInt()];
  // Vertex 11 worked through by hand: (4, 0, 0) is doubled to (8, 0, 0), turned to about (6.12,
  // 5.15, 0) and moved to about (7.62, 3.15, 0.25).
  const glm::vec3 drawnOrigin = glm::vec3(turnedAndScaled * glm::vec4(4.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(centre[0].asFloat(), drawnOrigin.x, 1e-5);
  EXPECT_NEAR(centre[1].asFloat(), drawnOrigin.y, 1e-5);
  EXPECT_NEAR(centre[2].asFloat(), drawnOrigin.z, 1e-5);
}

// Looking up an absent key in a map by subscript inserts a default entry. The test draws a vertex
// without a component and checks that the frame leaves the component map as it was.
TEST(SWCManagerDrawTest, AFrameOfAComponentColouredSkeletonAddsNoComponentEntry) {
  Settings settings;
  ConfigManager::m_variables.SetBool("componentColoring", true);
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(Small());
  // A vertex that no component lists (as the store may leave one between
  // an edit and its renumbering).
  probe.Graph().vertices.push_back(SWCP::Vertex(77, 2, 1.0, 1.0, 1.0, 1.0f));
  // The vertex was pushed straight into the graph, past the manager, so the index has to be
  // rebuilt before the frame.
  probe.RebuildIndex();
  // Counted after the rebuild, so that only the frame can account for a difference.
  const std::size_t before = probe.ComponentOf().size();
  GeometryRenderer renderer;
  manager.Update(&renderer, nullptr);
  EXPECT_EQ(probe.ComponentOf().size(), before);
  EXPECT_EQ(probe.ComponentOf().count(77), 0u);
}

// Two threads take turns through two flags: the editor takes the skeleton and sets held, this
// thread draws and sets drawn, and the editor then lets go. If the frame waited for the skeleton,
// the test would hang rather than fail.
TEST(SWCManagerDrawTest, AFrameWhileTheSkeletonIsHeldDrawsNoneOfItAndDoesNotWait) {
  SWCManager manager(false);
  SWCManagerProbe probe(manager);
  probe.Load(Small());
  GeometryRenderer renderer;
  // An edit on another thread holds the skeleton until the frame is done.
  std::mutex gate;
  // Serves both directions. Each wait checks its own flag, so a notification sent before the other
  // side waits, or a spurious wake-up, does no harm.
  std::condition_variable changed;
  bool held = false, drawn = false;
  std::thread editor([&] {
    // Taken before held is announced and kept until the lambda ends. The wait below releases only
    // the gate, so the skeleton stays locked throughout the frame.
    const std::lock_guard<std::mutex> skeleton(probe.Mutex());
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return drawn; });
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    // Without this wait the frame could run before the editor has the lock, and the skeleton would
    // simply be drawn.
    changed.wait(lock, [&] { return held; });
  }
  // Waiting for the skeleton here would never end: the editor lets go only
  // after the frame.
  manager.Update(&renderer, nullptr);
  {
    // The flag is changed under the gate so that the editor can't miss it between its check and
    // its sleep. The inner scope then frees the gate, which the editor needs to return from its
    // wait.
    const std::lock_guard<std::mutex> lock(gate);
    drawn = true;
  }
  changed.notify_all();
  // After the join the skeleton is free again, so the second frame below can take it.
  editor.join();
  EXPECT_TRUE(renderer.GetVertices().empty());
  manager.Update(&renderer, nullptr);
  // One sphere for each of the four vertices of Small(). The renderer isn't cleared between the
  // frames, so the count also confirms that the first one added no sphere.
  EXPECT_EQ(renderer.GetSphereIndices().size(), 4u);
}

TEST(SWCManagerDrawTest, ClipPlanesAreClearedWithoutCutSWCOrAVoxelProject) {
  Settings settings;
  SWCManager manager(false);
  TestSupport::TestProject project(nullptr, false, true);
  GeometryRenderer renderer(10);
  // Both values of the setting are tried with the same project: with false the setting is off, and
  // with true the kind of project is what remains to keep the planes away.
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    ConfigManager::m_variables.SetBool("cutSWC", cut);
    // A plane is put in anew each round, so that a count of 0 afterwards shows that the update
    // removed it and not that there was none to begin with.
    renderer.SetClipPlanes({glm::vec4(1.0f, 0.0f, 0.0f, 0.5f)}, 1);
    ASSERT_EQ(renderer.GetClipPlaneCount(), 1);
    manager.UpdateSynchronous(&renderer, &project);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
  }
}

}  // namespace
