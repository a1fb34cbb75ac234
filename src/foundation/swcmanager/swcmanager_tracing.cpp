// Assisted tracing: the helper graph over candidate points, shortest paths
// through it into the preview and the accumulating trace, the trace turned
// into skeleton, and the nearest vertex or helper node for picking.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <boost/graph/astar_search.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/swcmanager/swchelpergraph.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/autoannotation/autocounting/pointkdtree.h"
#include "misc/logging.h"

namespace {

using HelperGraph = SWCHelperGraph::Graph;
using HelperVertex = boost::graph_traits<HelperGraph>::vertex_descriptor;

bool Finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

glm::vec3 Narrowed(const point_t& node) {
  // A node with fewer than three coordinates is placed at the origin rather than read past its
  // end.
  if (node.size() < 3) return glm::vec3(0.0f);
  return glm::vec3(static_cast<float>(node[0]), static_cast<float>(node[1]), static_cast<float>(node[2]));
}

// In the order numpy sums three squares, so that weights compare exactly.
double Distance(const point_t& a, const point_t& b) {
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(sum);
}

// The straight line to the goal: never longer than any path through the
// graph, whose weights are straight lines too.
class ToGoal : public boost::astar_heuristic<HelperGraph, double> {
 public:
  // Keeps a reference to the node list, so the list must not change or go away during the search;
  // ComputeShortestPath holds the lock for that long.
  ToGoal(const std::vector<point_t>& nodes, std::size_t goal) : m_nodes(nodes), m_goal(goal) {}
  double operator()(HelperVertex v) const {
    // An estimate of 0 is never too long, so the search stays correct without a usable position
    // and merely explores more.
    if (m_nodes[m_goal].empty() || v >= m_nodes.size()) return 0.0;
    return Distance(m_nodes[v], m_nodes[m_goal]);
  }

 private:
  const std::vector<point_t>& m_nodes;
  std::size_t m_goal;
};

// Thrown to leave astar_search early, which has no return value for that. Catching it is how
// ComputeShortestPath learns that a path exists.
struct GoalReached {};

class StopAtGoal : public boost::default_astar_visitor {
 public:
  explicit StopAtGoal(HelperVertex goal) : m_goal(goal) {}
  // A vertex is examined when it leaves the queue, and by then its shortest distance is settled.
  // Stopping when the goal is first discovered could return a longer path.
  void examine_vertex(HelperVertex v, const HelperGraph&) const {
    if (v == m_goal) throw GoalReached();
  }

 private:
  HelperVertex m_goal;
};

}  // namespace

// Compares coordinates exactly and returns the first match, or the node count when there is none.
// The caller holds m_mutex.
std::int64_t SWCManager::GetHelperNodeIndexLocked(const point_t& point) const {
  for (std::size_t i = 0; i < m_helperNodes.size(); ++i)
    if (m_helperNodes[i] == point) return static_cast<std::int64_t>(i);
  return static_cast<std::int64_t>(m_helperNodes.size());
}

// Takes a scene position and, on success, replaces it with the skeleton position that was stored.
// A refusal returns -1 and leaves `position` as it was. The new node has no links until
// RecalculateHelperGraph runs.
std::int64_t SWCManager::InsertHelperNode(glm::vec3& position) {
  if (!Finite(position)) {
    Print(1, "A helper node at (%g, %g, %g) is refused: the position is not finite.", position.x, position.y,
          position.z);
    return -1;
  }
  point_t point;
  {
    // The lock ends with this block because GetHelperNodeIndex below takes the same mutex, which
    // cannot be locked twice by one thread.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const glm::vec3 mapped(glm::inverse(m_transform) * glm::vec4(position, 1.0f));
    // A transform that cannot be inverted yields infinities or NaN here, even for a finite input.
    if (!Finite(mapped)) {
      Print(1, "A helper node is refused: the skeleton's transform maps its position to no finite point.");
      return -1;
    }
    position = mapped;
    point = {mapped.x, mapped.y, mapped.z};
    // Appended even if a node already lies there, and the index returned is then the earlier
    // one's: repeating node 2 in a list of five makes a sixth entry but returns 2.
    m_helperNodes.push_back(point);
  }
  return GetHelperNodeIndex(point);
}

