#pragma once
// BMPImage: a small decoder of Windows bitmap files, enough for the BMP
// reader: the size, the resolution stored in the header and every pixel as
// 8-bit blue, green, red and alpha with row 0 at the top.
//
// Accepted: the 12-byte core header, BITMAPINFOHEADER and its later forms
// (52, 56, 64, 108 and 124 bytes); 1, 4 and 8-bit palettes, 16-bit (5-5-5 or
// bit fields), 24-bit and 32-bit (plain or bit fields) pixels; rows stored
// bottom-up or top-down; 8 and 4-bit run-length coding. JPEG and PNG
// compressions are refused.
// Every size in the header is checked against the file's real length before
// anything is allocated, so a lying or cut file is refused, never believed.
//
// Reading a file and pixel access outside the image raise BMPImage::Error.
// An image is not shared between threads while it is being read.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API BMPImage {
 public:
  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  struct Pixel {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t alpha = 0;
  };

  // Width and height beyond this are refused whatever the file holds.
  static constexpr std::int32_t k_maxDimension = 1 << 20;

  BMPImage() = default;

  // Replaces the image by the file's; on an error the image is left empty.
  // @throw Error when the file cannot be opened or is not a BMP this decoder
  // reads.
  void ReadFromFile(const std::string& path);
  // The same from bytes in memory (`name` only labels the messages).
  void ReadFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& name);

  // Width and height as the file's header gives them (a top-down height
  // made positive), without decoding the pixels; false when the file does
  // not start with a header this decoder knows.
  static bool ReadHeaderSize(const std::string& path, std::int32_t& width, std::int32_t& height);

  std::int32_t Width() const { return m_width; }
  std::int32_t Height() const { return m_height; }
  // As stored in the header; 0 when the file does not say (core header).
  std::int32_t HorizontalPixelsPerMetre() const { return m_pixelsPerMetreX; }
  std::int32_t VerticalPixelsPerMetre() const { return m_pixelsPerMetreY; }

  // @throw Error outside the image.
  Pixel GetPixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
      ThrowOutside(x, y);
    }
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
  }

 private:
  [[noreturn]] void ThrowOutside(std::int32_t x, std::int32_t y) const;
  // The most bytes a file of the header at the start of `start` holds;
  // false when the header cannot be sized (it is then refused by decoding).
  static bool BytesTheHeaderNeeds(const std::vector<std::uint8_t>& start, std::uint64_t& needed);
  void Clear();
  // Run-length coded 8 or 4-bit indices (bottom-up); pixels not written by
  // the data keep index 0.
  void DecodeRunLength(const std::uint8_t* data, std::size_t size, std::size_t pixelOffset, std::int32_t width,
                       std::int32_t height, bool fourBit, const std::vector<Pixel>& palette, const std::string& name);

  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  std::int32_t m_pixelsPerMetreX = 0;
  std::int32_t m_pixelsPerMetreY = 0;
  // Top row first.
  std::vector<Pixel> m_pixels;
};
