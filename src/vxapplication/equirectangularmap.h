#pragma once
// The resampling of six cube faces into one equirectangular panorama view:
// every output pixel averages 16 samples (a 4 x 4 grid inside the pixel),
// each mapped to a face and a place on it. The samples are mapped as the
// pixels are filled rather than kept in a table: a table of every sample
// of a 4096-wide panorama would take gigabytes. A value for one panorama
// render; no GL.
#include <array>
#include <cstdint>

#include "foundation/voxels/raster/raster.h"

class EquirectangularMap {
 public:
  // Cube faces in the order the panorama keeps them.
  enum Face : std::int32_t { Bottom = 0, Left = 1, Front = 2, Right = 3, Back = 4, Top = 5 };
  struct Sample {
    std::int32_t face;
    double u;
    double v;
  };

  // Face edge n in pixels, the vertical and horizontal angles (radians).
  // Taken only when n, the width and the height are non-zero, the vertical
  // angle lies in [0.01, pi] and the horizontal in [0.01, 2 pi]; otherwise
  // the map keeps its settings.
  void Init(int faceSize, double vertical, double horizontal);

  int GetFaceSize() const { return m_faceSize; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

  // The face and face coordinates (pixels) of the output position (px, py).
  Sample MapSample(double px, double py) const;

  // The view from six RGB8 face rasters of n x n (in face order; the back
  // face may be empty for a 180-degree map): an RGB8 raster of width x
  // height. Samples off their face are skipped; a pixel without any is 0.
  Raster Resample(const std::array<Raster, 6>& faces) const;

 private:
  int m_faceSize = 0;
  double m_halfFace = 0.0;
  double m_vertical = 0.0;
  double m_horizontal = 0.0;
  int m_width = 0;
  int m_height = 0;
  double m_epsilon = 0.0;
  double m_horizontalFraction = 0.0;
  double m_verticalFraction = 0.0;
};
