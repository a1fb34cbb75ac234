/*
 * Stores marched vertex maps and triangle lists in one slot per label, in parallel arrays guarded
 * by a single mutex. Add moves a raster's pair into its slot, and the getters read it back by
 * label. Reset must not run while references from the getters are in use, as it replaces the
 * lists.
 */
#include "foundation/voxels/marchingcubes/rasterresults.h"

#include "misc/logging.h"

namespace {
// Returned by reference for labels without a slot, so they must outlive each call.
const std::vector<MarchVertexMap> k_noVertexMaps;
const std::vector<MarchTriangleList> k_noTriangleLists;
}  // namespace

RasterResults::RasterResults(bool labelMode) { Reset(labelMode); }

void RasterResults::Reset(bool labelMode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::size_t slots = labelMode ? 65535 : 1;
  m_labelMode = labelMode;
  m_vertexMaps.assign(slots, {});
  m_triangleLists.assign(slots, {});
  m_counts.assign(slots, 0);
}

// Does not lock: its callers already hold the mutex, and locking a std::mutex twice on one thread
// is undefined. Label 0 must be ruled out before 1 is subtracted.
bool RasterResults::HasSlot(std::uint16_t label) const {
  return label >= 1 && static_cast<std::size_t>(label) <= m_counts.size();
}

bool RasterResults::Add(std::uint16_t label, MarchVertexMap vertexMap, MarchTriangleList triangles) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!HasSlot(label)) {
    Print(2, "Marching cubes results: label %u has no slot (%zu slots); its triangles are dropped",
          static_cast<unsigned>(label), m_counts.size());
    return false;
  }
  const std::size_t slot = label - 1u;
  // Both lists grow under the same lock, so entry i of one belongs to entry i of the other.
  m_vertexMaps[slot].push_back(std::move(vertexMap));
  m_triangleLists[slot].push_back(std::move(triangles));
  ++m_counts[slot];
  return true;
}

bool RasterResults::IsLabelMode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_labelMode;
}

std::size_t RasterResults::GetSlotCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts.size();
}

std::int32_t RasterResults::GetCount(std::uint16_t label) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return HasSlot(label) ? m_counts[label - 1u] : 0;
}

// The lock ends on return, but the reference lives on; a later Add to this label may reallocate
// the vector behind it.
const std::vector<MarchVertexMap>& RasterResults::GetVertexMaps(std::uint16_t label) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return HasSlot(label) ? m_vertexMaps[label - 1u] : k_noVertexMaps;
}

const std::vector<MarchTriangleList>& RasterResults::GetTriangleLists(std::uint16_t label) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return HasSlot(label) ? m_triangleLists[label - 1u] : k_noTriangleLists;
}
