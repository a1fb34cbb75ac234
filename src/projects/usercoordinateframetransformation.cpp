#include "projects/usercoordinateframetransformation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "vfframework/vfassert.h"

namespace {

// Where the centre of a project's box lands by default, and the anchor of
// mirror mode.
constexpr glm::vec3 k_defaultCentre{0.0f, 0.25f, 1.4f};
constexpr glm::vec3 k_mirrorAnchor{0.0f, 0.3f, 1.4f};
// A box drawn larger than this in room units would fill the room.
constexpr float k_largestDrawnBox = 100.0f;
constexpr float k_dashRoomLength = 0.1f;
constexpr float k_boxLineWidth = 0.005f;
constexpr float k_emptyBoxFitScale = 0.01f;

}  // namespace

void UserCoordinateFrameTransformation::SetBoundingBox(const glm::vec3& min, const glm::vec3& max) {
  m_boundingBoxMin = min;
  m_boundingBoxMax = max;
  m_dataBoxMin = min;
  m_dataBoxMax = max;
}

void UserCoordinateFrameTransformation::SetDataBox(const glm::vec3& min, const glm::vec3& max) {
  const glm::vec3 low = glm::min(m_boundingBoxMin, m_boundingBoxMax);
  const glm::vec3 high = glm::max(m_boundingBoxMin, m_boundingBoxMax);
  m_dataBoxMin = glm::clamp(min, low, high);
  m_dataBoxMax = glm::clamp(max, m_dataBoxMin, high);
}

void UserCoordinateFrameTransformation::SetPosition(const glm::vec3& position) { m_position = position - m_roomOffset; }

// Stored as inverse(room rotation) × r, the way SetMatrix takes a rotation out
// of placement space, so that GetRotation (room rotation × stored) gives r
// back for any room rotation.
void UserCoordinateFrameTransformation::SetRotation(const glm::mat4& rotation) {
  m_rotation = glm::inverse(m_roomRotation) * rotation;
}

void UserCoordinateFrameTransformation::SetScale(float scale) { m_scale = glm::vec3(scale); }

glm::vec3 UserCoordinateFrameTransformation::GetPosition() const { return m_position + m_roomOffset; }

glm::mat4 UserCoordinateFrameTransformation::GetRotation() const { return m_roomRotation * m_rotation; }

glm::mat4 UserCoordinateFrameTransformation::GetRoomPrefix() const {
  return m_mirrorMode ? glm::translate(glm::mat4(1.0f), m_roomOffset) : glm::mat4(1.0f);
}

glm::mat4 UserCoordinateFrameTransformation::GetPlacementInverse() const {
  return glm::inverse(glm::translate(glm::mat4(1.0f), m_roomOffset) * m_roomRotation);
}

glm::mat4 UserCoordinateFrameTransformation::GetLocalMatrix() const {
  return glm::translate(glm::mat4(1.0f), m_position) * m_rotation * glm::scale(glm::mat4(1.0f), m_scale);
}

glm::mat4 UserCoordinateFrameTransformation::GetMatrix() const { return GetRoomPrefix() * GetLocalMatrix(); }

glm::mat4 UserCoordinateFrameTransformation::GetCorrectedTransform() const {
  return GetMatrix() * glm::scale(glm::mat4(1.0f), m_voxelScale);
}

glm::mat4 UserCoordinateFrameTransformation::GetInverseMatrix() const { return glm::inverse(GetMatrix()); }

glm::mat4 UserCoordinateFrameTransformation::GetInverseCorrectedTransform() const {
  return glm::inverse(GetCorrectedTransform());
}

void UserCoordinateFrameTransformation::Decompose(const glm::mat4& matrix) {
  m_position = glm::vec3(matrix[3]);
  const float s =
      (glm::length(glm::vec3(matrix[0])) + glm::length(glm::vec3(matrix[1])) + glm::length(glm::vec3(matrix[2]))) /
      3.0f;
  m_scale = glm::vec3(s);
  m_rotation = glm::mat4(1.0f);
  for (int column = 0; column < 3; ++column) m_rotation[column] = glm::vec4(glm::vec3(matrix[column]) / s, 0.0f);
}

