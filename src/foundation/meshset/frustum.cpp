/*
 * Turns a clip matrix into six inward-facing planes and eight corner points, and tests
 * axis-aligned boxes against both. FromMatrix fills the two arrays and ContainsBox only reads
 * them. A true answer means that the box could not be ruled out, not that it lies inside.
 */
#include "foundation/meshset/frustum.h"

#include <cmath>

Frustum Frustum::FromMatrix(const glm::mat4& clipMatrix) {
  Frustum frustum;
  // glm stores columns; row r of the matrix is (m[0][r], m[1][r], m[2][r], m[3][r]).
  auto row = [&](int r) { return glm::vec4(clipMatrix[0][r], clipMatrix[1][r], clipMatrix[2][r], clipMatrix[3][r]); };
  const glm::vec4 w = row(3);
  // A clip point is inside where -w ≤ x ≤ w, so w + x ≥ 0 and w - x ≥ 0 give one plane each,
  // likewise for y and z.
  for (int axis = 0; axis < 3; ++axis) {
    frustum.m_planes[2 * axis] = w + row(axis);
    frustum.m_planes[2 * axis + 1] = w - row(axis);
  }
  for (glm::vec4& plane : frustum.m_planes) {
    const float length = glm::length(glm::vec3(plane));
    if (length > 0.0f) plane /= length;
  }
  const glm::mat4 inverse = glm::inverse(clipMatrix);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 clip((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f, 1.0f);
    const glm::vec4 point = inverse * clip;
    frustum.m_corners[corner] = glm::vec3(point) / point.w;
  }
  return frustum;
}

bool Frustum::ContainsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  for (const glm::vec4& plane : m_planes) {
    int outside = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 point((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                            (corner & 4) ? boxMax.z : boxMin.z);
      if (glm::dot(glm::vec3(plane), point) + plane.w < 0.0f) ++outside;
    }
    if (outside == 8) return false;
  }
  // A large box near an edge can reach across every plane and still miss the frustum; comparing
  // the frustum's corners with the box's faces rules out many of these.
  for (int axis = 0; axis < 3; ++axis) {
    int above = 0;
    int below = 0;
    for (const glm::vec3& corner : m_corners) {
      if (corner[axis] > boxMax[axis]) ++above;
      if (corner[axis] < boxMin[axis]) ++below;
    }
    if (above == 8 || below == 8) return false;
  }
  return true;
}
