/*
 * Supplies blank volumes without storing a voxel: the reader keeps only a shape, and the two
 * factory functions hand it out inside a DataProvider through a shared pointer.
 */
#include "foundation/voxels/readers/emptyreader.h"

#include <memory>

EmptyReader::EmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
                         int frameCount)
    : m_size(size), m_channels(channels), m_dataType(dataType), m_frameCount(frameCount) {}

EmptyReader::~EmptyReader() = default;

Raster EmptyReader::ReadBlock(glm::ivec3 /*position*/, glm::ivec3 size, int /*frame*/) {
  // Sample type and channel count together select the raster type; the stored size plays no part
  // here.
  return Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, m_channels), size);
}

DataProvider OpenEmptyReader() { return DataProvider(std::make_shared<EmptyReader>()); }

DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
                             int frameCount) {
  return DataProvider(std::make_shared<EmptyReader>(size, channels, dataType, frameCount));
}
