#pragma once
// DICOMReader: the reader of a DICOM series, either one file per slice or
// one multi-frame file. Slices are ordered by their position along the
// patient z axis, or by instance number when positions do not tell them
// apart; every file is kept (ties are ordered by instance number, then file
// name). Pixel data is taken raw for the uncompressed syntaxes, decoded in
// memory through DCMTK for the JPEG syntaxes and through OpenJPEG for
// JPEG 2000. Whole planes only (HasSupportOfArbitraryReads is false).
//
// Signed samples are made non-negative by subtracting one value for the whole
// series: the lowest sample of the series, found when it is opened and
// reported as the fourth value of GetDCMBiasAndScale.
//
// Plane reads keep their file record, file handle and decoder to themselves,
// so several ReadBlock calls decode their planes at once; only the decoded
// pixel data of a JPEG-compressed multi-frame file is shared, under its own
// lock, so that the file is decoded once for all its frames. Opening and the
// rescale, window and affine queries must not overlap reads: callers ask
// them before reads start. JPEG 2000 decoding errors leave as
// std::logic_error through OpenFiles and ReadBlock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/readers/dicom/dicomfileinfo.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API DICOMReader : public IReader {
 public:
  // One decoded plane set.
  struct Description {
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;  // UINT8 or UINT16
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    int m_width = 0;
    int m_height = 0;
    int m_depth = 0;  // frames in the file
    int m_bitDepth = 0;
    std::uint16_t m_colorchannels = 0;
    // m_height rows of m_width pixels, packed, channels interleaved; null
    // outside a plane read.
    std::unique_ptr<std::uint8_t[]> m_pData;
    // In the units of the delivered samples.
    std::uint16_t m_windowWidth = 0;
    std::uint16_t m_windowCenter = 0;

    std::size_t BytesPerPixel() const;
  };

  DICOMReader() = default;
  DICOMReader(const DICOMReader&) = delete;
  DICOMReader& operator=(const DICOMReader&) = delete;
  ~DICOMReader() override;

  // Opens the series; may be called again for another one. An empty list
  // leaves an empty reader (size 0).
  // @throw std::logic_error from JPEG 2000 decoding.
  void OpenFiles(const std::vector<std::string>& paths);

  // The tag walk of one file (DICOMDataSetParser); sets this reader's voxel
  // width, height and depth as it meets Pixel Spacing and Slice Thickness.
  bool GetDICOMFileInfo(const std::string& path, DICOMFileInfo& info);

  // DCMTK's JPEG decoders, registered once per process (thread-safe; the
  // JPEG path calls it itself before its first decode) and released.
  static void RegisterDecoderCodecs();
  static void CleanupDecoderCodecs();

  using IReader::ReadBlock;
  // Whole planes only: position (0, 0, z), size (width, height, 1).
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override { return 1; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override;
  // Pixel Spacing, Slice Thickness and the patient positions are in
  // millimetres by the standard's definition.
  std::string GetVoxelUnit() const override { return "mm"; }
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  glm::mat4 GetNIfTIAffine() override;
  // (Rescale Intercept, Rescale Slope, Bits Stored, series shift).
  glm::vec4 GetDCMBiasAndScale() override;
  std::string GetWindowString() const override;
  glm::vec2 GetSampleWindow() const override;
  OpticalModel GetDefaultOpticalModel() const override { return ABSORPTION; }

  // The slice files in reading order.
  const std::vector<std::string>& GetFileList() const { return m_files; }

 private:
  void Cleanup();
  // Decodes plane `index` of the file; the series shift is applied when
  // `applyShift` is true. `lowest` receives the lowest signed sample met
  // (never positive). Only the open's call (`keepVoxelSize`) sets the
  // reader's voxel size from the file: plane reads run at once and leave the
  // reader's description alone.
  Description ReadDICOM(const std::string& path, int index, bool applyShift, int* lowest = nullptr,
                        bool keepVoxelSize = false);
  // The tag walk of one file into `info` alone.
  static bool ParseFileInfo(const std::string& path, DICOMFileInfo& info);
  // Both of the above: the voxel size the walk meets goes to the three targets.
  static bool ParseFileInfoInto(const std::string& path, DICOMFileInfo& info, float* width, float* height,
                                float* depth);
  Raster ReadImagePlane(int z);
  void Read(Raster& plane, const Description& description) const;
  // The lowest sample of the whole series (0 or negative) when its samples
  // are signed.
  int FindSeriesShift();

  // The decoded pixel data of the last JPEG-compressed multi-frame file.
  struct JPEGCache {
    std::string path;
    DICOMFileInfo info;
    std::vector<std::uint8_t> bytes;
  };

  Description m_description;
  float m_voxelWidth = 1.0f;
  float m_voxelHeight = 1.0f;
  float m_voxelDepth = 1.0f;
  float m_sliceSpacing = 0.0f;
  int m_lowestShift = 0;
  std::vector<std::string> m_files;
  // Guards m_jpegCache; held while the cached file is decoded, since the
  // planes that wait for it need that decode too.
  std::mutex m_jpegCacheMutex;
  JPEGCache m_jpegCache;
  // A series whose JPEG 2000 codestreams and data sets disagree on
  // signedness says so once.
  std::atomic<bool> m_signednessWarned{false};
};
