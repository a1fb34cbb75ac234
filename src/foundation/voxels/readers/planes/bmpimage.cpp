/*
 * Decodes BMP data into blue, green, red and alpha pixels with the top row first, whichever way
 * the file stores its rows. ReadFromFile weighs a large file's length against what
 * BytesTheHeaderNeeds works out from its first bytes, then hands the bytes to ReadFromBytes. That
 * method checks the header, masks and colour table before it unpacks plain rows itself or leaves
 * coded ones to DecodeRunLength. Both reads clear the image first and store a new one after
 * decoding, so a read that throws leaves it empty. ReadHeaderSize stands apart: it peeks at the
 * dimensions and answers false instead of throwing.
 */
#include "foundation/voxels/readers/planes/bmpimage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace {

constexpr std::size_t k_fileHeaderSize = 14;
// The header's length tells its layout. This shortest one has 16-bit unsigned dimensions, no
// compression field and three-byte colour table entries; the code calls it `core`.
constexpr std::uint32_t k_coreHeaderSize = 12;
constexpr std::uint32_t k_infoHeaderSize = 40;
constexpr std::uint32_t k_os2HeaderSize = 64;
// The largest header, its masks and a full colour table fit in this many
// bytes, which are read before the file's size is judged.
constexpr std::size_t k_headerBytes = 1 << 16;
// Bytes past what the header describes that are still taken for a
// writer's padding.
constexpr std::uint64_t k_trailingSlack = 1 << 16;

// Compression codes of the info header.
constexpr std::uint32_t k_rgb = 0;
constexpr std::uint32_t k_rle8 = 1;
constexpr std::uint32_t k_rle4 = 2;
constexpr std::uint32_t k_bitFields = 3;
// This code and the next are named so that they get a message of their own instead of \"unknown
// BMP compression\".
constexpr std::uint32_t k_jpeg = 4;
constexpr std::uint32_t k_png = 5;
// Like k_bitFields, but with a fourth mask for alpha.
constexpr std::uint32_t k_alphaBitFields = 6;

// Values are put together byte by byte, so neither the machine's byte order nor the alignment of
// the pointer matters.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 128 or more shifted by 24
  // would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

// One colour of a bit-field pixel, scaled to 8 bits the way common decoders
// do (v x 255 / max, truncated), so that 5 bits of 31 give 255.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  // A five-bit value of 16 gives 16 x 255 / 31 = 131. A maximum of 0 marks a colour without a
  // mask, which reads as 0 and must not reach the division. The product is 64 bits wide because a
  // long mask times 255 does not fit in 32.
  std::uint8_t Extract(std::uint32_t value) const {
    if (max == 0) return 0;
    const std::uint64_t v = (value & mask) >> shift;
    return static_cast<std::uint8_t>(v * 255u / max);
  }
};

Field MakeField(std::uint32_t mask, const std::string& name) {
  Field field;
  // The search for the lowest set bit below ends only if there is one, so an empty mask has to
  // leave here.
  if (mask == 0) return field;
  field.mask = mask;
  while (((mask >> field.shift) & 1u) == 0) ++field.shift;
  const std::uint64_t bits = mask >> field.shift;
  // A run of ones plus one shares no bit with itself: 31 & 32 is 0. A mask with a gap does, as 5 &
  // 6 is 4, and is refused because Extract can shift only one solid run into place.
  if ((bits & (bits + 1)) != 0) {
    throw BMPImage::Error(name + ": colour mask is not one run of bits");
  }
  field.max = bits;
  return field;
}

}  // namespace

void BMPImage::Clear() {
  m_width = 0;
  m_height = 0;
  m_pixelsPerMetreX = 0;
  m_pixelsPerMetreY = 0;
  m_pixels.clear();
  // Clearing alone would keep the capacity; this asks for the memory of a large plane to be given
  // back.
  m_pixels.shrink_to_fit();
}

void BMPImage::ThrowOutside(std::int32_t x, std::int32_t y) const {
  char text[128];
  std::snprintf(text, sizeof(text), "pixel (%d, %d) is outside the %d x %d image", static_cast<int>(x),
                static_cast<int>(y), static_cast<int>(m_width), static_cast<int>(m_height));
  throw Error(text);
}

