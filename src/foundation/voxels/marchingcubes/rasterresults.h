#pragma once
// What the marched rasters of one mesh-creation request leave behind: per
// label, the vertex maps and triangle lists of the rasters that produced
// triangles, gathered from the marching workers under one mutex.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

// Vertex key -> position in level-grid units; ordered so that welding is a
// merge and numbering follows the keys.
using MarchVertexMap = std::map<std::int64_t, glm::vec3>;
// Three vertex keys per triangle, in table order.
using MarchTriangleList = std::vector<std::array<std::int64_t, 3>>;

class VOXMIRA_API RasterResults {
 public:
  // 65535 slots in label mode (slot = label - 1), else one.
  explicit RasterResults(bool labelMode = false);

  // Empties the store and sizes it for the next request.
  void Reset(bool labelMode);
  // Keeps both under the mutex and counts the add. A label without a slot
  // (0, or above the slot count) is refused with one line.
  bool Add(std::uint16_t label, MarchVertexMap vertexMap, MarchTriangleList triangles);

  bool IsLabelMode() const;
  std::size_t GetSlotCount() const;
  // The adds of one label so far; 0 for a label without a slot.
  std::int32_t GetCount(std::uint16_t label) const;
  // The results of one label in the order they were added; empty for a
  // label without a slot. Not to be called while rasters are still added.
  const std::vector<MarchVertexMap>& GetVertexMaps(std::uint16_t label) const;
  const std::vector<MarchTriangleList>& GetTriangleLists(std::uint16_t label) const;

 private:
  bool HasSlot(std::uint16_t label) const;

  mutable std::mutex m_mutex;
  bool m_labelMode = false;
  std::vector<std::vector<MarchVertexMap>> m_vertexMaps;
  std::vector<std::vector<MarchTriangleList>> m_triangleLists;
  std::vector<std::int32_t> m_counts;
};
