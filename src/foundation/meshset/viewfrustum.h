#pragma once
// The culling volume of one view: six clip planes and the eight corners of the
// volume a view-projection sees, with a conservative box test. The surface
// passes and the octree streaming build one per pass.
#include <array>

#include <glm/glm.hpp>

#include "misc/vfexport.h"

class VOXMIRA_API ViewFrustum {
 public:
  // Plane order, each (a, b, c, d) inside where a·x + b·y + c·z + d ≥ 0, scaled
  // so that (a, b, c) has unit length.
  enum Plane { Right = 0, Left, Bottom, Top, Far, Near };

  explicit ViewFrustum(glm::mat4 viewProjection = glm::mat4(1.0f));

  // False only when the box certainly lies outside the view: all its corners
  // below one plane (a value that is not a number counts as below), or all
  // frustum corners strictly beyond one face of the box. A box near a frustum
  // edge may be accepted though it is outside.
  bool IntersectsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  // The same with (min x, min y, min z, max x, max y, max z).
  bool IntersectsBox(const std::array<float, 6>& box) const;

  // The point where three planes meet; (0, 0, 0) when they do not meet in one
  // point (or the determinant is not a number).
  static glm::vec3 IntersectPlanes(const glm::vec4& a, const glm::vec4& b, const glm::vec4& z);

  const std::array<glm::vec4, 6>& GetPlanes() const { return m_planes; }
  // Corners 0-3 on the far plane, 4-7 on the near one, each ring in the order
  // (left, bottom), (right, bottom), (right, top), (left, top).
  const std::array<glm::vec3, 8>& GetCorners() const { return m_corners; }

 private:
  std::array<glm::vec4, 6> m_planes{};
  std::array<glm::vec3, 8> m_corners{};
};
