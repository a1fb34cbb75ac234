#pragma once
// A project's surface meshes as far as the shell asks of them today: the
// transform they share with a session and the flag that says it changed
// here. Setting the transform from outside is recorded.
#include <glm/mat4x4.hpp>

#include "core/coretrace.h"

class MeshSet {
 public:
  const glm::mat4& GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) {
    ShellTrace::Add("MeshSet::SetTransform");
    m_transform = transform;
  }
  bool GetIsTransformDirty() const { return m_transformDirty; }
  void SetIsTransformDirty(bool dirty) { m_transformDirty = dirty; }

 private:
  glm::mat4 m_transform{1.0f};
  bool m_transformDirty = false;
};
