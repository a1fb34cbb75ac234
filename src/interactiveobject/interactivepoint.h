#pragma once
// The sphere kind of touchable object: a handle or a push button. It is
// touched within its pick radius (0.1 unless set) of its position.
#include "interactiveobject/interactiveobject.h"

class VOXMIRA_API InteractivePoint : public InteractiveObject {
 public:
  static constexpr float k_defaultRadius = 0.1f;

  InteractivePoint();

  // Strictly closer than radius + tolerance to the position.
  bool IsInside(const glm::vec3& point, float tolerance) const override;
  bool IsScalable() const override { return false; }
  bool IsMovable() const override { return true; }
};

// A point that tools may press but never drag (push buttons).
class VOXMIRA_API FixedInteractivePoint : public InteractivePoint {
 public:
  FixedInteractivePoint() = default;

  bool IsMovable() const override { return false; }
};
