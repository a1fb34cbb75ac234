#include "vfframework/vfgui/labeltexturefactory.h"

#include <algorithm>
#include <array>
#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <vector>

#include "misc/logging.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textmesh.h"

namespace {

// Centred both ways on the position.
constexpr int k_layoutFlags = TextMesh::k_alignCentre | TextMesh::k_alignMiddle;

// Tests the frame may have left on that would drop the label's glyphs (its
// quads face away from a culling frame, a stencil test or scissor box meant
// for a view); off while the label is drawn and put back afterwards.
class FrameTestsOff {
 public:
  FrameTestsOff() {
    for (std::size_t i = 0; i < k_tests.size(); ++i) {
      m_enabled[i] = glIsEnabled(k_tests[i]);
      glDisable(k_tests[i]);
    }
  }
  ~FrameTestsOff() {
    for (std::size_t i = 0; i < k_tests.size(); ++i) {
      if (m_enabled[i]) glEnable(k_tests[i]);
    }
  }
  FrameTestsOff(const FrameTestsOff&) = delete;
  FrameTestsOff& operator=(const FrameTestsOff&) = delete;

 private:
  static constexpr std::array<GLenum, 3> k_tests = {GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST};
  std::array<GLboolean, 3> m_enabled{};
};

// A side GL cannot allocate would leave an incomplete framebuffer and a
// texture that samples black; a texel or the largest side still shows most
// of what was asked for.
int ClampSide(int side, int largest, const char* which, const std::string& text) {
  const int clamped = std::clamp(side, 1, largest);
  if (clamped != side)
    Print(1, "Label texture %s %d is outside 1..%d; using %d for \"%s\"", which, side, largest, clamped, text.c_str());
  return clamped;
}

}  // namespace

void LabelTextureFactory::Init() {
  m_framebuffer.Init(k_framebufferSize, k_framebufferSize, /*depth=*/false, /*linear=*/false, /*alpha=*/true,
                     /*sRGB=*/false);
}

VF::TexturePtr LabelTextureFactory::GetLabelTexture(const std::string& text, glm::vec4 textColor,
                                                    glm::vec4 background, int style, glm::ivec2 size, bool flag) {
  const auto cached = m_cache.find(text);
  if (cached != m_cache.end()) return cached->second;

  VF::TexturePtr texture = Render(text, textColor, background, style, size, flag);
  m_order.push_back(m_cache.emplace(text, texture).first);
  if (m_cache.size() > k_maxLabels) {
    // Holders of the evicted texture keep it alive through their pointers.
    m_cache.erase(m_order.front());
    m_order.pop_front();
  }
  return texture;
}

VF::TexturePtr LabelTextureFactory::NewLabelTexture(glm::ivec2 size, const std::string& text) {
  return NewLabelTexture(size, text, false);
}

VF::TexturePtr LabelTextureFactory::NewLabelTexture(glm::ivec2 size, const std::string& text, bool srgb) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  largest = std::max(largest, 1);
  const int width = ClampSide(size.x, largest, "width", text);
  const int height = ClampSide(size.y, largest, "height", text);

  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  texture->Unbind();
  texture->m_width = width;
  texture->m_height = height;
  return texture;
}

namespace {

// Proxies hold their colours linearised for a frame that encodes on write;
// an sRGB texture written as it is wants them as the files give them.
void Unlinearise(VF::GUI::Element& element) {
  VF::RenderProxy& proxy = element.GetProxy();
  const std::vector<glm::vec4> linear = proxy.GetColors();
  proxy.ClearColors();
  for (const glm::vec4& c : linear)
    proxy.AddShaderColor(glm::vec4(glm::pow(glm::vec3(c), glm::vec3(1.0f / 2.2f)), c.w));
  element.ForEachChild([](VF::GUI::Element* child) { Unlinearise(*child); });
}

void DrawLaidOut(VF::FBO& target, VF::GUI::Element& panel, int width, int height, int dpi, const glm::vec4& ground,
                 bool straight) {
  VF::GUI::LayoutInfo frame;
  frame.halfHeight = 1.0f;
  frame.aspect = static_cast<float>(width) / static_cast<float>(height);
  frame.widthPixels = width;
  frame.heightPixels = height;
  frame.pointsPerPixelX = 1.0f;
  frame.pointsPerPixelY = 1.0f;
  panel.Update(frame, 0.0f, true);

  target.Bind();
  glViewport(0, 0, width, height);
  GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  const GLboolean encoding = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  if (straight) glDisable(GL_FRAMEBUFFER_SRGB);
  glClearColor(ground.x, ground.y, ground.z, ground.w);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  if (straight) {
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetScreenSize({width, height});
  engine.SetDPI(dpi, dpi);
  glm::mat4 transform(1.0f);
  transform[0][0] = static_cast<float>(height) / static_cast<float>(width);
  panel.Draw(transform, true);
  engine.BindGlyphAtlas();
  target.UnbindAll();
  // The frame's own blending: the other passes set only what they change.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (straight && encoding) glEnable(GL_FRAMEBUFFER_SRGB);
}

}  // namespace

void LabelTextureFactory::DrawPanelInto(VF::FBO& target, VF::GUI::Element& panel, int width, int height, int dpi) {
  DrawLaidOut(target, panel, width, height, dpi, glm::vec4(0.0f), false);
}

void LabelTextureFactory::DrawPanelIntoSrgb(VF::FBO& target, VF::GUI::Element& panel, int width, int height, int dpi) {
  Unlinearise(panel);
  const std::vector<glm::vec4>& colours = panel.GetProxy().GetColors();
  const glm::vec3 ground = colours.empty() ? glm::vec3(0.0f) : glm::vec3(colours.front());
  DrawLaidOut(target, panel, width, height, dpi, glm::vec4(ground, 0.0f), true);
}

VF::TexturePtr LabelTextureFactory::Render(const std::string& text, glm::vec4 textColor, glm::vec4 background,
                                           int style, glm::ivec2 size, bool flag) {
  VF::TexturePtr texture = NewLabelTexture(size, text);
  const int width = texture->m_width;
  const int height = texture->m_height;

  m_framebuffer.SetColorTexture(texture);
  const FrameTestsOff testsOff;
  m_framebuffer.Bind();
  glClearColor(background.x, background.y, background.z, background.w);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, width, height);

  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  engine.SetScreenSize({width, height});
  const glm::ivec4 colour(glm::round(textColor));
  engine.BuildTextMesh(text, colour, style, glm::vec2(width / 2, height / 2), k_layoutFlags, flag);
  engine.DrawText();

  m_framebuffer.UnbindAll();
  return texture;
}
