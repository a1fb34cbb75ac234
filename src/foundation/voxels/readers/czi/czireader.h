#pragma once
// CZIReader: one Zeiss CZI file, read from its segments (file header, XML
// metadata, sub-block directory, sub-blocks) without a vendor library.
// Blocks are assembled from the uncompressed full-size grey sub-blocks
// (8, 16 or 32 bits) that cover them; compressed and pyramid sub-blocks are
// passed over with one warning per file. Up to four channels are served.
// Voxel sizes are micrometres (the file's metres times 1e6), unit unknown.
//
// Sub-block dimensions are taken by their letters X, Y, Z, T and C; a
// letter a sub-block lacks counts as start 0, size 1. Pixels start after
// the sub-block's directory entry area and its own metadata.
//
// Whole planes are what the hosts read (HasSupportOfArbitraryReads is
// false); other boxes are filled from the sub-blocks of their first plane.
// Reads may come from several threads: each sub-block's seek and read hold
// the reader's mutex. Opening must not overlap reads.
#include <array>
#include <climits>
#include <cstdint>
#include <glm/vec3.hpp>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/voxels/readers/czi/czisegments.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class VOXMIRA_API CZIReader : public IReader {
 public:
  struct SubBlockInfo {
    CZI::SubBlock subBlock;
    std::vector<CZI::DimensionEntry> dimensionEntries;
    // Indexes into dimensionEntries; -1 when the sub-block has no such entry.
    int timeEntryIndex = -1;
    int channelEntryIndex = -1;
    // File position right after the sub-block's segment header.
    std::uint64_t offset = 0;
    // X, Y, Z, T, C in that order: where the entries of those letters are
    // (-1 when missing), and the file position of the first pixel byte.
    std::array<int, 5> axisEntryIndex{-1, -1, -1, -1, -1};
    std::uint64_t pixelOffset = 0;

    // Start and size along axis 0..4 (X, Y, Z, T, C); 0 and 1 when missing.
    std::int32_t Start(int axis) const;
    std::int32_t Size(int axis) const;
  };

  CZIReader() = default;
  CZIReader(const CZIReader&) = delete;
  CZIReader& operator=(const CZIReader&) = delete;
  ~CZIReader() override;

  // Reads the header, metadata and directory of `path`. False, after a
  // warning in the log, for a file that cannot be opened, does not start
  // with a file header segment, lacks its directory or metadata position,
  // whose metadata does not parse, whose pixel type is not "Gray8",
  // "Gray16" or "Gray32", that holds no sub-block this reader can read,
  // one uncompressed full-size sub-block it cannot read, a sub-block
  // outside the metadata's frames (SizeT) or channels (SizeC), sub-blocks
  // spanning another extent than the metadata's SizeX, SizeY or SizeZ, a
  // plane of a frame and served channel without a sub-block, or a
  // compressed or pyramid sub-block holding voxels no full-size one does.
  // The reader then reports size zero.
  bool OpenFile(const std::string& path);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return glm::ivec3(m_sizeX, m_sizeY, m_sizeZ); }
  int GetFrameCount() const override { return m_frameCount; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return glm::vec3(m_voxelSizeX, m_voxelSizeY, m_voxelSizeZ); }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }

 private:
  bool Refuse(int line, const std::string& reason);
  void Forget();
  // False when no sub-block can be read.
  bool ReadDirectory();
  // The sub-block whose directory entry starts at the file's position, or
  // false (with its reason in `why`; empty when it is merely passed over).
  bool ReadSubBlock(std::int32_t dimensionCount, std::uint64_t position, SubBlockInfo& info, std::string& why);
  // Whether the full-size sub-blocks of the map hold every voxel of the
  // compressed or pyramid sub-block `info` that a read would ask for,
  // inside the extent minStart to maxEnd (X, Y, Z).
  bool FullSizeSubBlocksCover(const SubBlockInfo& info, const std::int64_t* minStart,
                              const std::int64_t* maxEnd) const;
  bool PlaceSubBlock(const SubBlockInfo& info, glm::ivec3 position, glm::ivec3 size, Raster& target);

  std::vector<std::string> m_channelNames;
  int m_channelCount = 0;
  int m_frameCount = 0;
  int m_sizeX = 0;
  int m_sizeY = 0;
  int m_sizeZ = 0;
  float m_voxelSizeX = 0.0f;
  float m_voxelSizeY = 0.0f;
  float m_voxelSizeZ = 0.0f;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  int m_minStartX = 0;
  int m_minStartY = 0;
  int m_minStartZ = 0;
  int m_maxEndX = 0;
  int m_maxEndY = 0;
  int m_maxEndZ = 0;
  // SizeX, SizeY, SizeZ as the metadata gives them; 0 where it does not.
  std::array<int, 3> m_declaredSize{};
  std::map<std::tuple<int, int, int>, std::vector<SubBlockInfo>> m_subBlocks;
  std::array<char, CZI::k_fileHeaderBytes> m_fileHeader{};
  VF::FileHandle m_file;
  // The open file's length, asked once: asking costs seeks that drop the
  // file's buffer.
  std::uint64_t m_fileBytes = 0;
  std::mutex m_mutex;
};
