// Writing one raster into another: as it is, resampled to a box, or
// up-sampled by repetition.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <glm/vector_relational.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastersamples.h"
#include "misc/systeminfo.h"
#include "vfframework/vfassert.h"

namespace {

// Copies a source raster into a box of this one, in place and row by row. Place keeps the voxels
// as they are, PlaceResized picks the nearest source voxel for each target voxel, and
// PlaceUpSampled repeats each source voxel by a whole factor. Unsuitable arguments make them
// return without writing. Place and PlaceUpSampled work out the row length from the buffer and so
// also take packed rows, while PlaceResized requires the padded layout. Those two also slow down
// between rows when the destination is file-mapped and memory is short.
constexpr std::uint64_t k_memoryLoadPause = 96;

// A file-mapped destination is filled from memory the system may be short
// of: while the memory load is at 96 % or more, the writer waits for the
// system to write mapped pages back rather than pushing others out.
void PauseWhileShortOfMemory() {
  // One short sleep per call and no loop, so a load that stays high slows the writer but never
  // stops it.
  if (GetSystemMemoryStatus().memoryLoad >= k_memoryLoadPause) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Rows are taken as packed (X x b apart) when the buffer's length per row is
// not a multiple of 4, which only a buffer without row padding can give.
std::size_t RowLength(const Raster& raster) {
  // Both extents are divisors below, so callers check HasVoxels first. With 5 x 2 x 1 one-byte
  // voxels, a 10-byte buffer gives 5 per row and is taken as packed; a 16-byte one gives 8 and is
  // taken as padded.
  const glm::ivec3 size = raster.GetSize();
  const std::size_t perRow = raster.GetDataSize() / static_cast<std::size_t>(size.y) / static_cast<std::size_t>(size.z);
  return perRow % 4 != 0 ? raster.GetScanLineSize() : raster.GetScanLineSizeAligned();
}

// Every row that the chosen row length addresses lies inside the buffer.
bool RowsFit(const Raster& raster, std::size_t rowLength) {
  // The row length is inferred, so it is checked against the real buffer before any pointer is
  // formed from it. It must also hold a full row of voxels, as the copies take that many bytes.
  const glm::ivec3 size = raster.GetSize();
  return raster.GetData() != nullptr && rowLength >= raster.GetScanLineSize() &&
         rowLength * static_cast<std::size_t>(size.y) * static_cast<std::size_t>(size.z) <= raster.GetDataSize();
}

bool HasVoxels(const Raster& raster) { return glm::all(glm::greaterThan(raster.GetSize(), glm::ivec3(0))); }

}  // namespace

// The source must fit entirely; one that overhangs is refused, not clipped.
void Raster::Place(const Raster& r, glm::ivec3 pos) {
  VXASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  VXASSERT(glm::all(glm::lessThanEqual(r.GetSize() + pos, GetSize())), "Can not place, out of bounds!");
  VXASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))), "Can not place, out of bounds!");
  if (r.m_byteLength == 0) return;
  if (r.m_dataType != m_dataType || !glm::all(glm::lessThanEqual(r.GetSize() + pos, GetSize())) ||
      glm::any(glm::lessThan(pos, glm::ivec3(0))) || !HasVoxels(r) || !HasVoxels(*this)) {
    return;
  }
  if (pos == glm::ivec3(0) && r.m_size == m_size) {
    std::memcpy(m_data.get(), r.m_data.get(), static_cast<std::size_t>(std::min(r.m_byteLength, m_byteLength)));
    return;
  }
  // Source and target are judged separately, so a packed raster can be placed into a padded one
  // and the reverse.
  const std::size_t sourceRow = RowLength(r);
  const std::size_t targetRow = RowLength(*this);
  if (!RowsFit(r, sourceRow) || !RowsFit(*this, targetRow)) return;

  const std::size_t b = GetBytesPerVoxel();
  // The length without padding: copying the padded 8 bytes of a 5-voxel row would overwrite the
  // three target voxels to its right.
  const std::size_t length = r.GetScanLineSize();
  for (int i = 0; i < r.m_size.z; ++i) {
    for (int j = 0; j < r.m_size.y; ++j) {
      const std::size_t sourceIndex = static_cast<std::size_t>(i) * static_cast<std::size_t>(r.m_size.y) + static_cast<std::size_t>(j);
      // Rows are counted through all slices. For pos (2, 1, 1) and a target with Y = 4, the first
      // row has index 1 x 4 + 1 = 5; with 8-byte rows and one-byte voxels it starts at byte 5 x 8
      // + 2 = 42.
      const std::size_t targetIndex = static_cast<std::size_t>(pos.z + i) * static_cast<std::size_t>(m_size.y) +
                                      static_cast<std::size_t>(pos.y + j);
      std::memcpy(m_data.get() + targetIndex * targetRow + static_cast<std::size_t>(pos.x) * b,
                  r.m_data.get() + sourceIndex * sourceRow, length);
      if (m_fileMapped) PauseWhileShortOfMemory();
    }
  }
}

