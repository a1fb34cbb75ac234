#pragma once
// An RGBA8 framebuffer of any size for the widget drawing tests: bound for
// drawing and reading while it lives, with the viewport over all of it and
// blending, depth and scissor tests off, so that pixels hold exactly what
// the programs wrote.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "support/glcontext.h"
#include "support/glframebuffer.h"

namespace TestSupport {

class PixelTarget {
 public:
  PixelTarget(int width, int height) : m_target(width, height) {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    Clear();
  }

  void Clear() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // RGBA8, bottom row first.
  std::vector<std::uint8_t> Read(int x, int y, int width, int height) const {
    glFinish();
    return GlContext::ReadPixelsRGBA(x, y, width, height);
  }
  std::vector<std::uint8_t> ReadAll() const { return Read(0, 0, m_target.Width(), m_target.Height()); }

 private:
  GlFramebuffer m_target;
};

}  // namespace TestSupport
