#pragma once
// One brick the drawing pass draws: its box in the project's local
// coordinates and its node.
#include <glm/vec3.hpp>

struct DrawItem {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
  int node = 0;
};
