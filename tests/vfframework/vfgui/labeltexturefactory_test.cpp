// Label textures rendered by the text engine with data.vf's DejaVu faces and
// text program, read back from the GPU: the background outside the glyphs,
// the ink where FreeType (scripts/label_oracle.py) puts the same text in the
// style of fonts/fonts.xml, the texture's format and sampling, the cache by
// text with its first-in-first-out bound, the GL state a render leaves, the
// framebuffer Init makes and the sizes it clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/common.hpp>

#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/textoracletestsupport.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

// Given to the oracle on its command line, so the expected ink and the styles read in SetUp come
// from the same font styles file.
const std::string k_fontsXml = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
// Coverage above which a texel counts as ink, on both sides.
constexpr int k_inkThreshold = 96;

// Runs label_oracle.py and returns what it prints. Both paths are quoted here, but `arguments`
// goes to the shell as it stands, so callers quote whatever needs it. A nonzero exit is recorded
// with EXPECT, since a function that returns a value cannot use ASSERT; the output still comes
// back, and callers have to notice when it does not parse.
std::string Oracle(const std::string& arguments) {
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/label_oracle.py") +
                              " " + TestSupport::ShellQuote(k_fontsXml) + " " + arguments;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  return output;
}

// A rectangle of texels with both edges included: left 3 and right 3 is one column wide. The
// default, right -1 against left 0, is the empty box. Empty looks at the columns alone, so right
// and bottom must be set together.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
};

// Asks the oracle for the box of the ink above k_inkThreshold. The text travels as hex digits, so
// spaces, parentheses and bytes that are not valid UTF-8 pass the shell unchanged, and the single
// quotes keep an empty text as an argument of its own.
Box OracleInk(const std::string& style, const std::string& text, glm::ivec2 size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::ostringstream arguments;
  arguments << "ink " << style << " '" << TestSupport::LowerHex(bytes, text.size()) << "' " << size.x << " "
            << size.y << " " << k_inkThreshold;
  std::istringstream in(Oracle(arguments.str()));
  Box box;
  // A read that breaks off may already have filled some edges, so a fresh empty box is returned
  // instead of the half-filled one. Callers check Empty() before they compare.
  if (!(in >> box.left >> box.top >> box.right >> box.bottom)) return Box();
  return box;
}

// The texels as seen from the top-left corner, the way the oracle counts.
const std::uint8_t* TopDown(const TestSupport::TextureTexels& texels, int x, int y) {
  // GL stores the bottom row first, so the row is mirrored: in a texture 50 high, y 0 reads row 49
  // and y 49 reads row 0.
  return texels.At(x, texels.height - 1 - y);
}

// The largest distance over the four channels. Alpha counts too, so a texel that changes only its
// alpha on a clear background still differs.
int Difference(const std::uint8_t* texel, const glm::ivec4& background) {
  int largest = 0;
  for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(texel[c]) - background[c]));
  return largest;
}

// Turns a 0-1 clear colour into the bytes an RGBA8 texture holds. Rounding matters: 0.235 * 255 is
// 59.925 and becomes 60, where a plain cast would give 59.
glm::ivec4 Bytes(glm::vec4 clear) { return glm::ivec4(glm::round(clear * 255.0f)); }

class LabelTextureFactoryTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base SetUp returns here
    // as usual. Without this check the code below would go on with a fixture that is only partly
    // set up.
    if (HasFatalFailure()) return;
    TypefaceEntry entry;
    for (int slot = 0; slot < 4; ++slot) entry.files[slot] = std::string("fonts/") + TextTestSupport::k_fontFiles[slot];
    TextEngine& engine = TextEngine::GetInstance();
    engine.Init({entry});
    // The styles as the font styles file has them.
    for (const char* name : {"Default", "Large", "Heading1"}) {
      std::istringstream in(Oracle(std::string("style ") + name));
      int height = 0, stroke = 0, shadow = 0;
      std::string file;
      ASSERT_TRUE(in >> height >> stroke >> shadow >> file) << name;
      // The engine has just one typeface entry here. A style based on another font file would make
      // the oracle measure glyphs that the engine does not draw.
      ASSERT_EQ(file, "DejaVuSans.ttf");
      ASSERT_GE(engine.AddFontStyle(name, height, stroke, shadow), 0) << name;
    }
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    // Culling starts off, so a test that wants it on has to enable it itself.
    glDisable(GL_CULL_FACE);
    m_factory.Init();
  }
  void TearDown() override {
    // The engine is a singleton that outlives the test, so its shader and fonts are dropped here.
    // This comes before the base TearDown, as does the viewport reset, which still needs m_gl; a
    // render leaves the viewport at the label's size.
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    glViewport(0, 0, m_gl->Width(), m_gl->Height());
    glClearColor(0, 0, 0, 0);
    ShaderTestSupport::DataVfGlTest::TearDown();
  }

  // White text on opaque black, so a texel's red byte can be read directly as its coverage. The
  // colour is given in 0-255 and the background in 0-1. For a text already cached, `size` has no
  // effect.
  VF::TexturePtr Get(const std::string& text, glm::ivec2 size = {64, 32}) {
    return m_factory.GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                     TextEngine::GetInstance().GetFontStyle("Default"), size, false);
  }

  LabelTextureFactory m_factory;
};

