#pragma once
// IIIReader: SlideBook ".sld" and ".sldy" files read through 3i's SlideBook
// image reader library (platform/slidebooklibrary.h). A file holds several
// captures; the host lists them (GetVolumeCount, GetVolumeInfo), selects
// one (SetSelectedVolume, capture 0 until then) and reads it plane by plane
// (HasSupportOfArbitraryReads is false: a block always spans the whole
// plane). Samples are 16-bit unsigned.
//
// The library's object is used under the reader's own mutex, so several
// threads may read at once. A file the library does not open (or no library
// at all) leaves an empty reader (size 0) and one line in the log (a
// warning, or information when there is no library), also
// noted for ReaderRefusal. Readers are never copied: the object is
// released once, by the reader that holds it.
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "misc/vfexport.h"
#include "projectfileio/projectiotypes.h"

namespace Platform {
class SlideBookImageReader;
}

class VOXMIRA_API IIIReader : public IReader {
 public:
  // Plane numbers reach the library as 16-bit values.
  static constexpr int k_maxPlanes = 65536;

  IIIReader() = default;
  IIIReader(const IIIReader&) = delete;
  IIIReader& operator=(const IIIReader&) = delete;
  // Releases the library's object when its release check asks for it.
  ~IIIReader() override;

  using IReader::ReadBlock;
  // Planes pos.z to pos.z + size.z - 1 of every channel, whole; one channel
  // gives R16, two to four a combined 16-bit raster, other counts an empty
  // raster.
  // @throw std::runtime_error "ReadImagePlaneBuf unexpectedly failed." when
  // the library fails a plane, or when a plane lies outside the capture or
  // at 65536 and above (then before any call).
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  using IReader::GetVoxelDimensions;
  // (0, 0, 0) where the library tells nothing; a size that is no finite
  // number counts as unknown (0).
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  std::vector<std::string> GetChannelNames() override;
  int GetVolumeCount() const override;
  std::vector<VolumeInfo> GetVolumeInfo() const override;
  // Selects a capture and builds the window and contrast strings; a capture
  // the file does not hold is refused with a line and changes nothing.
  void SetSelectedVolume(int volume) override;
  std::string GetWindowString() const override;
  std::string GetContrastString() const override;
  OpticalModel GetDefaultOpticalModel() const override { return MIP; }

  // Releases the open file's object and opens `path`; false with the line
  // when there is no object.
  bool OpenFile(const std::string& path);

 private:
  void ReleaseObject();
  int CaptureCount() const;
  // The library's channel count of the selected capture, 0 without a file.
  int Channels() const;

  Platform::SlideBookImageReader* m_object = nullptr;
  int m_selectedCapture = 0;
  std::string m_windowString;
  std::string m_contrastString;
  mutable std::mutex m_mutex;
};

// One SlideBook file; the provider holds the reader whether or not it
// opened (an unopened one reports size 0).
VOXMIRA_API DataProvider Open3i(std::string path);
