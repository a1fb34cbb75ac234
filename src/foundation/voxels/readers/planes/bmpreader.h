#pragma once
// BMPReader: the reader of a series of Windows bitmap files, one plane per
// file, all planes in one time frame. Every plane is delivered as one 8-bit
// grey channel, the truncated mean of each pixel's red, green and blue. The
// voxel size comes from the first file's pixels per metre. Whole planes only
// (HasSupportOfArbitraryReads is false).
//
// A plane read decodes its file into an image local to the call and only
// reads the reader's size, so several reads may run at once; OpenFiles must
// not overlap them. A plane file that cannot be decoded, or whose size is not
// the first file's, gives an empty raster and a logged reason naming the
// file and both sizes (the first file when most of the series disagrees
// with it).
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API BMPReader : public IReader {
 public:
  BMPReader() = default;
  BMPReader(const BMPReader&) = delete;
  BMPReader& operator=(const BMPReader&) = delete;
  ~BMPReader() override;

  // Decodes the first file for the size and voxel size; the list holds at
  // least one path and its order is the plane order. A first file that
  // cannot be decoded is logged and leaves size (0, 0, 0) and 0 channels.
  void OpenFiles(const std::vector<std::string>& paths);

  using IReader::ReadBlock;
  // Whole planes only: position (0, 0, z), size (width, height, 1); z wraps
  // around the number of files and the frame is ignored.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  glm::ivec3 GetSize() const override { return glm::ivec3(width, height, depth); }
  int GetFrameCount() const override { return 1; }
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
  // -1 before OpenFiles, 1 after a successful open, 0 after a failed one.
  ProjectIO::Channels GetChannelsCount() const override { return static_cast<ProjectIO::Channels>(m_channels); }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return voxelSize; }
  std::string GetVoxelUnit() const override { return unit; }

 private:
  Raster ReadImagePlane(int z) const;

  std::vector<std::string> m_files;
  std::int32_t m_channels = -1;
  glm::vec3 voxelSize{0.0f, 0.0f, 0.0f};
  // "", "nm", "\xB5m" or "mm".
  std::string unit;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t depth = 0;
};
