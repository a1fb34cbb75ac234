// Shadowed and outlined text styles must show on screen: a white glyph on a
// white target is invisible, its shadow or outline is not.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/glyphcache.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftextengine/textmesh.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace {

// Checks text decoration twice: in the glyph atlas texels and in a drawn picture. The fixture
// starts the text engine with three 20-point styles that differ in stroke and shadow alone, and
// keeps their indices for the tests. One test lays out the same letter plain and shadowed, then
// rebuilds the expected shadowed cell from the plain one. The other sends text through mesh
// building, shader and blending, and counts dark pixels.
constexpr int k_shadow = 4;
const glm::ivec4 k_white{255, 255, 255, 255};

class TextDecorationTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TypefaceEntry entry;
    entry.files[0] = "fonts/DejaVuSans.ttf";
    entry.files[1] = "fonts/DejaVuSans-Bold.ttf";
    entry.files[2] = "fonts/DejaVuSans-Oblique.ttf";
    entry.files[3] = "fonts/DejaVuSans-BoldOblique.ttf";
    TextEngine& engine = TextEngine::GetInstance();
    engine.Init({entry});
    // The numbers are height, stroke and shadow; a refused style returns -1, which the assertions
    // below catch.
    m_plain = engine.AddFontStyle("Plain", 20, 0, 0);
    m_shadowed = engine.AddFontStyle("Shadow", 20, 0, k_shadow);
    m_outlined = engine.AddFontStyle("Outline", 20, 2, 0);
    ASSERT_GE(m_plain, 0);
    ASSERT_GE(m_shadowed, 0);
    ASSERT_GE(m_outlined, 0);
    engine.SetDPI(72, 72);
  }
  void TearDown() override {
    TextEngine::GetInstance().Free();
    TestSupport::GlTest::TearDown();
  }

  // Returns two bytes per texel, rows in atlas order. The buffer is sized for a 1024 x 1024 atlas
  // and glGetTexImage fills the whole level, so both sizes must change together.
  static std::vector<std::uint8_t> ReadAtlas() {
    std::vector<std::uint8_t> texels(1024u * 1024u * 2u);
    glBindTexture(GL_TEXTURE_2D, TextEngine::GetInstance().GetGlyphCache().GetAtlas()->GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
  }

  // Draws white text on a white 64 x 64 target and counts the pixels that
  // are clearly darker than white.
  int DarkPixels(const std::string& text, int style) {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, 64, 64);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // White over white stays white at any coverage a, since a * 1 + (1 - a) * 1 = 1, so a plain
    // glyph leaves no trace.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    TextEngine& engine = TextEngine::GetInstance();
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    engine.SetScreenSize({64, 64});
    // Queues quads; nothing needs to reach the target until DrawText. At 72 dpi a point is one
    // pixel.
    engine.BuildTextMesh(text, k_white, style, {10, 40}, 0, false);
    engine.DrawText();
    engine.SetShader(nullptr);

    std::vector<std::uint8_t> pixels(64u * 64u * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Must run while the framebuffer is still bound, as it reads from that target.
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
    int dark = 0;
    // Looks at red alone, every fourth byte: 127 counts as dark, 128 does not.
    for (std::size_t i = 0; i < pixels.size(); i += 4) dark += pixels[i] < 128 ? 1 : 0;
    return dark;
  }

  int m_plain = -1;
  int m_shadowed = -1;
  int m_outlined = -1;
};

TEST_F(TextDecorationTest, ShadowIsTheGlyphMovedDownAndRightInChannelZero) {
  TextPipeline& pipeline = TextEngine::GetInstance().GetPipeline();
  const GlyphRunEntry plain = pipeline.Layout("I", k_white, m_plain, 72, 72, false, false, false).at(0);
  const GlyphRunEntry shadowed = pipeline.Layout("I", k_white, m_shadowed, 72, 72, false, false, false).at(0);
  ASSERT_GT(plain.cellWidth, 0);
  // The quad covers the glyph and its shadow.
  EXPECT_EQ(shadowed.cellWidth, plain.cellWidth + k_shadow / 2);
  EXPECT_EQ(shadowed.cellHeight, plain.cellHeight + k_shadow);
  // Equal bearings mean the cell grows to the right and downwards, so a shadow does not shift the
  // letter.
  EXPECT_EQ(shadowed.bearingLeft, plain.bearingLeft);
  EXPECT_EQ(shadowed.bearingTop, plain.bearingTop);

  // Read after both layouts, because laying out is what packs the glyphs.
  const std::vector<std::uint8_t> atlas = ReadAtlas();
  auto texel = [&](const GlyphRunEntry& e, int x, int y, int channel) {
    // For a cell at (3, 3), x 1, y 2, channel 1 this gives ((3 + 2) * 1024 + 3 + 1) * 2 + 1 =
    // 10249.
    return atlas[((static_cast<std::size_t>(e.atlasY) + y) * 1024 + e.atlasX + x) * 2 + channel];
  };
  int shadowOnly = 0;
  for (int y = 0; y < shadowed.cellHeight; ++y) {
    for (int x = 0; x < shadowed.cellWidth; ++x) {
      // The shadowed cell is larger, so without this bound the plain lookup would read texels
      // outside its cell.
      const bool inGlyph = x < plain.cellWidth && y < plain.cellHeight;
      // With a shadow of 4 the offset is (2, 4): shadowed texel (2, 4) takes its shadow from plain
      // texel (0, 0).
      const int sx = x - k_shadow / 2;
      const int sy = y - k_shadow;
      const bool inShadow = sx >= 0 && sy >= 0 && sx < plain.cellWidth && sy < plain.cellHeight;
      const int own = inGlyph ? texel(plain, x, y, 1) : 0;
      const int moved = inShadow ? texel(plain, sx, sy, 1) : 0;
      ASSERT_EQ(texel(shadowed, x, y, 1), own) << x << ", " << y;
      // Where glyph and shadow overlap, the stronger coverage wins; they are not summed.
      ASSERT_EQ(texel(shadowed, x, y, 0), std::max(own, moved)) << x << ", " << y;
      shadowOnly += moved > own ? 1 : 0;
    }
  }
  // Requires shadow visible beyond the glyph, not merely hidden beneath it.
  EXPECT_GT(shadowOnly, 0);
}

TEST_F(TextDecorationTest, DecoratedWhiteTextShowsOnWhite) {
  // The control: with zero here, dark pixels below must come from the decoration.
  EXPECT_EQ(DarkPixels("Hi", m_plain), 0);
  EXPECT_GT(DarkPixels("Hi", m_shadowed), 10);
  EXPECT_GT(DarkPixels("Hi", m_outlined), 10);
}

}  // namespace
