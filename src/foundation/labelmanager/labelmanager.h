#pragma once
// Text labels placed in a project. Only the placed-label record is here so
// far; the manager that stores, renders and shares the labels builds on it.
#include <string>

#include <glm/vec3.hpp>

class LabelManager {
 public:
  // One placed label; the store, the multiplayer labels item and the world
  // state share its stream form.
  struct PlacedLabelInfo {
    glm::vec3 position{0.0f};  // physical units of the project
    std::string text;
    float scale = 0.0f;        // relative to the magnification when placed
  };
};
