#pragma once
// The main menu's item thumbnails: the library's Base64 text turned into an
// image file on a worker thread, the image decoded to RGBA under fixed
// bounds on the frame thread, and the textures the items show. The text and
// the picture come from the library's JSON, outside input: nothing is
// allocated for a picture before its declared size has been checked. A
// refusal carries its reason; the caller warns naming the entry and keeps
// the icon.
#include <cstdint>
#include <string>
#include <vector>

#include "vfframework/vftexture/vftexture.h"

class Raster;

namespace MenuThumbnails {

// The largest picture a thumbnail may declare: each side, and its RGBA
// pixels in bytes.
constexpr int k_maxSide = 4096;
constexpr std::uint64_t k_maxPixelBytes = 64ull * 1024 * 1024;

// Worker thread. The bytes of the image file carried by `text`, which must
// be standard Base64 as the library writes it: only the 64 characters of
// the alphabet, then at most two "=" that complete the last group of four.
// An empty text, a blank, a line break or any other byte is refused.
struct ImageFile {
  std::string bytes;
  std::string problem;  // empty when the text was Base64
  bool Ok() const { return problem.empty(); }
};
ImageFile DecodeThumbnailText(const std::string& text);

// Frame thread. The picture in `bytes` (PNG or JPEG) as 8-bit RGBA, top row
// first. Its header is read first; a picture that is not one, or whose
// declared size is below 1 or above the bounds, is refused without being
// decoded.
struct ThumbnailPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4 bytes
  std::string problem;             // empty when decoded
  bool Ok() const { return problem.empty(); }
};
ThumbnailPixels DecodeThumbnailImage(const std::string& bytes);

// Frame thread, with the menu's context current. A new 2D texture of the
// decoded pixels in sRGB with alpha, linear minification and magnification,
// their first row at t = 0; null for pixels that were refused. The caller
// may release the pixels afterwards. The context's 2D binding on the active
// unit and its unpack state are left as they were.
VF::TexturePtr UploadThumbnail(const ThumbnailPixels& pixels);

// Frame thread, with the menu's context current. A presentation's thumbnail
// raster as a 2D sRGB texture (no alpha), nearest filtering, clamped to its
// edges in s, t and r, the picture's top row (the raster's last) at t = 0,
// as the thumbnails have it. Only a flat (depth 1)
// 8-bit RGB raster with pixels is taken: anything else gives null and the
// reason in `problem`.
VF::TexturePtr UploadPresentationThumbnail(const Raster& raster, std::string* problem);

}  // namespace MenuThumbnails