TEST_F(LabelTextureFactoryTest, DrawsTheTextCentredOnTheBackground) {
  struct Case {
    const char* text;
    const char* style;
    glm::ivec2 size;
    glm::vec4 colour;      // 0-255
    glm::vec4 background;  // 0-1
    bool solid;            // stems wide enough to cover texels fully
  };
  // Odd and even sizes both appear, because centring in an odd size such as 101 or 33 falls on
  // half texels. Letters with descenders, a clear background and coloured text on a coloured
  // background are covered as well.
  const Case cases[] = {
      {"Saved", "Large", {101, 50}, {255, 255, 255, 255}, {0.005f, 0.005f, 0.005f, 1.0f}, true},
      {"Check Firewall (TCP)", "Large", {260, 49}, {255, 128, 0, 255}, {0.2f, 0.4f, 0.6f, 1.0f}, true},
      {"Wg 20", "Heading1", {140, 64}, {0, 255, 0, 255}, {0.0f, 0.0f, 0.0f, 0.0f}, false},
      {"ij|", "Default", {33, 40}, {221, 221, 221, 255}, {0.235f, 0.0f, 0.0f, 1.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const VF::TexturePtr texture =
        m_factory.GetLabelTexture(c.text, c.colour, c.background, TextEngine::GetInstance().GetFontStyle(c.style),
                                  c.size, false);
    ASSERT_NE(texture, nullptr);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    ASSERT_EQ(glm::ivec2(texels.width, texels.height), c.size);

    const Box want = OracleInk(c.style, c.text, c.size);
    ASSERT_FALSE(want.Empty());
    const glm::ivec4 background = Bytes(c.background);
    // A texel's coverage is its distance from the background against the
    // full distance of the text colour.
    int contrast = 1;
    // For the orange text on bytes (51, 102, 153) the channel distances are 204, 26 and 153, so
    // the contrast is 204. Alpha is left out here, though Difference includes it.
    for (int channel = 0; channel < 3; ++channel)
      contrast = std::max(contrast, std::abs(int(c.colour[channel]) - background[channel]));
    // Starts inside out, left and top at the size and right and bottom at -1, so the first inked
    // texel sets all four edges. With no ink, right stays below left and the box reads as empty.
    Box got{c.size.x, c.size.y, -1, -1};
    int strongest = -1;
    glm::ivec4 inkColour(0);
    int stray = 0;
    for (int y = 0; y < c.size.y; ++y) {
      for (int x = 0; x < c.size.x; ++x) {
        const std::uint8_t* texel = TopDown(texels, x, y);
        const int difference = Difference(texel, background);
        // Keeps the texel farthest from the background, which is the best candidate for full
        // coverage. Starting from -1 means the first texel is taken even when it equals the
        // background.
        if (difference > strongest) {
          strongest = difference;
          inkColour = glm::ivec4(texel[0], texel[1], texel[2], texel[3]);
        }
        // Outside the glyph cells (two texels of slack round FreeType's
        // box) nothing but the background.
        const bool nearGlyphs =
            x >= want.left - 2 && x <= want.right + 2 && y >= want.top - 2 && y <= want.bottom + 2;
        // A difference of one unit is allowed for rounding when the clear colour is stored as
        // bytes.
        if (!nearGlyphs && difference > 1) ++stray;
        // Compares difference / contrast with threshold / 255 by cross-multiplying, which avoids
        // integer division. With a contrast of 204 the right side is 19584: a difference of 77
        // gives 19635 and is ink, 76 gives 19380 and is not.
        const bool inked = difference * 255 > k_inkThreshold * contrast;
        if (inked) {
          got.left = std::min(got.left, x);
          got.right = std::max(got.right, x);
          got.top = std::min(got.top, y);
          got.bottom = std::max(got.bottom, y);
        }
      }
    }
    EXPECT_EQ(stray, 0) << "texels off the background away from the glyphs";
    ASSERT_FALSE(got.Empty()) << "no ink";
    // Edge texels are only partly covered, so the two renderers may put them on different sides of
    // the threshold; each edge may be off by one.
    EXPECT_NEAR(got.left, want.left, 1);
    EXPECT_NEAR(got.right, want.right, 1);
    EXPECT_NEAR(got.top, want.top, 1);
    EXPECT_NEAR(got.bottom, want.bottom, 1);
    // Fully covered texels take the text colour as given, in 0-255 units.
    if (c.solid) {
      for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(inkColour[channel], c.colour[channel], 3) << channel;
    }

    GLint value = 0;
    // The glGet calls below report on the texture bound to the active unit, so the label has to be
    // bound first.
    texture->Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_RGBA8);
    for (const GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
      glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
      EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    }
    for (const GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
      glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
      EXPECT_EQ(value, GL_LINEAR);
    }
    texture->Unbind();
  }
}

TEST_F(LabelTextureFactoryTest, EmptyAndBrokenTextsGoToTheEngineAsTheyAre) {
  // Nothing to draw: the background alone.
  const TestSupport::TextureTexels empty = TestSupport::ReadTextureRGBA(*Get(""));
  // Four bytes make a texel. The match is exact: the background's alpha of 1.0 must come out as
  // 255, with no trace of ink.
  for (std::size_t i = 0; i < empty.rgba.size(); i += 4) {
    ASSERT_EQ(glm::ivec4(empty.rgba[i], empty.rgba[i + 1], empty.rgba[i + 2], empty.rgba[i + 3]),
              glm::ivec4(0, 0, 0, 255))
        << "texel " << i / 4;
  }
  // A stray continuation byte is drawn as U+FFFD, where FreeType puts that
  // character.
  const TestSupport::TextureTexels broken = TestSupport::ReadTextureRGBA(*Get("\x80", {40, 40}));
  // These three bytes are U+FFFD in UTF-8. The oracle gets the valid character, while the engine
  // was given the lone byte 0x80.
  const Box want = OracleInk("Default", "\xEF\xBF\xBD", {40, 40});
  ASSERT_FALSE(want.Empty());
  // Only counts bright texels inside the expected box, a looser check than comparing edges: it
  // shows that a glyph was drawn in the right place, not its exact shape.
  int inkInside = 0;
  for (int y = want.top; y <= want.bottom; ++y)
    for (int x = want.left; x <= want.right; ++x) inkInside += TopDown(broken, x, y)[0] > k_inkThreshold ? 1 : 0;
  EXPECT_GT(inkInside, 10);
}

TEST_F(LabelTextureFactoryTest, ACachedTextComesBackWhateverElseIsAsked) {
  const VF::TexturePtr first = Get("Same", {64, 32});
  const TestSupport::TextureTexels before = TestSupport::ReadTextureRGBA(*first);
  // Colour, background, style, size and the last flag all differ from the first call, so getting
  // the same texture back shows that the text alone is the key.
  const VF::TexturePtr second = m_factory.GetLabelTexture("Same", glm::vec4(255.0f, 0.0f, 0.0f, 255.0f),
                                                          glm::vec4(1.0f), 2, {200, 100}, true);
  EXPECT_EQ(second, first);
  const TestSupport::TextureTexels after = TestSupport::ReadTextureRGBA(*second);
  EXPECT_EQ(glm::ivec2(after.width, after.height), glm::ivec2(64, 32));
  EXPECT_EQ(after.rgba, before.rgba) << "a cached label is not drawn again";
  // Texts are told apart byte by byte.
  EXPECT_NE(Get("same"), first);
  EXPECT_NE(Get("Same "), first);
}

TEST_F(LabelTextureFactoryTest, TheHundredAndFirstTextEvictsTheFirstInserted) {
  // `first` and `secondInserted` are held to the end. While they live, a new texture cannot take
  // their address, so the EXPECT_NE checks on pointers below cannot fail by chance.
  const VF::TexturePtr first = Get("label 0");
  const TestSupport::TextureTexels firstTexels = TestSupport::ReadTextureRGBA(*first);
  const VF::TexturePtr secondInserted = Get("label 1");
  // Labels 2 to 99 join 0 and 1, which fills the cache to exactly 100 without evicting any.
  for (int i = 2; i < 100; ++i) Get("label " + std::to_string(i));
  // A hundred held: all still cached, and looking one up does not make it
  // newer.
  EXPECT_EQ(Get("label 0"), first);
  Get("label 100");
  // Had the lookup of "label 0" made it newer, "label 1" would have been the oldest and gone in
  // its place, and this check would fail.
  EXPECT_EQ(Get("label 1"), secondInserted) << "only the oldest goes";

  // This is an insertion again: the cache held labels 1 to 100, so adding "label 0" pushes out
  // "label 1".
  const VF::TexturePtr again = Get("label 0");
  EXPECT_NE(again, first) << "an evicted text is rendered anew";
  EXPECT_EQ(TestSupport::ReadTextureRGBA(*again).rgba, firstTexels.rgba);
  // The old texture lives on in its holder.
  EXPECT_EQ(glIsTexture(first->GetName()), GL_TRUE);
  EXPECT_EQ(TestSupport::ReadTextureRGBA(*first).rgba, firstTexels.rgba);
  // Rendering "label 0" again pushed out the next oldest.
  EXPECT_NE(Get("label 1"), secondInserted);
}

TEST_F(LabelTextureFactoryTest, RenderingLeavesItsOwnStateBehind) {
  // The state set from here to the SetDPI call differs from what is expected after the render, so
  // a check can pass only if the render itself changed the value.
  TestSupport::GlFramebuffer other(16, 16);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glBlendEquation(GL_FUNC_SUBTRACT);
  glEnable(GL_DEPTH_TEST);
  glViewport(1, 2, 3, 4);
  TextEngine::GetInstance().SetDPI(96, 96);

  Get("State", {90, 30});
  GLint value = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, 0) << "the default framebuffer is bound";
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
  // Only the first pair spells out its type. The list takes its element type from that one, and
  // the bare braces after it are converted to match.
  for (const auto& [name, want] : {std::pair<GLenum, GLint>{GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
                                   {GL_BLEND_SRC_ALPHA, GL_SRC_ALPHA},
                                   {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
                                   {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                   {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD},
                                   {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD}}) {
    glGetIntegerv(name, &value);
    EXPECT_EQ(value, want) << std::hex << name;
  }
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]), glm::ivec4(0, 0, 90, 30));
  EXPECT_EQ(TextEngine::GetInstance().GetDPI(), glm::ivec2(72, 72));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A label asked for in the middle of a frame (a user's name label during
// the update) finds the frame's face culling, stencil test and scissor box
// on: its glyphs are drawn all the same, and those tests are on again
// afterwards as the frame left them.
TEST_F(LabelTextureFactoryTest, ALabelAskedForMidFrameIgnoresTheFramesCullingStencilAndScissor) {
  struct Case {
    const char* name;
    std::vector<GLenum> tests;
  };
  const Case cases[] = {{"culling", {GL_CULL_FACE}},
                        {"stencil", {GL_STENCIL_TEST}},
                        {"scissor", {GL_SCISSOR_TEST}},
                        {"all three", {GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST}}};
  // Rendered before the loop, while the three tests are off, to give an ink count that the labels
  // drawn under the frame's state must beat.
  const std::vector<std::uint8_t> reference = TestSupport::ReadTextureRGBA(*Get("Frame")).rgba;
  int inked = 0;
  for (std::size_t i = 0; i < reference.size(); i += 4) inked += reference[i] > 128 ? 1 : 0;
  ASSERT_GT(inked, 20) << "the reference label has its text";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glCullFace(GL_BACK);
    // These settings do nothing until their test is enabled, so each case shows the effect of its
    // own tests. Once on, GL_NEVER rejects every fragment where there is a stencil buffer, and the
    // scissor box lets a single pixel through.
    glStencilFunc(GL_NEVER, 1, 0xFF);
    glScissor(0, 0, 1, 1);
    for (const GLenum test : c.tests) glEnable(test);
    // A text of its own, so that the factory renders it anew.
    const std::string text = std::string("Frame ") + c.name;
    const std::vector<std::uint8_t> texels = TestSupport::ReadTextureRGBA(*Get(text, {120, 32})).rgba;
    // Goes through all three tests, not just those of the case, so one that the render switched on
    // by mistake is caught too. Each is then disabled so that the next case starts with all of
    // them off.
    for (const GLenum test : {GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST}) {
      const bool wasOn = std::find(c.tests.begin(), c.tests.end(), test) != c.tests.end();
      EXPECT_EQ(glIsEnabled(test), wasOn ? GL_TRUE : GL_FALSE) << std::hex << test;
      glDisable(test);
    }
    int ink = 0;
    for (std::size_t i = 0; i < texels.size(); i += 4) ink += texels[i] > 128 ? 1 : 0;
    EXPECT_GT(ink, inked) << "the longer text has more ink than \"Frame\" alone";
  }
}

TEST_F(LabelTextureFactoryTest, InitMakesASquareFramebufferOf128) {
  const VF::FBO& framebuffer = m_factory.GetFramebuffer();
  // glIsFramebuffer is true only for a name that has been bound at least once, so a name that was
  // merely generated would fail here.
  ASSERT_EQ(glIsFramebuffer(framebuffer.m_id), GL_TRUE);
  EXPECT_EQ(framebuffer.m_width, 128);
  EXPECT_EQ(framebuffer.m_height, 128);
  EXPECT_FALSE(framebuffer.m_hasDepth);
  EXPECT_FALSE(framebuffer.m_linear);
  EXPECT_TRUE(framebuffer.m_alpha);
  EXPECT_FALSE(framebuffer.m_sRGB);
  ASSERT_NE(framebuffer.m_colorTexture, nullptr);
  // Reads the size from the texture itself, as the fields checked above only record what was asked
  // for.
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*framebuffer.m_colorTexture);
  EXPECT_EQ(glm::ivec2(texels.width, texels.height), glm::ivec2(128, 128));
}

