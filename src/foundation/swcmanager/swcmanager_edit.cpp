// Single-vertex and single-edge edits of the skeleton and the bulk write of
// a whole graph to the store. Memory changes under the lock; the store is
// written after it is released, from values copied while it was held, so a
// slow store never stalls the draw pass.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

namespace {

// One NaN or infinite coordinate is enough to fail the point.
bool Finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Presentations edit the skeleton in memory only, so that the next load
// brings the project back as it was.
bool DemoMode() { return ConfigManager::GetBoolVariable("demoMode"); }

// The store holds voxel units; memory holds physical ones.
SWCP::Vertex ToStoreUnits(const ProjectIO::DBAccessor& store, SWCP::Vertex vertex) {
  // Each axis is divided by its own voxel size and the radius by their mean. With voxels of 0.5,
  // 0.5 and 2, x = 10 becomes 20, z = 10 becomes 5, and a radius of 3 stays about 3 as the mean is
  // 1.
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  const float meanVoxelSize = (voxelSize.x + voxelSize.y + voxelSize.z) * 0.33333334f;
  vertex.x /= static_cast<double>(voxelSize.x);
  vertex.y /= static_cast<double>(voxelSize.y);
  vertex.z /= static_cast<double>(voxelSize.z);
  vertex.radius /= meanVoxelSize;
  return vertex;
}

// `vertex` as it is, in store units already.
void PutVertexRecord(ProjectIO::DBAccessor& store, const SWCP::Vertex& vertex) {
  std::string key;
  // A vertex for which no key can be built is left out of the store.
  if (SWCRecords::VertexKey(store, vertex.id, key)) store.PutValue(key, vertex);
}

// An edge holds two vertex ids and no lengths, so it needs no change of units.
void PutEdgeRecord(ProjectIO::DBAccessor& store, const SWCP::Edge& edge) {
  std::string key;
  if (SWCRecords::EdgeKey(store, edge, key)) store.PutValue(key, edge);
}

// The inverse of the mapping used for drawing. A transform that cannot be inverted gives infinite
// or NaN coordinates, so callers test the result again.
glm::vec3 ToSkeleton(const glm::mat4& transform, const glm::vec3& scene) {
  return glm::vec3(glm::inverse(transform) * glm::vec4(scene, 1.0f));
}

}  // namespace

// Takes a scene position and, on success, replaces it with the skeleton position that was stored.
// A refusal returns -1 and leaves the position and the skeleton as they were. The new vertex
// belongs to no component until InsertEdge joins it to another.
std::int64_t SWCManager::InsertPoint(glm::vec3& position, float radius, int type) {
  if (!Finite(position)) {
    Print(1, "A skeleton vertex at (%g, %g, %g) is refused: the position is not finite.", position.x, position.y,
          position.z);
    return -1;
  }
  SWCP::Vertex vertex;
  ProjectIO::DBAccessor store;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const glm::vec3 mapped = ToSkeleton(m_transform, position);
    if (!Finite(mapped)) {
      Print(1, "A skeleton vertex is refused: the skeleton's transform maps its position to no finite point.");
      return -1;
    }
    std::int64_t id = 0;
    if (!m_indexById.empty()) {
      // An imported id may already be the largest one there is.
      const std::int64_t largest = m_indexById.rbegin()->first;
      // Tested before adding 1, which would overflow a signed integer.
      if (largest == std::numeric_limits<std::int64_t>::max()) {
        Print(1, "A skeleton vertex is refused: the skeleton already holds the largest vertex id %lld.",
              static_cast<long long>(largest));
        return -1;
      }
      // Gaps are not filled: ids 0, 1 and 7 lead to 8. An empty skeleton starts at 0.
      id = largest + 1;
    }
    position = mapped;
    vertex = SWCP::Vertex(id, type, mapped.x, mapped.y, mapped.z, radius);
    // Proofreading mode draws it in the visited colour.
    vertex.visited = true;
    m_graph.vertices.push_back(vertex);
    m_indexById[id] = static_cast<std::int32_t>(m_graph.vertices.size() - 1);
    // Copied under the lock so that the write below can use the store after the lock is gone.
    store = *m_db.Get();
  }
  if (!DemoMode()) PutVertexRecord(store, ToStoreUnits(store, vertex));
  return vertex.id;
}

void SWCManager::InsertEdge(std::int64_t child, std::int64_t parent) {
  ProjectIO::DBAccessor store;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto childAt = m_indexById.find(child);
    const auto parentAt = m_indexById.find(parent);
    if (childAt == m_indexById.end() || parentAt == m_indexById.end()) {
      Print(1, "The skeleton edge from %lld to %lld is refused: vertex %lld does not exist.",
            static_cast<long long>(parent), static_cast<long long>(child),
            static_cast<long long>(childAt == m_indexById.end() ? child : parent));
      return;
    }
    // Asked before any list changes, so a refused edge leaves nothing to undo.
    if (!JoinComponents(child, parent)) return;
    m_graph.edges.emplace_back(parent, child);
    // Edge list, index pairs and adjacency describe the same edge and have to change together. The
    // pair holds the parent's position first, and the adjacency lists both directions because the
    // walks ignore which end is the parent.
    m_edgeIndexPairs.emplace_back(parentAt->second, childAt->second);
    m_adjacency[child].push_back(parent);
    m_adjacency[parent].push_back(child);
    store = *m_db.Get();
  }
  if (!DemoMode()) PutEdgeRecord(store, SWCP::Edge(parent, child));
}

