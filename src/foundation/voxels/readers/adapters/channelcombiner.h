#pragma once
// Channel combiners: two to four readers presented as one volume whose
// voxels carry all their channels, first source first. The volume is
// described by the first source; every source is read with the same request.
// Sources that differ in type or size, or bring more than four channels in
// all, are reported by Raster::Combine when a block is read.
#include <memory>

#include "foundation/voxels/readers/adapters/operator.h"

class VOXMIRA_API ChannelCombiner2 : public Operator {
 public:
  ChannelCombiner2(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  std::shared_ptr<IReader> m_second;
};

class VOXMIRA_API ChannelCombiner3 : public Operator {
 public:
  ChannelCombiner3(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second, std::shared_ptr<IReader> third);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  std::shared_ptr<IReader> m_second;
  std::shared_ptr<IReader> m_third;
};

class VOXMIRA_API ChannelCombiner4 : public Operator {
 public:
  ChannelCombiner4(std::shared_ptr<IReader> first, std::shared_ptr<IReader> second, std::shared_ptr<IReader> third,
                   std::shared_ptr<IReader> fourth);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::Channels GetChannelsCount() const override;

 private:
  std::shared_ptr<IReader> m_second;
  std::shared_ptr<IReader> m_third;
  std::shared_ptr<IReader> m_fourth;
};
