#pragma once
// A raster's voxels as one run of bytes without the row padding: z, then
// y, then x, channels interleaved, as numpy reads a raw file. The readers'
// tests already pack their planes so; this is the same packing under the
// support library's name.
#include <string>

#include "../foundation/voxels/packedrows.h"
#include "foundation/voxels/raster/raster.h"

namespace TestSupport {

inline std::string DenseBytes(const Raster& raster) { return PackedRows(raster); }

}  // namespace TestSupport