void SWCManager::SetHelperNodes(const std::vector<point_t>& nodes) {
  // All nodes are checked before any is stored, so a refused list leaves the old one intact. A NaN
  // would also break the ordering of the map keyed by position in RecalculateHelperGraph.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (const double c : nodes[i]) {
      if (!std::isfinite(c)) {
        Print(1, "The helper nodes are refused: node %zu has a coordinate that is not finite.", i);
        return;
      }
    }
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_helperNodes = nodes;
}

std::int64_t SWCManager::GetVertexCount() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<std::int64_t>(m_graph.vertices.size());
}

std::int64_t SWCManager::GetHelperNodeCount() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<std::int64_t>(m_helperNodes.size());
}

std::int64_t SWCManager::GetHelperNodeIndex(point_t point) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return GetHelperNodeIndexLocked(point);
}

// Links each pair of nodes no farther apart than the radius, weighted by their distance. The lock
// is held throughout, so other calls that need it wait until the graph is finished.
std::int64_t SWCManager::RecalculateHelperGraph() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Counts finished nodes as an atomic, which lets GetNumberOfNodesCalculated report progress
  // without the lock held here.
  m_numberOfNodesCalculated.store(0);
  std::printf("Total points in kdPoints : %zu\n", m_helperNodes.size());
  std::fflush(stdout);
  // Starts without vertices, and add_edge grows the graph up to the highest index it is given.
  // Nodes beyond the last linked one therefore have no vertex, which ComputeShortestPath checks
  // for.
  m_helperGraph->graph = HelperGraph();
  if (m_helperNodes.empty()) return static_cast<std::int64_t>(m_helperEdges.size());

  const std::vector<point_t> nodes = m_helperNodes;
  const PointKDTree tree(nodes);
  // Nodes at one position are one node, the first of them: a lookup by
  // position instead of a scan of the list for every pair found.
  std::map<point_t, std::int64_t> firstAt;
  for (std::size_t i = 0; i < nodes.size(); ++i) firstAt.emplace(nodes[i], static_cast<std::int64_t>(i));

  const double radius = static_cast<double>(m_helperGraphRadius);
  // The tree skips a far side whose splitting plane lies exactly at the
  // radius; asking for the next value up and keeping d <= r includes a
  // node at exactly the radius wherever it lies.
  const bool searches = radius >= 0.0;
  const double asked = searches ? std::nextafter(radius, std::numeric_limits<double>::infinity()) : 0.0;
  const double radiusSquared = radius * radius;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A negative or NaN radius links nothing, but the progress count still runs to the end.
    if (searches) {
      const point_t& p = nodes[i];
      // If nodes 0 and 2 share a position, both give t = 0, so edges meet node 0 and node 2 stays
      // unlinked.
      const std::int64_t t = firstAt.at(p);
      for (const std::uint64_t j : tree.QueryRadiusIndices(p, asked)) {
        const point_t& q = nodes[static_cast<std::size_t>(j)];
        // Skips the node itself and its duplicates, which would otherwise become loops of length
        // 0.
        if (q == p) continue;
        double squared = 0.0;
        for (std::size_t k = 0; k < p.size() && k < q.size(); ++k) squared += (p[k] - q[k]) * (p[k] - q[k]);
        // Makes up for the slightly widened query. With radius 5 an offset of (3, 4, 0) gives 25
        // <= 25 and is linked with weight 5.
        if (!(squared <= radiusSquared)) continue;
        const std::int64_t u = firstAt.at(q);
        boost::add_edge(static_cast<HelperVertex>(u), static_cast<HelperVertex>(t), std::sqrt(squared),
                        m_helperGraph->graph);
        m_helperEdges.emplace_back(static_cast<std::int32_t>(u), static_cast<std::int32_t>(t));
      }
    }
    m_numberOfNodesCalculated.fetch_add(1);
  }
  return static_cast<std::int64_t>(m_helperEdges.size());
}

// The lock is released around ClearTempTrace, which takes it itself. The clearing is thus not one
// atomic step, and another thread may see the nodes gone while the preview is still there.
void SWCManager::ClearHelperGraph() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_helperEdges.clear();
    m_helperGraph->graph = HelperGraph();
    m_helperNodes.clear();
  }
  ClearTempTrace();
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_onTheFlyTrace.clear();
}

