#pragma once
// JPEGReader: the reader of a series of JPEG files, one plane per file, all
// planes in one time frame. Whole planes only (HasSupportOfArbitraryReads is
// false); plane indices wrap around the file list.
//
// Samples are libjpeg's 8-bit output: grey files give one channel, YCbCr and
// RGB files three (RGB), CMYK and YCCK files the decoder's four samples as
// they come (Adobe's CMYK files store them inverted; no inversion is made).
//
// Planes are sized from the first file. A later file of another size or
// component count, one that cannot be read and one that libjpeg stops on give
// an empty raster and one error line in the log with libjpeg's reason; a file
// where libjpeg had to make up data (one cut short) is refused the same way.
// Nothing is printed on the standard error stream.
//
// A plane read keeps its decompressor, error manager, file and pixels to
// itself and only reads the first file's description, so several ReadBlock
// calls may run at once. OpenFiles must not overlap reads.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

// libjpeg's common object, declared as jpeglib.h declares it so that this
// header does not pull the library in.
struct jpeg_common_struct;

class VOXMIRA_API JPEGReader : public IReader {
 public:
  // One decoded JPEG file.
  struct Description {
    // Always UINT8: the decoder delivers 8-bit samples.
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    // The decoder's output components; 0 when nothing was decoded.
    std::int32_t channelCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The file's sample precision.
    std::int32_t precision = 0;
    std::uint16_t components = 0;
    // height x width x components bytes, rows top first, no padding. Null
    // when decoding failed, and in the reader's own copy after opening.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};
  };

  JPEGReader() = default;
  JPEGReader(const JPEGReader&) = delete;
  JPEGReader& operator=(const JPEGReader&) = delete;
  ~JPEGReader() override;

  // Stores the paths and decodes the first file for the series' size and
  // channel count. A first file that cannot be decoded, or an empty list,
  // leaves a reader of width and height 0 and no channels (logged).
  void OpenFiles(const std::vector<std::string>& paths);

  using IReader::ReadBlock;
  // Whole planes only: position (0, 0, z), size (width, height, 1); plane z
  // is file z modulo the number of files. The frame is ignored.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  // (width, height, number of files).
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override { return 1; }
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }

 private:
  // Decodes one file; pixels is null when that failed (logged). Touches no
  // state of the reader, so concurrent plane reads may call it.
  static Description ReadJPEG(const std::string& path);
  Raster ReadImagePlane(int z) const;
  static void Read(Raster& plane, const Description& description);
  // Releases the pixel buffer of the reader's own description.
  void Cleanup();
  // libjpeg's fatal-error hook: keeps the message for the log line, then
  // jumps back to the decode in progress.
  static void ErrorExit(jpeg_common_struct* info);
  // libjpeg's output hook: prints nothing (messages reach the log line).
  static void OutputMsg(jpeg_common_struct* info);

  Description m_description;
  std::vector<std::string> m_files;
};
