#pragma once
// BossDBReader: the reader of one channel of a BossDB experiment, a box of
// it fetched from the BossDB web service block by block (cutouts,
// Blosc-compressed), and the service's listings of collections,
// experiments and channels.
//
// Every request goes through the HTTP service (WebUtils::Service), which the
// host starts (vxApplication::Init does); the reader's calls wait for their
// answers. The API base, the access token and the number of retries of a
// cutout are read from the environment when the reader is made
// (bossdbsettings.h); without a base or a token nothing is requested and
// opening gives a size of (0, 0, 0).
//
// A cutout that fails on the way (no answer, a 5xx or 429 status) is sent
// again after a wait, a bounded number of times; other answers fail the
// block at once. A block not obtained is an empty raster, with the reason
// logged. Reads keep their state local, so several threads may read at
// once, each with its own requests; opening and SetIncludedChannels must not
// overlap reads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <json/value.h>

#include "foundation/voxels/readers/bossdb/bossdbsettings.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "misc/vfexport.h"
#include "projectfileio/projectiotypes.h"

class VOXMIRA_API BossDBReader : public IReader {
 public:
  // The wait between two attempts of a cutout.
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr std::chrono::milliseconds k_retryWait{5000};

  // An unopened reader with the settings of the environment.
  BossDBReader();
  explicit BossDBReader(BossDBSettings settings);
  ~BossDBReader() override;

  std::vector<std::string> GetCollections();
  std::vector<std::string> GetCollectionExperiments(std::string collection);
  std::vector<std::string> GetCollectionExperimentsChannels(std::string collection, std::string experiment);
  // 8, 16, 32 or 64 from the channel's "datatype" (any case); 0 for any
  // other type or a failed request.
  int GetChannelBitDepth(const std::string& collection, const std::string& experiment, const std::string& channel);

  // Opens the box of `size` voxels at `offset` of the channel. The channel's
  // own description gives the data type and the resolution read; a channel
  // of a type other than uint8, uint16 and uint32 cannot be read (size (0,
  // 0, 0), with a warning).
  void OpenExperiment(const std::string& collection, const std::string& experiment, const std::string& channel,
                      glm::ivec3 offset, glm::ivec3 size);

  using IReader::ReadBlock;
  // `position` is relative to the box; what lies outside the box reads as
  // zero.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return 1; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }
  // Index i reads the i-th channel of the experiment's listing (channels of
  // type "uint64" left out); a list of channels of different data types is
  // refused with a warning and changes nothing. The list's length is the
  // channel count.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override { return m_voxelUnit; }
  // The coordinate frame's extent.
  virtual glm::ivec3 GetTotalSize() const { return m_totalSize; }

  // For tests: the wait between attempts (the default sleeps).
  void SetSleep(Sleep sleep) { m_sleep = std::move(sleep); }

 private:
  struct Channel {
    std::string name;
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    bool readable = false;
    int resolution = 0;
  };

  // Null after a failed request, with the reason logged.
  Json::Value GetJsonRequest(const std::string& path);
  Raster GetRasterFromRequest(glm::ivec3& pos, glm::ivec3& size, int frame, const Channel& channel,
                              Raster::DataType type);
  Raster GetRasterChunksFromRequest(glm::ivec3& pos, glm::ivec3& size, int frame, const Channel& channel,
                                    Raster::DataType type);
  bool HasService(const char* what) const;
  static Channel DescribeChannel(const std::string& name, const Json::Value& description);
  // The channels a read fetches, in order; false when one cannot be read.
  bool ChannelsToRead(std::vector<const Channel*>& channels) const;
  void ReadCoordinateFrame(const Json::Value& frame);

  BossDBSettings m_settings;
  Sleep m_sleep;
  std::string m_collection;
  std::string m_experiment;
  std::string m_channel;
  Json::Value m_experimentDescription;
  Json::Value m_coordinateFrameDescription;
  // The experiment's channels but those of type "uint64", in listed order.
  std::vector<std::string> m_channelNames;
  std::vector<Channel> m_channels;
  // The opened channel's own description.
  Channel m_opened;
  std::int32_t m_channelCount = 1;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  std::string m_voxelUnit;
  glm::vec3 m_voxelSize{1.0f, 1.0f, 1.0f};
  glm::ivec3 m_totalSize{0, 0, 0};
  glm::ivec3 m_offset{0, 0, 0};
  glm::ivec3 m_size{0, 0, 0};
};

// A reader opened on the box; an empty provider (no reader) when the box is
// not a box of positive size inside the coordinate frame, or the channel
// cannot be read.
VOXMIRA_API DataProvider GetBossDBDataProvider(std::string collection, std::string experiment, std::string channel,
                                               glm::ivec3 offset, glm::ivec3 size);
