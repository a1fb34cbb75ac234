#pragma once
// The layout rule of a raster buffer, shared by the raster and the code that
// rebuilds rasters from files and streams: rows padded to 4 bytes, slices
// packed. Sizes with a zero or negative extent hold no bytes.
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"

namespace RasterLayout {

// (X x b + 3) & ~3, computed in 64 bits.
std::uint64_t RowStride(Raster::DataType type, int width);
// Stride x Y x Z; 0 when any extent is not positive.
std::uint64_t ByteLength(Raster::DataType type, glm::ivec3 size);
// A zero-filled array of `length` bytes released as an array; null for 0.
std::shared_ptr<std::uint8_t> AllocateZeroed(std::uint64_t length);
// An array of `length` bytes of undefined content (see
// Raster::ConstructForOverwrite); null for 0.
std::shared_ptr<std::uint8_t> AllocateForOverwrite(std::uint64_t length);

}  // namespace RasterLayout
