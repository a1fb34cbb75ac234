/*
 * Reads the GL state on construction and writes it back on destruction, so the object's scope must
 * enclose the pass.
 */
#include "vfframework/savedpassstate.h"

#include "vfframework/vfopengl.h"

namespace {

void Set(GLenum capability, bool on) {
  if (on)
    glEnable(capability);
  else
    glDisable(capability);
}

}  // namespace

SavedPassState::SavedPassState()
    : m_cull(glIsEnabled(GL_CULL_FACE) == GL_TRUE),
      m_depth(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE),
      m_blend(glIsEnabled(GL_BLEND) == GL_TRUE) {
  glGetIntegerv(GL_VIEWPORT, m_viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
}

SavedPassState::~SavedPassState() {
  // Scopes may nest: destruction in reverse order hands each outer pass its own values again.
  glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
  Set(GL_CULL_FACE, m_cull);
  Set(GL_DEPTH_TEST, m_depth);
  Set(GL_BLEND, m_blend);
}
