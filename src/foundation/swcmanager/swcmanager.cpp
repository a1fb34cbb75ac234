// The skeleton's model: loading from the store, the lookups and the small
// accessors.
#include "foundation/swcmanager/swcmanager.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/swcmanager/swchelpergraph.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

// What an unknown vertex answers: a radius too small to draw.
const glm::vec4 k_noVertex(0.000001f, 0.0f, 0.0f, 0.0f);

// Positions in double, as the store's records hold them.
SWCP::Vertex Scaled(SWCP::Vertex vertex, const glm::dvec3& by, float radiusFactor) {
  vertex.x *= by.x;
  vertex.y *= by.y;
  vertex.z *= by.z;
  vertex.radius *= radiusFactor;
  return vertex;
}

// The older family held physical units under keys of any form: each sound
// record is written again in voxel units under its id and its old key goes
// only once the new one is stored. A damaged one is reported and stays.
void ConvertOlderVertices(ProjectIO::DBAccessor& store, const glm::dvec3& voxelSize, float meanVoxelSize) {
  // Collected first, so that the walk over the store is over before the loop below writes and
  // deletes records.
  std::vector<std::pair<std::string, SWCP::Vertex>> older;
  AnnotationRecords::ForEachInFamily<SWCP::Vertex>(
      store, "vertex", [&older](SWCP::Vertex&& vertex, const ProjectIO::DBIterator& it) {
        older.emplace_back(it.GetKey(), vertex);
      });
  // With a voxel size of 0.5, a position of 10 becomes 20 voxels. The radius is a single number
  // without an axis, so it is divided by the mean size instead.
  const glm::dvec3 toVoxels = 1.0 / voxelSize;
  for (const auto& [oldKey, vertex] : older) {
    SWCP::Vertex stored = vertex;
    stored.x *= toVoxels.x;
    stored.y *= toVoxels.y;
    stored.z *= toVoxels.z;
    stored.radius /= meanVoxelSize;
    std::string key;
    // Without a key for the id nothing is written, and the record stays under its old key.
    if (!SWCRecords::VertexKey(store, stored.id, key)) continue;
    // Success is read from the store's count of failed writes: the same count before and after
    // means that the new record was stored.
    const std::uint64_t failedBefore = store.GetFailedWriteCount();
    store.PutValue(key, stored);
    if (store.GetFailedWriteCount() == failedBefore) store.DeleteRaw(oldKey);
  }
}

}  // namespace

SWCManager::SWCManager(bool proofreadMode)
    : m_helperGraph(std::make_unique<SWCHelperGraph>()),
      m_loopControl(ConfigManager::GetBoolVariable("loopControl")),
      m_componentColoring(ConfigManager::GetBoolVariable("componentColoring")),
      m_proofreadMode(proofreadMode) {
  m_db.Set(ProjectIO::DBAccessor());
}

SWCManager::~SWCManager() {
  // Waits without a time limit, so a thread must not destroy the manager while it keeps a token
  // that only it would release.
  std::unique_lock<std::mutex> lock(m_holdMutex);
  m_holdReleased.wait(lock, [this] { return m_holds == 0; });
}

std::shared_ptr<void> SWCManager::HoldOpen() {
  {
    const std::lock_guard<std::mutex> lock(m_holdMutex);
    ++m_holds;
  }
  // The pointer owns nothing: its deleter only counts the hold down. Copies of one token share a
  // single hold, which ends with the last copy.
  return std::shared_ptr<void>(this, [](void* self) {
    auto* manager = static_cast<SWCManager*>(self);
    const std::lock_guard<std::mutex> lock(manager->m_holdMutex);
    --manager->m_holds;
    // Notified while the mutex is still held: once the destructor can see a count of 0, it may go
    // on to destroy the condition variable.
    manager->m_holdReleased.notify_all();
  });
}

