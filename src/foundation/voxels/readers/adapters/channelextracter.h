#pragma once
// ChannelExtracter: one channel of a multi-channel reader as a
// single-channel volume. A channel the source does not have is reported by
// Raster::ExtractChannel when a block is read.
#include <cstdint>
#include <memory>

#include "foundation/voxels/readers/adapters/operator.h"

class VOXMIRA_API ChannelExtracter : public Operator {
 public:
  ChannelExtracter(std::shared_ptr<IReader> source, int channel);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }

 private:
  std::int32_t m_channel;
};
