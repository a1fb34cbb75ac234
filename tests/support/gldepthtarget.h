#pragma once
// An offscreen target for volume passes: an RGBA8 colour texture and a
// 24-bit depth texture (nearest sampling, so that a pass can read the
// scene's depth as a texture) on one framebuffer. Needs a current context
// with the GL entry points loaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <GL/glew.h>

namespace TestSupport {

class GlDepthTarget {
 public:
  explicit GlDepthTarget(int size) : m_size(size) {
    glGenTextures(1, &m_colour);
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &m_depth);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~GlDepthTarget() {
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_depth);
    glDeleteTextures(1, &m_colour);
  }
  GlDepthTarget(const GlDepthTarget&) = delete;
  GlDepthTarget& operator=(const GlDepthTarget&) = delete;

  bool Complete() const { return m_complete; }
  GLuint Name() const { return m_framebuffer; }
  GLuint DepthTexture() const { return m_depth; }

  // Binds the target over its whole size, cleared to opaque black and the
  // far plane.
  void BindCleared() const {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_size, m_size);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // The colour pixels, bottom row first; the default framebuffer is bound
  // afterwards.
  std::vector<std::uint8_t> ReadAndUnbind() const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_size) * static_cast<std::size_t>(m_size) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_size, m_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }

 private:
  int m_size;
  GLuint m_colour = 0;
  GLuint m_depth = 0;
  GLuint m_framebuffer = 0;
  bool m_complete = false;
};

}  // namespace TestSupport
