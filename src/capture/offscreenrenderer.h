#pragma once
// OffScreenRenderer: the application's off-screen drawing as the capture
// manager runs it, one view or one panorama into a raster, or the frame
// just drawn read back. The application object is one; the capture
// manager, in the room below the application, sees nothing else of it.
// Every raster is 8-bit RGB, or RGBA when alpha is asked for, with row 0
// at the bottom of the picture.
#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

class OffScreenRenderer {
 public:
  virtual ~OffScreenRenderer() = default;
  // A single view of `size`, the vertical field of view in degrees; the
  // eyes of an anaglyph pair write red and cyan.
  virtual Raster OffScreenRender(glm::ivec2 size, bool alpha, float fieldOfView, bool anaglyph) = 0;
  // A 360-degree equirectangular view of 4*(size.x/4) x 2*(size.x/4).
  virtual Raster OffScreenRenderMonoVR(glm::ivec2 size, bool alpha) {
    (void)size;
    (void)alpha;
    return Raster();
  }
  // One equirectangular view per eye, stacked top and bottom.
  virtual Raster OffScreenRenderStereoVR(glm::ivec2 size, bool alpha) {
    (void)size;
    (void)alpha;
    return Raster();
  }
  // The frame just drawn, read back at `size`.
  virtual Raster GrabScreen(glm::ivec2 size, bool alpha) {
    (void)size;
    (void)alpha;
    return Raster();
  }
};
