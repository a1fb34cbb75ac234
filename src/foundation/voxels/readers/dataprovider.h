#pragma once
// DataProvider: the value type that wraps a shared reader and forwards every
// operation to it; what the opening functions, the adapters and the host
// bindings pass around. Copies share the reader. A provider without a reader
// should only be asked Valid() and GetReader(); anything else is reported
// and answered as an empty volume.
//
// Three operations keep the IReader base behaviour instead of forwarding:
// the level form of ReadBlock (so a caller holding an IReader reads level
// 0), GetVoxelDimensions(std::string) and the non-const
// GetVoxelDimensions(). Callers holding a DataProvider reach levels and voxel
// dimensions through ReadBlockAtResolution and the const
// GetVoxelDimensions().
#include <memory>

#include "foundation/voxels/readers/ireader.h"

class VOXMIRA_API DataProvider : public IReader {
 public:
  DataProvider() = default;
  explicit DataProvider(std::shared_ptr<IReader> reader);
  ~DataProvider() override;

  std::shared_ptr<IReader> GetReader() const { return m_reader; }
  bool Valid() const { return m_reader != nullptr; }

  using IReader::GetVoxelDimensions;
  using IReader::ReadBlock;

  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override;
  std::size_t GetBytesPerVoxel() const override;
  std::size_t GetDataSizeForBlock(glm::ivec3 size) const override;
  int GetResolutionLayersCount() const override;
  float GetSampleMagnitude() const override;
  void SetSampleMagnitude(float magnitude) override;
  void SetStitchMode(bool stitch) override;
  std::vector<std::string> GetChannelNames() override;
  std::vector<int> GetIncludedChannels() const override;
  void SetIncludedChannels(const std::vector<int>& channels) override;
  int GetVolumeCount() const override;
  glm::mat4 GetNIfTIAffine() override;
  glm::vec4 GetDCMBiasAndScale() override;
  std::vector<VolumeInfo> GetVolumeInfo() const override;
  void SetSelectedVolume(int volume) override;
  std::string GetWindowString() const override;
  glm::vec2 GetSampleWindow() const override;
  std::string GetContrastString() const override;
  HDF5Reader* GetNativeHDF5Reader() override;
  std::string GetVoxelUnit() const override;
  OpticalModel GetDefaultOpticalModel() const override;

  // The provider's own operations, after those of IReader.
  virtual Raster ReadBlockAtResolution(glm::ivec3 position, glm::ivec3 size, int frame, int resolutionLevel);
  virtual glm::vec3 GetVoxelDimensions() const;

 private:
  // Reports a provider without a reader.
  bool HasReader() const;

  std::shared_ptr<IReader> m_reader;
};
