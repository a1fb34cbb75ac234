#pragma once
// The stored sample types and channel counts of projects and readers, and
// their mapping to Raster::DataType. Values are stored in project files and
// seen by hosts: never renumber.
#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

namespace ProjectIO {

enum DataType : int {
  UINT8 = 0,
  UINT16 = 1,
  UINT32 = 2,
  HALF_FLOAT = 3,
  FLOAT = 4,
};

enum Channels : int {
  SingleChannel = 1,
  TwoChannels = 2,
  ThreeChannels = 3,
  FourChannels = 4,
};

// -1 (as a Raster::DataType) for a pair outside the table.
VOXMIRA_API Raster::DataType DataTypeAndChannelToRasterType(DataType dataType, Channels channels);
// Both outputs -1 for an unknown raster type.
VOXMIRA_API void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, DataType& dataType, Channels& channels);

}  // namespace ProjectIO
