#include "foundation/voxels/raster/combinechannels.h"

Raster CombineChannelRasters(const std::vector<Raster>& rasters) {
  switch (rasters.size()) {
    case 0: return Raster();
    case 1: return rasters[0];
    case 2: return Raster::Combine(rasters[0], rasters[1]);
    case 3: return Raster::Combine(rasters[0], rasters[1], rasters[2]);
    default: return Raster::Combine(rasters[0], rasters[1], rasters[2], rasters[3]);
  }
}
