#pragma once
// LIFReader: the first image of a Leica LIF file (a UTF-16 XML header, then
// memory blocks of raw samples, one non-empty block per frame in file
// order). Up to four channels are served. Where a sample lies in its block
// comes from the header's byte increments ("BytesInc" of each channel and
// of the x, y and z dimensions), so blocks that keep each channel's stack
// together and blocks that keep a plane's channels together both read
// right. Voxel sizes are metres as the file gives them, unit unknown.
//
// Whole planes only (position (0, 0, z), size (width, height, 1)); every
// other request, a frame without a memory block and a plane that does not
// fit inside its block give an empty raster and a log line. Reads hold the
// reader's mutex for their whole duration; opening must not overlap them.
#include <cstdint>
#include <glm/vec3.hpp>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class VOXMIRA_API LIFReader : public IReader {
 public:
  LIFReader() = default;
  LIFReader(const LIFReader&) = delete;
  LIFReader& operator=(const LIFReader&) = delete;
  ~LIFReader() override;

  // False, with the reason in the log, for a file that cannot be opened
  // ("ERROR: Could not open specified LIF file"), a header that cannot be
  // read or parsed, a header version other than 1 and 2, no channel or a
  // dimension of no elements; the reader is then empty (size zero). A
  // wrong test value at the start is only warned about.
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

 private:
  struct MemoryBlock {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };

  bool Refuse(int line, const std::string& reason);
  void Forget();
  // False, after refusing the file, for a block header whose length or
  // test bytes do not hold together.
  bool MapImageBlocks(std::uint64_t start);
  // One past the last byte of the channel's samples inside a block.
  unsigned __int128 ChannelEnd(int channel) const;
  bool ReadChannelPlane(const MemoryBlock& block, int channel, int z, Raster& plane);

  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  int m_channelCount = 0;
  int m_frameCount = 0;
  int m_sizeX = 0;
  int m_sizeY = 0;
  int m_sizeZ = 0;
  float m_voxelSizeX = 0.0f;
  float m_voxelSizeY = 0.0f;
  float m_voxelSizeZ = 0.0f;
  VF::FileHandle m_file;
  int m_headerVersion = 0;
  std::map<int, MemoryBlock> m_frameBlocks;
  // Bytes of one sample; the byte increment of each served channel and of
  // x, y and z inside a memory block.
  std::uint64_t m_sampleBytes = 0;
  std::vector<std::uint64_t> m_channelIncrements;
  std::uint64_t m_dimensionIncrements[3] = {0, 0, 0};
  std::mutex m_mutex;
};