// Empties the skeleton, converts older records, loads vertices, edges and section mappings, and
// then builds the tables from them. The store is read under the lock, so other users of the
// skeleton wait until loading is done.
void SWCManager::InjectDB(const ProjectIO::DBAccessor& database) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_db.Set(database);
    ProjectIO::DBAccessor& store = *m_db.Get();
    m_graph.vertices.clear();
    m_graph.edges.clear();
    m_sectionMapping.clear();

    const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
    // A third of the sum. For a voxel size of (1, 1, 4) the mean is 2, so a stored position (10,
    // 10, 10) with radius 3 loads as (10, 10, 40) with radius 6.
    const float meanVoxelSize = (voxelSize.x + voxelSize.y + voxelSize.z) * 0.33333334f;
    const glm::dvec3 voxelSizeD(voxelSize);
    // Must run before the vertices are read, so that the converted records load in this same call.
    ConvertOlderVertices(store, voxelSizeD, meanVoxelSize);

    // By the number the key ends in: the store's byte order puts "::10"
    // before "::9". A key that ends in no number was written by another
    // program and names no vertex of ours.
    std::vector<std::pair<std::int64_t, SWCP::Vertex>> stored;
    AnnotationRecords::ForEachInFamily<SWCP::Vertex>(
        store, "swcVertices", [&stored](SWCP::Vertex&& vertex, const ProjectIO::DBIterator& it) {
          std::int64_t number = 0;
          const std::string key = it.GetKey();
          if (!SWCRecords::TryKeyNumber(key, number)) {
            Print(1, "The skeleton record \"%s\" ends in no vertex number; it is skipped and kept as it is.",
                  key.c_str());
            return;
          }
          stored.emplace_back(number, vertex);
        });
    // Stable, so records whose keys end in the same number stay in store order.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_graph.vertices.reserve(stored.size());
    for (const auto& [number, vertex] : stored) {
      m_graph.vertices.push_back(Scaled(vertex, voxelSizeD, meanVoxelSize));
      // Stored visit marks count only in proofreading mode; otherwise every vertex starts
      // unvisited.
      if (!m_proofreadMode) m_graph.vertices.back().visited = false;
    }
    // Swapping with an empty vector frees the memory at once, before the edges load; clear would
    // keep it allocated.
    std::vector<std::pair<std::int64_t, SWCP::Vertex>>().swap(stored);

    AnnotationRecords::ForEachInFamily<SWCP::Edge>(
        store, "edge", [this](SWCP::Edge&& edge, const ProjectIO::DBIterator&) { m_graph.edges.push_back(edge); });
    AnnotationRecords::ForEachInFamily<SWCSectionMapping>(
        store, "sectionMapping", [this](SWCSectionMapping&& mapping, const ProjectIO::DBIterator&) {
          m_sectionMapping[mapping.vertexId] = mapping.sectionNumber;
        });
    // Needs both vertices and edges in place, and must come before the components are numbered.
    RebuildIndex();
  }
  // Takes the lock itself, so the block above has to end first.
  RecomputeComponents();
  if (m_proofreadMode) {
    // Locked again because RootsAfterLoading expects its caller to hold the mutex.
    const std::lock_guard<std::mutex> lock(m_mutex);
    RootsAfterLoading();
  }
}

// Derives the id lookup, the index pairs and the neighbour lists from the graph; call it whenever
// the vertices or edges are replaced as a whole. For vertices 5 and 9 and an edge with child 9 and
// parent 5, the pair is (1, 0) and each vertex lists the other. Should an id occur twice, the
// later vertex answers for it.
void SWCManager::RebuildIndex() {
  m_indexById.clear();
  for (std::size_t i = 0; i < m_graph.vertices.size(); ++i)
    m_indexById[m_graph.vertices[i].id] = static_cast<std::int32_t>(i);
  m_edgeIndexPairs.clear();
  m_adjacency.clear();
  for (const SWCP::Edge& edge : m_graph.edges) {
    const auto child = m_indexById.find(edge.idChild);
    const auto parent = m_indexById.find(edge.idParent);
    // An edge with an unknown end stays in the graph but enters no table, so every index pair
    // points at existing vertices.
    if (child == m_indexById.end() || parent == m_indexById.end()) continue;
    m_edgeIndexPairs.emplace_back(child->second, parent->second);
    // Entered from both ends, so that a walk can cross the edge either way. A vertex without edges
    // gets no entry at all.
    m_adjacency[edge.idChild].push_back(edge.idParent);
    m_adjacency[edge.idParent].push_back(edge.idChild);
  }
}

