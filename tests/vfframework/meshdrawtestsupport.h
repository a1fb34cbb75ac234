#pragma once
// Shared by the vertex buffer, mesh, scene, screen quad and post-processing
// tests: a small RGBA8 render target read back bottom row first, the render
// statistics of the draws made since the last Take(), and a fixture that
// mounts data.vf and leaves no program or texture buffer bound behind it.
#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfshader/vfshader.h"

namespace MeshDrawTestSupport {

class Target {
 public:
  // GL_SRGB8_ALPHA8 makes the target the application draws into: texels
  // are encoded when written (with GL_FRAMEBUFFER_SRGB enabled).
  explicit Target(int size, GLenum format = GL_RGBA8) : m_size(size) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, format, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glViewport(0, 0, size, size);
  }
  ~Target() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  GLuint Framebuffer() const { return m_framebuffer; }
  void Clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // RGBA of every pixel, bottom row first.
  std::vector<std::uint8_t> Read() const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_size * m_size * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_size, m_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  std::vector<std::uint8_t> Pixel(int x, int y) const {
    const std::vector<std::uint8_t> all = Read();
    const std::size_t at = static_cast<std::size_t>((y * m_size + x) * 4);
    return {all[at], all[at + 1], all[at + 2], all[at + 3]};
  }

 private:
  int m_size;
  GLuint m_framebuffer = 0;
  GLuint m_colour = 0;
};

struct Counts {
  int drawCalls;
  int triangles;
};

// Closes a statistics frame: what was counted since the previous call.
inline Counts Take() {
  RenderStats::GetInstance().EndFrame(0.0f);
  return {RenderStats::GetInstance().GetDrawCalls(), RenderStats::GetInstance().GetTriangles()};
}

class DrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ShaderTestSupport::MountDataVf();
    VF::Shader::ResetCurrentProgram();
    Take();
  }
  void TearDown() override {
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
      glActiveTexture(unit);
      glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    TestSupport::GlTest::TearDown();
  }
};

}  // namespace MeshDrawTestSupport
