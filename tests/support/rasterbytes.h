#pragma once
// A raster's voxels as one run of bytes without the row padding: z, then
// y, then x, channels interleaved, as numpy reads a raw file.
#include <string>

#include "foundation/voxels/raster/raster.h"

namespace TestSupport {

inline std::string DenseBytes(const Raster& raster) {
  std::string bytes;
  const glm::ivec3 size = raster.GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
  return bytes;
}

}  // namespace TestSupport
