#pragma once
// Renders short texts once into RGBA textures and keeps the latest 100 of
// them by text, so that labels shown every frame are not laid out every
// frame. Render thread only: every call issues GL and uses the shared text
// engine.
#include <deque>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API LabelTextureFactory {
 public:
  // Older labels are dropped first in, first out beyond this count; a text
  // used every frame is rendered again once 100 newer ones came after it.
  static constexpr std::size_t k_maxLabels = 100;
  // The side of the square framebuffer that Init makes.
  static constexpr int k_framebufferSize = 128;

  LabelTextureFactory() = default;
  LabelTextureFactory(const LabelTextureFactory&) = delete;
  LabelTextureFactory& operator=(const LabelTextureFactory&) = delete;

  // Creates the framebuffer; needs a current context.
  void Init();

  // The texture of `text`: the cached one when the text was rendered before
  // (no other argument is compared then), else a new `size` texture with the
  // text centred on it. `textColor` is in the text engine's 0-255 units,
  // `background` a clear colour in 0-1; `style` is a text engine style index
  // and `flag` goes to the engine's layout call. Sides below 1 or above
  // GL_MAX_TEXTURE_SIZE are clamped with a warning. Leaves the default
  // framebuffer bound, blending on (source alpha, one minus source alpha),
  // depth testing off and the viewport at the texture's size.
  VF::TexturePtr GetLabelTexture(const std::string& text, glm::vec4 textColor, glm::vec4 background, int style,
                                 glm::ivec2 size, bool flag);

  const VF::FBO& GetFramebuffer() const { return m_framebuffer; }

  // An empty RGBA8 texture to render a label into, clamped at its edges
  // and filtered linearly. Sides below 1 or above GL_MAX_TEXTURE_SIZE are
  // clamped, with a warning naming `text`: GL could not allocate them and
  // the framebuffer would stay incomplete. With `srgb` its texels are sRGB
  // colours, which sampling hands back linear.
  static VF::TexturePtr NewLabelTexture(glm::ivec2 size, const std::string& text, bool srgb);
  static VF::TexturePtr NewLabelTexture(glm::ivec2 size, const std::string& text);

  // Lays `panel` out over the whole `width` × `height` colour texture of
  // `target` and draws it at `dpi`, blended over a transparent clear so that
  // only the panel's own pixels are opaque; the frame's clear colour is kept.
  static void DrawPanelInto(VF::FBO& target, VF::GUI::Element& panel, int width, int height, int dpi);
  // The same into an sRGB texture (NewLabelTexture with srgb), whose texels
  // take the panel's colours as the GUI files give them, with straight
  // alpha: each element's colours unlinearised (the panel is changed), the
  // target cleared to the panel's own colour at alpha 0 (what its
  // transparent texels filter towards, so its rim does not darken and its
  // colour is not multiplied by its alpha), and coverage composed "over"
  // rather than multiplied by itself.
  static void DrawPanelIntoSrgb(VF::FBO& target, VF::GUI::Element& panel, int width, int height, int dpi);

 private:
  using Cache = std::map<std::string, VF::TexturePtr>;

  VF::TexturePtr Render(const std::string& text, glm::vec4 textColor, glm::vec4 background, int style,
                        glm::ivec2 size, bool flag);

  Cache m_cache;
  std::deque<Cache::iterator> m_order;  // oldest first
  VF::FBO m_framebuffer;
};
