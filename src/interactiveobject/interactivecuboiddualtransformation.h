#pragma once
// A touchable box that stands in the room and remembers the same place,
// turn and length in a project's own coordinates (the second
// transformation), so that it can follow the project when the user moves
// or scales it: the scale bar, whose uniform box scale is its length in the
// room. The change callback runs after every SetTransform once it is set.
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactivecuboid.h"
#include "misc/vfexport.h"

class VOXMIRA_API InteractiveCuboidDualTransformation : public InteractiveCuboid {
 public:
  InteractiveCuboidDualTransformation() = default;

  // The box's pose (position, mean column length as the uniform scale, the
  // columns divided by it as the rotation), then the change callback when
  // one is set.
  void SetTransform(const glm::mat4& transform) override;
  void SetOnTransformChanged(std::function<void()> callback) { m_onTransformChanged = std::move(callback); }

  // Stores both; the rotation's element [3][3] must be 1 (anything else is
  // reported as a failed check, and kept all the same).
  void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation);
  const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
  const glm::mat4& GetSecondRotation() const { return m_secondRotation; }
  // The length in project units.
  float GetSecondScale() const { return m_secondScale; }
  void SetSecondScale(float scale) { m_secondScale = scale; }
  // translate(second position) × second rotation × scale(second scale):
  // the box in project coordinates.
  glm::mat4 GetSecondMatrix() const;

 private:
  std::function<void()> m_onTransformChanged;
  glm::mat4 m_secondRotation{1.0f};
  glm::vec3 m_secondPosition{0.0f};
  float m_secondScale = 1.0f;
};
