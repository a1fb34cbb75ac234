#pragma once
// The room display's slide pictures: a PNG decoded, turned bottom-up (the
// display's row order) and centred on a 3:2 canvas of zeros, so that every
// slide fills the display's frame the same way.
#include <string>

#include <glm/vec2.hpp>

class Raster;

namespace SupplementalFraming {

// The canvas of a w x h picture: w wide and w x 2/3 high when w / h is at
// least 1.5, else h x 1.5 wide and h high (single precision, truncated).
glm::ivec2 CanvasSize(int w, int h);
// `picture` centred on its canvas: x offset (canvas width - w) / 2, y offset
// trunc((canvas height - h) x 0.5), all other voxels zero.
Raster FrameToCanvas(const Raster& picture);

// The display's canvas of the PNG file at `path`: decoded, 16-bit samples
// brought to 8 bits, mirrored along y and framed. An invalid raster, with
// `reason` set, for a file that is not a PNG picture of one, three or four
// channels, and for a picture whose canvas would exceed `maxSide` on a side
// (0: no limit), refused before the canvas is made.
Raster ReadFramedSlide(const std::string& path, int maxSide, std::string* reason);

// A PNG held in memory, decoded as the PNG reader decodes files (top row
// first), without a file on disk; an invalid raster for bytes that do not
// decode.
Raster DecodePNGBytes(const std::string& bytes);

}  // namespace SupplementalFraming
