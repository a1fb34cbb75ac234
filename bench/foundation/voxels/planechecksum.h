#pragma once
// A checksum of a 16-bit plane that the reader benchmarks print, so that
// the compiler cannot drop a read and the Python peer can be compared with.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/voxels/raster/raster.h"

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

// Reads every plane of every frame of an opened 16-bit reader and prints
// "<bytes> <seconds> <sum>" for the comparison scripts, seconds counted
// from `start` (before the opening). 1, with a line on stderr, when the
// reader is no 16-bit volume or a plane does not read.
template <typename Reader, typename Clock>
int PrintEveryPlaneSum(Reader& reader, const char* path, typename Clock::time_point start) {
  const glm::ivec3 size = reader.GetSize();
  if (reader.GetDataType() != ProjectIO::UINT16 || size.z == 0) {
    std::fprintf(stderr, "%s did not open as a 16-bit volume\n", path);
    return 1;
  }
  std::uint64_t bytes = 0;
  std::uint64_t sum = 0;
  for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
      if (!plane.Valid()) {
        std::fprintf(stderr, "plane %d of %s did not read\n", z, path);
        return 1;
      }
      bytes += static_cast<std::uint64_t>(size.x) * size.y * 2;
      sum += SumSamples(plane);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(bytes), seconds,
              static_cast<unsigned long long>(sum));
  return 0;
}
