#pragma once
// The box kind of touchable object: image items, plots, the tablet, the
// measuring tools. The box spans [0, size] along its own three axes, so its
// position is a corner, and it carries a uniform scale on top of its
// rotation. Size (0, 0, 0) and scale 1 unless set.
#include "interactiveobject/interactiveobject.h"

class VOXMIRA_API InteractiveCuboid : public InteractiveObject {
 public:
  // A point this far outside the box (in box units) still touches it.
  static constexpr float k_margin = 0.05f;

  InteractiveCuboid();

  glm::mat4 GetTransform() const override;
  // The uniform scale is the mean length of the three axis columns; the
  // rotation keeps the columns divided by it, so GetTransform gives the
  // matrix back. A matrix whose axes are all zero keeps scale 0.
  void SetTransform(const glm::mat4& transform) override;
  // Within k_margin + tolerance of the box, measured in box units (the
  // signed distance to the surface, negative inside).
  bool IsInside(const glm::vec3& point, float tolerance) const override;
  bool IsScalable() const override { return true; }
  bool IsMovable() const override { return true; }
};