void BMPImage::ReadFromFile(const std::string& path) {
  Clear();
  // A named pipe or a device would block the open or never end.
  std::error_code error;
  // With an error code passed in, a missing or unreachable path gives false instead of a
  // filesystem exception, so callers get the same Error as for a directory.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw Error(path + ": not a regular file");
  }
  // Opened at its end so that tellg gives the length.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    throw Error(path + ": cannot open the file");
  }
  const std::streamoff length = in.tellg();
  if (length < 0) {
    throw Error(path + ": cannot tell the file's length");
  }
  // The headers, masks and colour table come first; from them the file's
  // size is checked before the rest is read, so that a plane holding far
  // more than its header describes is never read into memory.
  const std::uint64_t total = static_cast<std::uint64_t>(length);
  // A file of up to 65536 bytes is read whole here. An empty one skips the read and is refused by
  // ReadFromBytes as no BMP.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(total, k_headerBytes)));
  in.seekg(0);
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw Error(path + ": cannot read the file");
  }
  std::uint64_t needed = 0;
  // The first test limits the estimate to files longer than the part already read. A 100 x 100
  // image at 24 bits with its pixels at byte 54 needs 54 + 30000 = 30054 bytes, so with the slack
  // a file of up to 95590 bytes is accepted.
  if (total > bytes.size() && BytesTheHeaderNeeds(bytes, needed) && total > needed + k_trailingSlack) {
    throw Error(path + ": the file is " + std::to_string(total) + " bytes long, larger than the " +
                std::to_string(needed) + " bytes its header describes");
  }
  // A `needed` of 0 means that the header could not be sized. The stream stands just behind the
  // first part, so the rest is appended without another seek.
  if (total > bytes.size() && needed != 0) {
    bytes.resize(static_cast<std::size_t>(total));
    if (!in.read(reinterpret_cast<char*>(bytes.data()) + k_headerBytes,
                 static_cast<std::streamsize>(total - k_headerBytes))) {
      throw Error(path + ": cannot read the file");
    }
  }
  // A header that cannot be sized is refused by the decoding of its first
  // bytes, which hold all of it.
  ReadFromBytes(bytes, path);
}

// Gives the number of bytes a file with this header should take, as an upper measure for
// ReadFromFile and not as a full check. On false `needed` is 0, and the caller relies on that.
bool BMPImage::BytesTheHeaderNeeds(const std::vector<std::uint8_t>& start, std::uint64_t& needed) {
  needed = 0;
  if (start.size() < k_fileHeaderSize + 4 || start[0] != 'B' || start[1] != 'M') return false;
  const std::uint8_t* data = start.data();
  const std::uint32_t headerSize = U32(data + 14);
  // These sizes must match those ReadFromBytes accepts. A size known only there would have its
  // large files decoded from their first 65536 bytes alone.
  if (headerSize != k_coreHeaderSize && headerSize != k_infoHeaderSize && headerSize != 52 && headerSize != 56 &&
      headerSize != k_os2HeaderSize && headerSize != 108 && headerSize != 124) {
    return false;
  }
  if (k_fileHeaderSize + headerSize > start.size()) return false;
  const std::uint8_t* header = data + k_fileHeaderSize;
  const bool core = headerSize == k_coreHeaderSize;
  std::int64_t width = core ? U16(header + 4) : I32(header + 4);
  std::int64_t height = core ? U16(header + 6) : I32(header + 8);
  const std::uint32_t bitCount = core ? U16(header + 10) : U16(header + 14);
  const std::uint32_t compression = core ? k_rgb : U32(header + 16);
  // The dimensions are held in 64 bits so that even the lowest 32-bit height can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > k_maxDimension || height > k_maxDimension || bitCount == 0 ||
      bitCount > 32) {
    return false;
  }
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  std::uint64_t pixels = 0;
  // A coded image of 10 x 4 pixels is allowed 80 + 8 + 2 = 90 bytes.
  if (compression == k_rle8 || compression == k_rle4) {
    // Coded as runs of one pixel each, every pixel takes two bytes, every
    // row its end mark and the image its own.
    pixels = 2 * w * h + 2 * h + 2;
  } else {
    pixels = (w * bitCount + 31) / 32 * 4 * h;
  }
  // The stored offset already includes masks and colour table. Taking the larger value keeps a too
  // small offset from shrinking the estimate.
  needed = std::max<std::uint64_t>(U32(data + 10), k_fileHeaderSize + headerSize) + pixels;
  // The later headers may place a colour profile after the pixels.
  if (headerSize == 124) {
    // The profile's position is counted from the start of the info header, so the 14 bytes of the
    // file header are added. The sum is 64 bits wide because two 32-bit fields can exceed 32 bits
    // together.
    const std::uint64_t profileEnd =
        k_fileHeaderSize + static_cast<std::uint64_t>(U32(header + 112)) + U32(header + 116);
    needed = std::max(needed, profileEnd);
  }
  return true;
}

