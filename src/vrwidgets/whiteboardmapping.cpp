#include "vrwidgets/whiteboardmapping.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

namespace WhiteboardMapping {

namespace {

// float to int by truncation, held inside the int range first.
int Truncate(float value) {
  if (!std::isfinite(value)) return 0;
  const float limit = 2147483520.0f;  // the largest float below 2^31
  return static_cast<int>(std::clamp(value, -limit, limit));
}

int Component(float channel) {
  const float scaled = channel * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return std::min(255, static_cast<int>(scaled));
}

}  // namespace

glm::ivec2 CanvasPoint(float u, float v, glm::ivec2 canvas, glm::ivec2 panel) {
  if (!std::isfinite(u) || !std::isfinite(v)) return {0, 0};
  const float w = static_cast<float>(canvas.x);
  const float h = static_cast<float>(canvas.y);
  const float panelHeight = static_cast<float>(panel.y);
  const float stretch = panelHeight / (panelHeight - static_cast<float>(k_panelRowsBelowCanvas));
  return {Truncate(w * (0.4725f * u + 0.5f)), Truncate(h * (1.0f - stretch * (v + 1.0f) * 0.5f))};
}

glm::ivec4 PenColour(const glm::vec4& accent, bool inSession, std::int32_t avatarArgb) {
  if (!inSession) return {Component(accent.x), Component(accent.y), Component(accent.z), Component(accent.w)};
  const auto bits = static_cast<std::uint32_t>(avatarArgb);
  return {static_cast<int>((bits >> 16) & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
          static_cast<int>(bits & 0xFFu), 255};
}

WhiteboardStroke Bounded(const WhiteboardStroke& stroke, glm::ivec2 canvas) {
  WhiteboardStroke bounded = stroke;
  const glm::ivec2 low(-canvas.x, -canvas.y);
  const glm::ivec2 high(2 * canvas.x, 2 * canvas.y);
  bounded.point1 = glm::clamp(stroke.point1, low, high);
  bounded.point2 = glm::clamp(stroke.point2, low, high);
  bounded.color = glm::clamp(stroke.color, glm::ivec4(0), glm::ivec4(255));
  bounded.radius = std::isnan(stroke.radius) ? 0.0f : std::clamp(stroke.radius, 0.0f, k_maxRadius);
  return bounded;
}

}  // namespace WhiteboardMapping
