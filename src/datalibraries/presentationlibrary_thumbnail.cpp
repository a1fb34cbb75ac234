/*
 * Packs a one-slice raster into PNG bytes and those into Base64 text, and unpacks such text into
 * an RGB8 raster again. Encoding signals failure by the empty text, decoding by false with a
 * phrase in `problem`. The decoder assigns its output raster only once the picture has been
 * accepted, so a refused text leaves the caller's raster as it was.
 */
#include <cstdint>
#include <cstring>

#include "datalibraries/presentationlibrary_internal.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/readers/planes/picturedecoding.h"
#include "misc/base64.h"

namespace PresentationLibraryInternal {

std::string CachedThumbnailOf(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  // A raster of several slices is turned away along with an empty one; Import stores the resulting
  // empty text in its entry without a further check.
  if (size.x <= 0 || size.y <= 0 || size.z != 1 || raster.GetData() == nullptr) return std::string();
  const std::vector<unsigned char> png = Raster2PNG(raster);
  return png.empty() ? std::string() : Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

bool DecodeCachedThumbnail(const std::string& text, Raster& raster, std::string& problem) {
  const std::string bytes = Base64Decode(text);
  // The size comes from the PNG's own header before anything is decoded.
  PictureDecoding::Accepted png;
  png.jpeg = false;
  const PictureDecoding::Picture picture = PictureDecoding::Decode(
      bytes.data(), bytes.size(), PictureDecoding::Layout::Rgb, "thumbnail",
      static_cast<std::uint32_t>(k_maxThumbnailSide), std::uint64_t{k_maxThumbnailSide} * k_maxThumbnailSide, png);
  switch (picture.problem) {
    case PictureDecoding::Picture::Problem::None:
      break;
    case PictureDecoding::Picture::Problem::NotAPicture:
      problem = "it is not a PNG picture (" + picture.reason + ")";
      return false;
    case PictureDecoding::Picture::Problem::TooLarge:
      // Both sides can be within the limit when this case is reached: 20000 x 10 gets the message
      // with the sizes, 300 x 200 the decoder's own reason.
      problem = picture.width > static_cast<std::uint32_t>(k_maxThumbnailSide) ||
                        picture.height > static_cast<std::uint32_t>(k_maxThumbnailSide)
                    ? "it declares " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                          " pixels, more than " + std::to_string(k_maxThumbnailSide) + " a side"
                    : "its PNG does not decode (" + picture.reason + ")";
      return false;
    case PictureDecoding::Picture::Problem::Damaged:
      problem = "its PNG does not decode (" + picture.reason + ")";
      return false;
  }
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  const std::uint8_t* pixels = picture.pixels.data();
  raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
  // Source rows are packed at three bytes a pixel, so a width of 100 gives 300 bytes. With a
  // height of 3, raster row 0 takes source row 2.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Row 0 of a raster is the bottom of the picture.
  for (int y = 0; y < height; ++y)
    std::memcpy(raster.GetScanLinePtr(y, 0), pixels + static_cast<std::size_t>(height - 1 - y) * row, row);
  return true;
}

}  // namespace PresentationLibraryInternal
