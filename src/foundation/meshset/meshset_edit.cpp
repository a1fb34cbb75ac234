// The set's side of erasing with the edit brush: the edit program and its
// counter buffer, the painting pass of each frame for the surfaces that ask
// for it, and the reset pass.
#include <cmath>
#include <cstdint>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "misc/logging.h"
#include "vfframework/glreleasequeue.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

MeshSet::~MeshSet() {
  // The set may die with its last holder on a worker: the buffer's name is
  // deleted by the frame thread.
  if (m_editBuffer != 0) {
    const GLuint buffer = m_editBuffer;
    VF::GLReleaseQueue::Post([buffer] { glDeleteBuffers(1, &buffer); });
  }
}

void MeshSet::BuildEditProgram() {
  if (m_editProgramBuilt || !GlLoaded()) return;
  m_editProgramBuilt = true;
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  m_editBuffer = buffer;
  m_editShader = ShaderManager::GetInstance().GetComputeShader("EditMesh.cs");
  if (m_editShader == nullptr || !m_editShader->IsLinked()) {
    Print(2, "The surface edit program \"EditMesh.cs\" did not build; surfaces cannot be erased.");
    m_editShader = nullptr;
    // The line above says what failed; OpenGL's refusal of the missing
    // stage is not the frame's.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

void MeshSet::EditIfRequested(SurfaceMesh& mesh, const glm::mat4& world) {
  if (!mesh.IsEditRequested()) return;
  BuildEditProgram();
  if (m_editShader == nullptr) {
    // No pass can run: the request is still used up, as a pass would.
    mesh.SetEditRequested(false);
    return;
  }
  const glm::mat4 inverse = glm::inverse(world);
  const glm::vec3 centre(inverse * glm::vec4(glm::vec3(m_editBrush), 1.0f));
  const float radius = m_editBrush.w;
  const float scaled = std::abs(radius) * glm::length(glm::vec3(inverse[0]));
  const glm::vec4 local(centre, radius >= 0.0f ? scaled : -scaled);
  mesh.DispatchEdit(*m_editShader, local, m_editBuffer, false);
}

void MeshSet::ApplyEditBrush(const std::shared_ptr<SurfaceMesh>& mesh) {
  if (!mesh) return;
  BuildEditProgram();
  if (m_editShader == nullptr) return;
  mesh->DispatchEdit(*m_editShader, m_editBrush, m_editBuffer, true);
}
