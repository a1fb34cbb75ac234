#pragma once
// IReader: the abstract source of voxels. Every image format, remote source,
// vendor library and project-backed volume implements it; conversion, the
// reader adapters and the host bindings consume it. A reader describes one
// volume and returns any box of a frame as a Raster (invalid when it
// cannot). It takes no locks and promises none: a reader used from several
// threads guards itself. Held through std::shared_ptr, never copied.
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class HDF5Reader;

class VOXMIRA_API IReader {
 public:
  // Seen by hosts as IReader_DEFAULT ... : never renumber.
  enum OpticalModel : std::int32_t {
    DEFAULT = 0,
    ABSORPTION = 1,
    MIP = 2,
  };

  // One sub-volume of a file that holds several; counts and dimensions are
  // kept as text.
  struct VolumeInfo {
    std::string name;
    std::string comments;
    std::string date;
    std::string channelCount;
    std::string dimensions;
  };

  IReader() = default;
  IReader(const IReader&) = default;
  IReader& operator=(const IReader&) = default;
  virtual ~IReader();

  // The slots in their fixed order. The level form ignores the level.
  virtual Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int resolutionLevel);
  virtual Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) = 0;
  virtual glm::ivec3 GetSize() const = 0;
  virtual int GetFrameCount() const = 0;
  virtual glm::vec3 GetVoxelDimensions(std::string unit);  // (0, 0, 0)
  virtual glm::vec3 GetVoxelDimensions();                  // (1, 1, 1)
  virtual ProjectIO::DataType GetDataType() const = 0;
  virtual ProjectIO::Channels GetChannelsCount() const = 0;
  virtual bool HasSupportOfArbitraryReads() const = 0;
  virtual std::size_t GetBytesPerVoxel() const;
  // Rounds the row's voxel count (not its bytes) up to a multiple of 4.
  virtual std::size_t GetDataSizeForBlock(glm::ivec3 size) const;
  virtual int GetResolutionLayersCount() const;
  virtual float GetSampleMagnitude() const;
  virtual void SetSampleMagnitude(float magnitude);
  virtual void SetStitchMode(bool stitch);
  virtual std::vector<std::string> GetChannelNames();
  virtual std::vector<int> GetIncludedChannels() const;
  virtual void SetIncludedChannels(const std::vector<int>& channels);
  virtual int GetVolumeCount() const;
  virtual glm::mat4 GetNIfTIAffine();
  virtual glm::vec4 GetDCMBiasAndScale();
  virtual std::vector<VolumeInfo> GetVolumeInfo() const;
  virtual void SetSelectedVolume(int volume);
  virtual std::string GetWindowString() const;
  // The window the source names for its samples (DICOM's first Window
  // Center/Width), as centre and width in the units of the samples it
  // delivers; a width of 0 when it names none.
  virtual glm::vec2 GetSampleWindow() const;
  virtual std::string GetContrastString() const;
  virtual HDF5Reader* GetNativeHDF5Reader();
  virtual std::string GetVoxelUnit() const;
  virtual OpticalModel GetDefaultOpticalModel() const;

 protected:
  std::vector<int> m_includedChannels;
};

using IReaderPtr = std::shared_ptr<IReader>;