// Reads 26 bytes, which reach the height in both layouts. On false the outputs are left untouched.
// On true they are as stored except for the height's sign, so a caller may still get a zero or
// negative width.
bool BMPImage::ReadHeaderSize(const std::string& path, std::int32_t& width, std::int32_t& height) {
  std::uint8_t bytes[k_fileHeaderSize + 12] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes), sizeof(bytes)) || bytes[0] != 'B' || bytes[1] != 'M') {
    return false;
  }
  const std::uint8_t* header = bytes + k_fileHeaderSize;
  std::int64_t h = 0;
  if (U32(header) == k_coreHeaderSize) {
    width = U16(header + 4);
    h = U16(header + 6);
  } else {
    width = I32(header + 4);
    h = I32(header + 8);
  }
  // Negating -2147483648 gives one more than an int32 can hold, so the result is capped.
  height = static_cast<std::int32_t>(std::min<std::int64_t>(h < 0 ? -h : h, INT32_MAX));
  return true;
}

// `name` serves only the error texts. Each check makes room for the reads after it, and the pixel
// arrays are allocated once the header and the amount of data have been judged.
void BMPImage::ReadFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  Clear();
  const std::size_t size = bytes.size();
  const std::uint8_t* data = bytes.data();
  // Four bytes beyond the file header are required because the header's own length is read from
  // there next.
  if (size < k_fileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') {
    throw Error(name + ": not a BMP file");
  }
  const std::uint32_t pixelOffset = U32(data + 10);
  const std::uint32_t headerSize = U32(data + 14);
  const bool core = headerSize == k_coreHeaderSize;
  if (!core && headerSize != k_infoHeaderSize && headerSize != 52 && headerSize != 56 && headerSize != k_os2HeaderSize &&
      headerSize != 108 && headerSize != 124) {
    throw Error(name + ": unknown BMP header size " + std::to_string(headerSize));
  }
  // From here on the header fields can be read without further checks: the furthest one used below
  // ends at byte 12 of the short layout and byte 36 of the others.
  if (k_fileHeaderSize + headerSize > size) {
    throw Error(name + ": the file ends inside its header");
  }
  // Pixels that would start inside the headers are a damaged offset: read
  // from there they would be header bytes taken for image rows.
  if (pixelOffset < k_fileHeaderSize + headerSize) {
    throw Error(name + ": the pixel data offset " + std::to_string(pixelOffset) + " lies inside the header");
  }
  const std::uint8_t* header = data + k_fileHeaderSize;

  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = k_rgb;
  std::int32_t pixelsPerMetreX = 0;
  std::int32_t pixelsPerMetreY = 0;
  std::uint32_t coloursUsed = 0;
  if (core) {
    width = U16(header + 4);
    height = U16(header + 6);
    bitCount = U16(header + 10);
  } else {
    width = I32(header + 4);
    height = I32(header + 8);
    bitCount = U16(header + 14);
    compression = U32(header + 16);
    pixelsPerMetreX = I32(header + 24);
    pixelsPerMetreY = I32(header + 28);
    coloursUsed = U32(header + 32);
  }
  // A negative height marks rows stored from the top down. The short layout's height is unsigned,
  // so it is always bottom-up.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) {
    throw Error(name + ": the image has no pixels");
  }
  if (width > k_maxDimension || height > k_maxDimension) {
    throw Error(name + ": image size " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
  }

  const bool runLength = compression == k_rle8 || compression == k_rle4;
  // The two codings unpack different index widths, so a mismatch would turn bytes into the wrong
  // number of pixels.
  if (runLength && bitCount != (compression == k_rle8 ? 8u : 4u)) {
    throw Error(name + ": run-length compression does not match the bit count");
  }
  if (runLength && topDown) {
    throw Error(name + ": run-length compressed rows cannot be stored top-down");
  }
  if (compression == k_jpeg || compression == k_png) {
    throw Error(name + ": BMP files holding JPEG or PNG data are not supported");
  }
  const bool bitFields = compression == k_bitFields || compression == k_alphaBitFields;
  if (compression != k_rgb && !bitFields && !runLength) {
    throw Error(name + ": unknown BMP compression " + std::to_string(compression));
  }
  if (headerSize == k_os2HeaderSize && compression != k_rgb) {
    // OS/2 gives codes 3 and 4 other meanings (Huffman, 24-bit run length).
    throw Error(name + ": compressed OS/2 bitmaps are not supported");
  }
  if (bitFields && bitCount != 16 && bitCount != 32) {
    throw Error(name + ": colour masks need 16 or 32 bits per pixel");
  }
  // Later steps lean on this list: 8 / bitCount needs a nonzero count, and the row switch has a
  // case for each value let through.
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    throw Error(name + ": unsupported bit count " + std::to_string(bitCount));
  }

  // The masks follow a 40-byte header and are part of the longer ones.
  std::size_t afterHeader = k_fileHeaderSize + headerSize;
  Field red;
  Field green;
  Field blue;
  Field alpha;
  if (bitFields) {
    const std::size_t maskCount = compression == k_alphaBitFields ? 4 : 3;
    const std::uint8_t* masks = header + k_infoHeaderSize;
    if (headerSize == k_infoHeaderSize) {
      if (afterHeader + 4 * maskCount > size) {
        throw Error(name + ": the file ends inside its colour masks");
      }
      afterHeader += 4 * maskCount;
    }
    red = MakeField(U32(masks), name);
    green = MakeField(U32(masks + 4), name);
    blue = MakeField(U32(masks + 8), name);
    if (maskCount == 4 || headerSize >= 56) {
      alpha = MakeField(U32(masks + 12), name);
    }
  } else if (bitCount == 16) {
    // Sixteen-bit pixels without masks hold five bits per colour with the top bit unused, so
    // 0x7FFF becomes 255 in each colour. The alpha field keeps its empty mask and reads as 0.
    red = MakeField(0x7C00u, name);
    green = MakeField(0x03E0u, name);
    blue = MakeField(0x001Fu, name);
  }

  std::vector<Pixel> palette;
  if (bitCount <= 8) {
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t most = std::size_t{1} << bitCount;
    // Zero stands for a full table: 16 entries at 4 bits. A larger figure than the index can reach
    // is cut, so 300 at 8 bits becomes 256, while a smaller one gives a short table that the pixel
    // loops have to allow for.
    std::size_t count = coloursUsed == 0 ? most : std::min<std::size_t>(coloursUsed, most);
    if (afterHeader + count * entrySize > size) {
      throw Error(name + ": the file ends inside its colour table");
    }
    palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = data + afterHeader + i * entrySize;
      // Entries are stored blue first. A fourth byte, where there is one, is stepped over and not
      // taken as alpha.
      palette[i].blue = entry[0];
      palette[i].green = entry[1];
      palette[i].red = entry[2];
    }
  }

  if (runLength) {
    DecodeRunLength(data, size, pixelOffset, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                    compression == k_rle4, palette, name);
    // DecodeRunLength stores size and pixels but not the resolution, which is added only after it
    // has returned without throwing.
    m_pixelsPerMetreX = pixelsPerMetreX;
    m_pixelsPerMetreY = pixelsPerMetreY;
    return;
  }

  // The pixel rows must all be in the file (the last one may lack its
  // padding) before the decoded image is allocated.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * bitCount;
  const std::uint64_t rowBytes = (rowBits + 7) / 8;
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t needed = stride * static_cast<std::uint64_t>(height - 1) + rowBytes;
  // The offset is compared first because size - pixelOffset is unsigned and would wrap to a huge
  // number for an offset past the end.
  if (pixelOffset > size || needed > size - pixelOffset) {
    throw Error(name + ": the file holds fewer pixel rows than its header says");
  }

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<Pixel> pixels(w * h);
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* source = data + pixelOffset + row * stride;
    // Bottom-up files store the lowest row first: with three rows, stored row 0 becomes row 2 of
    // the image.
    Pixel* target = pixels.data() + (topDown ? row : h - 1 - row) * w;
    switch (bitCount) {
      case 1:
      case 4:
      case 8: {
        const unsigned perByte = 8 / bitCount;
        const unsigned valueMask = (1u << bitCount) - 1u;
        for (std::size_t x = 0; x < w; ++x) {
          // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4 and
          // pixel 1 by 0; at 1 bit, pixel 9 is in byte 1 with a shift of 6.
          const unsigned shift = static_cast<unsigned>(8 - bitCount * (x % perByte + 1));
          const std::size_t index = (source[x / perByte] >> shift) & valueMask;
          // An index past a short colour table is black, as other decoders
          // show it.
          target[x] = index < palette.size() ? palette[index] : Pixel{};
        }
        break;
      }
      case 16:
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t value = U16(source + 2 * x);
          target[x] = Pixel{blue.Extract(value), green.Extract(value), red.Extract(value), alpha.Extract(value)};
        }
        break;
      case 24:
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint8_t* p = source + 3 * x;
          // The file has no alpha at this depth, so it is set to 0, not to opaque.
          target[x] = Pixel{p[0], p[1], p[2], 0};
        }
        break;
      case 32:
        if (bitFields) {
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t value = U32(source + 4 * x);
            target[x] = Pixel{blue.Extract(value), green.Extract(value), red.Extract(value), alpha.Extract(value)};
          }
        } else {
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = source + 4 * x;
            // Without masks the fourth byte is passed on as alpha just as it is stored.
            target[x] = Pixel{p[0], p[1], p[2], p[3]};
          }
        }
        break;
      default:
        break;
    }
  }

  m_width = static_cast<std::int32_t>(width);
  m_height = static_cast<std::int32_t>(height);
  m_pixelsPerMetreX = pixelsPerMetreX;
  m_pixelsPerMetreY = pixelsPerMetreY;
  m_pixels = std::move(pixels);
}

