#pragma once
// PictureDecoding: a whole JPEG (libjpeg-turbo) or PNG (libpng) picture, in
// memory or in a file, as 8-bit RGB or RGBA pixels, top row first. For the
// pictures the engine shows or passes on (thumbnails, imported notebook
// pictures), not for voxel planes: the plane readers keep their samples as
// stored.
//
// The size the header declares is checked before anything is allocated for
// the pixels: against the caller's bound, and against what the bytes can
// hold. A refusal carries one line naming the picture and the reason, the
// libraries' own message where one of them stopped; nothing is printed.
//
// Conversions: grey becomes R = G = B, palette and transparency chunks are
// expanded, 16-bit PNG samples keep their high byte, a missing alpha reads
// as 255 and an RGB request drops alpha. CMYK and YCCK JPEGs (stored
// inverted, as Adobe writes them) give R = C x K / 255, and so on.
//
// Each call keeps its decoder to itself: calls may run on several threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PictureDecoding {

enum class Format { Unknown, Png, Jpeg };
enum class Layout { Rgb = 3, Rgba = 4 };

// Which formats a caller takes.
struct Accepted {
  bool png = true;
  bool jpeg = true;
};

// Huffman coding spends at least a bit on every 8 x 8 block of a component,
// and a subsampled component's block covers at most 4 x 4 times as many
// pixels: a JPEG describes at most this many pixels per byte. Only
// arithmetic-coded files of nearly constant content get further, and those
// are refused rather than letting a short file's header size an allocation.
constexpr std::uint64_t k_maxJpegPixelsPerByte = 8 * 64 * 16;
// Deflate turns one compressed byte into at most 1032 bytes, so a PNG holds
// at most about this many filtered row bytes per byte of its own (and one
// filter byte a row).
constexpr std::uint64_t k_maxPngInflation = 1033;

struct Picture {
  enum class Problem {
    None,
    NotAPicture,  // neither an accepted format's signature nor header
    TooLarge,     // its declared size is beyond the bounds
    Damaged,      // the decoder stopped on it, or had to make up pixels
  };
  Problem problem = Problem::None;
  Format format = Format::Unknown;  // from the signature
  // The declared size once the header was read (also when it is too large).
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;                  // 3 or 4 when decoded
  std::vector<std::uint8_t> pixels;  // width x height x channels, top row first
  // Without the picture's name: libjpeg's or libpng's message, or ours.
  std::string reason;
  // One line naming the picture and the reason; empty when decoded.
  std::string error;
  bool Ok() const { return problem == Problem::None; }
};

// Decodes `size` bytes at `data`. `name` names the picture in the error
// line. A picture that declares more than `maxSide` pixels a side, or more
// than `maxPixels` pixels, is refused from its header.
Picture Decode(const void* data, std::size_t size, Layout layout, const std::string& name, std::uint32_t maxSide,
               std::uint64_t maxPixels, Accepted accepted = {});

// The whole file at `path` (at most `maxBytes` of it), then as Decode; the
// error line names the path.
Picture DecodeFile(const std::string& path, Layout layout, std::uint32_t maxSide, std::uint64_t maxPixels,
                   std::uint64_t maxBytes, Accepted accepted = {});

}  // namespace PictureDecoding
