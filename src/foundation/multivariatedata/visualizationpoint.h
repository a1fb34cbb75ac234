#pragma once
// One point of a scatter plot: where it sits in the plot's unit cube, its
// colour, the sphere the controllers pick it by, its label and the row key
// of the table row it shows. Copies share the sphere.
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class InteractiveObject;

namespace MVD {

struct VisualizationPoint {
  glm::vec3 m_position{0.0f};
  // Red, green, blue, alpha, each 0 to 255.
  glm::ivec4 m_color{0};
  std::shared_ptr<InteractiveObject> m_object;
  // Text-engine mark-up, made only when the point is hovered or selected.
  std::string m_label;
  std::string m_key;
  bool m_valid = false;

  // The same point: both real (or both empty) and showing the same row, so
  // an empty slot never equals a real point.
  bool IsSame(const VisualizationPoint& other) const { return m_valid == other.m_valid && m_key == other.m_key; }
  bool operator==(const VisualizationPoint& other) const { return IsSame(other); }
};

}  // namespace MVD
