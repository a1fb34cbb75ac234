#include "foundation/voxels/renderschemes/renderschemes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "vfframework/vfopengl.h"

namespace {

// A NaN position would break the ordering the sort relies on; it counts as 0.
float SortKey(float position) { return std::isnan(position) ? 0.0f : position; }

template <typename Point>
std::vector<Point> SortedByPosition(std::vector<Point> points) {
  for (Point& point : points) point.first = SortKey(point.first);
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.first < b.first; });
  return points;
}

// Walks one kind of point along the ramp. The segment moves on until the
// sample lies at or below its upper point, so points closer together than
// one sample are passed in a single step; the weight stays in [0, 1], and a
// segment of zero length (two points at one position) gives its upper end.
// Past the last point the ramp holds the last value.
template <typename Value>
class SegmentWalker {
 public:
  SegmentWalker(const std::vector<float>& positions, const std::vector<Value>& values, Value fallback)
      : m_positions(positions), m_values(values), m_left(fallback), m_right(fallback) {
    if (!values.empty()) m_left = values[0];
    if (values.size() >= 2) m_right = values[1];
  }

  // The weight of the right value at sample position v; v never decreases.
  float Weight(float v) {
    const std::size_t count = m_positions.size();
    if (count < 2) return 0.0f;
    while (v > m_positions[m_segment] && m_segment + 1 < count) {
      ++m_segment;
      m_left = m_right;
      m_right = m_values[m_segment];
    }
    if (!(v > m_positions[0])) return 0.0f;
    const float low = m_positions[m_segment - 1];
    const float high = m_positions[m_segment];
    if (!(high > low)) return 1.0f;
    return std::clamp((v - low) / (high - low), 0.0f, 1.0f);
  }

  const Value& Left() const { return m_left; }
  const Value& Right() const { return m_right; }

 private:
  const std::vector<float>& m_positions;
  const std::vector<Value>& m_values;
  std::size_t m_segment = 1;
  Value m_left;
  Value m_right;
};

// Truncated toward zero into a byte; values a point outside 0..1 produces
// are held at the ends rather than wrapped.
std::uint8_t ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

TransferFunction::TransferFunction()
    : m_raster(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, k_rampHeight, 1))) {}

TransferFunction::TransferFunction(const ColorPoints& colors, const OpacityPoints& opacities)
    : m_colorPoints(colors), m_opacityPoints(opacities) {
  Rebuild();
}

void TransferFunction::AddColor(const glm::vec3& color) {
  m_colorPoints.emplace_back(1.0f, color);
  Rebuild();
}

void TransferFunction::AddOpacity(float opacity, float position) {
  m_opacityPoints.emplace_back(position, opacity);
  Rebuild();
}

void TransferFunction::RemoveColor(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_colorPoints.size()) m_colorPoints.erase(m_colorPoints.begin() + index);
  Rebuild();
}

void TransferFunction::RemoveOpacity(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_opacityPoints.size()) {
    m_opacityPoints.erase(m_opacityPoints.begin() + index);
  }
  Rebuild();
}

void TransferFunction::SetColor(int index, const glm::vec3& color) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_colorPoints.size()) m_colorPoints[index].second = color;
  Rebuild();
}

void TransferFunction::SetColorPosition(int index, float position) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_colorPoints.size()) m_colorPoints[index].first = position;
  Rebuild();
}

void TransferFunction::SetOpacity(int index, float opacity) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_opacityPoints.size()) m_opacityPoints[index].second = opacity;
  Rebuild();
}

void TransferFunction::SetOpacityPosition(int index, float position) {
  if (index >= 0 && static_cast<std::size_t>(index) < m_opacityPoints.size()) m_opacityPoints[index].first = position;
  Rebuild();
}

void TransferFunction::SetPoints(const ColorPoints& colors, const OpacityPoints& opacities) {
  if (m_locked) return;
  m_colorPoints = colors;
  m_opacityPoints = opacities;
  Rebuild();
}

void TransferFunction::Rebuild() {
  const ColorPoints colors = SortedByPosition(m_colorPoints);
  const OpacityPoints opacities = SortedByPosition(m_opacityPoints);

  std::vector<float> colorPositions;
  std::vector<glm::vec3> colorValues;
  for (const auto& point : colors) {
    colorPositions.push_back(point.first);
    colorValues.push_back(point.second * 255.0f);
  }
  std::vector<float> opacityPositions;
  std::vector<float> opacityValues;
  for (const auto& point : opacities) {
    opacityPositions.push_back(point.first);
    opacityValues.push_back(point.second * 255.0f);
  }

  SegmentWalker<glm::vec3> colorWalker(colorPositions, colorValues, glm::vec3(255.0f));
  SegmentWalker<float> opacityWalker(opacityPositions, opacityValues, 255.0f);

  // A new buffer, so that rasters handed out earlier keep their ramp.
  Raster ramp = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, k_rampHeight, 1));
  const float step = 1.0f / static_cast<float>(k_rampHeight);
  for (int i = 0; i < k_rampHeight; ++i) {
    const float v = static_cast<float>(i) * step;
    const float w = colorWalker.Weight(v);
    const float a = opacityWalker.Weight(v);
    const glm::vec3& left = colorWalker.Left();
    const glm::vec3& right = colorWalker.Right();
    std::uint8_t* texel = ramp.GetScanLinePtr(k_rampHeight - 1 - i, 0);
    texel[0] = ToByte(left.x * (1.0f - w) + right.x * w);
    texel[1] = ToByte(left.y * (1.0f - w) + right.y * w);
    texel[2] = ToByte(left.z * (1.0f - w) + right.z * w);
    texel[3] = ToByte(opacityWalker.Left() * (1.0f - a) + opacityWalker.Right() * a);
  }
  m_raster = ramp;
  m_stamp = NextChangeStamp();
}

void TransferFunction::Apply() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  if (!m_texture) m_texture = VF::Texture::Create();
  m_texture->Bind(5);
  const glm::ivec3 size = m_raster.GetSize();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_raster.GetData());
  m_texture->m_width = size.x;
  m_texture->m_height = size.y;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}
