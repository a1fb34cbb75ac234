#include "foundation/voxels/raster/raster.h"

#include <cstring>
#include <utility>

#include <glm/vector_relational.hpp>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "vfframework/vfassert.h"

namespace {

constexpr std::size_t k_bytesPerVoxel[20] = {1, 2, 4, 2, 4, 8, 3, 6, 12, 4, 8, 16, 4, 8, 12, 16, 2, 4, 6, 8};

}  // namespace

namespace RasterLayout {

std::uint64_t RowStride(Raster::DataType type, int width) {
  if (width <= 0) return 0;
  return (static_cast<std::uint64_t>(width) * Raster::GetBytesPerVoxel(type) + 3) & ~std::uint64_t{3};
}

std::uint64_t ByteLength(Raster::DataType type, glm::ivec3 size) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return 0;
  return RowStride(type, size.x) * static_cast<std::uint64_t>(size.y) * static_cast<std::uint64_t>(size.z);
}

std::shared_ptr<std::uint8_t> AllocateZeroed(std::uint64_t length) {
  if (length == 0) return {};
  return std::shared_ptr<std::uint8_t>(new std::uint8_t[length](), std::default_delete<std::uint8_t[]>());
}

std::shared_ptr<std::uint8_t> AllocateForOverwrite(std::uint64_t length) { return BufferRecycler::Take(length); }

}  // namespace RasterLayout

Raster::Raster() = default;
Raster::~Raster() = default;

Raster::Raster(Raster&& other) noexcept
    : m_data(std::move(other.m_data)),
      m_byteLength(other.m_byteLength),
      m_reservation(std::move(other.m_reservation)),
      m_fileMapped(other.m_fileMapped),
      m_size(other.m_size),
      m_dataType(other.m_dataType) {
  // The source keeps no claim on bytes it no longer holds.
  other.m_byteLength = 0;
  other.m_reservation = MemoryReservation();
}

Raster& Raster::operator=(Raster&& other) noexcept {
  if (this != &other) {
    m_data = std::move(other.m_data);
    m_byteLength = other.m_byteLength;
    m_reservation = std::move(other.m_reservation);
    m_fileMapped = other.m_fileMapped;
    m_size = other.m_size;
    m_dataType = other.m_dataType;
    other.m_byteLength = 0;
    other.m_reservation = MemoryReservation();
  }
  return *this;
}

Raster Raster::ConstructEmpty(DataType type, glm::ivec3 size) {
  return ConstructFromData(type, size, RasterLayout::AllocateZeroed(RasterLayout::ByteLength(type, size)));
}

Raster Raster::ConstructForOverwrite(DataType type, glm::ivec3 size) {
  return ConstructFromData(type, size, RasterLayout::AllocateForOverwrite(RasterLayout::ByteLength(type, size)));
}

Raster Raster::ConstructEmpty(const Raster& like) {
  Raster raster(like);
  raster.m_byteLength = RasterLayout::ByteLength(like.m_dataType, like.m_size);
  raster.m_data = RasterLayout::AllocateZeroed(raster.m_byteLength);
  return raster;
}

Raster Raster::ConstructFromData(DataType type, glm::ivec3 size, std::shared_ptr<std::uint8_t> bytes) {
  Raster raster;
  raster.m_dataType = type;
  raster.m_size = size;
  raster.m_byteLength = RasterLayout::ByteLength(type, size);
  raster.m_data = std::move(bytes);
  return raster;
}

std::size_t Raster::GetBytesPerVoxel(DataType type) {
  const auto index = static_cast<std::int64_t>(type);
  if (index < 0 || index >= 20) return 0;
  return k_bytesPerVoxel[index];
}

std::size_t Raster::GetScanLineSize() const {
  if (m_size.x <= 0) return 0;
  return static_cast<std::size_t>(m_size.x) * GetBytesPerVoxel();
}

std::size_t Raster::GetScanLineSizeAligned() const {
  return static_cast<std::size_t>(RasterLayout::RowStride(m_dataType, m_size.x));
}

std::uint8_t* Raster::GetScanLinePtr(int y, int z, bool aligned) {
  const std::size_t row = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
  return m_data.get() + row * (static_cast<std::size_t>(z) * static_cast<std::size_t>(m_size.y) + static_cast<std::size_t>(y));
}

const std::uint8_t* Raster::GetScanLinePtr(int y, int z, bool aligned) const {
  const std::size_t row = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
  return m_data.get() + row * (static_cast<std::size_t>(z) * static_cast<std::size_t>(m_size.y) + static_cast<std::size_t>(y));
}

bool Raster::Valid() const {
  return m_byteLength != 0 && m_byteLength == RasterLayout::ByteLength(m_dataType, m_size);
}

glm::ivec3 Raster::GetMask(int octant) {
  if (octant < 0 || octant > 7) return glm::ivec3(-1000, -1000, -1000);
  return glm::ivec3(octant & 1, (octant >> 1) & 1, (octant >> 2) & 1);
}

void Raster::AssignMemoryReservation(MemoryReservation reservation) {
  m_reservation = reservation.SplitOff(static_cast<std::size_t>(m_byteLength));
}

void Raster::Clear(glm::ivec3 pos, glm::ivec3 size) {
  const bool inBounds = glm::all(glm::lessThanEqual(size + pos, GetSize()));
  VXASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not clear region, out of bounds!");
  if (!inBounds) return;
  if (glm::any(glm::lessThanEqual(size, glm::ivec3(0)))) return;
  // A negative start would write before the buffer, and a buffer whose
  // length no longer matches its type (after SetDataType) has no rows to
  // trust.
  VXASSERT(glm::all(glm::greaterThanEqual(pos, glm::ivec3(0))), "Can not clear region, out of bounds!");
  if (glm::any(glm::lessThan(pos, glm::ivec3(0))) || !Valid()) return;

  const std::size_t b = GetBytesPerVoxel();
  const std::size_t offset = static_cast<std::size_t>(pos.x) * b;
  const std::size_t length = static_cast<std::size_t>(size.x) * b;
  for (int z = pos.z; z < pos.z + size.z; ++z) {
    for (int y = pos.y; y < pos.y + size.y; ++y) std::memset(GetScanLinePtr(y, z) + offset, 0, length);
  }
}
