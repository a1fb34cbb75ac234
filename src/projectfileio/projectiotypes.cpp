#include "projectfileio/projectiotypes.h"

namespace ProjectIO {

// Raster types run in two families: 0..11 interleave the three integer
// sample types for one to four channels, then four FLOAT and four
// HALF_FLOAT types follow in channel order.
Raster::DataType DataTypeAndChannelToRasterType(DataType dataType, Channels channels) {
  const int channelCount = static_cast<int>(channels);
  if (channelCount < 1 || channelCount > 4) return static_cast<Raster::DataType>(-1);
  switch (dataType) {
    case UINT8:
    case UINT16:
    case UINT32:
      return static_cast<Raster::DataType>((channelCount - 1) * 3 + static_cast<int>(dataType));
    case FLOAT:
      return static_cast<Raster::DataType>(Raster::RF + channelCount - 1);
    case HALF_FLOAT:
      return static_cast<Raster::DataType>(Raster::RHF + channelCount - 1);
  }
  return static_cast<Raster::DataType>(-1);
}

void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, DataType& dataType, Channels& channels) {
  const int type = static_cast<int>(rasterType);
  if (type >= Raster::R8 && type <= Raster::RGBA32) {
    dataType = static_cast<DataType>(type % 3);
    channels = static_cast<Channels>(type / 3 + 1);
  } else if (type >= Raster::RF && type <= Raster::RGBAF) {
    dataType = FLOAT;
    channels = static_cast<Channels>(type - Raster::RF + 1);
  } else if (type >= Raster::RHF && type <= Raster::RGBAHF) {
    dataType = HALF_FLOAT;
    channels = static_cast<Channels>(type - Raster::RHF + 1);
  } else {
    dataType = static_cast<DataType>(-1);
    channels = static_cast<Channels>(-1);
  }
}

}  // namespace ProjectIO