float SWCManager::GetHelperGraphRadius() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_helperGraphRadius;
}

void SWCManager::SetHelperGraphRadius(float radius) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_helperGraphRadius = radius;
}

bool SWCManager::GetIsDirectLinkingEnabled() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_isDirectLinkingEnabled;
}

void SWCManager::SetIsDirectLinkingEnabled(bool enabled) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_isDirectLinkingEnabled = enabled;
}

std::int64_t SWCManager::GetNumberOfNodesCalculated() const { return m_numberOfNodesCalculated.load(); }

// Links the last two entries of `nodes` and ignores the earlier ones. The preview is replaced on
// each call, while the accumulating trace grows and notes how many points were added. True means a
// path through the graph was found; false covers both a refused request, which changes nothing,
// and a straight link.
bool SWCManager::ComputeShortestPath(const std::vector<std::int64_t>& nodes, bool onTheFly) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // The host hands the list and its indices over: a short list or an index
  // that is no helper node links nothing.
  if (nodes.size() < 2) return false;
  const std::int64_t s = nodes[nodes.size() - 2];
  const std::int64_t g = nodes[nodes.size() - 1];
  const auto isNode = [this](std::int64_t v) {
    return v >= 0 && static_cast<std::uint64_t>(v) < m_helperNodes.size();
  };
  if (!isNode(s) || !isNode(g)) return false;

  HelperGraph& graph = m_helperGraph->graph;
  const std::size_t vertices = boost::num_vertices(graph);
  std::vector<HelperVertex> predecessor(vertices);
  bool reached = false;
  // Direct linking, or an end without a vertex in the graph, skips the search and falls through to
  // the straight link.
  if (!m_isDirectLinkingEnabled && static_cast<std::size_t>(s) < vertices &&
      static_cast<std::size_t>(g) < vertices) {
    std::vector<double> distance(vertices, std::numeric_limits<double>::max());
    try {
      boost::astar_search(graph, static_cast<HelperVertex>(s), ToGoal(m_helperNodes, static_cast<std::size_t>(g)),
                          boost::predecessor_map(boost::make_iterator_property_map(
                                                     predecessor.begin(), boost::get(boost::vertex_index, graph)))
                              .distance_map(boost::make_iterator_property_map(
                                  distance.begin(), boost::get(boost::vertex_index, graph)))
                              .visitor(StopAtGoal(static_cast<HelperVertex>(g))));
    } catch (const GoalReached&) {
      reached = true;
    }
  }

  std::vector<TracePoint>& target = onTheFly ? m_onTheFlyTrace : m_tempTrace;
  if (onTheFly) target.clear();
  const auto point = [this](std::int64_t v) {
    return TracePoint(v, Narrowed(m_helperNodes[static_cast<std::size_t>(v)]));
  };
  // Both ends are added even if the trace already holds them, so the segment is always 2 points.
  if (!reached) {
    target.push_back(point(s));
    target.push_back(point(g));
    if (!onTheFly) m_tempTraceSegments.push_back(2);
    return false;
  }
  const std::size_t before = target.size();
  // Follows the predecessors from goal back to start, leaving out nodes the target already has.
  // With 4, 7 in the trace and the path 7-9-12, it adds 12 and 9, notes a segment of 2, and the
  // reversal below gives 4, 7, 9, 12.
  for (HelperVertex v = static_cast<HelperVertex>(g);; v = predecessor[v]) {
    const std::int64_t index = static_cast<std::int64_t>(v);
    bool present = false;
    for (const TracePoint& p : target) present = present || p.first == index;
    if (!present) target.push_back(point(index));
    if (index == s) break;
  }
  if (!onTheFly) m_tempTraceSegments.push_back(target.size() - before);
  // Only the points just added are turned round; the earlier trace keeps its order.
  std::reverse(target.begin() + static_cast<std::ptrdiff_t>(before), target.end());
  return true;
}

void SWCManager::ClearOnTheFlyTrace() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_onTheFlyTrace.clear();
}

void SWCManager::ClearTempTrace() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_tempTrace.clear();
  m_tempTraceSegments.clear();
}

