#pragma once
// Sample-level helpers shared by the raster operations: the split of a
// raster type into sample type and channel count, and float-to-integer
// conversions that are defined for every input (the language leaves NaN,
// infinities and out-of-range values undefined).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectiotypes.h"

namespace RasterSamples {

struct Format {
  ProjectIO::DataType sampleType;
  int channels;
  std::size_t sampleSize;  // bytes of one sample; 0 for an unknown type
};

inline Format GetFormat(Raster::DataType type) {
  ProjectIO::DataType sample;
  ProjectIO::Channels channels;
  ProjectIO::RasterTypeToDataTypeAndChannel(type, sample, channels);
  const int count = static_cast<int>(channels);
  const std::size_t bytes = Raster::GetBytesPerVoxel(type);
  return Format{sample, count, count > 0 ? bytes / static_cast<std::size_t>(count) : 0};
}

// Truncation toward zero as the x86 conversion does it: NaN and values
// outside the int32 range give -2^31.
inline std::int32_t TruncToInt32(float value) {
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The same for int64: NaN and values outside the range give -2^63.
inline std::int64_t TruncToInt64(float value) {
  if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f)) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(value);
}

// Truncation that saturates at [low, high]; NaN gives 0.
inline std::int64_t TruncClamped(float value, std::int64_t low, std::int64_t high) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<float>(low)) return low;
  if (value >= static_cast<float>(high)) return high;
  return static_cast<std::int64_t>(value);
}

template <typename T>
inline T Load(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T>
inline void Store(std::uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof(T));
}

// The byte length matches the layout for the raster's own type and size
// (also true for a raster with no voxels): its rows can be walked.
inline bool HasLayout(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return true;
  return raster.GetData() != nullptr &&
         raster.GetDataSize() == raster.GetScanLineSizeAligned() * static_cast<std::size_t>(size.y) *
                                     static_cast<std::size_t>(size.z);
}

// Source coordinate of result coordinate k when n voxels are resampled to
// m: floor(n / m x (k + 0.5)) in single precision (nearest neighbour at
// voxel centres), kept inside the source against rounding at the last voxel.
inline int NearestSource(int n, int m, int k) {
  const float position = static_cast<float>(n) / static_cast<float>(m) * (static_cast<float>(k) + 0.5f);
  return std::clamp(static_cast<int>(position), 0, n - 1);
}

}  // namespace RasterSamples
