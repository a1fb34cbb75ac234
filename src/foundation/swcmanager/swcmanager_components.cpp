// Connected components of the skeleton and the proofreading tree. Every
// walk keeps its pending neighbours on a stack of its own, visiting in the
// order of the recursive walk: skeletons hold chains of hundreds of
// thousands of vertices, far deeper than a thread's stack.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"

namespace {

// NeighboursOf answers by reference, so the empty list it gives for an unknown vertex has to
// outlive the call.
const std::vector<std::int64_t> k_noNeighbours;

// Uses find, so asking for a vertex without an entry adds none. The walks keep the address of the
// returned list, which is why the adjacency must not change while one is running.
const std::vector<std::int64_t>& NeighboursOf(const std::map<std::int64_t, std::vector<std::int64_t>>& adjacency,
                                              std::int64_t id) {
  const auto found = adjacency.find(id);
  return found == adjacency.end() ? k_noNeighbours : found->second;
}

// A vertex whose neighbours are being walked, and the next one to take.
struct Pending {
  const std::vector<std::int64_t>* neighbours;
  std::size_t next;
};

// Walks from `startId` in the recursive walk's order, marking and handing
// `reached` each vertex not yet visited, never entering `skipId`.
template <typename Reached>
void WalkFrom(const std::map<std::int64_t, std::vector<std::int64_t>>& adjacency, std::int64_t startId,
              std::map<std::int64_t, bool>& visited, std::int64_t skipId, Reached&& reached) {
  // The start is neither marked nor handed to `reached`: the caller has to place it, and to mark
  // it if a loop could lead back to it. With the lists 1: {2, 3} and 2: {1, 4}, a walk from a
  // marked 1 reaches 2, 4 and then 3.
  std::vector<Pending> pending{{&NeighboursOf(adjacency, startId), 0}};
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (top.next == top.neighbours->size()) {
      pending.pop_back();
      continue;
    }
    // The position advances before the descent, so the walk resumes at the following neighbour
    // once the vertices below `n` are done. `top` must not be used after the push_back below,
    // which may move the stack.
    const std::int64_t n = (*top.neighbours)[top.next++];
    // Being in the map is what counts as visited; the stored bool is not read.
    if (n == skipId || visited.count(n) != 0) continue;
    visited[n] = true;
    reached(n);
    pending.push_back({&NeighboursOf(adjacency, n), 0});
  }
}

}  // namespace

// Searches the list linearly and keeps the order of the remaining members. Component 0 stands for
// "in no component" and has no list, so the early return covers vertices not yet placed.
void SWCManager::RemoveFromMembers(std::int64_t component, std::int64_t id) {
  const auto list = m_componentMembers.find(component);
  if (list == m_componentMembers.end()) return;
  const auto at = std::find(list->second.begin(), list->second.end(), id);
  if (at != list->second.end()) list->second.erase(at);
}

// The public entry takes the lock; the mutex is not recursive, so code already holding it has to
// call RecomputeComponentsLocked.
void SWCManager::RecomputeComponents() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  RecomputeComponentsLocked();
}

void SWCManager::RecomputeComponentsLocked() {
  // With the old numbers gone, PaintLocked finds component 0 for every vertex it reaches and skips
  // the linear removal from a member list.
  m_componentOf.clear();
  m_componentMembers.clear();
  m_componentCount = 0;
  std::map<std::int64_t, bool> visited;
  for (const SWCP::Vertex& vertex : m_graph.vertices) {
    // A vertex reached from an earlier one already has its number, so numbers run from 1 in the
    // order of each component's first vertex in the graph.
    if (visited.count(vertex.id) != 0) continue;
    visited[vertex.id] = true;
    ++m_componentCount;
    m_componentOf[vertex.id] = m_componentCount;
    m_componentMembers[m_componentCount].push_back(vertex.id);
    PaintLocked(vertex.id, visited, m_componentCount, vertex.id);
  }
}

// Moves what the walk reaches out of its old member list and into `component`. The start is not
// moved, so callers list and number it themselves before calling. Expects the lock to be held.
void SWCManager::PaintLocked(std::int64_t startId, std::map<std::int64_t, bool>& visited, std::int64_t component,
                             std::int64_t skipId) {
  WalkFrom(m_adjacency, startId, visited, skipId, [&](std::int64_t n) {
    const auto current = m_componentOf.find(n);
    RemoveFromMembers(current == m_componentOf.end() ? 0 : current->second, n);
    m_componentMembers[component].push_back(n);
    m_componentOf[n] = component;
  });
}

