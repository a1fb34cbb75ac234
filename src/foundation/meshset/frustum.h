#pragma once
// The view frustum of the mesh renderer as far as the streaming code asks of
// it today: the planes and corners of a clip matrix and a conservative box
// test.
#include <array>

#include <glm/glm.hpp>

#include "misc/vfexport.h"

class VOXMIRA_API Frustum {
 public:
  // Six planes (a, b, c, d), inside where a·x + b·y + c·z + d ≥ 0, in the
  // order left, right, bottom, top, near, far, each scaled to a unit normal;
  // the eight corners are the clip cube's corners taken back through the
  // inverse matrix.
  static Frustum FromMatrix(const glm::mat4& clipMatrix);

  // False when the box certainly lies outside: all its corners behind one
  // plane, or all frustum corners beyond one face of the box.
  bool ContainsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;

  const std::array<glm::vec4, 6>& GetPlanes() const { return m_planes; }
  const std::array<glm::vec3, 8>& GetCorners() const { return m_corners; }

 private:
  std::array<glm::vec4, 6> m_planes{};
  std::array<glm::vec3, 8> m_corners{};
};
