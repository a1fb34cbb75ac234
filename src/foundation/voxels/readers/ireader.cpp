/*
 * Gives the optional parts of the reader interface neutral answers, so a format overrides what it
 * has and inherits the rest. Queries without a source answer with empty texts, zeros, one volume
 * or one level, while the sampling and stitching calls assert. Byte counts come from the type and
 * channel count the derived reader reports, so they follow its overrides. The list of included
 * channels is the one piece of state kept here.
 */
#include "foundation/voxels/readers/ireader.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "vfframework/vfassert.h"

IReader::~IReader() = default;

Raster IReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int /*resolutionLevel*/) {
  return ReadBlock(position, size, frame);
}

glm::vec3 IReader::GetVoxelDimensions(std::string /*unit*/) { return glm::vec3(0.0f); }

glm::vec3 IReader::GetVoxelDimensions() { return glm::vec3(1.0f); }

std::size_t IReader::GetBytesPerVoxel() const {
  return Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount()));
}

std::size_t IReader::GetDataSizeForBlock(glm::ivec3 size) const {
  // A negative extent holds no voxels. The product saturates instead of
  // wrapping, so a huge request can never pass for a small allocation.
  const auto extent = [](int v) { return v > 0 ? static_cast<std::size_t>(v) : std::size_t{0}; };
  // A row of 5 voxels counts as 8, so a 5 x 2 x 1 block of 2-byte voxels takes 2 * 8 * 2 * 1 = 32
  // bytes.
  const std::size_t rowVoxels = (extent(size.x) + 3) / 4 * 4;
  std::size_t total = GetBytesPerVoxel();
  // Tested before the loop, which could otherwise saturate on x and y before a z of 0 made the
  // product 0.
  if (rowVoxels == 0 || extent(size.y) == 0 || extent(size.z) == 0) {
    return 0;
  }
  for (const std::size_t factor : {rowVoxels, extent(size.y), extent(size.z)}) {
    if (__builtin_mul_overflow(total, factor, &total)) {
      return std::numeric_limits<std::size_t>::max();
    }
  }
  return total;
}

int IReader::GetResolutionLayersCount() const { return 1; }

float IReader::GetSampleMagnitude() const {
  VXASSERT(false, "Sampling not supported for this reader.");
  return 0.0f;
}

void IReader::SetSampleMagnitude(float /*magnitude*/) { VXASSERT(false, "Sampling not supported for this reader."); }

void IReader::SetStitchMode(bool /*stitch*/) { VXASSERT(false, "Stitch mode is not supported for this reader."); }

std::vector<std::string> IReader::GetChannelNames() {
  std::vector<std::string> names;
  const int count = static_cast<int>(GetChannelsCount());
  // Names count from 1, unlike the zero-based channel index.
  for (int n = 1; n <= count; ++n) {
    names.push_back("Channel " + std::to_string(n));
  }
  return names;
}

std::vector<int> IReader::GetIncludedChannels() const { return m_includedChannels; }

// The list is kept as given: range, order and duplicates are not checked here.
void IReader::SetIncludedChannels(const std::vector<int>& channels) { m_includedChannels = channels; }

int IReader::GetVolumeCount() const { return 1; }

glm::mat4 IReader::GetNIfTIAffine() { return glm::mat4(0.0f); }

glm::vec4 IReader::GetDCMBiasAndScale() { return glm::vec4(0.0f); }

std::vector<IReader::VolumeInfo> IReader::GetVolumeInfo() const { return {}; }

void IReader::SetSelectedVolume(int /*volume*/) {}

std::string IReader::GetWindowString() const { return {}; }

glm::vec2 IReader::GetSampleWindow() const { return glm::vec2(0.0f); }

std::string IReader::GetContrastString() const { return {}; }

HDF5Reader* IReader::GetNativeHDF5Reader() { return nullptr; }

std::string IReader::GetVoxelUnit() const { return {}; }

IReader::OpticalModel IReader::GetDefaultOpticalModel() const { return DEFAULT; }