glm::mat4 SWCManager::GetTransform() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_transform;
}

void SWCManager::SetTransform(const glm::mat4& transform) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_transform = transform;
}

bool SWCManager::GetShowSWC() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_showSWC;
}

void SWCManager::SetShowSWC(bool show) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_showSWC = show;
}

bool SWCManager::GetLoopControl() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_loopControl;
}

int SWCManager::GetContractedNodeCount() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_contractedNodes.size());
}

glm::vec4 SWCManager::GetVertex(std::int64_t key, bool isSkeletonVertex) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!isSkeletonVertex) {
    // A helper node index comes from the host: one outside the list is as
    // unknown as an id that is no vertex.
    if (key < 0 || static_cast<std::uint64_t>(key) >= m_helperNodes.size()) return k_noVertex;
    const point_t& node = m_helperNodes[static_cast<std::size_t>(key)];
    // A node is a plain vector of doubles, so its length is checked before three coordinates are
    // read.
    if (node.size() < 3) return k_noVertex;
    return glm::vec4(1.0f, static_cast<float>(node[0]), static_cast<float>(node[1]), static_cast<float>(node[2]));
  }
  const auto found = m_indexById.find(key);
  if (found == m_indexById.end()) return k_noVertex;
  const SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(found->second)];
  const glm::vec4 position(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z),
                           1.0f);
  // Only the position goes through the transform; the radius is returned in skeleton units.
  const glm::vec4 scene = m_transform * position;
  return glm::vec4(vertex.radius, scene.x, scene.y, scene.z);
}

glm::quat SWCManager::RotationBetweenVectors(glm::vec3 from, glm::vec3 to) {
  // In double: near-opposite directions leave little of 2 + 2d in float.
  glm::dvec3 a(from);
  glm::dvec3 b(to);
  const double lengthA = glm::length(a);
  const double lengthB = glm::length(b);
  // Written as a negation so that NaN lengths are caught too. Without a direction there is nothing
  // to turn, and the identity is returned.
  if (!(lengthA > 0.0) || !(lengthB > 0.0)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  a /= lengthA;
  b /= lengthB;
  // For unit vectors this is twice the cosine of half the angle between them. Rounding can push
  // the dot product just below -1, and the max keeps the root from becoming NaN.
  const double s = std::sqrt(std::max(0.0, 2.0 + 2.0 * glm::dot(a, b)));
  if (s < 1e-6) {
    // Opposite: half a turn about an axis perpendicular to `from`, from the
    // coordinate axis least parallel to it.
    const glm::dvec3 magnitude = glm::abs(a);
    glm::dvec3 axis(0.0);
    if (magnitude.x <= magnitude.y && magnitude.x <= magnitude.z)
      axis.x = 1.0;
    else if (magnitude.y <= magnitude.z)
      axis.y = 1.0;
    else
      axis.z = 1.0;
    // For a = (1, 0, 0) the y axis is chosen and the turn axis is (0, 0, 1). The chosen axis is
    // never parallel to a, so the cross product has a length to normalise.
    const glm::dvec3 turn = glm::normalize(glm::cross(a, axis));
    return glm::quat(0.0f, static_cast<float>(turn.x), static_cast<float>(turn.y), static_cast<float>(turn.z));
  }
  // The cross product's length is the sine of the angle; divided by s it becomes the sine of half
  // the angle, as a quaternion needs. From x to y, s is 1.4142, giving w = 0.7071 and z = 0.7071,
  // a quarter turn about z.
  const glm::dvec3 v = glm::cross(a, b) / s;
  return glm::quat(static_cast<float>(s / 2.0), static_cast<float>(v.x), static_cast<float>(v.y),
                   static_cast<float>(v.z));
}
