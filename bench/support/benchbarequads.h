#pragma once
// The peer the GUI frame benches measure against: the quads of a screen
// drawn in a bare loop with the guiPanel program, its per-frame uniforms set
// once and the quad's buffers bound once, then per quad one
// glUniformMatrix3fv (the element's 2D transform), one colour uniform and
// one glDrawElements. Ends with glFinish, like a frame.
#include <cstdint>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfshader/vfshader.h"

namespace BenchSupport {

struct BareQuads {
  VF::Shader* panel = nullptr;
  std::shared_ptr<VF::Mesh> quad;
  glm::mat4 viewProjection{1.0f};
  std::vector<glm::mat3> transforms;
  std::vector<glm::vec4> colours;
};

inline void DrawBareQuads(const BareQuads& s) {
  glClear(GL_COLOR_BUFFER_BIT);
  const GLuint program = s.panel->GetProgram();
  glUseProgram(program);
  glUniformMatrix4fv(s.panel->m_uWVP.location, 1, GL_FALSE, glm::value_ptr(s.viewProjection));
  // The flat panels' values, which the screen's elements also send.
  glUniform1f(s.panel->m_uRadius.location, 0.0f);
  glUniform1f(glGetUniformLocation(program, "u_focus"), 0.0f);
  const GLint transformLocation = glGetUniformLocation(program, "u_local2dTransform");
  const GLint colourLocation = s.panel->m_uColor.location;

  VF::VertexBuffer& buffer = s.quad->GetVertexBuffer();
  glBindBuffer(GL_ARRAY_BUFFER, buffer.GetVertexBufferId());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.GetIndexBufferId());
  const GLint position = s.panel->m_aPos.location;
  const GLint uv = s.panel->m_aUv.location;
  glEnableVertexAttribArray(static_cast<GLuint>(position));
  glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, s.quad->GetStride(), nullptr);
  if (uv != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(uv));
    glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, s.quad->GetStride(),
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(
                              s.quad->GetAttributeOffset(VF::Mesh::Attribute::Uv))));
  }

  const GLsizei indexCount = buffer.GetIndexCount();
  for (std::size_t i = 0; i < s.transforms.size(); ++i) {
    glUniformMatrix3fv(transformLocation, 1, GL_FALSE, glm::value_ptr(s.transforms[i]));
    glUniform4fv(colourLocation, 1, glm::value_ptr(s.colours[i]));
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
  }

  glDisableVertexAttribArray(static_cast<GLuint>(position));
  if (uv != -1) glDisableVertexAttribArray(static_cast<GLuint>(uv));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glFinish();
  // The program cache must not believe its program is still bound.
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
}

}  // namespace BenchSupport
