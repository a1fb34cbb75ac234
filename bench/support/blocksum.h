#pragma once
// The sum of every sample of an 8- or 16-bit block, which the block-read
// benchmarks print so that no read is dropped and the Python peer, summing
// the same samples, can be checked against.
#include <cstdint>
#include <cstring>

#include "foundation/voxels/raster/raster.h"

inline std::uint64_t SumBlockSamples(const Raster& raster) {
  std::uint64_t sum = 0;
  const glm::ivec3 size = raster.GetSize();
  const std::size_t bytesPerVoxel = raster.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        if (bytesPerVoxel == 2) {
          std::uint16_t v;
          std::memcpy(&v, row + 2 * x, 2);
          sum += v;
        } else {
          sum += row[x];
        }
      }
    }
  }
  return sum;
}
