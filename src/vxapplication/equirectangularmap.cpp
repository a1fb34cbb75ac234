#include "vxapplication/equirectangularmap.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr int k_samples = 16;

}  // namespace

void EquirectangularMap::Init(int faceSize, double vertical, double horizontal) {
  const int width = static_cast<int>(horizontal * 2.0 / k_pi * faceSize);
  const int height = static_cast<int>(vertical * 2.0 / k_pi * faceSize);
  if (faceSize <= 0 || width <= 0 || height <= 0) return;
  if (!(vertical >= 0.01 && vertical <= k_pi) || !(horizontal >= 0.01 && horizontal <= 2.0 * k_pi)) return;
  m_faceSize = faceSize;
  m_halfFace = faceSize / 2.0;
  m_vertical = vertical;
  m_horizontal = horizontal;
  m_width = width;
  m_height = height;
  m_epsilon = (k_pi / 40.0) / faceSize;
  m_horizontalFraction = horizontal / (2.0 * k_pi);
  m_verticalFraction = vertical / k_pi;
}

EquirectangularMap::Sample EquirectangularMap::MapSample(double px, double py) const {
  const double a = (2.0 * px / m_width - 1.0) * m_horizontalFraction;
  const double b = (2.0 * py / m_height - 1.0) * m_verticalFraction;
  const double theta = a * k_pi;
  const double phi = b * k_pi / 2.0;
  const double x = std::cos(phi) * std::cos(theta);
  const double y = std::sin(phi);
  const double z = std::sin(theta) * std::cos(phi);
  const double e = m_epsilon;

  const double c = theta + k_pi / 4.0;
  const double d = theta - k_pi / 4.0;
  std::int32_t face = Right;
  double turned = theta - k_pi / 2.0;
  if ((c > 0.0 || std::abs(c) < e) && d < 0.0 && std::abs(d) >= e) {
    face = Front;
    turned = theta;
  } else if ((theta + 3.0 * k_pi / 4.0 > 0.0 || std::abs(theta + 3.0 * k_pi / 4.0) < e) && c < 0.0 &&
             std::abs(c) >= e) {
    face = Left;
    turned = theta + k_pi / 2.0;
  } else if ((d <= 0.0 && std::abs(d) >= e) || theta - 3.0 * k_pi / 4.0 >= 0.0 ||
             std::abs(theta - 3.0 * k_pi / 4.0) < e) {
    face = Back;
    turned = theta > 0.0 ? theta - k_pi : theta + k_pi;
  }
  const double t = std::atan2(1.0, 1.0 / std::cos(turned));
  if (phi > t) {
    face = Top;
  } else if (phi < -t) {
    face = Bottom;
  }

  const double h = m_halfFace;
  switch (face) {
    case Bottom:
      return {face, h - h * z / y, h - h * x / y};
    case Left:
      return {face, h - h * x / z, h - h * y / z};
    case Front:
      return {face, h + h * z / x, h + h * y / x};
    case Right:
      return {face, h - h * x / z, h + h * y / z};
    case Back:
      return {face, h + h * z / x, h - h * y / x};
    default:
      return {face, h + h * z / y, h - h * x / y};
  }
}

Raster EquirectangularMap::Resample(const std::array<Raster, 6>& faces) const {
  Raster view = Raster::ConstructEmpty(Raster::RGB8, {m_width, m_height, 1});
  if (m_width <= 0 || m_height <= 0) return view;
  const int n = m_faceSize;
  // Only faces of the map's size and type are read; any other counts as
  // missing, so its samples are skipped.
  std::array<bool, 6> usable{};
  for (int f = 0; f < 6; ++f) {
    const glm::ivec3 size = faces[static_cast<std::size_t>(f)].GetSize();
    usable[static_cast<std::size_t>(f)] = faces[static_cast<std::size_t>(f)].GetDataType() == Raster::RGB8 &&
                                          size.x == n && size.y == n && faces[static_cast<std::size_t>(f)].Valid();
  }
  for (int x = 0; x < m_width; ++x) {
    for (int y = 0; y < m_height; ++y) {
      unsigned sum[3] = {0, 0, 0};
      unsigned valid = 0;
      for (int j = 0; j < k_samples; ++j) {
        const Sample s = MapSample(x - 0.375 + (j % 4) * 0.25, y - 0.375 + (j / 4) * 0.25);
        // (int) truncates towards zero: (-1, n) is what lands on the face.
        // A sample on a face's own plane divides by zero and fails here.
        if (!(s.u > -1.0 && s.u < n && s.v > -1.0 && s.v < n) || !usable[static_cast<std::size_t>(s.face)]) continue;
        const int u = static_cast<int>(s.u);
        const int v = static_cast<int>(s.v);
        const std::uint8_t* texel = faces[static_cast<std::size_t>(s.face)].GetScanLinePtr(v, 0) + 3 * u;
        for (int k = 0; k < 3; ++k) sum[k] += texel[k];
        ++valid;
      }
      std::uint8_t* out = view.GetScanLinePtr(y, 0) + 3 * x;
      for (int k = 0; k < 3; ++k) out[k] = valid ? static_cast<std::uint8_t>(sum[k] / valid) : 0;
    }
  }
  return view;
}
