#pragma once
// The pictures of the presentation previews as textures: each raster type
// goes to the OpenGL formats that keep its channels and depth.
#include <cstdint>

#include "foundation/voxels/raster/raster.h"

namespace VF {
class Texture;
}

namespace PreviewTexture {

struct Formats {
  std::uint32_t internalFormat;
  std::uint32_t format;
  std::uint32_t type;
};

// The internal format, the pixel format and the sample type for `type`.
Formats FormatsFor(Raster::DataType type);

// Whether OpenGL is there to take pictures (an engine without a window has
// none: its previews keep their items without pictures).
bool CanUpload();

// Fills `texture` with one 2-D picture of `picture`'s width and height,
// nearest-neighbour filtered and clamped to the edge, on unit 0, and
// unbinds it. False (nothing uploaded) for an empty picture.
bool Upload(VF::Texture& texture, const Raster& picture);

}  // namespace PreviewTexture