void SWCManager::DeletePoint(std::int64_t id) {
  std::vector<std::string> goneKeys;
  ProjectIO::DBAccessor store;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_indexById.find(id);
    if (found == m_indexById.end()) return;
    store = *m_db.Get();
    // A copy, since the list is cleared below while SplitComponents still needs the neighbours.
    const std::vector<std::int64_t> neighbours = m_adjacency[id];
    const std::size_t at = static_cast<std::size_t>(found->second);
    // The last vertex fills the gap, so nothing else moves. Deleting position 1 of 5 puts the
    // vertex from position 4 there.
    m_graph.vertices[at] = m_graph.vertices.back();
    m_graph.vertices.pop_back();
    std::string key;
    if (SWCRecords::VertexKey(store, id, key)) goneKeys.push_back(key);
    // The moved vertex needs its new position. If the deleted vertex was itself the last, `at`
    // equals the new size and nothing moved.
    if (at < m_graph.vertices.size()) m_indexById[m_graph.vertices[at].id] = static_cast<std::int32_t>(at);

    std::vector<SWCP::Edge>& edges = m_graph.edges;
    for (std::size_t i = 0; i < edges.size();) {
      if (edges[i].idChild != id && edges[i].idParent != id) {
        ++i;
        continue;
      }
      // The key has to be built before the next line overwrites the edge.
      if (SWCRecords::EdgeKey(store, edges[i], key)) goneKeys.push_back(key);
      // `i` stays where it is, because the edge moved into this slot has not been looked at yet.
      edges[i] = edges.back();
      edges.pop_back();
    }

    m_adjacency[id].clear();
    for (const std::int64_t neighbour : neighbours) {
      std::vector<std::int64_t>& list = m_adjacency[neighbour];
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == id) {
          list.erase(it);
          // One entry is removed per pass. A neighbour joined by two edges is listed twice in
          // `neighbours` and so gets two passes.
          break;
        }
      }
    }
    m_indexById.erase(id);
    SplitComponents(id, neighbours);
    // Vertices and edges have changed places, so the positions in m_edgeIndexPairs no longer fit.
    // This comes before the lock is released, as Update reads those positions unchecked.
    RebuildIndex();
    // Comes last because the new roots are chosen from the split components and the rebuilt index.
    if (m_proofreadMode) RootsAfterLoading();
  }
  if (DemoMode()) return;
  for (const std::string& key : goneKeys) store.DeleteRaw(key);
}

// Moves a vertex to a scene position and hands the skeleton position back through `position`.
// Edges and components refer to vertices by id or index, so they stay as they are.
void SWCManager::UpdatePosition(std::int64_t id, glm::vec3& position) {
  if (!Finite(position)) {
    Print(1, "Skeleton vertex %lld is not moved to (%g, %g, %g): the position is not finite.",
          static_cast<long long>(id), position.x, position.y, position.z);
    return;
  }
  SWCP::Vertex record;
  ProjectIO::DBAccessor store;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const glm::vec3 mapped = ToSkeleton(m_transform, position);
    if (!Finite(mapped)) {
      Print(1, "Skeleton vertex %lld is not moved: the skeleton's transform maps the position to no finite point.",
            static_cast<long long>(id));
      return;
    }
    position = mapped;
    const auto found = m_indexById.find(id);
    if (found == m_indexById.end()) return;
    SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(found->second)];
    vertex.x = mapped.x;
    vertex.y = mapped.y;
    vertex.z = mapped.z;
    // Copied after all three coordinates are set, so the store gets the complete move.
    record = vertex;
    store = *m_db.Get();
  }
  if (!DemoMode()) PutVertexRecord(store, ToStoreUnits(store, record));
}

// The store holds a vertex as one record, so a new type rewrites position and radius along with
// it.
void SWCManager::UpdateType(std::int64_t id, int type) {
  SWCP::Vertex record;
  ProjectIO::DBAccessor store;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_indexById.find(id);
    if (found == m_indexById.end()) return;
    SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(found->second)];
    vertex.type = type;
    record = vertex;
    store = *m_db.Get();
  }
  if (!DemoMode()) PutVertexRecord(store, ToStoreUnits(store, record));
}

// Writes to the store alone: the skeleton in memory does not change here.
bool SWCManager::IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame) {
  ProjectIO::DBAccessor store = *m_db.Get();
  for (const SWCP::Vertex& vertex : graph.vertices) {
    const glm::vec3 point(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z));
    // Coordinates come out in voxels, the store's unit, so the record skips ToStoreUnits, which
    // would divide by the voxel size a second time.
    const glm::vec3 converted =
        frame.FromCustomFrame(point, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
    // The radius is a length and has no origin, so its conversion names a unit but no centre.
    SWCP::Vertex record(vertex.id, vertex.type, converted.x, converted.y, converted.z,
                        frame.FromCustomFrame(vertex.radius, ProjectIO::CoordinateFrame::Voxels));
    PutVertexRecord(store, record);
  }
  for (const SWCP::Edge& edge : graph.edges) PutEdgeRecord(store, edge);
  return true;
}