// Takes off exactly what GetMatrix puts before the local matrix, so that
// SetMatrix(GetMatrix()) keeps the pose whatever the room rotation and
// whether or not mirror mode applies the room offset.
void UserCoordinateFrameTransformation::SetMatrix(const glm::mat4& matrix) {
  Decompose(glm::inverse(GetRoomPrefix()) * matrix);
}

void UserCoordinateFrameTransformation::SetLocalMatrix(const glm::mat4& matrix) { Decompose(matrix); }

// The room rotation goes back to the identity as well: whoever turns the
// placement after a reset (the room manager, in front of the chair) then
// turns it from the same start at every reset.
void UserCoordinateFrameTransformation::Reset() {
  const float f = GetFitScale();
  if (m_mirrorMode) {
    m_position = glm::vec3(0.0f);
  } else {
    // The image, not the padding beside it, stands at the centre.
    m_position = k_defaultCentre - (m_dataBoxMin + m_dataBoxMax) * 0.5f * f;
  }
  m_rotation = glm::mat4(1.0f);
  m_scale = glm::vec3(f);
  m_roomRotation = glm::mat4(1.0f);
  SetRoomOffset(m_mirrorMode ? k_mirrorAnchor : glm::vec3(0.0f));
}

void UserCoordinateFrameTransformation::RoomToLocalRay(glm::vec3& origin, glm::vec3& direction) const {
  const glm::mat4 placementInverse = GetPlacementInverse();
  origin = glm::vec3(placementInverse * glm::vec4(origin, 1.0f));
  direction = glm::mat3(placementInverse) * direction;
}

glm::vec3 UserCoordinateFrameTransformation::RoomToVoxel(const glm::vec3& point) const {
  return glm::vec3(GetInverseCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::VoxelToRoom(const glm::vec3& point) const {
  return glm::vec3(GetCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::RoomToLocal(const glm::vec3& point) const {
  return glm::vec3(GetPlacementInverse() * glm::vec4(point, 1.0f));
}

float UserCoordinateFrameTransformation::RoomToVoxelLength(float length) const {
  return glm::length(length * GetInverseCorrectedTransform()[0]);
}

float UserCoordinateFrameTransformation::GetFitScale() const {
  const glm::vec3 extent = m_dataBoxMax - m_dataBoxMin;
  const float fit = 1.0f / std::max(extent.x, std::max(extent.y, extent.z));
  return std::isinf(fit) ? k_emptyBoxFitScale : fit;
}

void UserCoordinateFrameTransformation::Rotate(const glm::mat4& rotation) { m_rotation = m_rotation * rotation; }

bool UserCoordinateFrameTransformation::SetMirrorMode(bool on) {
  if (on == m_mirrorMode) return false;
  m_mirrorMode = on;
  Reset();
  return true;
}

void UserCoordinateFrameTransformation::DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& colour) {
  if (glm::length(m_dataBoxMax - m_dataBoxMin) * m_scale.x >= k_largestDrawnBox) return;
  if (m_dataBoxMin == m_dataBoxMax) return;
  const glm::mat4 corrected = GetCorrectedTransform();
  if (std::isnan(corrected[0][0]) || std::isnan(corrected[1][1]) || std::isnan(corrected[2][2])) {
    VXASSERT(false, "GetCorrectedTransform returned NaNs");
    return;
  }
  const float dash = glm::length(glm::inverse(corrected) * glm::vec4(k_dashRoomLength, 0.0f, 0.0f, 0.0f));
  // The box shows where the project lies to its own user only.
  UserGeometrySync unshared;
  renderer->DrawDashedBox(unshared, m_dataBoxMin, m_dataBoxMax, glm::mat4(1.0f), dash, k_boxLineWidth, colour);
}