// Removes the points of the latest ComputeShortestPath call: segments 2 and 3 over five points
// leave two points and one segment.
void SWCManager::UndoTempTrace() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tempTraceSegments.empty()) return;
  std::uint64_t count = m_tempTraceSegments.back();
  m_tempTraceSegments.pop_back();
  // Guards the subtraction below, which would wrap around if the segments claimed more points than
  // the trace has. The whole trace is dropped then.
  if (count > m_tempTrace.size()) {
    m_tempTraceSegments.clear();
    count = m_tempTrace.size();
  }
  m_tempTrace.resize(m_tempTrace.size() - static_cast<std::size_t>(count));
}

bool SWCManager::IsTempTraceEmpty() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_tempTrace.empty();
}

// Works on copies of the points and the transform, and does not hold the lock while calling
// InsertPoint or InsertEdge. The trace is cleared at the end even if it had fewer than two points
// and inserted nothing.
void SWCManager::TempTracingToSWC(int type) {
  std::vector<glm::vec3> points;
  glm::mat4 transform(1.0f);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const TracePoint& p : m_tempTrace) points.push_back(p.second);
    transform = m_transform;
  }
  // InsertPoint takes scene positions: the trace's skeleton positions go in
  // mapped to the scene so that each vertex lies on its trace point.
  const auto newVertex = [this, &transform, type](const glm::vec3& p) {
    glm::vec3 scene(transform * glm::vec4(p, 1.0f));
    return InsertPoint(scene, 1.0f, type);
  };
  const auto at = [](const SWCP::Vertex& v) {
    return glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
  };
  std::int64_t b = 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    std::int64_t c = 0;
    // The first link looks up both of its ends, so a trace that begins on an existing vertex
    // attaches to it instead of doubling it. The match is exact, in float precision.
    if (i == 0) {
      bool seenFirst = false;
      bool seenSecond = false;
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const SWCP::Vertex& v : m_graph.vertices) {
          if (at(v) == points[0]) {
            c = v.id;
            seenFirst = true;
          }
          if (at(v) == points[1]) {
            b = v.id;
            seenSecond = true;
          }
          if (seenFirst && seenSecond) break;
        }
      }
      if (!seenFirst) c = newVertex(points[0]);
      if (!seenSecond) b = newVertex(points[1]);
    } else {
      // Each further link starts at the vertex where the previous one ended. Only the last point
      // is looked up: of four points, 0 and 1 are handled above, 2 is inserted without looking,
      // and 3 may join an existing vertex.
      c = b;
      bool found = false;
      if (i + 2 == points.size()) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const SWCP::Vertex& v : m_graph.vertices) {
          if (at(v) == points[i + 1]) {
            b = v.id;
            found = true;
            break;
          }
        }
      }
      if (!found) b = newVertex(points[i + 1]);
    }
    InsertEdge(b, c);
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_tempTrace.clear();
  m_tempTraceSegments.clear();
}

// Overwrites `position` with its skeleton-space equivalent, in which the distances are measured.
// The key is a vertex id on the skeleton and a list index for helper nodes; the vector holds the
// radius first, then the scene position. With no candidates the key is 0 and the radius 0, so an
// empty set has to be told from the counts.
std::pair<std::int64_t, glm::vec4> SWCManager::GetNearestPoint(glm::vec3& position, bool onSkeleton) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  position = glm::vec3(glm::inverse(m_transform) * glm::vec4(position, 1.0f));
  std::int64_t best = 0;
  float radius = 0.0f;
  glm::vec3 where(0.0f);
  float nearest = std::numeric_limits<float>::max();
  bool any = false;
  const auto consider = [&](std::int64_t key, float r, const glm::vec3& p) {
    const glm::vec3 d = p - position;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The strict comparison keeps the earlier candidate on a tie, and `any` lets the first one in
    // whatever its distance.
    if (!any || distance < nearest) {
      any = true;
      nearest = distance;
      best = key;
      radius = r;
      where = p;
    }
  };
  if (onSkeleton) {
    for (const SWCP::Vertex& v : m_graph.vertices)
      consider(v.id, v.radius, glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)));
  } else {
    for (std::size_t i = 0; i < m_helperNodes.size(); ++i)
      consider(static_cast<std::int64_t>(i), 1.0f, Narrowed(m_helperNodes[i]));
  }
  const glm::vec4 scene = m_transform * glm::vec4(where, 1.0f);
  return {best, glm::vec4(radius, scene.x, scene.y, scene.z)};
}
