/*
 * Reads the same block from two to four sources and joins the results with Raster::Combine. The
 * first source sits in Operator's m_source, which also answers for size, frames and sample type;
 * the others are members of the combiner. Reads go through ReadSource and counts through
 * ChannelsOf, so a null source gives an invalid raster and counts as 0 channels.
 */
#include "foundation/voxels/readers/adapters/channelcombiner.h"

#include <utility>

// The sources are read last to first.

ChannelCombiner2::ChannelCombiner2(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second)
    : Operator(std::move(first)), m_second(std::move(second)) {}

Raster ChannelCombiner2::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  // Separate variables fix the order of the reads; as arguments of one Combine call they would run
  // in an unspecified order.
  const Raster second = ReadSource(m_second, position, size, frame);
  const Raster first = ReadSource(m_source, position, size, frame);
  return Raster::Combine(first, second);
}

ProjectIO::Channels ChannelCombiner2::GetChannelsCount() const {
  // A three-channel and a one-channel source give 4.
  return static_cast<ProjectIO::Channels>(ChannelsOf(m_source) + ChannelsOf(m_second));
}

ChannelCombiner3::ChannelCombiner3(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second,
                                   std::shared_ptr<IReader> third)
    : Operator(std::move(first)), m_second(std::move(second)), m_third(std::move(third)) {}

Raster ChannelCombiner3::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  const Raster third = ReadSource(m_third, position, size, frame);
  const Raster second = ReadSource(m_second, position, size, frame);
  const Raster first = ReadSource(m_source, position, size, frame);
  return Raster::Combine(first, second, third);
}

ProjectIO::Channels ChannelCombiner3::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(ChannelsOf(m_source) + ChannelsOf(m_second) + ChannelsOf(m_third));
}

ChannelCombiner4::ChannelCombiner4(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second,
                                   std::shared_ptr<IReader> third, std::shared_ptr<IReader> fourth)
    : Operator(std::move(first)), m_second(std::move(second)), m_third(std::move(third)), m_fourth(std::move(fourth)) {}

Raster ChannelCombiner4::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  const Raster fourth = ReadSource(m_fourth, position, size, frame);
  const Raster third = ReadSource(m_third, position, size, frame);
  const Raster second = ReadSource(m_second, position, size, frame);
  const Raster first = ReadSource(m_source, position, size, frame);
  // Combined in constructor order, the reverse of the reading order, which decides the order of
  // the channels in the result.
  return Raster::Combine(first, second, third, fourth);
}

ProjectIO::Channels ChannelCombiner4::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(ChannelsOf(m_source) + ChannelsOf(m_second) + ChannelsOf(m_third) + ChannelsOf(m_fourth));
}
