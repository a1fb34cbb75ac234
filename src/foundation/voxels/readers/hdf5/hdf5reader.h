#pragma once
// HDF5Reader: the reader of ".ims" files, HDF5 files that hold a pyramid of
// up to eight resolution levels, each with time points, each with channels,
// each channel one 3-D data set (z, y, x). It also reads what such files
// carry beside the image: spot sets, filament graphs and the histograms.
//
// A file that cannot be used is reported (log line, and an assertion where
// a programming or packaging fault is likelier) and leaves the reader with
// size 0 and no levels; callers judge the open by GetSize. Nothing throws.
//
// Reads come from many threads at once and rely on the HDF5 library's own
// global lock (a build that is not thread-safe gets a lock of ours). That
// lock would make every read wait for one decompression at a time, so gzip
// chunks (with or without byte shuffle) are taken from the library as
// stored and decompressed by the reading thread; other filters and sample
// forms, chunks never written and chunks that do not decode are read whole
// through the library. Each block read opens its level, time point and
// channel groups and its data set; every open and release of a handle
// happens under the mutex of its kind with its open count, no two of those
// mutexes are held at once, and none is held while HDF5 reads. Opening, GetCounts, GetSWCGraph,
// GetDataRangeUsage and SetIncludedChannels must not overlap reads.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/swcmanager/swcgraph.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API HDF5Reader : public IReader {
 public:
  HDF5Reader();
  HDF5Reader(const HDF5Reader&) = delete;
  HDF5Reader& operator=(const HDF5Reader&) = delete;
  ~HDF5Reader() override;

  // Opens the file read-only and reads its description. A file that cannot
  // be used is reported and leaves size 0 and level count 0.
  void OpenFile(std::string path);

  // The block at `position` of `size` voxels of `level`, all (included)
  // channels combined. What lies outside the level's data set is zero; an
  // empty raster when a read fails, the level does not exist or no channel
  // is selected.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int level) override;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  // One data channel as a single-channel raster; zeros for a frame at or
  // above the frame count.
  Raster ReadBlockOfChannel(glm::ivec3 position, glm::ivec3 size, int frame, int channel, int level);

  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frameCount; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  int GetResolutionLayersCount() const override { return m_levelCount; }
  // "Channel n: <name>", n counting from 1 for data channel n - 1, whose
  // name the channel group of "DataSetInfo" of the same number holds.
  std::vector<std::string> GetChannelNames() override;
  // Keeps the list and makes its length the channel count.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  HDF5Reader* GetNativeHDF5Reader() override { return this; }
  std::string GetVoxelUnit() const override { return m_unit; }

  // The highest occupied histogram bin of level 0 over every time point and
  // channel, divided by 255 (0 when none is occupied).
  virtual float GetDataRangeUsage();
  // One list of spot positions (moved by the origin offset) per spot set,
  // sets walked from 0 up to the first that is missing.
  virtual std::vector<std::vector<glm::vec3>> GetCounts();
  // The filaments of every set as one graph. The ids of a set are its rows
  // shifted by the vertices of the sets before it, so that sets stay apart;
  // a segment (first, second) is the edge (parent, child).
  virtual SWCP::Graph GetSWCGraph();

  // The origin offset: the negated lower corner of the physical extent.
  glm::vec3 GetOriginOffset() const { return m_offset; }

 private:
  // The open handles of one kind: every open and release happens under the
  // mutex with the handle's count, so a handle closes with its last user.
  struct HandleKind {
    std::mutex lock;
    std::map<std::int64_t, std::int32_t> counts;
  };

  // `native` is the path in the form the library takes.
  bool Inspect(const std::string& native, std::string& problem);
  bool ReadDataType(std::string& problem);
  bool ReadImageAttributes(std::string& problem);
  // False when a level-0 data set holds fewer voxels than the size says.
  bool CheckLevelZeroHoldsTheSize(std::string& problem);
  void Forget();
  std::int64_t OpenCounted(HandleKind& kind, std::int64_t parent, const std::string& name, bool dataSet);
  void ReleaseCounted(HandleKind& kind, std::int64_t handle, bool dataSet);
  // The channels a block combines, in order.
  std::vector<int> ChannelsToRead() const;

  std::int64_t m_dataSetGroup = -1;
  std::int64_t m_infoGroup = -1;
  std::int64_t m_fileId = -1;
  std::string m_path;
  glm::vec3 m_sizeReal{0.0f, 0.0f, 0.0f};
  glm::vec3 m_voxelSize{0.0f, 0.0f, 0.0f};
  HandleKind m_levels;
  HandleKind m_timePoints;
  HandleKind m_channels;
  HandleKind m_dataSets;
  glm::vec3 m_offset{0.0f, 0.0f, 0.0f};
  glm::ivec3 m_size{0, 0, 0};
  std::int32_t m_frameCount = 0;
  std::int32_t m_levelCount = 0;
  std::string m_unit;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  std::int32_t m_channelCount = 0;
};

// A provider over a new reader on which OpenFile has run; always a provider,
// whose size is 0 when the file could not be used.
VOXMIRA_API DataProvider OpenHDF5(std::string path);
