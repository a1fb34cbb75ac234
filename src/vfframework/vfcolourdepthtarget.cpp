/*
 * Allocates a colour and a depth texture, ties them to one framebuffer and reads the colour back
 * to the CPU. The constructor does all the allocation and records whether the framebuffer is
 * complete. Drawing goes between BindCleared and a read, and both reads share one path through
 * ReadAndUnbind.
 */
#include "vfframework/vfcolourdepthtarget.h"

#include <cstddef>

#include "vfframework/vfopengl.h"

namespace VF {

namespace {

// Leaves the texture bound, which the constructor relies on: its next glTexImage2D gives storage
// to that texture.
void NearestTexture(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

}  // namespace

ColourDepthTarget::ColourDepthTarget(int width, int height) : m_width(width), m_height(height) {
  // No GL call is made for an empty size: the names stay 0, Complete gives false and the
  // destructor has nothing to delete.
  if (width <= 0 || height <= 0) return;
  glGenTextures(1, &m_colour);
  NearestTexture(m_colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenTextures(1, &m_depth);
  NearestTexture(m_depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &m_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
  m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

ColourDepthTarget::~ColourDepthTarget() {
  if (m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
  if (m_depth != 0) glDeleteTextures(1, &m_depth);
  if (m_colour != 0) glDeleteTextures(1, &m_colour);
}

void ColourDepthTarget::BindCleared() const {
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glViewport(0, 0, m_width, m_height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  // glClear obeys the depth mask, so a pass that left depth writes off would otherwise keep the
  // old depth.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<std::uint8_t> ColourDepthTarget::ReadAndUnbind() const {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_width > 0 ? m_width : 0) *
                                   static_cast<std::size_t>(m_height > 0 ? m_height : 0) * 4);
  // An incomplete target gives zeros, still at the full size.
  if (!m_complete) return pixels;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

std::vector<std::uint8_t> ColourDepthTarget::ReadRgbTopFirst() const {
  const std::vector<std::uint8_t> rgba = ReadAndUnbind();
  const std::size_t width = static_cast<std::size_t>(m_width > 0 ? m_width : 0);
  const std::size_t height = static_cast<std::size_t>(m_height > 0 ? m_height : 0);
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // The row flips and alpha is dropped: at 3 x 2, pixel (1, 0) goes from byte 4 to byte 12.
      for (std::size_t c = 0; c < 3; ++c) rgb[((height - 1 - y) * width + x) * 3 + c] = rgba[(y * width + x) * 4 + c];
    }
  }
  return rgb;
}

}  // namespace VF
