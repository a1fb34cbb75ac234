// The CPU side of erasing with the edit brush: the vertices whose painted
// bit the GPU pass set are dropped with every triangle that uses one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <glm/common.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "vfframework/vfassert.h"

namespace {

// Bit 7 of byte 3 of the normal word (word 3): the sign of the layer byte.
bool IsPainted(const float* vertex) {
  std::uint32_t word = 0;
  std::memcpy(&word, vertex + 3, sizeof(word));
  return (word & 0x80000000u) != 0;
}

constexpr std::uint32_t k_removed = std::numeric_limits<std::uint32_t>::max();

template <typename Index>
std::vector<std::uint32_t> KeptTriangles(const Index* indices, std::size_t indexCount,
                                         const std::vector<std::uint32_t>& newIndex) {
  std::vector<std::uint32_t> kept;
  kept.reserve(indexCount);
  for (std::size_t t = 0; t + 2 < indexCount; t += 3) {
    std::uint32_t corners[3];
    bool survives = true;
    for (int k = 0; k < 3 && survives; ++k) {
      const std::size_t old = indices[t + static_cast<std::size_t>(k)];
      // An index past the vertices names nothing that survived.
      corners[k] = old < newIndex.size() ? newIndex[old] : k_removed;
      survives = corners[k] != k_removed;
    }
    if (survives) kept.insert(kept.end(), corners, corners + 3);
  }
  return kept;
}

}  // namespace

void SurfaceMesh::RemovePaintedVertices() {
  // Without a normal word there is no painted bit to read.
  if (m_stride < 4) return;
  const std::size_t stride = static_cast<std::size_t>(m_stride);
  const std::size_t vertexCount = m_vertices ? static_cast<std::size_t>(std::max(m_vertexCount, 0)) : 0;
  const std::uint32_t counted = m_paintedVertexCount;
  // The new array is sized from the marks themselves: a count that disagrees
  // with them is reported, but never writes past the array.
  std::size_t painted = 0;
  for (std::size_t v = 0; v < vertexCount; ++v) painted += IsPainted(m_vertices.get() + v * stride) ? 1 : 0;
  if (painted != counted) {
    VF::ReportFailedAssert(SurfaceImport::k_sourceTag, __LINE__, "maskedCount == m_paintedVertexCount",
                           "Raw buffer size is wrong. %d, %d", static_cast<int>(painted), static_cast<int>(counted));
  }
  const std::size_t keptCount = vertexCount - painted;
  std::unique_ptr<float[]> kept(new float[keptCount * stride]);
  std::vector<std::uint32_t> newIndex(vertexCount, k_removed);
  m_boundsMin = glm::vec3(std::numeric_limits<float>::max());
  m_boundsMax = glm::vec3(-std::numeric_limits<float>::max());
  std::size_t next = 0;
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const float* vertex = m_vertices.get() + v * stride;
    if (IsPainted(vertex)) continue;
    std::memcpy(kept.get() + next * stride, vertex, stride * sizeof(float));
    const glm::vec3 position(vertex[0], vertex[1], vertex[2]);
    m_boundsMin = glm::min(m_boundsMin, position);
    m_boundsMax = glm::max(m_boundsMax, position);
    newIndex[v] = static_cast<std::uint32_t>(next++);
  }
  const std::size_t indexCount = static_cast<std::size_t>(std::max(m_indexCount, 0));
  std::vector<std::uint32_t> triangles;
  if (m_indices32) {
    triangles = KeptTriangles(m_indices32.get(), indexCount, newIndex);
  } else if (m_indices16) {
    triangles = KeptTriangles(m_indices16.get(), indexCount, newIndex);
  }
  const bool wide = m_indices32 != nullptr && keptCount >= 65536;
  const bool anyIndices = m_indices32 != nullptr || m_indices16 != nullptr;
  m_indices32.reset();
  m_indices16.reset();
  if (anyIndices) {
    if (wide) {
      m_indices32.reset(new std::uint32_t[triangles.size()]);
      std::copy(triangles.begin(), triangles.end(), m_indices32.get());
    } else {
      m_indices16.reset(new std::uint16_t[triangles.size()]);
      for (std::size_t i = 0; i < triangles.size(); ++i) m_indices16[i] = static_cast<std::uint16_t>(triangles[i]);
    }
  }
  m_vertices = std::move(kept);
  m_paintedVertexCount = 0;
  m_vertexCount = static_cast<std::int32_t>(keptCount);
  m_indexCount = static_cast<std::int32_t>(triangles.size());
}
