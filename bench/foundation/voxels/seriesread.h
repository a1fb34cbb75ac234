#pragma once
// The reader benchmarks' "--read-series <folder>" mode: open every file of a
// folder (sorted by name) as one series, read each plane once, and print
// "<bytes> <seconds> <checksum>" for the comparison script. The checksum
// keeps the reads from being optimised away and is compared with the
// Python peer's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dataprovider.h"
#include "planechecksum.h"

inline std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// `open` turns the sorted file list into a provider; `extra` may print more
// fields after the checksum (it receives the provider).
template <typename Open, typename Extra>
int ReadSeriesWith(const char* folder, Open open, Extra extra) {
  const std::vector<std::string> files = FilesOf(folder);
  const auto start = std::chrono::steady_clock::now();
  DataProvider provider = open(files);
  const glm::ivec3 size = provider.GetSize();
  std::uint64_t bytes = 0;
  std::uint64_t sum = 0;
  for (int z = 0; z < size.z; ++z) {
    const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    if (!plane.Valid()) {
      std::fprintf(stderr, "plane %d of %s did not read\n", z, folder);
      return 1;
    }
    bytes += static_cast<std::uint64_t>(size.x) * size.y * provider.GetBytesPerVoxel();
    sum += SumSamples(plane);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu %.6f %llu", static_cast<unsigned long long>(bytes), seconds,
              static_cast<unsigned long long>(sum));
  extra(provider);
  std::printf("\n");
  return 0;
}