// The box given by pos and size must lie inside this raster, whatever the source's own size is.
void Raster::PlaceResized(const Raster& r, glm::ivec3 pos, glm::ivec3 size) {
  VXASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  VXASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not place, out of bounds!");
  VXASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))), "Can not place, out of bounds!");
  if (r.m_dataType != m_dataType || !glm::all(glm::lessThanEqual(size + pos, GetSize())) ||
      glm::any(glm::lessThan(pos, glm::ivec3(0))) || !HasVoxels(r) || !HasVoxels(*this) ||
      !glm::all(glm::greaterThan(size, glm::ivec3(0))) || !RasterSamples::HasLayout(r) ||
      !RasterSamples::HasLayout(*this)) {
    return;
  }
  // Both layouts were checked above, so equal type and size mean equal byte lengths and a single
  // copy is enough.
  if (pos == glm::ivec3(0) && r.m_size == size && size == m_size) {
    std::memcpy(m_data.get(), r.m_data.get(), static_cast<std::size_t>(m_byteLength));
    return;
  }
  const std::size_t b = GetBytesPerVoxel();
  std::vector<int> sourceX(static_cast<std::size_t>(size.x));
  // Columns map the same way in every row, so the lookup is done once here; slices and rows are
  // looked up in their own loops.
  for (int k = 0; k < size.x; ++k) sourceX[static_cast<std::size_t>(k)] = RasterSamples::NearestSource(r.m_size.x, size.x, k);
  for (int i = 0; i < size.z; ++i) {
    const int sz = RasterSamples::NearestSource(r.m_size.z, size.z, i);
    for (int j = 0; j < size.y; ++j) {
      const int sy = RasterSamples::NearestSource(r.m_size.y, size.y, j);
      const std::uint8_t* in = r.GetScanLinePtr(sy, sz);
      // The pointer already includes pos.x, so k counts from the box's left edge.
      std::uint8_t* out = GetScanLinePtr(pos.y + j, pos.z + i) + static_cast<std::size_t>(pos.x) * b;
      for (int k = 0; k < size.x; ++k) {
        std::memcpy(out + static_cast<std::size_t>(k) * b, in + static_cast<std::size_t>(sourceX[static_cast<std::size_t>(k)]) * b, b);
      }
    }
  }
}

void Raster::PlaceUpSampled(const Raster& r, glm::ivec3 factor, glm::ivec3 pos) {
  // Place's rule applies to this factor: a source that overhangs is refused there, while other
  // factors are clipped below.
  if (factor == glm::ivec3(1)) {
    Place(r, pos);
    return;
  }
  VXASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  VXASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))), "Can not place, out of bounds!");
  if (r.m_dataType != m_dataType || r.m_byteLength == 0 || glm::any(glm::lessThan(pos, glm::ivec3(0))) ||
      !HasVoxels(r) || !HasVoxels(*this)) {
    return;
  }
  // Clipped at this raster's bounds without a report.
  glm::ivec3 extent;
  for (int axis = 0; axis < 3; ++axis) {
    // The product is taken in 64 bits, as factor times size can exceed an int. With a target of
    // 10, pos 6, a source of 4 and factor 2, the 8 repeated voxels are cut to the 4 that fit.
    const std::int64_t repeated = static_cast<std::int64_t>(factor[axis]) * r.m_size[axis];
    extent[axis] = static_cast<int>(std::min<std::int64_t>(m_size[axis] - pos[axis], repeated));
  }
  // A pos beyond the far edge ends here, and so does a factor of 0, which would otherwise be a
  // divisor in the loops.
  if (!glm::all(glm::greaterThan(extent, glm::ivec3(0)))) return;
  const std::size_t sourceRow = RowLength(r);
  const std::size_t targetRow = RowLength(*this);
  if (!RowsFit(r, sourceRow) || !RowsFit(*this, targetRow)) return;

  const std::size_t b = GetBytesPerVoxel();
  for (int i = 0; i < extent.z; ++i) {
    // Integer division does the repeating: with factor 2, slices 0 and 1 read source slice 0, and
    // 2 and 3 read slice 1. The extent never exceeds factor times size, so the index stays inside
    // the source.
    const std::size_t sz = static_cast<std::size_t>(i / factor.z);
    for (int j = 0; j < extent.y; ++j) {
      const std::size_t sy = static_cast<std::size_t>(j / factor.y);
      const std::uint8_t* in = r.m_data.get() + (sz * static_cast<std::size_t>(r.m_size.y) + sy) * sourceRow;
      std::uint8_t* out = m_data.get() +
                          (static_cast<std::size_t>(pos.z + i) * static_cast<std::size_t>(m_size.y) + static_cast<std::size_t>(pos.y + j)) * targetRow +
                          static_cast<std::size_t>(pos.x) * b;
      for (int k = 0; k < extent.x; ++k) {
        std::memcpy(out + static_cast<std::size_t>(k) * b, in + static_cast<std::size_t>(k / factor.x) * b, b);
      }
      // Reading the memory load costs a file read here, so it is taken once
      // per row rather than once per voxel.
      if (m_fileMapped) PauseWhileShortOfMemory();
    }
  }
}
