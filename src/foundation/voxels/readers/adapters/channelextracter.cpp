/*
 * Reads the block with all the source's channels and then cuts out channel m_channel, so
 * extraction saves no reading.
 */
#include "foundation/voxels/readers/adapters/channelextracter.h"

#include <utility>

ChannelExtracter::ChannelExtracter(std::shared_ptr<IReader> source, int channel)
    : Operator(std::move(source)), m_channel(channel) {}

Raster ChannelExtracter::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).ExtractChannel(m_channel);
}