void SWCManager::DfsLocked(std::int64_t startId, std::map<std::int64_t, bool>& visited, std::int64_t skipId) {
  WalkFrom(m_adjacency, startId, visited, skipId, [](std::int64_t) {});
}

void SWCManager::DfsComponentPainter(const SWCP::Vertex& start, std::map<std::int64_t, bool>& visited,
                                     std::int64_t component, std::int64_t skipId) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  PaintLocked(start.id, visited, component, skipId);
}

void SWCManager::Dfs(const SWCP::Vertex& start, std::map<std::int64_t, bool>& visited, std::int64_t skipId) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  DfsLocked(start.id, visited, skipId);
}

// Updates the component tables for a new edge and answers whether the edge may be added. The one
// refusal is an edge inside a single component while loop control is on, and it changes nothing.
// InsertEdge calls this under the lock.
bool SWCManager::JoinComponents(std::int64_t child, std::int64_t parent) {
  const auto componentOf = [this](std::int64_t id) {
    const auto found = m_componentOf.find(id);
    return found == m_componentOf.end() ? std::int64_t{0} : found->second;
  };
  const std::int64_t a = componentOf(child);
  const std::int64_t b = componentOf(parent);
  if (a == 0 && b == 0) {
    ++m_componentCount;
    m_componentOf[parent] = m_componentCount;
    m_componentOf[child] = m_componentCount;
    m_componentMembers[m_componentCount].push_back(parent);
    m_componentMembers[m_componentCount].push_back(child);
  } else if (a == 0) {
    m_componentOf[child] = b;
    m_componentMembers[b].push_back(child);
  } else if (b == 0) {
    m_componentOf[parent] = a;
    m_componentMembers[a].push_back(parent);
  } else if (a == b) {
    return !m_loopControl;
  } else {
    // The shorter list is relabelled, which keeps the work down when a small piece joins a large
    // one. Sizes 2 and 500 renumber 2 vertices; equal sizes go to the parent's component.
    const bool intoA = m_componentMembers[a].size() > m_componentMembers[b].size();
    const std::int64_t target = intoA ? a : b;
    std::vector<std::int64_t> moved;
    // The absorbed number keeps an empty list and m_componentCount is not lowered: it is the last
    // number handed out, not the number of components in use.
    moved.swap(m_componentMembers[intoA ? b : a]);
    std::vector<std::int64_t>& list = m_componentMembers[target];
    for (const std::int64_t id : moved) {
      m_componentOf[id] = target;
      list.push_back(id);
    }
  }
  return true;
}

// Runs after the vertex's edges are gone, on a copy of its former neighbours. The last neighbour's
// piece needs no new number, so three separate branches in component 4, with 9 the last number
// given, become 10, 11 and 4.
void SWCManager::SplitComponents(std::int64_t id, const std::vector<std::int64_t>& neighbours) {
  const auto found = m_componentOf.find(id);
  RemoveFromMembers(found == m_componentOf.end() ? 0 : found->second, id);
  m_componentOf[id] = 0;
  if (neighbours.size() < 2) return;
  for (std::size_t i = 0; i + 1 < neighbours.size(); ++i) {
    const std::int64_t n = neighbours[i];
    // A fresh map for each neighbour: if a loop still joins two of them, the later walk repaints
    // the whole piece and it ends up under one number.
    std::map<std::int64_t, bool> visited{{id, true}};
    const auto current = m_componentOf.find(n);
    RemoveFromMembers(current == m_componentOf.end() ? 0 : current->second, n);
    ++m_componentCount;
    m_componentOf[n] = m_componentCount;
    m_componentMembers[m_componentCount].push_back(n);
    PaintLocked(n, visited, m_componentCount, id);
  }
}

glm::ivec3 SWCManager::GetColorByComponent(std::int64_t id) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_componentOf.find(id);
  const std::int64_t component = found == m_componentOf.end() ? 0 : found->second;
  // Colours repeat after 255 components: 256 gets the colour of 1, and 255 that of 0, which is
  // also used for vertices in no component.
  return GetiVec3Color(static_cast<int>(component % 255));
}

// Searches the contracted nodes, not all vertices, and measures in skeleton space. `position`
// comes in as a scene point and goes out in skeleton coordinates. The vec4 holds the unscaled
// radius first, then the node's scene position; with no node to find, id and radius are 0.
std::pair<std::int64_t, glm::vec4> SWCManager::GetNearestNode(glm::vec3& position) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  position = glm::vec3(glm::inverse(m_transform) * glm::vec4(position, 1.0f));
  std::int64_t nearest = 0;
  float radius = 0.0f;
  glm::vec3 at(0.0f);
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  for (const auto& [id, node] : m_contractedNodes) {
    const auto index = m_indexById.find(id);
    if (index == m_indexById.end()) continue;
    const SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(index->second)];
    const glm::vec3 p(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z));
    const float distance = glm::distance(p, position);
    if (!found || distance < best) {
      found = true;
      best = distance;
      nearest = id;
      radius = vertex.radius;
      at = p;
    }
  }
  const glm::vec4 scene = m_transform * glm::vec4(at, 1.0f);
  return {nearest, glm::vec4(radius, scene.x, scene.y, scene.z)};
}

