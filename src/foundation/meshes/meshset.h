#pragma once
// Stand-in: surface meshes will replace it.
// A project's surface meshes as far as the shell asks of them today: the
// transform they share with a session and the flag that says it changed
// here, the box round them, the cut-plane count, its update and drawing. Setting the transform
// from outside, the count, the update and drawing are recorded.
#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshes/meshtagrecord.h"
#include "misc/coretrace.h"

class GeometryRenderer;
namespace VF {
class Camera;
}

class MeshSet {
 public:
  const glm::mat4& GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) {
    ShellTrace::Add("MeshSet::SetTransform");
    m_transform = transform;
  }
  bool GetIsTransformDirty() const { return m_transformDirty; }
  void SetIsTransformDirty(bool dirty) { m_transformDirty = dirty; }
  // Cut planes applied to the surfaces, counted from index 0.
  void SetCutPlaneCount(int count) {
    ShellTrace::AddFormat("MeshSet::SetCutPlaneCount(%d)", count);
    m_cutPlaneCount = count;
  }
  int GetCutPlaneCount() const { return m_cutPlaneCount; }
  // The surfaces follow the volume's cut plane `index` (0 to 9); the
  // planes are kept, and the call recorded, until the surfaces are cut.
  void SetCutPlane(const glm::vec4& plane, int index) {
    ShellTrace::AddFormat("MeshSet::SetCutPlane(%g,%g,%g,%g,%d)", static_cast<double>(plane.x),
                          static_cast<double>(plane.y), static_cast<double>(plane.z), static_cast<double>(plane.w),
                          index);
    if (index >= 0 && index < k_cutPlaneSlots) m_cutPlanes[static_cast<std::size_t>(index)] = plane;
  }
  const std::array<glm::vec4, 10>& GetCutPlanes() const { return m_cutPlanes; }
  // The corners of the box round every surface, in the project's frame;
  // both zero while no surface is loaded.
  std::pair<glm::vec3, glm::vec3> GetBoundingBox() const { return m_bounds; }
  void SetBoundingBox(const glm::vec3& low, const glm::vec3& high) {
    ShellTrace::Add("MeshSet::SetBoundingBox");
    m_bounds = {low, high};
  }
  // Tells the session each surface's own transform (recorded).
  void ShareMeshTransforms() { ShellTrace::Add("MeshSet::ShareMeshTransforms"); }
  // The head in voxel coordinates.
  void Update(GeometryRenderer* /*renderer*/, const glm::vec3& head, float dt) {
    ShellTrace::AddFormat("MeshSet::Update(%g,%g,%g,%g)", static_cast<double>(head.x), static_cast<double>(head.y),
                          static_cast<double>(head.z), static_cast<double>(dt));
  }
  void OnNonUIRender(VF::Camera* /*camera*/) { ShellTrace::Add("MeshSet::OnNonUIRender"); }
  // The surfaces are cut to the region of interest again (recorded).
  void RefreshFromROI() { ShellTrace::Add("MeshSet::RefreshFromROI"); }
  // Mesh review: the mesh review tool turns it on, the review menu off.
  bool IsMeshReviewMode() const { return m_reviewMode; }
  void SetMeshReviewMode(bool on) { m_reviewMode = on; }
  // The surface under review; null when there is none.
  const MeshTagRecordPtr& GetCurrentMesh() const { return m_currentMesh; }
  void SetCurrentMesh(MeshTagRecordPtr mesh) { m_currentMesh = std::move(mesh); }
  // The same flag and mesh under the names the mesh review menu calls. Until
  // the surfaces are held here, turning the review on picks no mesh.
  void SetReviewMode(bool on) { m_reviewMode = on; }
  const MeshTagRecordPtr& GetReviewMesh() const { return m_currentMesh; }
  void SetReviewMesh(MeshTagRecordPtr mesh) { m_currentMesh = std::move(mesh); }
  // Maps the surfaces' own model space into the project's: the shared
  // transform after the base matrix that centres and scales the surfaces.
  glm::mat4 GetModelMatrix() const { return m_transform * m_baseMatrix; }
  void SetBaseMatrix(const glm::mat4& base) { m_baseMatrix = base; }
  void DrawHighlighted(VF::Camera* /*camera*/) { ShellTrace::Add("MeshSet::DrawHighlighted"); }

 private:
  glm::mat4 m_transform{1.0f};
  bool m_transformDirty = false;
  bool m_reviewMode = false;
  MeshTagRecordPtr m_currentMesh;
  glm::mat4 m_baseMatrix{1.0f};
  static constexpr int k_cutPlaneSlots = 10;
  int m_cutPlaneCount = 0;
  std::array<glm::vec4, k_cutPlaneSlots> m_cutPlanes{};
  std::pair<glm::vec3, glm::vec3> m_bounds{glm::vec3(0.0f), glm::vec3(0.0f)};
};
