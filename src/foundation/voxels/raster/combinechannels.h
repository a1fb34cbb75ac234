#pragma once
// The block of a multi-channel reader from its single-channel rasters, in
// order: one is itself, two or three are combined, of more only the first
// four are (a Raster holds at most four channels). None gives an empty raster.
#include <vector>

#include "foundation/voxels/raster/raster.h"

Raster CombineChannelRasters(const std::vector<Raster>& rasters);
