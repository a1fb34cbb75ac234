#pragma once
// Every plane of every frame of a reader, read as the conversion reads them
// (whole planes, frame by frame), without row padding.
#include <gtest/gtest.h>

#include <string>

#include "foundation/voxels/readers/ireader.h"
#include "packedrows.h"

inline std::string AllPlanes(IReader& reader) {
  const glm::ivec3 size = reader.GetSize();
  std::string bytes;
  for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
      EXPECT_TRUE(plane.Valid()) << "frame " << frame << " plane " << z;
      bytes += PackedRows(plane);
    }
  }
  return bytes;
}
