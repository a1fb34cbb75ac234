#pragma once
// EmptyReader: a volume of a chosen shape whose voxels are all zero. Hosts
// convert it to get a blank project of that size, channel count, sample type
// and frame count.
#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"

class VOXMIRA_API EmptyReader : public IReader {
 public:
  EmptyReader() = default;
  EmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType, int frameCount);
  EmptyReader(const EmptyReader&) = default;
  EmptyReader& operator=(const EmptyReader&) = default;
  ~EmptyReader() override;

  using IReader::ReadBlock;
  // Any box and frame, also outside the stored shape: zeros of the request's
  // size.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frameCount; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return true; }

 private:
  glm::ivec3 m_size{0, 0, 0};
  ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  int m_frameCount = 1;
};

VOXMIRA_API DataProvider OpenEmptyReader();
VOXMIRA_API DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels,
                                         ProjectIO::DataType dataType, int frameCount = 1);
