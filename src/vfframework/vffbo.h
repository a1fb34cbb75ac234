#pragma once
// Framebuffer objects: VF::FBO with a colour texture and an optional depth
// (or depth-stencil) texture, single-sampled or multisampled, and
// VF::FloatFBO with one single-channel float colour texture. Every call
// needs the OpenGL context of the calling thread.
#include <cstdint>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF {

class VOXMIRA_API FBO {
 public:
  static constexpr std::uint32_t k_noFramebuffer = 0xFFFFFFFFu;
  // Samples of the multisampled form.
  static constexpr int k_multisampleCount = 16;

  // `sampleCount` is the multisampled form's sample count; only tests pick
  // another one, to reach that form on drivers with fewer samples.
  explicit FBO(int sampleCount = k_multisampleCount) : m_sampleCount(sampleCount) {}
  ~FBO();
  FBO(const FBO&) = delete;
  FBO& operator=(const FBO&) = delete;

  // (Re)creates the attachments' storage, keeping an existing framebuffer
  // name and textures; 0 when the framebuffer is complete, -1 otherwise (the
  // status is logged and the framebuffer is left bound).
  int Init(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
  int InitMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);

  // Give the existing attachments new storage at a new size with the stored
  // flags, leaving the framebuffer bindings and the viewport as they were.
  // Nothing at all happens for the current size. Each belongs to its own
  // form (a texture cannot change its target); ResizeMultisample always
  // asks for depth.
  void Resize(int width, int height);
  void ResizeMultisample(int width, int height);

  // New framebuffer and textures of the stored size and flags, in the given
  // form; the way to switch between the two forms.
  void Recreate(bool multisample);

  // Attaches an existing 2D texture as the colour image (no completeness
  // check).
  void SetColorTexture(TexturePtr texture);
  // Used by Resize, ResizeMultisample and Recreate; Init and InitMultisample
  // overwrite it.
  void SetSRGB(bool sRGB) { m_sRGB = sRGB; }
  // Makes the depth texture GL_DEPTH24_STENCIL8 (the window's 24 depth and
  // 8 stencil bits), attached at both depth and stencil, from the next Init,
  // InitMultisample, resize or Recreate on; without depth it adds nothing.
  // Samplers still read its depth.
  void SetDepthStencil(bool depthStencil) { m_depthStencil = depthStencil; }

  void Bind();
  void BindRead();
  void BindDraw();
  void UnbindAll();
  void BindColorTexture(int unit);
  void GetSize(int& width, int& height) const {
    width = m_width;
    height = m_height;
  }
  int GetSampleCount() const { return m_sampleCount; }
  // Takes effect with the next (re)creation of the multisampled form.
  void SetSampleCount(int sampleCount) { m_sampleCount = sampleCount; }

  std::uint32_t m_id = k_noFramebuffer;
  TexturePtr m_colorTexture;
  TexturePtr m_depthTexture;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  bool m_hasDepth = false;
  bool m_linear = false;
  bool m_alpha = false;
  bool m_sRGB = false;

 private:
  int BuildAttachments(int width, int height, bool depth, bool linear, bool alpha, bool sRGB, bool multisample);
  void ResizeForm(int width, int height, bool multisample);

  int m_sampleCount = k_multisampleCount;
  bool m_depthStencil = false;
};

// A framebuffer with one GL_R32F colour texture of its own; it uses the
// framebuffer name and the size of its FBO part and never that part's
// textures.
class VOXMIRA_API FloatFBO : public FBO {
 public:
  FloatFBO() = default;
  ~FloatFBO();

  // Always replaces the framebuffer and the texture; 0 when complete, 1
  // otherwise (logged, the framebuffer left bound).
  int Init(int width, int height);
  // New framebuffer and texture at a new size, the binding and the viewport
  // kept; nothing at all for the current size.
  void Resize(int width, int height);
  void BindColorTexture(int unit);

  std::uint32_t m_floatTexture = 0;

 private:
  void DeleteObjects();
};

}  // namespace VF
