/*
 * Turns a view-projection matrix into six planes, intersects them three at a time into eight
 * corners, and tests axis-aligned boxes against both. The constructor does all the derivation, and
 * the planes must be filled before the corners can be computed. The box test tries the planes
 * first and then the corners, which rejects large boxes that straddle several planes yet lie
 * outside.
 */
#include "foundation/meshset/viewfrustum.h"

#include <cmath>

ViewFrustum::ViewFrustum(glm::mat4 viewProjection) {
  // glm stores columns; row r of the matrix is (m[0][r], m[1][r], m[2][r], m[3][r]).
  auto row = [&](int r) {
    return glm::vec4(viewProjection[0][r], viewProjection[1][r], viewProjection[2][r], viewProjection[3][r]);
  };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // A clip-space point is inside where x, y and z each lie between -w and w, and each of the six
  // inequalities gives one plane. For the identity matrix r3 - r0 is (-1, 0, 0, 1), that is x <=
  // 1. The order must match enum Plane.
  m_planes = {r3 - r0, r3 + r0, r3 + r1, r3 - r1, r3 - r2, r3 + r2};
  // A plane of zero normal divides into non-numbers, which the box test reads
  // as "below": a degenerate matrix sees nothing rather than everything.
  for (glm::vec4& plane : m_planes) plane /= glm::length(glm::vec3(plane));
  static constexpr int k_cornerPlanes[8][3] = {{Left, Bottom, Far},  {Right, Bottom, Far}, {Right, Top, Far},
                                               {Left, Top, Far},     {Left, Bottom, Near}, {Right, Bottom, Near},
                                               {Right, Top, Near},   {Left, Top, Near}};
  for (int corner = 0; corner < 8; ++corner) {
    const int* p = k_cornerPlanes[corner];
    m_corners[corner] = IntersectPlanes(m_planes[p[0]], m_planes[p[1]], m_planes[p[2]]);
  }
}

glm::vec3 ViewFrustum::IntersectPlanes(const glm::vec4& a, const glm::vec4& b, const glm::vec4& z) {
  const glm::vec3 na(a), nb(b), nz(z);
  const glm::vec3 bz = glm::cross(nb, nz);
  const float determinant = glm::dot(na, bz);
  if (determinant == 0.0f || std::isnan(determinant)) return glm::vec3(0.0f);
  // Cramer's rule for the three plane equations. With the identity matrix, corner 0 (x >= -1, y >=
  // -1, z <= 1) has determinant -1 and comes out as (-1, -1, 1).
  return -(a.w * bz + b.w * glm::cross(nz, na) + z.w * glm::cross(na, nb)) / determinant;
}

bool ViewFrustum::IntersectsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  for (const glm::vec4& plane : m_planes) {
    int below = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 point((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                            (corner & 4) ? boxMax.z : boxMin.z);
      const float value = glm::dot(glm::vec3(plane), point) + plane.w;
      if (!(value >= 0.0f)) ++below;
    }
    if (below == 8) return false;
  }
  for (int axis = 0; axis < 3; ++axis) {
    int above = 0;
    int under = 0;
    for (const glm::vec3& corner : m_corners) {
      if (corner[axis] > boxMax[axis]) ++above;
      if (corner[axis] < boxMin[axis]) ++under;
    }
    if (above == 8 || under == 8) return false;
  }
  return true;
}

bool ViewFrustum::IntersectsBox(const std::array<float, 6>& box) const {
  return IntersectsBox(glm::vec3(box[0], box[1], box[2]), glm::vec3(box[3], box[4], box[5]));
}
