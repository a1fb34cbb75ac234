// Bricks composed by the target's blending instead of by reading it: with no
// texture barrier between them, a software renderer keeps one scene for the
// whole volume instead of flushing it brick by brick.
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

// Colour only, pixel for pixel; the scissor test would clip it.
void BlitTarget(GLuint from, GLuint to, glm::ivec2 size) {
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor == GL_TRUE) glEnable(GL_SCISSOR_TEST);
}

}  // namespace

bool DenseVoxelRenderer::BeginBlendedBricks(BrickBlend blend) {
  if (m_blendedBricks || !m_volumeTarget || m_foveated) return false;
  int width = 0;
  int height = 0;
  m_renderTarget.GetSize(width, height);
  if (width <= 0 || height <= 0) return false;
  if (m_blendFramebuffer == 0) glGenFramebuffers(1, &m_blendFramebuffer);
  if (m_blendColour == 0) glGenRenderbuffers(1, &m_blendColour);
  if (m_blendDepth == 0) glGenRenderbuffers(1, &m_blendDepth);
  if (m_blendSize != glm::ivec2(width, height)) {
    // Half floats: the bricks' segments are summed at more than the 8 bits
    // of the target, whose road rounds once per brick; composed in 8 bits,
    // faint compositing drifted up to 4 levels from it.
    glBindRenderbuffer(GL_RENDERBUFFER, m_blendColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA16F, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_blendDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    m_blendSize = glm::ivec2(width, height);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_blendFramebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_blendColour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_blendDepth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    static bool reported = false;
    if (!reported) Print(1, "The volume target cannot take a depth buffer; the bricks read the target as before");
    reported = true;
    m_renderTarget.Bind();
    return false;
  }
  // What the target holds already is where the bricks start.
  BlitTarget(m_renderTarget.m_id, m_blendFramebuffer, m_blendSize);
  glBindFramebuffer(GL_FRAMEBUFFER, m_blendFramebuffer);
  // Mask images written by compute passes before the bricks must be
  // visible to their fetches; none are written between the bricks.
  glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
  if (blend == BrickBlend::brightest) {
    glClearDepth(0.0);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDisable(GL_BLEND);
  } else {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    if (blend == BrickBlend::under) {
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    } else {
      glBlendEquation(GL_MAX);
      glBlendFunc(GL_ONE, GL_ONE);
    }
  }
  m_blendedBricks = true;
  ++m_blendedBrickPasses;
  return true;
}

void DenseVoxelRenderer::EndBlendedBricks() {
  if (!m_blendedBricks) return;
  m_blendedBricks = false;
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_FALSE);
  glBlendEquation(GL_FUNC_ADD);
  glDisable(GL_BLEND);
  BlitTarget(m_blendFramebuffer, m_renderTarget.m_id, m_blendSize);
  ApplyBlendMode(m_targetBlendMode);
  m_renderTarget.Bind();
}
