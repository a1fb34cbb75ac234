#pragma once
// TCFReader: the reader of a TCF file, an HDF5 file holding a time series of
// 3-D images of one of two kinds: the single-channel "RI" image under
// "Data"/"3D" and the multi-channel "FL" image under "Data"/"3DFL". One
// reader serves one kind; when the file holds both the user picks one.
//
// Every time point (and, for "FL", every channel) keeps a slot of its own,
// empty when its data set is missing or did not open: a missing time point
// reads as an empty raster with an error line, never as its neighbour.
//
// Reads use only handles made by opening and rely on the HDF5 library's own
// global lock (Debian's build is thread-safe; a build that is not gets a lock
// of ours). Opening and SetIncludedChannels must not overlap reads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API TCFReader : public IReader {
 public:
  TCFReader() = default;
  TCFReader(const TCFReader&) = delete;
  TCFReader& operator=(const TCFReader&) = delete;
  ~TCFReader() override;

  // Opens the file read-only and chooses the kind, asking when there are
  // two. False when the file cannot be used (announced) or the user cancels.
  bool OpenFile(std::string path);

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
  bool HasSupportOfArbitraryReads() const override { return true; }
  // Keeps the list and makes its length the channel count.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override { return "\xB5m"; }

 private:
  // One time point's data set (an HDF5 handle, -1 when not open) and its
  // own extent, x first.
  struct DataSet {
    std::int64_t handle = -1;
    glm::ivec3 extent{0, 0, 0};
  };
  using TimePoints = std::map<int, DataSet>;

  bool Open(const std::string& path, std::string& problem);
  bool ReadAttributes(std::int64_t group, bool fluorescence, std::string& problem);
  // Opens the data sets named "%06d" below the frame count in `group`.
  bool OpenTimePoints(std::int64_t group, const std::string& groupName, TimePoints& points, std::string& problem);
  bool OpenChannels(std::string& problem);
  bool ReadScalarType(std::string& problem);
  Raster ReadBlockSingleChannel(glm::ivec3 position, glm::ivec3 size, const DataSet& dataSet) const;
  // The data set of a channel (ignored for "RI") and frame, or null.
  const DataSet* Slot(int channel, int frame) const;

  // Named in every failure of a read.
  std::string m_path;
  std::int64_t m_file = -1;
  std::int64_t m_data = -1;
  std::int64_t m_3d = -1;
  std::int64_t m_3dfl = -1;
  TimePoints m_riDataSets;
  std::map<int, TimePoints> m_flDataSets;
  std::vector<std::int64_t> m_flGroups;
  std::int32_t m_kind = 1;  // 1 "RI", 0 "FL"
  glm::ivec3 m_size{0, 0, 0};
  std::int32_t m_frameCount = 1;
  glm::vec3 m_voxelSize{1.0f, 1.0f, 1.0f};
  ProjectIO::DataType m_dataType = ProjectIO::FLOAT;
  std::int32_t m_channelCount = 1;
  // "Channels" as the file gives it, whatever the included list says.
  std::int32_t m_fileChannels = 1;
};

// Opens the file; on success a provider over the reader, otherwise an empty
// provider (holding no reader).
VOXMIRA_API DataProvider OpenTCF(std::string path);
