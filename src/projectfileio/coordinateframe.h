#pragma once
// The user's frame for exchanging annotation coordinates: where the origin
// lies (centre or bottom-left corner of the volume) and the unit of length
// (voxels or physical units), plus the voxel size and the volume's size in
// voxels that the conversions need. The engine's own coordinates are
// (Center, Voxels).
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace ProjectIO {

class VOXMIRA_API CoordinateFrame {
 public:
  enum Origin : int { Center = 0, BottomLeft = 1 };
  enum Units : int { Voxels = 0, PhysicalUnits = 1 };

  CoordinateFrame() = default;
  CoordinateFrame(const glm::vec3& voxelSize, const glm::vec3& size) : m_voxelSize(voxelSize), m_size(size) {}

  void SetOrigin(Origin origin) { m_origin = origin; }
  void SetUnits(Units units) { m_units = units; }
  Origin GetOrigin() const { return m_origin; }
  Units GetUnits() const { return m_units; }

  // A point given in (origin, units) expressed in this frame.
  glm::vec3 ToCustomFrame(const glm::vec3& point, Origin origin, Units units) const;
  // A length given in `units` expressed in this frame's units.
  float ToCustomFrame(float length, Units units) const;
  // A point of this frame expressed in (origin, units).
  glm::vec3 FromCustomFrame(const glm::vec3& point, Origin origin, Units units) const;
  // A length in this frame's units expressed in `units`.
  float FromCustomFrame(float length, Units units) const;

 private:
  Origin m_origin = Center;
  Units m_units = PhysicalUnits;
  glm::vec3 m_voxelSize{1.0f};
  glm::vec3 m_size{0.0f};
};

constexpr int CoordinateFrame_Center = CoordinateFrame::Center;
constexpr int CoordinateFrame_BottomLeft = CoordinateFrame::BottomLeft;
constexpr int CoordinateFrame_Voxels = CoordinateFrame::Voxels;
constexpr int CoordinateFrame_PhysicalUnits = CoordinateFrame::PhysicalUnits;

}  // namespace ProjectIO
