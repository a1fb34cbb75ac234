#pragma once
// An offscreen colour target (RGBA8 unless another internal format is
// given, such as GL_SRGB8_ALPHA8): one framebuffer with one renderbuffer,
// bound for drawing and reading with the viewport over all of it from
// construction until it is destroyed (which binds the default framebuffer).
// Needs a current context with the GL entry points loaded.
#include <GL/glew.h>

namespace TestSupport {

class GlFramebuffer {
 public:
  GlFramebuffer(int width, int height, GLenum format = GL_RGBA8) : m_width(width), m_height(height) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glViewport(0, 0, width, height);
  }
  ~GlFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  GlFramebuffer(const GlFramebuffer&) = delete;
  GlFramebuffer& operator=(const GlFramebuffer&) = delete;

  bool Complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
  GLuint Name() const { return m_framebuffer; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  int m_width;
  int m_height;
  GLuint m_framebuffer = 0;
  GLuint m_colour = 0;
};

}  // namespace TestSupport
