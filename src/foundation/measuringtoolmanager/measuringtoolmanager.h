#pragma once
// Distance and angle measurements of a project. Only the two point records
// are here so far; the manager that edits, stores and shares them builds on
// them.
#include <glm/vec3.hpp>

class MeasuringToolManager {
 public:
  // One point of a distance measurement (a polyline of anchors).
  struct Anchor {
    glm::vec3 position{0.0f};
    float segmentLength = 0.0f;     // from the previous anchor; 0 for the first
    float cumulativeLength = 0.0f;  // up to and including this anchor
  };

  // One angle measurement: a vertex and the ends of its two arms.
  struct AngleAnchor {
    glm::vec3 position{0.0f};  // the vertex
    glm::vec3 ref1{0.0f};
    glm::vec3 ref2{0.0f};
    float angle = 0.0f;        // degrees
  };
};
