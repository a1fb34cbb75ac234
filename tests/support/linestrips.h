#pragma once
// The line strips a geometry renderer holds, rebuilt from its index pairs
// (each strip of n vertices closes into the pairs (i, i + 1)): what the
// tests of outlined boxes read instead of asking the drawing code.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace TestSupport {

using LineStrip = std::vector<GeometryVertex>;

// In the order they were closed: a pair that does not continue the previous
// pair starts a new strip.
inline std::vector<LineStrip> LineStrips(const GeometryRenderer& renderer) {
  std::vector<LineStrip> strips;
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  const std::vector<std::uint32_t>& pairs = renderer.GetLineIndices();
  std::uint32_t last = 0;
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
    if (strips.empty() || pairs[k] != last) strips.push_back({vertices.at(pairs[k])});
    strips.back().push_back(vertices.at(pairs[k + 1]));
    last = pairs[k + 1];
  }
  return strips;
}

// The strips whose every vertex has `size`: one kind of outline among the
// frame's lines.
inline std::vector<LineStrip> LineStripsOfSize(const GeometryRenderer& renderer, float size) {
  std::vector<LineStrip> out;
  for (LineStrip& strip : LineStrips(renderer)) {
    bool all = true;
    for (const GeometryVertex& v : strip) all = all && v.size == size;
    if (all) out.push_back(std::move(strip));
  }
  return out;
}

// What a set of strips outlines: the bounds of their vertices, and the one
// colour they share (`oneColour` false when they differ).
struct StripBounds {
  std::size_t strips = 0;
  std::size_t vertices = 0;
  glm::vec3 lo{0.0f};
  glm::vec3 hi{0.0f};
  glm::ivec4 colour{0};
  bool oneColour = true;
};

inline StripBounds BoundsOf(const std::vector<LineStrip>& strips) {
  StripBounds b;
  b.strips = strips.size();
  for (const LineStrip& strip : strips) {
    for (const GeometryVertex& v : strip) {
      const glm::ivec4 c(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
      if (b.vertices == 0) {
        b.lo = b.hi = v.position;
        b.colour = c;
      }
      b.lo = glm::min(b.lo, v.position);
      b.hi = glm::max(b.hi, v.position);
      b.oneColour = b.oneColour && c == b.colour;
      ++b.vertices;
    }
  }
  return b;
}

}  // namespace TestSupport
