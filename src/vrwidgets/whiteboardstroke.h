#pragma once
// One segment painted on the tablet's whiteboard; also what peers receive
// (36 bytes when sent).
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

struct WhiteboardStroke {
  glm::ivec2 point1{0};  // start, texels
  glm::ivec2 point2{0};  // end, texels
  glm::ivec4 color{0};   // R, G, B, A, each 0..255
  float radius = 0.0f;   // pen radius
};