TEST_F(LabelTextureFactoryTest, SizesOutsideWhatGlTakesAreClampedWithAWarning) {
  GLint largest = 0;
  // The limit depends on the driver, so the cases are built from it at run time. The oversized
  // case keeps its other side at 8 to stay small in memory.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  struct Case {
    glm::ivec2 asked;
    glm::ivec2 made;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {{0, 20}, {1, 20}, "Label texture width 0 is outside 1.."},
      {{30, -4}, {30, 1}, "Label texture height -4 is outside 1.."},
      {{largest + 1, 8}, {largest, 8}, "is outside 1.."},
      {{1, largest}, {1, largest}, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    // Made anew for each case and before the render, so the counts below cover this label's
    // messages alone.
    TestSupport::LogCapture log;
    // The index gives each case a text of its own; with a repeated text the cache would return the
    // earlier texture and the new size would never be tried.
    const VF::TexturePtr texture = Get("clamped " + std::to_string(index++), c.asked);
    GLint width = 0, height = 0;
    texture->Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    texture->Unbind();
    EXPECT_EQ(glm::ivec2(width, height), c.made);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (*c.warning != '\0') {
      EXPECT_EQ(log.Count("Label texture"), 1u) << log.Text();
      EXPECT_TRUE(log.Has(c.warning)) << log.Text();
      // Picks the side that was changed. For {0, 20} the widths differ, so the message must say
      // "using 1" from made.x; for {30, -4} the widths agree, so made.y is used. This works
      // because each case breaks only one side.
      EXPECT_TRUE(log.Has("using " + std::to_string(c.asked.x == c.made.x ? c.made.y : c.made.x))) << log.Text();
    } else {
      EXPECT_FALSE(log.Has("Label texture")) << log.Text();
    }
  }
}

}  // namespace
