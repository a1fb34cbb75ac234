#pragma once
// A touchable point that stands in the room and remembers the same place in
// a project's own coordinates (the second transformation), so that it can
// follow the project when the user moves or scales it: a measurement's label.
// The owner keeps the two in step through the change callback, which runs
// after every SetTransform (a hand dragging the label).
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactivepoint.h"
#include "misc/vfexport.h"

class VOXMIRA_API InteractivePointDualTransformation : public InteractivePoint {
 public:
  // `index`: the number (from 1) of what the point belongs to.
  explicit InteractivePointDualTransformation(int index);

  // The point form's pose (rotation as given, position the translation),
  // then the change callback. Before a change callback is set it does
  // nothing: nobody could keep the second transformation in step.
  void SetTransform(const glm::mat4& transform) override;
  void SetOnTransformChanged(std::function<void()> callback) { m_onTransformChanged = std::move(callback); }

  // Stores both; the rotation's element [3][3] must be 1 (anything else is
  // reported as a failed check, and kept all the same).
  void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation);
  const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
  const glm::mat4& GetSecondRotation() const { return m_secondRotation; }

  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }

 private:
  std::function<void()> m_onTransformChanged;
  glm::mat4 m_secondRotation{1.0f};
  glm::vec3 m_secondPosition{0.0f};
  int m_index = 0;
};
