#pragma once
// Shared by the marching-cubes tests: the numpy fixtures of
// scripts/mc_oracle.py as rasters, our meshes written back for its checks,
// and marching a whole raster.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/meshset/meshdata.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/raster/raster.h"

namespace McTestKit {

// "ok", or the oracle's exit status and output.
std::string RunOracle(const std::string& arguments);

struct Volume {
  glm::ivec3 size{0};  // x, y, z
  std::string dtype;   // numpy's "|u1", "<u2", ...
  std::string bytes;   // [z][y][x], packed
};
Volume LoadVolume(const std::filesystem::path& folder, const std::string& name);
// R8 or R16 with the raster's own row padding.
Raster ToRaster(const Volume& volume);
// An R8 raster of (value at x, y, z) != 0 by `inside`.
template <typename Inside>
Raster Classify(const Volume& volume, Inside&& inside);

void SaveArray(const std::filesystem::path& folder, const std::string& name, const void* data, std::size_t bytes,
               const std::vector<std::size_t>& shape, const std::string& dtype);
// "<name>_vertices" (N x 3 or N x 4 float32) and "<name>_triangles" (T x 3
// int64).
void SaveMesh(const std::filesystem::path& folder, const std::string& name, const MeshData& mesh, bool fourWords);

// The cubes of the whole raster less its last voxel on every axis, one
// raster at the grid's origin.
std::shared_ptr<MeshData> MarchWhole(const Raster& raster, bool components = false);

// Triangles as position triples, sorted, for multiset comparisons.
std::vector<std::vector<float>> TriangleMultiset(const MeshData& mesh);

}  // namespace McTestKit

template <typename Inside>
Raster McTestKit::Classify(const Volume& volume, Inside&& inside) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, volume.size);
  const bool wide = volume.dtype == "<u2";
  for (int z = 0; z < volume.size.z; ++z)
    for (int y = 0; y < volume.size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < volume.size.x; ++x) {
        const std::size_t i = (static_cast<std::size_t>(z) * volume.size.y + y) * volume.size.x + x;
        std::uint32_t value = 0;
        if (wide) {
          value = static_cast<std::uint8_t>(volume.bytes[2 * i]) |
                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(volume.bytes[2 * i + 1])) << 8;
        } else {
          value = static_cast<std::uint8_t>(volume.bytes[i]);
        }
        row[x] = inside(value) ? 1 : 0;
      }
    }
  return raster;
}
