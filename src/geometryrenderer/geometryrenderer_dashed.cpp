// Solid and dashed lines and box edges, made of the renderer's line strips
// and announced to a geometry collector, so that what a tool draws can be
// shared with the session.
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"

void GeometryRenderer::DrawDashedLine(UserGeometrySync& sync, const glm::vec3& from, const glm::vec3& to,
                                      float dashLength, float width, const glm::ivec4& color) {
  const auto close = [&] {
    sync.EndLines();
    EndLines();
  };
  // In double: the square of a length beyond about 1.8e19 is no float.
  const float length = static_cast<float>(glm::length(glm::dvec3(to - from)));
  if (!(length > 0.0f) || !std::isfinite(length)) {
    // No direction to dash along (coincident or endlessly distant ends, or
    // a NaN end): one dash where it starts.
    AddVertex(from, width, color);
    AddVertex(from, width, color);
    close();
    return;
  }
  // A dash that cannot advance would never end the line: it is drawn solid.
  float dash = std::isfinite(dashLength) && dashLength > 0.0f ? dashLength : length;
  if (length / dash > static_cast<float>(k_maxDashes)) dash = length / static_cast<float>(k_maxDashes);
  const glm::vec3 direction = (to - from) / length;
  float s = 0.0f;
  // Two dashes per step at most round off; the count bounds the loop
  // whatever the floats do.
  for (int dashes = 0; dashes <= k_maxDashes; ++dashes) {
    AddVertex(from + direction * s, width, color);
    s += dash;
    if (s > length) s = length;
    AddVertex(from + direction * s, width, color);
    s += dash;
    close();
    if (!(s < length)) break;
  }
}

void GeometryRenderer::DrawDashedBox(UserGeometrySync& sync, const glm::vec3& min, const glm::vec3& max,
                                     const glm::mat4& transform, float dashLength, float width,
                                     const glm::ivec4& color) {
  std::array<glm::vec3, 8> c = {glm::vec3(min.x, min.y, min.z), glm::vec3(max.x, min.y, min.z),
                                glm::vec3(max.x, max.y, min.z), glm::vec3(min.x, max.y, min.z),
                                glm::vec3(min.x, min.y, max.z), glm::vec3(max.x, min.y, max.z),
                                glm::vec3(max.x, max.y, max.z), glm::vec3(min.x, max.y, max.z)};
  if (transform != glm::mat4(1.0f)) {
    for (glm::vec3& corner : c) corner = glm::vec3(transform * glm::vec4(corner, 1.0f));
  }
  if (dashLength > 0.0f) {
    static constexpr std::array<std::array<int, 2>, 12> k_edges = {
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    for (const auto& [a, b] : k_edges) DrawDashedLine(sync, c[a], c[b], dashLength, width, color);
    return;
  }
  for (const int corner : {0, 1, 2, 3, 0, 4, 5, 6, 7, 4}) AddVertex(c[corner], width, color);
  sync.EndLines();
  EndLines();
  for (const int corner : {1, 2, 3}) {
    AddVertex(c[corner], width, color);
    AddVertex(c[corner + 4], width, color);
    sync.EndLines();
    EndLines();
  }
}

namespace {

// Every creeping segment of the process shares one pattern.
float g_creepingPhase = 0.0f;

constexpr float k_creepingDash = 0.03f;
constexpr float k_creepingWrap = 0.06f;
constexpr float k_creepingRate = 0.01f;
// How far a dash end may lie off the segment before the dashes stop.
constexpr float k_onSegment = 1.1920929e-7f;

}  // namespace

float GeometryRenderer::GetDashedLinePhase() { return g_creepingPhase; }
void GeometryRenderer::SetDashedLinePhase(float phase) { g_creepingPhase = phase; }

void GeometryRenderer::AddDashedLine(const glm::vec3& start, const glm::vec3& end, float width,
                                     const glm::ivec4& colour, float speed, bool fade) {
  // A speed that is no number would leave the shared phase NaN, and no
  // creeping segment of the process would ever show a dash again.
  if (std::isfinite(speed)) g_creepingPhase += speed * k_creepingRate;
  const float total = glm::distance(start, end);
  if (!(total > 0.0f) || !std::isfinite(total)) return;
  const glm::vec3 u = (end - start) / total;
  const glm::vec3 step = k_creepingDash * u;
  // Far from the end the product exceeds a byte; a longer segment is
  // opaque rather than wrapping round to transparent.
  const auto vertexColour = [&](const glm::vec3& q) {
    if (!fade) return colour;
    const float alpha = glm::distance(q, end) * total * 255.0f;
    return glm::ivec4(colour.x, colour.y, colour.z, static_cast<int>(std::clamp(alpha, 0.0f, 255.0f)));
  };
  const auto dash = [&](const glm::vec3& a, const glm::vec3& b) {
    AddVertex(a, width, vertexColour(a));
    AddVertex(b, width, vertexColour(b));
    EndLines();
  };
  // The piece of a dash pushed back over the start keeps the colour as
  // given, faded or not.
  const auto partialDash = [&](const glm::vec3& a, const glm::vec3& b) {
    AddVertex(a, width, colour);
    AddVertex(b, width, colour);
    EndLines();
  };
  const auto onSegment = [&](const glm::vec3& q) {
    return std::fabs(total - (glm::distance(start, q) + glm::distance(q, end))) <= k_onSegment;
  };

  glm::vec3 a = start;
  if (g_creepingPhase > k_creepingWrap) {
    g_creepingPhase = 0.0f;
  } else if (g_creepingPhase > k_creepingDash) {
    partialDash(start, start + (g_creepingPhase - k_creepingDash) * u);
    a = start + g_creepingPhase * u;
  } else {
    a = start + g_creepingPhase * u;
  }
  for (int i = 0; i < k_creepingDashes; ++i) {
    if (!onSegment(a)) break;
    glm::vec3 b = a + step;
    if (!onSegment(b)) b = end;
    dash(a, b);
    a = b + step;
  }
}