// Expects the lock to be held and the member lists, adjacency and index to be up to date, since
// all three are read here.
void SWCManager::RootsAfterLoading() {
  // A second run (after a deletion) starts from what the first left: nodes
  // whose vertex is gone would be looked up in vain, and a root listed or
  // counted again would be visited twice.
  for (auto it = m_contractedNodes.begin(); it != m_contractedNodes.end();) {
    if (m_indexById.count(it->first) == 0)
      it = m_contractedNodes.erase(it);
    else
      ++it;
  }
  for (const auto& [component, members] : m_componentMembers) {
    // The root is the first member with exactly one neighbour. A lone vertex or a closed ring has
    // no such member and gets no root.
    const auto leaf = std::find_if(members.begin(), members.end(), [this](std::int64_t id) {
      return NeighboursOf(m_adjacency, id).size() == 1;
    });
    if (leaf == members.end()) continue;
    const std::int64_t root = *leaf;
    // The root need not be marked here: its single neighbour is reached from it and skips it as
    // the vertex it came from.
    std::map<std::int64_t, bool> visited;
    BuildContractedTree(root, visited, root, -1);
    // The root counts as visited from the start, so the nodes directly below it are ready at once.
    for (auto& [id, node] : m_contractedNodes)
      if (node.parentNode == root && id != root) node.isReady = true;
  }
}

void SWCManager::BuildContractedTree(std::int64_t vertexId, std::map<std::int64_t, bool>& visited,
                                     std::int64_t previous, std::int64_t parentNode) {
  // Records the node of `id` reached from `from` below `above`, and answers
  // the parent node of the walk further on. Only the walk's start can be a
  // root: -1 is also a vertex id, and a node below the vertex -1 is no root.
  const auto enter = [this](std::int64_t id, std::int64_t from, std::int64_t above, bool root) -> std::int64_t {
    const std::vector<std::int64_t>& neighbours = NeighboursOf(m_adjacency, id);
    const auto existing = m_contractedNodes.find(id);
    // Read before the record is overwritten, so a rebuild after a deletion keeps the proofreading
    // progress.
    const bool wasVisited = existing != m_contractedNodes.end() && existing->second.isVisited;
    if (root) {
      if (std::find(m_graph.rootIDs.begin(), m_graph.rootIDs.end(), id) == m_graph.rootIDs.end()) {
        m_graph.rootIDs.push_back(id);
        m_branchStack.push_back(id);
        ++m_visitedCount;
      }
      m_contractedNodes[id] = ContractedNode{from, -1, true, false};
      return id;
    }
    // Vertices along an unbranched stretch get no node and pass the node above on. In the chain
    // 1-2-3 with 3 branching to 4 and 5, the root 1 is the parent of 3, and 3 that of 4 and 5.
    if (neighbours.size() == 2 || neighbours.empty()) return above;
    const auto parent = m_contractedNodes.find(above);
    // A vertex is entered before anything below it, so the parent's record is already current
    // here.
    const bool parentVisited = parent != m_contractedNodes.end() && parent->second.isVisited;
    m_contractedNodes[id] = ContractedNode{from, above, wasVisited, parentVisited};
    return id;
  };

  struct Frame {
    std::int64_t id;
    const std::vector<std::int64_t>* neighbours;
    std::size_t next;
    std::int64_t previous;
    std::int64_t parentNode;  // for the walk below this vertex
  };
  std::vector<Frame> pending;
  const std::int64_t below = enter(vertexId, previous, parentNode, parentNode == -1);
  pending.push_back({vertexId, &NeighboursOf(m_adjacency, vertexId), 0, previous, below});
  while (!pending.empty()) {
    Frame& top = pending.back();
    if (top.next == top.neighbours->size()) {
      pending.pop_back();
      continue;
    }
    const std::int64_t n = (*top.neighbours)[top.next++];
    if (n == top.previous || visited.count(n) != 0) continue;
    visited[n] = true;
    const std::int64_t from = top.id;
    const std::int64_t above = top.parentNode;
    pending.push_back({n, &NeighboursOf(m_adjacency, n), 0, from, enter(n, from, above, false)});
  }
}