// Reads pairs of a count and a code. A nonzero count repeats the code's pixels; a zero count makes
// the code a command or the length of a literal run. Indices are gathered first and turned into
// colours at the end, and pixels that the data skips keep index 0, the table's first colour.
void BMPImage::DecodeRunLength(const std::uint8_t* data, std::size_t size, std::size_t pixelOffset, std::int32_t width,
                               std::int32_t height, bool fourBit, const std::vector<Pixel>& palette,
                               const std::string& name) {
  if (pixelOffset >= size) {
    throw Error(name + ": the file holds no run-length data");
  }
  // Runs and skips can describe many pixels in few bytes; an image larger
  // than a generous multiple of its data is refused rather than allocated.
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t dataBytes = size - pixelOffset;
  // The limit is 256 pixels per byte: an image of 1000 x 1000 pixels needs at least 3906 bytes
  // from the pixel offset to the file's end.
  if (w * h / 256 > dataBytes) {
    throw Error(name + ": the run-length data is too short for the image size");
  }
  std::vector<std::uint8_t> indices(w * h, 0);
  std::size_t x = 0;
  std::size_t row = 0;  // counted from the bottom, as stored
  std::size_t pos = pixelOffset;
  // Pixels beyond the right edge are dropped but still move x on, so an overlong run does not
  // spill into the next row.
  auto put = [&](std::uint8_t index) {
    if (x < w && row < h) indices[(h - 1 - row) * w + x] = index;
    ++x;
  };
  bool finished = false;
  // An end mark for the last row is enough to finish, as it brings `row` to the height; the
  // end-of-bitmap mark may then be absent.
  while (!finished && row < h) {
    if (pos + 2 > size) {
      throw Error(name + ": the run-length data ends before the image does");
    }
    const std::uint8_t count = data[pos];
    const std::uint8_t code = data[pos + 1];
    pos += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        // In 4-bit data the code holds two indices that alternate, high half first: count 5 with
        // code 0x12 gives 1, 2, 1, 2, 1.
        put(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? code >> 4 : code & 0x0F) : code);
      }
      continue;
    }
    switch (code) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        finished = true;
        break;
      case 2:  // move right and up
        if (pos + 2 > size) {
          throw Error(name + ": the run-length data ends inside a move");
        }
        // Both distances are relative to the current place, and x is not reset. A move past the
        // top row ends the loop.
        x += data[pos];
        row += data[pos + 1];
        pos += 2;
        break;
      default: {  // `code` literal pixels, padded to a whole number of words
        // Five literal pixels at 4 bits take 3 bytes and are padded to 4.
        const std::size_t bytes = fourBit ? (code + 1u) / 2u : code;
        const std::size_t padded = (bytes + 1u) & ~std::size_t{1};
        if (pos + bytes > size) {
          throw Error(name + ": the run-length data ends inside literal pixels");
        }
        for (unsigned i = 0; i < code; ++i) {
          const std::uint8_t byte = data[pos + (fourBit ? i / 2 : i)];
          put(fourBit ? static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
        }
        // Only the literal bytes themselves were checked above, so the padding byte may be absent
        // at the very end of the data. The minimum then stops `pos` at the end and not one past
        // it.
        pos += std::min(padded, size - pos);
        break;
      }
    }
  }
  std::vector<Pixel> pixels(w * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // As with plain rows, an index past a short colour table turns into a default pixel instead of
    // reading beyond the table.
    pixels[i] = indices[i] < palette.size() ? palette[indices[i]] : Pixel{};
  }
  m_width = width;
  m_height = height;
  m_pixels = std::move(pixels);
}
