#pragma once
// ZarrReader: the reader of an OME-Zarr image (a multiscale group over Zarr
// version 2 arrays), given the path of the group's ".zattrs". Only the
// full-resolution array "0" is read, one file per chunk, raw or Blosc.
//
// Opening refuses, with a log line naming the key and its value, what the
// reader would otherwise deliver garbled: multi-byte sample types other than
// "<u2" and "<u4", Fortran order, compressors other than Blosc, filters, and
// chunks deeper than one along time or channel. A chunk file that does not
// exist holds the array's fill value; one that exists but is not exactly a
// chunk's bytes (raw or decompressed) fails the block.
//
// Reads keep their state local and open every chunk file themselves, so
// several threads may read at once; opening and SetIncludedChannels must not
// overlap reads.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API ZarrReader : public IReader {
 public:
  // Where one array axis of the store takes its chunk index from.
  enum class AxisRole : std::int32_t { Time, Channel, Z, Y, X, Single };

  ZarrReader() = default;
  ~ZarrReader() override;

  // Reads ".zattrs" and "0"/".zarray"; false (with the reason logged) when
  // either cannot be read or the array is of a kind the reader refuses.
  bool OpenFile(std::string zattrsPath);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frameCount; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override {
    return static_cast<ProjectIO::Channels>(m_channelCount);
  }
  bool HasSupportOfArbitraryReads() const override { return m_chunkSize.z > 1; }
  std::vector<std::string> GetChannelNames() override;
  // Keeps the list and makes its length the channel count.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override { return m_unit; }

  // The file of chunk (cz, cy, cx) of channel c in time point t: the chunk
  // indices of every array axis, in axis order, joined by the separator.
  std::string ChunkPath(int frame, int channel, glm::ivec3 chunk) const;

 private:
  bool ReadAttributes(const std::string& zattrsPath, std::vector<std::string>& axisTypes, std::string& problem);
  bool ReadArray(const std::vector<std::string>& axisTypes, std::string& problem);
  // The chunk's voxels, packed in Zarr's order (x fastest), into `voxels`;
  // a chunk file that does not exist sets `fill` instead. False with the
  // reason logged when the file cannot be read or is not a whole chunk.
  bool LoadChunk(int frame, int channel, glm::ivec3 chunk, std::vector<char>& voxels, bool& fill) const;

  std::int32_t m_channelCount = 0;
  std::int32_t m_frameCount = 0;
  std::vector<std::string> m_channelNames;
  glm::vec3 m_voxelSize{1.0f, 1.0f, 1.0f};
  std::string m_unit;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  std::string m_groupFolder;
  glm::ivec3 m_size{0, 0, 0};
  glm::ivec3 m_chunkSize{0, 0, 0};
  std::int32_t m_compressed = 0;
  std::string m_separator = ".";
  bool m_channelAxis = false;
  // What the array holds along channels, whatever the included list says.
  std::int32_t m_arrayChannels = 0;
  std::vector<AxisRole> m_axisRoles;
  // The fill value's bytes as one voxel of the data type.
  std::uint32_t m_fillValue = 0;
};

// Makes a reader, opens the path and returns a provider over the reader
// whatever opening gave (its size is (0, 0, 0) after a failure).
VOXMIRA_API DataProvider OpenZarr(std::string zattrsPath);
