#pragma once
// An RGBA8 framebuffer of any size for the widget drawing tests: bound for
// drawing and reading while it lives, with the viewport over all of it and
// blending, depth and scissor tests off, so that pixels hold exactly what
// the programs wrote.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "support/glcontext.h"

namespace TestSupport {

class PixelTarget {
 public:
  PixelTarget(int width, int height) : m_width(width), m_height(height) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    Clear();
  }
  ~PixelTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  PixelTarget(const PixelTarget&) = delete;
  PixelTarget& operator=(const PixelTarget&) = delete;

  void Clear() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // RGBA8, bottom row first.
  std::vector<std::uint8_t> Read(int x, int y, int width, int height) const {
    glFinish();
    return GlContext::ReadPixelsRGBA(x, y, width, height);
  }
  std::vector<std::uint8_t> ReadAll() const { return Read(0, 0, m_width, m_height); }

 private:
  int m_width;
  int m_height;
  GLuint m_framebuffer = 0;
  GLuint m_colour = 0;
};

}  // namespace TestSupport
