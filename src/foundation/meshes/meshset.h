#pragma once
// Stand-in: surface meshes will replace it.
// A project's surface meshes as far as the shell asks of them today: the
// transform they share with a session and the flag that says it changed
// here, the cut-plane count, its update and drawing. Setting the transform
// from outside, the count, the update and drawing are recorded.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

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
  // The head in voxel coordinates.
  void Update(GeometryRenderer* /*renderer*/, const glm::vec3& head, float dt) {
    ShellTrace::AddFormat("MeshSet::Update(%g,%g,%g,%g)", static_cast<double>(head.x), static_cast<double>(head.y),
                          static_cast<double>(head.z), static_cast<double>(dt));
  }
  void OnNonUIRender(VF::Camera* /*camera*/) { ShellTrace::Add("MeshSet::OnNonUIRender"); }
  void DrawHighlighted(VF::Camera* /*camera*/) { ShellTrace::Add("MeshSet::DrawHighlighted"); }

 private:
  glm::mat4 m_transform{1.0f};
  bool m_transformDirty = false;
  int m_cutPlaneCount = 0;
};
