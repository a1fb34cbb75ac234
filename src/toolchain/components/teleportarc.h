#pragma once
// The teleport ray: dashes running straight from the controller along its
// pointing direction until they reach the floor (z = 0), and where the ray
// crossed it. The dash pattern creeps along every ray of the process at the
// same pace: its phase is one process-wide value. Frame thread only.
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class GeometryRenderer;

class VOXMIRA_API TeleportArc {
 public:
  // The hit point of a ray that found no floor.
  static constexpr float k_noCrossing = -1000.0f;
  static constexpr int k_maxDashes = 50;

  // Keeps the origin and the direction made unit length. A direction of
  // zero length or with a non-finite component (or a non-finite origin)
  // cannot be followed: the ray is then not drawn and finds no floor.
  void SetRay(const glm::vec3& origin, const glm::vec3& direction);
  // Moves `point` by `velocity` × time / steps, `steps` times; when that
  // took it from above the floor to or below it, the crossing on the
  // straight line between the two becomes the hit point.
  void Advance(glm::vec3& point, const glm::vec3& velocity, float time, int steps);
  // Adds this frame's dashes (line strips of size 0.005 in the ray's colour)
  // and advances the process-wide phase by `seconds` × 0.1. A frame that
  // does not reach the floor within the dashes drawn leaves the no-crossing
  // hit point, so a target found in an earlier frame is never used again.
  void Draw(GeometryRenderer& renderer, float seconds);

  bool FoundFloor() const { return hitPoint.x != k_noCrossing || hitPoint.y != k_noCrossing || hitPoint.z != k_noCrossing; }

  // The phase shared by every ray, 0 to 0.06.
  static float GetDashPhase();
  static void SetDashPhase(float phase);

  glm::vec3 hitPoint{0.0f};
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f};
  // Red, green, blue, 0 to 255; drawn with alpha 255.
  int colour[3] = {0, 0, 0};

 private:
  bool m_usable = false;
  bool m_crossed = false;
};
