#pragma once
// A checksum of a 16-bit plane that the reader benchmarks print, so that
// the compiler cannot drop a read and the Python peer can be compared with.
#include <cstdint>
#include <cstring>

#include "foundation/voxels/raster.h"

inline std::uint64_t SumSamples(const Raster& plane) {
  std::uint64_t sum = 0;
  const glm::ivec3 size = plane.GetSize();
  for (int y = 0; y < size.y; ++y) {
    const std::uint8_t* row = plane.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) {
      std::uint16_t sample;
      std::memcpy(&sample, row + 2 * x, 2);
      sum += sample;
    }
  }
  return sum;
}
