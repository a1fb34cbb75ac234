#include "projectfileio/coordinateframe.h"

namespace ProjectIO {

namespace {
// The mean voxel size is taken as a third of the sum in single precision;
// the literal is that third, kept so that stored files convert as before.
constexpr float k_third = 0.33333334f;
}  // namespace

// A zero voxel size component makes the conversions to voxels divide by zero
// (IEEE infinities or NaN), as any scaling by that size would.
glm::vec3 CoordinateFrame::ToCustomFrame(const glm::vec3& point, Origin origin, Units units) const {
  const glm::vec3 half = m_size * 0.5f;
  if (m_units == PhysicalUnits && units == Voxels) {
    glm::vec3 q = point;
    if (m_origin == BottomLeft && origin == Center) q = q + half;
    if (m_origin == Center && origin == BottomLeft) q = q - half;
    return q * m_voxelSize;
  }
  if (m_units == Voxels && units == PhysicalUnits) {
    const glm::vec3 q = point / m_voxelSize;
    if (m_origin == BottomLeft && origin == Center) return half + q;
    if (m_origin == Center && origin == BottomLeft) return q - half;
    return q;
  }
  if (origin == m_origin) return point;
  const glm::vec3 scale = m_units == PhysicalUnits ? m_voxelSize : glm::vec3(1.0f);
  if (m_origin == BottomLeft && origin == Center) return point + half * scale;
  if (m_origin == Center && origin == BottomLeft) return point - half * scale;
  return point;
}

float CoordinateFrame::ToCustomFrame(float length, Units units) const {
  const float sum = m_voxelSize.y + m_voxelSize.x + m_voxelSize.z;
  if (m_units == PhysicalUnits && units == Voxels) return sum * k_third * length;
  if (m_units == Voxels && units == PhysicalUnits) return (3.0f / sum) * length;
  return length;
}

glm::vec3 CoordinateFrame::FromCustomFrame(const glm::vec3& point, Origin origin, Units units) const {
  CoordinateFrame target(m_voxelSize, m_size);
  target.SetOrigin(origin);
  target.SetUnits(units);
  return target.ToCustomFrame(point, m_origin, m_units);
}

float CoordinateFrame::FromCustomFrame(float length, Units units) const {
  const float mean = (m_voxelSize.x + m_voxelSize.y + m_voxelSize.z) * k_third;
  if (units == PhysicalUnits && m_units == Voxels) return mean * length;
  if (units == Voxels && m_units == PhysicalUnits) return length / mean;
  return length;
}

}  // namespace ProjectIO
