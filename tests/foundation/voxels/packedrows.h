#pragma once
// A plane's samples without the raster's row padding, as image tools and
// Python readers write them.
#include <string>

#include "foundation/voxels/raster/raster.h"

inline std::string PackedRows(const Raster& plane) {
  std::string bytes;
  const glm::ivec3 size = plane.GetSize();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const auto* row = reinterpret_cast<const char*>(plane.GetScanLinePtr(y, z));
      bytes.append(row, plane.GetScanLineSize());
    }
  }
  return bytes;
}
