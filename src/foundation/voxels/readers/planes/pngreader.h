#pragma once
// PNGReader: the reader of a series of PNG files, one plane per file, all
// planes in one time frame. Whole planes only (HasSupportOfArbitraryReads is
// false); plane indices wrap around the file list.
//
// Samples are delivered as stored: 16-bit samples in host byte order, grey
// of 1, 2 or 4 bits scaled to 8 bits (0..255), palette images as RGB, alpha
// kept as a channel and transparency chunks ignored.
//
// Planes are sized from the first file. A later file that differs from it in
// size, bit depth or colour type, one that cannot be read and one that
// libpng cannot decode give an empty raster and an error in the log.
//
// A plane read keeps its decoder, file and rows to itself and only reads the
// first file's description, so several ReadBlock calls may run at once.
// OpenFiles must not overlap reads.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API PNGReader : public IReader {
 public:
  // One decoded PNG file.
  struct Description {
    // UINT16 for bit depth 16, else UINT8.
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    // Channels delivered: 1 grey, 2 grey + alpha, 3 RGB or palette, 4 RGBA;
    // 0 when nothing was decoded.
    std::int32_t channelCount = 0;
    // The decoder's channel count, 3 for palette images.
    std::uint16_t channels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1, 2, 4, 8 or 16.
    std::int32_t bitDepth = 0;
    // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA.
    std::int32_t colorType = 0;
    // The PLTE entries as RGB triples; entries past paletteSize are black,
    // so an index beyond the palette reads as black, not past the table.
    std::array<std::uint8_t, 3 * 256> palette{};
    std::int32_t paletteSize = 0;
    // The rows as stored (packed samples below 8 bits, palette indices,
    // 16-bit samples most significant byte first), rowBytes each, top row
    // first. Null when decoding failed, and in the reader's own copy.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> rows{nullptr, &std::free};
    std::size_t rowBytes = 0;
  };

  PNGReader() = default;
  PNGReader(const PNGReader&) = delete;
  PNGReader& operator=(const PNGReader&) = delete;
  ~PNGReader() override;

  // Stores the paths and decodes the first file for the series' size and
  // sample type. A first file that cannot be decoded, or an empty list,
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
  // Decodes one file; rows is null when that failed (logged).
  static Description ReadPNG(const std::string& path);
  Raster ReadImagePlane(int z) const;
  // Copies the decoded rows into the plane, converting them to the
  // delivered samples.
  static void Read(Raster& plane, const Description& description);

  Description m_description;
  std::vector<std::string> m_files;
};
