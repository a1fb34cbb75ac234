#pragma once
// The pose of a project in the room as the user places it: local matrix =
// T(position) × rotation × S(scale); model matrix = T(room offset) × local
// in mirror mode and the local matrix otherwise; the room rotation turns
// only the placement space (room-to-placement conversions and the room-
// relative rotation getter and setter), not the model matrix.
#include "foundation/voxels/octree/itransformation.h"

class VOXMIRA_API UserCoordinateFrameTransformation : public ITransformation {
 public:
  std::pair<glm::vec3, glm::vec3> GetBoundingBox() const override { return {m_boundingBoxMin, m_boundingBoxMax}; }
  void SetBoundingBox(const glm::vec3& min, const glm::vec3& max) override;
  std::pair<glm::vec3, glm::vec3> GetDataBox() const override { return {m_dataBoxMin, m_dataBoxMax}; }
  void SetDataBox(const glm::vec3& min, const glm::vec3& max) override;
  void SetPosition(const glm::vec3& position) override;
  void SetRotation(const glm::mat4& rotation) override;
  void SetScale(float scale) override;
  void SetRoomOffset(const glm::vec3& offset) override { m_roomOffset = offset; }
  void SetRoomRotation(const glm::mat4& rotation) override { m_roomRotation = rotation; }
  void SetVoxelScale(const glm::vec3& voxelScale) override { m_voxelScale = voxelScale; }
  glm::vec3 GetVoxelScale() const override { return m_voxelScale; }
  glm::vec3 GetPosition() const override;
  glm::mat4 GetRotation() const override;
  float GetScale() const override { return m_scale.x; }
  glm::vec3 GetRoomOffset() const override { return m_roomOffset; }
  glm::mat4 GetRoomRotation() const override { return m_roomRotation; }
  void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& colour) override;
  glm::mat4 GetMatrix() const override;
  glm::mat4 GetCorrectedTransform() const override;
  void SetMatrix(const glm::mat4& matrix) override;
  void SetRoomMatrix(const glm::mat4& /*matrix*/) override {}
  void SetLocalMatrix(const glm::mat4& matrix) override;
  glm::mat4 GetInverseMatrix() const override;
  glm::mat4 GetInverseCorrectedTransform() const override;
  glm::mat4 GetLocalMatrix() const override;
  void Reset() override;
  void RoomToLocalRay(glm::vec3& origin, glm::vec3& direction) const override;
  glm::vec3 RoomToVoxel(const glm::vec3& point) const override;
  glm::vec3 VoxelToRoom(const glm::vec3& point) const override;
  glm::vec3 RoomToLocal(const glm::vec3& point) const override;
  float RoomToVoxelLength(float length) const override;
  float GetFitScale() const override;
  void Rotate(const glm::mat4& rotation) override;
  bool SetMirrorMode(bool on) override;

  bool GetMirrorMode() const { return m_mirrorMode; }

 private:
  // What the model matrix puts before the local matrix.
  glm::mat4 GetRoomPrefix() const;
  glm::mat4 GetPlacementInverse() const;
  // Position, rotation and one averaged scale out of a matrix.
  void Decompose(const glm::mat4& matrix);

  glm::vec3 m_boundingBoxMin{-1.0f};
  glm::vec3 m_boundingBoxMax{1.0f};
  glm::vec3 m_dataBoxMin{-1.0f};
  glm::vec3 m_dataBoxMax{1.0f};
  glm::vec3 m_voxelScale{1.0f};
  glm::vec3 m_position{0.0f};
  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_scale{1.0f};
  glm::vec3 m_roomOffset{0.0f};
  glm::mat4 m_roomRotation{1.0f};
  bool m_mirrorMode = false;
};
