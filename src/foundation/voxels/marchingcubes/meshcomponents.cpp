/*
 * Finds the connected parts of a triangle mesh with a union-find forest over its vertices and cuts
 * the mesh into one mesh per part. LabelMeshComponents checks the indices, joins the corners of
 * every triangle and then lets Label write the outcome into the MeshData. SplitMeshComponents
 * reads those fields, so it must run after labelling and before the triangles change. A part is
 * named by the index of its root vertex, not by a running number.
 */
#include "foundation/voxels/marchingcubes/meshcomponents.h"

#include <algorithm>
#include <limits>

#include <glm/common.hpp>

#include "foundation/meshset/meshdata.h"
#include "misc/logging.h"

namespace {
// Marks "not seen" or "no part"; it can't clash with a vertex index or a count.
constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();

// Must pass before any index is used as a subscript. The smaller of the stated and the stored
// vertex count is the limit, and a mesh without triangles passes even with no index array.
bool IndicesWithin(const MeshData& mesh, const char* what) {
  const std::uint64_t vertices = std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size());
  if (mesh.triangleCount > 0 && !mesh.indices) {
    Print(2, "%s: the mesh has %llu triangles but no index array", what,
          static_cast<unsigned long long>(mesh.triangleCount));
    return false;
  }
  for (std::uint64_t i = 0; i < 3 * mesh.triangleCount; ++i) {
    if (mesh.indices[i] >= vertices) {
      Print(2, "%s: triangle %llu names vertex %llu of %llu", what, static_cast<unsigned long long>(i / 3),
            static_cast<unsigned long long>(mesh.indices[i]), static_cast<unsigned long long>(vertices));
      return false;
    }
  }
  return true;
}
}  // namespace

// Every vertex starts as its own root with size 1.
ComponentLabeller::ComponentLabeller(std::uint64_t vertexCount) : m_parent(vertexCount), m_size(vertexCount, 1) {
  for (std::uint64_t i = 0; i < vertexCount; ++i) m_parent[i] = i;
}

// Each step also hooks x to its grandparent, which shortens the chain for later calls: with 3 -> 2
// -> 1 -> 0, Find(3) leaves 3 pointing at 1 and returns 0.
std::uint64_t ComponentLabeller::Find(std::uint64_t x) {
  while (m_parent[x] != x) {
    m_parent[x] = m_parent[m_parent[x]];
    x = m_parent[x];
  }
  return x;
}

// The root of `u` survives, and only a root's m_size is kept up to date. On a fresh labeller the
// triangle (5, 2, 7) gives root 5 with size 3.
void ComponentLabeller::Join(std::uint64_t u, std::uint64_t v) {
  const std::uint64_t ru = Find(u);
  const std::uint64_t rv = Find(v);
  if (ru == rv) return;
  m_parent[rv] = ru;
  m_size[ru] += m_size[rv];
}

void ComponentLabeller::JoinTriangle(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  Join(a, b);
  Join(b, c);
  Join(c, a);
}

// Call it once all triangles are joined. Each triangle gets its root, even in parts too small to
// be listed; the lists hold only parts with more than k_componentMinimum vertices and also more
// than that many triangles.
void ComponentLabeller::Label(MeshData& mesh) {
  const std::uint64_t n = m_parent.size();
  std::vector<std::uint64_t> roots;
  std::vector<std::uint64_t> triangleCounts(n, k_none);
  for (std::uint64_t v = 0; v < n; ++v) {
    const std::uint64_t r = Find(v);
    m_parent[v] = r;
    // Roots are collected when their first vertex turns up, so parts are listed by their lowest
    // vertex index.
    if (triangleCounts[r] == k_none) {
      triangleCounts[r] = 0;
      roots.push_back(r);
    }
  }
  mesh.triangleComponents = std::make_unique<std::uint64_t[]>(mesh.triangleCount);
  for (std::uint64_t t = 0; t < mesh.triangleCount; ++t) {
    // One corner is enough, as JoinTriangle has put all three under one root.
    const std::uint64_t first = mesh.indices[3 * t];
    const std::uint64_t r = Find(first);
    m_parent[first] = r;
    mesh.triangleComponents[t] = r;
    ++triangleCounts[r];
  }
  mesh.componentCount = 0;
  mesh.componentRoots.clear();
  mesh.componentVertexCounts.clear();
  mesh.componentTriangleCounts.clear();
  for (const std::uint64_t r : roots) {
    if (m_size[r] > k_componentMinimum && triangleCounts[r] > k_componentMinimum) {
      mesh.componentRoots.push_back(r);
      mesh.componentVertexCounts.push_back(m_size[r]);
      mesh.componentTriangleCounts.push_back(triangleCounts[r]);
      ++mesh.componentCount;
    }
  }
}

