// Operations that move voxels without changing their values: crop, mirror
// and nearest-neighbour resize.
#include <cstring>
#include <vector>

#include <glm/vector_relational.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastersamples.h"
#include "vfframework/vfassert.h"

// Builds new rasters by copying voxels out of this one, which stays unchanged. Each operation
// first requires the padded row layout and returns an empty raster without it, since rows are then
// addressed through scan line pointers. Crop and MirrorY copy whole runs of bytes per row, while
// Resize picks a source voxel for each result voxel.
Raster Raster::Crop(glm::ivec3 pos, glm::ivec3 size) const {
  VXASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not crop, out of bounds!");
  VXASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))), "Can not crop, out of bounds!");
  // The bounds are tested again so that a bad box yields an empty raster if execution continues
  // past the assertions.
  if (!glm::all(glm::lessThanEqual(size + pos, GetSize())) || glm::any(glm::lessThan(pos, glm::ivec3(0))) ||
      !RasterSamples::HasLayout(*this)) {
    return Raster();
  }
  // Every byte is written below, the rows' padding too.
  Raster result = ConstructForOverwrite(m_dataType, size);
  if (result.GetDataSize() == 0) return result;
  // Equal size and type mean equal layout, so one copy takes rows and padding together.
  if (pos == glm::ivec3(0) && size == m_size) {
    std::memcpy(result.GetData(), GetData(), result.GetDataSize());
    return result;
  }
  const std::size_t b = GetBytesPerVoxel();
  const std::size_t length = static_cast<std::size_t>(size.x) * b;
  // A row of 5 one-byte voxels takes 8 bytes, which leaves 3 bytes of padding. They are cleared
  // below because the result starts with undefined content.
  const std::size_t padding = result.GetScanLineSizeAligned() - length;
  for (int i = 0; i < size.z; ++i) {
    for (int j = 0; j < size.y; ++j) {
      std::uint8_t* row = result.GetScanLinePtr(j, i);
      std::memcpy(row, GetScanLinePtr(pos.y + j, pos.z + i) + static_cast<std::size_t>(pos.x) * b, length);
      if (padding > 0) std::memset(row + length, 0, padding);
    }
  }
  return result;
}

// Row y moves to row Y - 1 - y of the same slice, so with Y = 4 row 0 lands in row 3. The full
// stride is copied, padding included.
Raster Raster::MirrorY() const {
  if (!RasterSamples::HasLayout(*this)) return Raster();
  Raster result = ConstructEmpty(*this);
  const std::size_t stride = GetScanLineSizeAligned();
  for (int z = 0; z < m_size.z; ++z) {
    for (int y = 0; y < m_size.y; ++y) std::memcpy(result.GetScanLinePtr(m_size.y - 1 - y, z), GetScanLinePtr(y, z), stride);
  }
  return result;
}

Raster Raster::Resize(const glm::ivec3& size, bool aligned) const {
  if (!RasterSamples::HasLayout(*this)) return Raster();
  Raster result = ConstructEmpty(m_dataType, size);
  // This comes before the column table, whose length must not be negative, and before any source
  // lookup in an extent of zero.
  if (result.GetDataSize() == 0 || m_byteLength == 0 || glm::any(glm::lessThanEqual(m_size, glm::ivec3(0)))) {
    return result;
  }
  const std::size_t b = GetBytesPerVoxel();
  // The source column depends only on k, so it is worked out once and reused for every row.
  std::vector<int> sourceX(static_cast<std::size_t>(size.x));
  for (int k = 0; k < size.x; ++k) sourceX[static_cast<std::size_t>(k)] = RasterSamples::NearestSource(m_size.x, size.x, k);
  for (int i = 0; i < size.z; ++i) {
    const int sz = RasterSamples::NearestSource(m_size.z, size.z, i);
    for (int j = 0; j < size.y; ++j) {
      const int sy = RasterSamples::NearestSource(m_size.y, size.y, j);
      const std::uint8_t* in = GetScanLinePtr(sy, sz, aligned);
      std::uint8_t* out = result.GetScanLinePtr(j, i, aligned);
      for (int k = 0; k < size.x; ++k) {
        std::memcpy(out + static_cast<std::size_t>(k) * b, in + static_cast<std::size_t>(sourceX[static_cast<std::size_t>(k)]) * b, b);
      }
    }
  }
  return result;
}
