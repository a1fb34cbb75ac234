#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "datalibraries/presentationlibrary_internal.h"
#include "foundation/voxels/export/saveimage.h"
#include "misc/base64.h"

// Only this file compiles the PNG decoder, and its functions stay private
// to it so that nothing else linked into a host can clash with them.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace PresentationLibraryInternal {

std::string CachedThumbnailOf(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z != 1 || raster.GetData() == nullptr) return std::string();
  const std::vector<unsigned char> png = Raster2PNG(raster);
  return png.empty() ? std::string() : Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

bool DecodeCachedThumbnail(const std::string& text, Raster& raster, std::string& problem) {
  const std::string bytes = Base64Decode(text);
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  // The size comes from the PNG's own header before anything is decoded:
  // the signature, then the IHDR chunk's big-endian width and height.
  static const unsigned char k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 24 && std::memcmp(bytes.data(), k_signature, 8) == 0 &&
      std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    auto word = [&](std::size_t at) {
      return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
             std::uint32_t{data[at + 3]};
    };
    const std::uint32_t declaredWidth = word(16), declaredHeight = word(20);
    if (declaredWidth > k_maxThumbnailSide || declaredHeight > k_maxThumbnailSide) {
      problem = "it declares " + std::to_string(declaredWidth) + " x " + std::to_string(declaredHeight) +
                " pixels, more than " + std::to_string(k_maxThumbnailSide) + " a side";
      return false;
    }
  }
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    problem = std::string("it is not a PNG picture (") + stbi_failure_reason() + ")";
    return false;
  }
  if (width > k_maxThumbnailSide || height > k_maxThumbnailSide) {
    problem = "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
              std::to_string(k_maxThumbnailSide) + " a side";
    return false;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 3),
                                                   stbi_image_free);
  if (!pixels) {
    problem = std::string("its PNG does not decode (") + stbi_failure_reason() + ")";
    return false;
  }
  raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Row 0 of a raster is the bottom of the picture.
  for (int y = 0; y < height; ++y)
    std::memcpy(raster.GetScanLinePtr(y, 0), pixels.get() + static_cast<std::size_t>(height - 1 - y) * row, row);
  return true;
}

}  // namespace PresentationLibraryInternal
