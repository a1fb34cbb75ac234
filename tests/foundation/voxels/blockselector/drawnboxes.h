#pragma once
// Box outlines read back from what a geometry renderer was given to draw:
// its line segments, grouped twelve by twelve, each group checked to be the
// twelve full edges of one axis-aligned box in one width and one colour.
// A dashed edge, a missing or repeated edge or a mixed colour is a problem,
// not a box.
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "geometryrenderer/geometryrenderer.h"

namespace BlockSelectorTesting {

struct DrawnBox {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
  float width = 0.0f;
  glm::ivec4 colour{0};
};

inline glm::ivec4 ColourOf(const GeometryVertex& v) {
  return glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
}

// The solid boxes among the segments whose two ends pass `keep` (every
// segment when it is empty), in the order they were drawn. `problem` is
// left empty when every kept segment belongs to a box.
inline std::vector<DrawnBox> SolidBoxesIn(const GeometryRenderer& renderer, std::string& problem,
                                          const std::function<bool(const GeometryVertex&)>& keep = nullptr) {
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
  std::vector<std::pair<GeometryVertex, GeometryVertex>> segments;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const GeometryVertex& a = vertices.at(lines[i]);
    const GeometryVertex& b = vertices.at(lines[i + 1]);
    if (!keep || (keep(a) && keep(b))) segments.emplace_back(a, b);
  }
  std::vector<DrawnBox> boxes;
  std::ostringstream why;
  if (segments.size() % 12 != 0) why << segments.size() << " segments are no whole number of boxes; ";
  for (std::size_t first = 0; first + 12 <= segments.size(); first += 12) {
    DrawnBox box;
    box.min = box.max = segments[first].first.position;
    for (std::size_t s = first; s < first + 12; ++s)
      for (const GeometryVertex* v : {&segments[s].first, &segments[s].second}) {
        box.min = glm::min(box.min, v->position);
        box.max = glm::max(box.max, v->position);
      }
    box.width = segments[first].first.size;
    box.colour = ColourOf(segments[first].first);
    std::set<std::pair<int, int>> edges;
    for (std::size_t s = first; s < first + 12; ++s) {
      std::array<int, 2> corner{0, 0};
      int k = 0;
      for (const GeometryVertex* v : {&segments[s].first, &segments[s].second}) {
        if (v->size != box.width || ColourOf(*v) != box.colour)
          why << "box " << boxes.size() << " mixes widths or colours; ";
        for (int axis = 0; axis < 3; ++axis) {
          if (v->position[axis] == box.max[axis])
            corner[k] |= 1 << axis;
          else if (v->position[axis] != box.min[axis])
            why << "box " << boxes.size() << " has an edge that ends between its corners; ";
        }
        ++k;
      }
      const int differ = corner[0] ^ corner[1];
      if (differ != 1 && differ != 2 && differ != 4)
        why << "box " << boxes.size() << " has a segment that is not one whole edge; ";
      edges.emplace(std::min(corner[0], corner[1]), std::max(corner[0], corner[1]));
    }
    if (edges.size() != 12) why << "box " << boxes.size() << " repeats an edge; ";
    boxes.push_back(box);
  }
  problem = why.str();
  return boxes;
}

}  // namespace BlockSelectorTesting