// On failure the mesh keeps the component fields it had.
bool LabelMeshComponents(MeshData& mesh) {
  if (!IndicesWithin(mesh, "Connected components")) return false;
  ComponentLabeller labeller(std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size()));
  for (std::uint64_t t = 0; t < mesh.triangleCount; ++t) {
    labeller.JoinTriangle(mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
  }
  labeller.Label(mesh);
  return true;
}

// Returns the parts in the order of componentRoots. Labels that contradict the mesh are logged and
// give an empty list, never a partial one.
std::vector<std::shared_ptr<MeshData>> SplitMeshComponents(const MeshData& mesh) {
  std::vector<std::shared_ptr<MeshData>> parts;
  if (mesh.componentCount == 0) return parts;
  if (!IndicesWithin(mesh, "Splitting a mesh into components")) return parts;
  const std::uint64_t n = std::min<std::uint64_t>(mesh.vertexCount, mesh.vertices.size());
  if (!mesh.triangleComponents || mesh.componentRoots.size() != mesh.componentCount ||
      mesh.componentVertexCounts.size() != mesh.componentCount ||
      mesh.componentTriangleCounts.size() != mesh.componentCount) {
    Print(2, "Splitting a mesh into components: the mesh carries no consistent component labels");
    return parts;
  }
  std::vector<std::uint64_t> partOfRoot(n, k_none);
  for (std::uint64_t i = 0; i < mesh.componentCount; ++i) {
    const std::uint64_t root = mesh.componentRoots[i];
    if (root >= n) {
      Print(2, "Splitting a mesh into components: root %llu is not one of its %llu vertices",
            static_cast<unsigned long long>(root), static_cast<unsigned long long>(n));
      return {};
    }
    auto part = std::make_shared<MeshData>();
    part->vertices.resize(mesh.componentVertexCounts[i]);
    part->indices = std::make_unique<std::uint64_t[]>(3 * mesh.componentTriangleCounts[i]);
    partOfRoot[root] = i;
    parts.push_back(std::move(part));
  }
  // Each vertex lies in one component, so one number per vertex serves all.
  std::vector<std::uint64_t> number(n, k_none);
  for (std::uint64_t t = 0; t < mesh.triangleCount; ++t) {
    const std::uint64_t root = mesh.triangleComponents[t];
    // Triangles of parts too small to be listed are dropped here.
    if (root >= n || partOfRoot[root] == k_none) continue;
    const std::uint64_t i = partOfRoot[root];
    MeshData& part = *parts[i];
    // The arrays were sized from the stored counts, so this test, and the one for vertices below,
    // stop writes past their ends.
    if (part.triangleCount >= mesh.componentTriangleCounts[i]) {
      Print(2, "Splitting a mesh into components: component %llu has more triangles than it counted",
            static_cast<unsigned long long>(i));
      return {};
    }
    std::uint64_t corner[3];
    for (int c = 0; c < 3; ++c) {
      const std::uint64_t v = mesh.indices[3 * t + static_cast<std::uint64_t>(c)];
      // Vertices are numbered within their part as they are first met: (7, 4, 9) and (4, 9, 12)
      // become (0, 1, 2) and (1, 2, 3).
      if (number[v] == k_none) {
        if (part.vertexCount >= part.vertices.size()) {
          Print(2, "Splitting a mesh into components: component %llu has more vertices than it counted",
                static_cast<unsigned long long>(i));
          return {};
        }
        number[v] = part.vertexCount;
        const glm::vec4& p = mesh.vertices[v];
        part.vertices[part.vertexCount] = p;
        part.boundsMin = glm::min(part.boundsMin, glm::vec3(p));
        part.boundsMax = glm::max(part.boundsMax, glm::vec3(p));
        ++part.vertexCount;
      }
      corner[c] = number[v];
    }
    for (int c = 0; c < 3; ++c) part.indices[3 * part.triangleCount + static_cast<std::uint64_t>(c)] = corner[c];
    ++part.triangleCount;
  }
  return parts;
}
