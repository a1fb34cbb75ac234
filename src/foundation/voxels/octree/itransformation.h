#pragma once
// A project's pose in the room: where it stands, how it is turned and how
// large it is shown, with the geometry the pose maps (its bounding box in
// voxel space and the size of a voxel). Room space is the virtual room's;
// voxel space is the project's own; the placement space lies between them,
// before the room offset and room rotation apply.
#include <cmath>
#include <utility>

#include <glm/glm.hpp>

#include "misc/vfexport.h"

class GeometryRenderer;

class VOXMIRA_API ITransformation {
 public:
  virtual ~ITransformation() = default;

  // Lower and upper corner in voxel space: the volume as the store pads it
  // to whole bricks, the frame of the bricks, the masks and the annotations.
  virtual std::pair<glm::vec3, glm::vec3> GetBoundingBox() const = 0;
  // Also makes the whole box the data box.
  virtual void SetBoundingBox(const glm::vec3& min, const glm::vec3& max) = 0;
  // The part of the bounding box that the image fills, beside the padding:
  // what is drawn, outlined, placed and framed. Kept within the bounding box.
  virtual std::pair<glm::vec3, glm::vec3> GetDataBox() const = 0;
  virtual void SetDataBox(const glm::vec3& min, const glm::vec3& max) = 0;
  // Position and rotation are taken and given in room terms.
  virtual void SetPosition(const glm::vec3& position) = 0;
  virtual void SetRotation(const glm::mat4& rotation) = 0;
  virtual void SetScale(float scale) = 0;
  virtual void SetRoomOffset(const glm::vec3& offset) = 0;
  virtual void SetRoomRotation(const glm::mat4& rotation) = 0;
  virtual void SetVoxelScale(const glm::vec3& voxelScale) = 0;
  virtual glm::vec3 GetVoxelScale() const = 0;
  virtual glm::vec3 GetPosition() const = 0;
  virtual glm::mat4 GetRotation() const = 0;
  // The uniform scale from voxel-space to room units.
  virtual float GetScale() const = 0;
  virtual glm::vec3 GetRoomOffset() const = 0;
  virtual glm::mat4 GetRoomRotation() const = 0;
  // Colour components 0 to 255.
  virtual void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& colour) = 0;
  // The model matrix (voxel-space box to room) without the voxel scale.
  virtual glm::mat4 GetMatrix() const = 0;
  // The model matrix with the voxel scale applied first.
  virtual glm::mat4 GetCorrectedTransform() const = 0;
  virtual void SetMatrix(const glm::mat4& matrix) = 0;
  // The matrix of what the project is placed on (a chair), for
  // transformations that follow it.
  virtual void SetRoomMatrix(const glm::mat4& matrix) = 0;
  virtual void SetLocalMatrix(const glm::mat4& matrix) = 0;
  virtual glm::mat4 GetInverseMatrix() const = 0;
  virtual glm::mat4 GetInverseCorrectedTransform() const = 0;
  virtual glm::mat4 GetLocalMatrix() const = 0;
  // The default placement.
  virtual void Reset() = 0;
  // A room-space ray into placement space, in place.
  virtual void RoomToLocalRay(glm::vec3& origin, glm::vec3& direction) const = 0;
  virtual glm::vec3 RoomToVoxel(const glm::vec3& point) const = 0;
  virtual glm::vec3 VoxelToRoom(const glm::vec3& point) const = 0;
  virtual glm::vec3 RoomToLocal(const glm::vec3& point) const = 0;
  // A room-space length expressed along the voxel x axis.
  virtual float RoomToVoxelLength(float length) const = 0;
  // The scale at which the data box's largest side is one room unit.
  virtual float GetFitScale() const = 0;
  virtual void Rotate(const glm::mat4& rotation) = 0;
  // Returns whether the flag changed.
  virtual bool SetMirrorMode(bool on) = 0;

  // The names under which the annotations place their points. Their project
  // coordinates are this voxel space (centred, physical units), and the
  // project's geometry lists, in which they draw, are drawn with the
  // corrected transform: so a label put into the room with these stands
  // where its measurement is drawn, also with the isotropic voxel scale.
  glm::mat4 GetModelMatrix() const { return GetCorrectedTransform(); }
  glm::mat4 GetInverseModelMatrix() const { return GetInverseCorrectedTransform(); }
  // The same mapping under the names the head slab and the region tools
  // use: room to project coordinates; a room direction into a project
  // direction (the upper 3 x 3 part, without the voxel scale); and the
  // per-axis factors multiplied into such a direction before it is
  // normalised (the voxel scale).
  glm::mat4 GetWorldToProjectMatrix() const { return GetInverseModelMatrix(); }
  // Data coordinates to the room and back, as the skeleton tools name them.
  glm::mat4 GetDataMatrix() const { return GetModelMatrix(); }
  glm::mat4 GetInverseDataMatrix() const { return GetInverseModelMatrix(); }
  glm::mat4 GetDirectionMatrix() const { return glm::mat4(glm::mat3(GetInverseMatrix())); }
  glm::vec3 GetAxisFactors() const { return GetVoxelScale(); }
  // The reference scale the label boards divide by: the fit scale.
  float GetReferenceScale() const { return GetFitScale(); }
  glm::vec3 ProjectToRoom(const glm::vec3& point) const { return VoxelToRoom(point); }
  glm::vec3 RoomToProject(const glm::vec3& point) const { return RoomToVoxel(point); }
  // 1 / the bounding box's largest side; 0.01 for a box whose largest side
  // is not a positive finite length, so that sizes made from it stay finite.
  float GetInverseLargestExtent() const {
    const std::pair<glm::vec3, glm::vec3> box = GetBoundingBox();
    const glm::vec3 extent = box.second - box.first;
    const float largest = glm::max(extent.x, glm::max(extent.y, extent.z));
    return std::isfinite(largest) && largest > 0.0f ? 1.0f / largest : 0.01f;
  }
};
