#pragma once
// An off-screen target for a scene: an RGBA8 colour texture and a 24-bit
// depth texture on one framebuffer, both sampled nearest, so that a volume
// pass can read the scene's depth as a texture. Needs a current context
// with the GL entry points loaded; frame thread only.
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API ColourDepthTarget {
 public:
  ColourDepthTarget(int width, int height);
  explicit ColourDepthTarget(int size) : ColourDepthTarget(size, size) {}
  ~ColourDepthTarget();
  ColourDepthTarget(const ColourDepthTarget&) = delete;
  ColourDepthTarget& operator=(const ColourDepthTarget&) = delete;

  bool Complete() const { return m_complete; }
  unsigned Name() const { return m_framebuffer; }
  unsigned ColourTexture() const { return m_colour; }
  unsigned DepthTexture() const { return m_depth; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Binds the target over its whole size, cleared to opaque black and the
  // far plane.
  void BindCleared() const;
  // The colour pixels, RGBA, bottom row first; the default framebuffer is
  // bound afterwards.
  std::vector<std::uint8_t> ReadAndUnbind() const;
  // The colour pixels, RGB, top row first (as image files keep them); the
  // default framebuffer is bound afterwards.
  std::vector<std::uint8_t> ReadRgbTopFirst() const;

 private:
  int m_width;
  int m_height;
  unsigned m_colour = 0;
  unsigned m_depth = 0;
  unsigned m_framebuffer = 0;
  bool m_complete = false;
};

}  // namespace VF
