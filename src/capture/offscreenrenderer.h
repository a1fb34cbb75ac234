#pragma once
// OffScreenRenderer: the application's off-screen drawing as the capture
// manager runs it, one view into a raster. The application object is one;
// the capture manager, in the room below the application, sees nothing
// else of it.
#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

class OffScreenRenderer {
 public:
  virtual ~OffScreenRenderer() = default;
  // A single view of `size` (RGBA8 with alpha, else RGB8), the vertical
  // field of view in degrees; the eyes of an anaglyph pair write red and
  // cyan.
  virtual Raster OffScreenRender(glm::ivec2 size, bool alpha, float fieldOfView, bool anaglyph) = 0;
};
