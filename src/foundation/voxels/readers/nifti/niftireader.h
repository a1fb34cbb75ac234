#pragma once
// NIFTIReader: the reader of one NIfTI image (NIfTI-1 or NIfTI-2, one file
// or a header and image pair, gzip-compressed or not), as CT and MR volumes
// come. niftilib loads the whole image, every time point included, when the
// file is opened; planes are then cut out of that copy without touching the
// file. Integer samples are delivered as 8, 16 or 32-bit channels with the
// file's slope and intercept applied; floating-point, complex and 64-bit
// samples are refused. Whole planes only (HasSupportOfArbitraryReads is
// false).
//
// Signed samples are made non-negative as the DICOM reader makes its own:
// the image's lowest value, when negative, is subtracted from every value
// (a CT's -1000 air arrives as 0, its 1200 bone as 2200), and it is
// reported as the fourth value of GetDCMBiasAndScale. Two's complement bits
// in an unsigned channel would draw air brighter than bone.
//
// Plane reads only read the in-memory array, so several may run at once;
// loading must not overlap them.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/nifti/niftivoxelview.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API NIFTIReader : public IReader {
 public:
  NIFTIReader() = default;
  // Copies duplicate the voxel array; there are no separate move operations,
  // so a move copies too and leaves the source intact.
  NIFTIReader(const NIFTIReader&) = default;
  NIFTIReader& operator=(const NIFTIReader&) = default;
  ~NIFTIReader() override;

  // Loads the image. An unreadable file is announced ("Could not open file
  // at path provided: ...") and, like a refused sample type, makes this show
  // "Data type is not yet supported." and return false.
  // @throw std::runtime_error "Unsupported data type (...)" for a sample
  // type the reader has no rules for (FLOAT128, COMPLEX256, unknown codes).
  bool OpenFile(const std::string& path);

  using IReader::ReadBlock;
  // Whole planes only: position (0, 0, z), size (width, height, 1).
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  glm::ivec3 GetSize() const override { return glm::ivec3(width, height, depth); }
  int GetFrameCount() const override { return frameCount; }
  ProjectIO::DataType GetDataType() const override { return dataType; }
  ProjectIO::Channels GetChannelsCount() const override;
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return voxelSize; }
  std::string GetVoxelUnit() const override { return unit; }
  // (0, 1, bits per sample, shift) for a signed sample type: the slope and
  // intercept are applied already, so a delivered value v is the sample
  // v + shift. (0, 0, 0, 0) for the other types.
  glm::vec4 GetDCMBiasAndScale() override;

 private:
  void ReadNIFTI(const std::string& path);
  // Leaves the reader as a failed load does: no voxels, size and counts 0.
  void ForgetImage();
  Raster ReadImagePlane(int z, int frame) const;

  ProjectIO::DataType dataType = ProjectIO::UINT8;
  std::int32_t m_channels = 0;
  std::int32_t bitsPerSample = 0;
  std::int32_t frameCount = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t depth = 0;
  glm::vec3 voxelSize{0.0f, 0.0f, 0.0f};
  // "", "m", "mm" or "\xB5m".
  std::string unit;
  NIFTIVoxelView m_data;
};
