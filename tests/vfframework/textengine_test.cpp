// The text engine against scripts/text_oracle.py, a model built on
// FreeType's Python binding over the same DejaVu files: measured sizes,
// the atlas texels read back from the GPU, the quads of the text mesh, word
// wrapping, the drawn picture, and the engine's limits (a full atlas, a
// full mesh, no usable face, styles too large for a cell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/glcontext.h"
#include "support/glframebuffer.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "textoracletestsupport.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using TextTestSupport::ExpectRunEquals;
using TextTestSupport::Json;
using TextTestSupport::Session;
using namespace TextTestSupport;

const glm::ivec4 k_white{255, 255, 255, 255};

class TextEngineTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    StartEngine();
  }
  void TearDown() override {
    TextEngine::GetInstance().GetTextMesh().Clear();
    TestSupport::GlTest::TearDown();
  }
  // As the application does at shutdown, while the context lives.
  static void TearDownTestSuite() { TextEngine::GetInstance().Free(); }
  static TextEngine& Engine() { return TextEngine::GetInstance(); }
  std::vector<GlyphRunEntry> Layout(const std::string& text, int style, const glm::ivec4& colour = k_white) {
    return Engine().GetPipeline().Layout(text, colour, style, 72, 72, false, false, false);
  }
  void ExpectAtlasEquals(const std::string& oraclePath) {
    const std::string difference = FirstAtlasDifference(ReadAtlas(), TestSupport::ReadFileBytes(oraclePath));
    EXPECT_EQ(difference, "");
  }
  TestSupport::TempDir m_dir;
};

struct MeasureCase {
  std::string text;
  int style;
};

const std::vector<MeasureCase>& MeasureCases() {
  static const std::vector<MeasureCase> cases = {
      {"", k_default},
      {"Hello, world", k_small},
      {"Hello, world", k_default},
      {"Hello, world", k_outlined},
      {"Hello, world", k_shadowed},
      {"aa\tbb", k_default},
      {"\t", k_default},
      {"one<n>two lines", k_default},
      {"first\nsecond", k_small},
      {"W<n><n>W", k_default},
      {"<b>bold</b> and <i>italic</i>", k_default},
      {"<c#ff0000ff>red</c> text<n><b><i>both</i></b>", k_small},
      {"Current Track: <c#a0a010ff>12</c><n>Frame: <c#a0a010ff>345</c><n>Frame Skip: <c#a0a010ff>6</c>", k_small},
      {"iiii", k_small},
      {"mmmmmmmm", k_big},
  };
  return cases;
}

TEST_F(TextEngineTest, MeasureTextEqualsFreeTypeAdvances) {
  Session session;
  for (const MeasureCase& c : MeasureCases()) session.Measure(c.text, c.style);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < MeasureCases().size(); ++i) {
    const MeasureCase& c = MeasureCases()[i];
    float extent = -1.0f;
    const glm::ivec2 size = Engine().MeasureText(c.text, k_white, c.style, &extent);
    EXPECT_EQ(size.x, expected[i]["size"][0].Int()) << '"' << c.text << "\" style " << c.style;
    EXPECT_EQ(size.y, expected[i]["size"][1].Int()) << '"' << c.text << "\" style " << c.style;
    EXPECT_FLOAT_EQ(extent, expected[i]["extent"].Float()) << '"' << c.text << '"';
    EXPECT_EQ(size.x % 2, 1) << "widths are odd";
  }
  EXPECT_EQ(Engine().MeasureText("", k_white, k_default), glm::ivec2(5, 0));
  EXPECT_EQ(Engine().MeasureText("", k_white, k_default, nullptr), glm::ivec2(5, 0));
}

// Every glyph cell read back from the GPU equals FreeType's rendering:
// plain cells hold the glyph in both channels, stroked ones the outline in
// channel 0 with the glyph centred in channel 1, shadowed ones the glyph at
// the top-left of a cell grown by the shadow. The runs' metrics and cell
// positions match as well.
TEST_F(TextEngineTest, AtlasCellsEqualFreeTypeBitmaps) {
  struct Case {
    std::string text;
    int style;
  };
  const std::vector<Case> cases = {
      {"Hello, world", k_default},   {"Hello, world", k_small},    {"Outline gjQ@", k_outlined},
      {"Shadow gjQ@", k_shadowed},   {"<b>Bold</b> <i>Italic</i> <b><i>Both</i></b>", k_default},
      {"\xce\xa9\xd0\xb6\xe2\x82\xac\xc3\xa9", k_outlined},  {"\xe4\xb8\xad", k_default},
      {"Wg", k_big},
  };
  Session session;
  for (const Case& c : cases) session.Layout(c.text, k_white, c.style);
  const std::string atlasPath = (m_dir / "atlas.raw").string();
  session.Atlas(atlasPath);
  const Json expected = session.Run(m_dir);
  std::vector<std::vector<GlyphRunEntry>> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    runs.push_back(Layout(cases[i].text, cases[i].style));
    ExpectRunEquals(runs.back(), expected[i]["entries"], "\"" + cases[i].text + "\"");
  }
  // Cell by cell first, for a message that names the glyph; then the whole
  // atlas (nothing written outside the cells).
  const std::string atlas = ReadAtlas();
  const std::string oracle = TestSupport::ReadFileBytes(atlasPath);
  ASSERT_EQ(oracle.size(), atlas.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& entries = expected[i]["entries"];
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const int x0 = entries[k][6].Int(), y0 = entries[k][7].Int();
      const int w = entries[k][10].Int(), h = entries[k][11].Int();
      int wrong = 0;
      std::string first;
      for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
          for (int c = 0; c < 2; ++c) {
            const std::size_t at = (static_cast<std::size_t>(y) * 1024 + static_cast<std::size_t>(x)) * 2 + c;
            if (atlas[at] != oracle[at] && wrong++ == 0) {
              first = "texel (" + std::to_string(x - x0) + ", " + std::to_string(y - y0) + ") of the cell, channel " +
                      std::to_string(c) + ": engine " + std::to_string(static_cast<unsigned char>(atlas[at])) +
                      ", FreeType " + std::to_string(static_cast<unsigned char>(oracle[at]));
            }
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "\"" << cases[i].text << "\" style " << cases[i].style << ", glyph " << k << ": " << first;
    }
  }
  EXPECT_EQ(FirstAtlasDifference(atlas, oracle), "");
}

struct BuildCase {
  std::string text;
  int style;
  glm::vec2 position;  // points
  int flags;
};

// The quads of BuildTextMesh, vertex by vertex, against the port of the
// mesh building: pen steps, bearings, tabs, line breaks and the four
// alignment flags.
TEST_F(TextEngineTest, QuadsEqualTheMeshBuildingPort) {
  const std::vector<BuildCase> cases = {
      {"Hello", k_default, {10, 20}, 0},
      {"ab\tc\td", k_default, {3, 40}, 0},
      {"\tx", k_default, {0, 20}, 0},  // a tab at pen x 0 stays
      {"two<n>lines", k_default, {100, 30}, 0x10},
      {"two<n>lines", k_default, {100, 30}, 0x20},
      {"two<n>lines<n>three", k_small, {100, 30}, 0x01},
      {"two<n>lines", k_small, {100, 30}, 0x04},
      {"centre<n>middle", k_default, {128, 64}, 0x24},
      {"right\nbottom", k_default, {250, 120}, 0x11},
      {"fraction", k_default, {10.7f, 30.2f}, 0},
      {"<c#ff8000c0>Out</c>lined", k_outlined, {5, 50}, 0},
      {"Shadow", k_shadowed, {5, 80}, 0x20},
      {"<b>B</b><i>I</i>", k_default, {-4, 10}, 0},
      {"\tx", k_default, {-5, 20}, 0},  // a tab from a negative pen moves on to 0
  };
  Session session;
  for (const BuildCase& c : cases) session.Build(c.text, {200, 100, 50, 255}, c.style, c.position, c.flags);
  const Json expected = session.Run(m_dir);
  TextMesh& mesh = Engine().GetTextMesh();
  mesh.Clear();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BuildCase& c = cases[i];
    const int first = mesh.GetVertexCount();
    Engine().BuildTextMesh(c.text, {200, 100, 50, 255}, c.style, c.position, c.flags, false);
    const Json& vertices = expected[i]["vertices"];
    const std::string what = "\"" + c.text + "\" flags " + std::to_string(c.flags);
    ASSERT_EQ(static_cast<std::size_t>(mesh.GetVertexCount() - first), vertices.size()) << what;
    EXPECT_EQ(mesh.GetIndexCount(), mesh.GetVertexCount() / 4 * 6);
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      const TextVertex& actual = mesh.GetVertices()[first + static_cast<int>(v)];
      const Json& x = vertices[v];
      const std::string where = what + " vertex " + std::to_string(v);
      EXPECT_NEAR(actual.x, x[0].number, 1e-5) << where;
      EXPECT_NEAR(actual.y, x[1].number, 1e-5) << where;
      EXPECT_FLOAT_EQ(actual.u, x[2].Float()) << where;
      EXPECT_FLOAT_EQ(actual.v, x[3].Float()) << where;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(actual.colour[k], x[4 + k].Int()) << where;
    }
  }
  // Quad k uses vertices 4k..4k+3 as two triangles.
  const std::uint16_t* indices = mesh.GetIndices();
  const std::uint16_t quad5[6] = {20, 21, 22, 21, 23, 22};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(indices[30 + k], quad5[k]);
  EXPECT_EQ(indices[2047 * 6 + 4], 2047 * 4 + 3);
}

// At 96 dpi glyphs are rendered larger and positions in points become more
// pixels; sizes, runs and quads follow FreeType at that resolution.
TEST_F(TextEngineTest, OtherResolutionFollowsFreeType) {
  Engine().SetDPI(96, 96);
  EXPECT_EQ(Engine().GetDPI(), glm::ivec2(96, 96));
  Session session;
  session.Dpi(96);
  const std::vector<std::string> texts = {"Hello, world", "two<n>lines\tand a tab", "<b>bold</b> <i>it</i>"};
  for (const std::string& text : texts) session.Measure(text, k_small);
  session.Build("Hello<n>\tworld", k_white, k_default, {30, 45}, 0);
  session.Build("right", k_white, k_outlined, {150, 90}, 0x14);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    float extent = 0.0f;
    const glm::ivec2 size = Engine().MeasureText(texts[i], k_white, k_small, &extent);
    EXPECT_EQ(size, glm::ivec2(expected[i]["size"][0].Int(), expected[i]["size"][1].Int())) << texts[i];
    EXPECT_FLOAT_EQ(extent, expected[i]["extent"].Float());
  }
  TextMesh& mesh = Engine().GetTextMesh();
  mesh.Clear();
  Engine().BuildTextMesh("Hello<n>\tworld", k_white, k_default, {30, 45}, 0, false);
  Engine().BuildTextMesh("right", k_white, k_outlined, {150, 90}, 0x14, false);
  const std::size_t quads = expected[texts.size()]["vertices"].size() + expected[texts.size() + 1]["vertices"].size();
  ASSERT_EQ(static_cast<std::size_t>(mesh.GetVertexCount()), quads);
  std::size_t v = 0;
  for (std::size_t op = texts.size(); op < texts.size() + 2; ++op) {
    for (std::size_t k = 0; k < expected[op]["vertices"].size(); ++k, ++v) {
      const Json& x = expected[op]["vertices"][k];
      EXPECT_NEAR(mesh.GetVertices()[v].x, x[0].number, 1e-5) << "vertex " << v;
      EXPECT_NEAR(mesh.GetVertices()[v].y, x[1].number, 1e-5) << "vertex " << v;
      EXPECT_FLOAT_EQ(mesh.GetVertices()[v].u, x[2].Float()) << "vertex " << v;
      EXPECT_FLOAT_EQ(mesh.GetVertices()[v].v, x[3].Float()) << "vertex " << v;
    }
  }
  Engine().SetDPI(72, 72);
}

// Word wrapping over a sweep of widths against the port, including the
// documented cases: "aa bb" on one or two lines, a six-letter word split with
// hyphens, equal lines keeping their "<n>", markup ignored in widths, words
// of multi-byte characters cut only between characters.
TEST_F(TextEngineTest, WrappingEqualsThePort) {
  const std::vector<std::string> texts = {
      "aa bb",
      "abcdef",
      "same same",
      "<c#ff0000ff>red</c> words in a longer line",
      "line\none two",
      "a\r b c",
      "aa  bb\n\ncc",  // adjacent separators enclose empty words
      "\xce\xa9\xce\xa9\xce\xa9\xce\xa9\xce\xa9\xce\xa9",  // six Omegas, two bytes each
      "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac x",  // euro signs, three bytes each
      "",
  };
  std::vector<int> widths;
  for (int width = 3; width <= 120; width += 1) widths.push_back(width);
  std::vector<std::pair<std::string, std::vector<int>>> cases;
  for (const std::string& text : texts) cases.emplace_back(text, widths);
  // Words longer than the front measured first when deciding a line (256
  // bytes), with that front ending inside a character: cut where the whole
  // word would be (a few widths: the port measures such a word whole for
  // each of its lines).
  const std::vector<int> someWidths = {3, 4, 9, 26, 61, 120};
  std::string euros = "ab ";
  for (int i = 0; i < 120; ++i) euros += "\xe2\x82\xac";
  cases.emplace_back(euros + " cd", someWidths);
  std::string mixed = "<c#ff0000ff>";
  for (int i = 0; i < 90; ++i) mixed += "a\xe2\x82\xac\xce\xa9";
  cases.emplace_back(mixed + "</c>", someWidths);
  Session session;
  for (const auto& [text, sweep] : cases)
    for (const int width : sweep) session.Wrap(text, width, k_small);
  const Json expected = session.Run(m_dir);
  std::vector<std::string> seen;
  std::size_t index = 0;
  for (const auto& [text, sweep] : cases) {
    for (const int width : sweep) {
      TestSupport::LogCapture log;
      const std::string wrapped = Engine().GetWordWrappedString(text, width, k_small);
      const std::string oracle = FromHex(expected[index]["text"].text);
      const bool error = expected[index]["error"].boolean;
      ++index;
      EXPECT_EQ(wrapped, oracle) << '"' << text << "\" at " << width;
      EXPECT_EQ(log.Has("TextEngine::GetWordWrappedString failed: maxWidth must accomodate at least 2 characters."),
                error)
          << '"' << text << "\" at " << width << "\n" << log.Text();
      if (error) {
        EXPECT_TRUE(log.Has("File:vfframework\\vftextengine\\textengine\nline:196\n")) << log.Text();
      }
      seen.push_back(oracle);
    }
  }
  // The port itself produced the documented examples at some width.
  auto produced = [&](const std::string& text) {
    return std::find(seen.begin(), seen.end(), text) != seen.end();
  };
  EXPECT_TRUE(produced("aa bb "));
  EXPECT_TRUE(produced("aa<n>bb "));
  EXPECT_TRUE(produced("abc-<n>def "));
  EXPECT_TRUE(produced("same<n>same "));
  EXPECT_TRUE(produced(""));
}

// Distinct characters that DejaVu Sans draws (ASCII, Latin-1 and Latin
// Extended-A, Greek, Cyrillic), each as UTF-8; "<" is left out.
std::vector<std::string> ManyCharacters() {
  std::vector<std::string> glyphs;
  auto add = [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t c = first; c <= last; ++c) {
      std::string utf8;
      if (c < 0x80) {
        utf8 = static_cast<char>(c);
      } else {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
      if (utf8 != "<") glyphs.push_back(utf8);
    }
  };
  add(0x21, 0x7E);
  add(0xA1, 0x17F);
  add(0x391, 0x3A1);
  add(0x3A3, 0x3C9);
  add(0x410, 0x44F);
  return glyphs;
}

// Filling the atlas: the glyph that does not fit is packed at (3, 3) of a
// cleared atlas, and a text laid out before is laid out again on its next
// use (its old run named cells that now hold other glyphs).
TEST_F(TextEngineTest, AtlasResetLaysCachedTextsOutAgain) {
  const std::vector<std::string> glyphs = ManyCharacters();

  Session session;
  session.Layout("Hello", k_white, k_default);
  for (const std::string& g : glyphs) session.Layout(g, k_white, k_big);
  session.Layout("Hello", k_white, k_default);
  const std::string atlasPath = (m_dir / "atlas.raw").string();
  session.Atlas(atlasPath);
  const Json expected = session.Run(m_dir);

  GlyphCache& cache = Engine().GetGlyphCache();
  const std::uint32_t resets = cache.GetResetCount();
  const std::vector<GlyphRunEntry> before = Layout("Hello", k_default);
  ExpectRunEquals(before, expected[0]["entries"], "Hello before");
  bool placedAtOrigin = false;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const std::vector<GlyphRunEntry> run = Layout(glyphs[i], k_big);
    ExpectRunEquals(run, expected[1 + i]["entries"], "glyph " + std::to_string(i));
    if (cache.GetResetCount() != resets && !placedAtOrigin) {
      placedAtOrigin = true;
      EXPECT_EQ(run[0].atlasX, 3);
      EXPECT_EQ(run[0].atlasY, 3);
    }
  }
  ASSERT_EQ(cache.GetResetCount(), resets + static_cast<std::uint32_t>(expected[glyphs.size()]["resets"].Int()));
  ASSERT_GT(cache.GetResetCount(), resets) << "the test did not fill the atlas";
  const std::vector<GlyphRunEntry> after = Layout("Hello", k_default);
  ExpectRunEquals(after, expected[1 + glyphs.size()]["entries"], "Hello after the reset");
  EXPECT_FALSE(after[0].atlasX == before[0].atlasX && after[0].atlasY == before[0].atlasY);
  ExpectAtlasEquals(atlasPath);
}

// A reset in the middle of one layout: the run is made again, so none of
// its entries names a cell of the atlas that was cleared.
TEST_F(TextEngineTest, LayoutInterruptedByAResetIsRedone) {
  // How many single big glyphs fit before the atlas fills.
  const std::vector<std::pair<std::string, std::string>> faces = {{"", ""}, {"<b>", "</b>"}};
  std::vector<std::string> texts;
  for (const auto& [open, close] : faces)
    for (const std::string& g : ManyCharacters()) texts.push_back(open + g + close);
  GlyphCache& cache = Engine().GetGlyphCache();
  std::size_t fitting = 0;
  while (fitting < texts.size() && cache.GetResetCount() == 0) Layout(texts[fitting++], k_big);
  ASSERT_EQ(cache.GetResetCount(), 1u) << "the glyphs do not fill the atlas";
  ASSERT_GT(fitting, 20u);

  StartEngine();
  const std::size_t head = fitting - 10;
  std::string tail;
  for (std::size_t i = head; i < std::min(texts.size(), head + 30); ++i) tail += texts[i];
  Session session;
  for (std::size_t i = 0; i < head; ++i) session.Layout(texts[i], k_white, k_big);
  session.Layout(tail, k_white, k_big);
  const std::string atlasPath = (m_dir / "atlas.raw").string();
  session.Atlas(atlasPath);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < head; ++i) Layout(texts[i], k_big);
  const std::uint32_t resets = Engine().GetGlyphCache().GetResetCount();
  const std::vector<GlyphRunEntry> run = Layout(tail, k_big);
  EXPECT_EQ(Engine().GetGlyphCache().GetResetCount(), resets + 1);
  ExpectRunEquals(run, expected[head]["entries"], "the interrupted text");
  ExpectAtlasEquals(atlasPath);
}

// With every face missing nothing divides by a zero tab advance and nothing
// crashes; the empty text still measures (5, 0).
TEST_F(TextEngineTest, NoLoadableFace) {
  StartEngine(256, 128, /*noFaces=*/true);
  Session session;
  const std::vector<std::string> texts = {"", "a\tb", "\t\t<n>x", "<b>y</b>"};
  for (const std::string& text : texts) session.Measure(text, k_default);
  session.Build("a\tb<n>\tc", k_white, k_default, {0, 20}, 0x25);
  session.Wrap("aa bb cc", 10, k_default);
  const Json expected = session.Run(m_dir, /*noFaces=*/true);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(Engine().MeasureText(texts[i], k_white, k_default),
              glm::ivec2(expected[i]["size"][0].Int(), expected[i]["size"][1].Int()))
        << texts[i];
  }
  EXPECT_EQ(Engine().MeasureText("", k_white, k_default), glm::ivec2(5, 0));
  TextMesh& mesh = Engine().GetTextMesh();
  mesh.Clear();
  Engine().BuildTextMesh("a\tb<n>\tc", k_white, k_default, {0, 20}, 0x25, false);
  EXPECT_EQ(static_cast<std::size_t>(mesh.GetVertexCount()), expected[texts.size()]["vertices"].size());
  EXPECT_EQ(Engine().GetWordWrappedString("aa bb cc", 10, k_default),
            FromHex(expected[texts.size() + 1]["text"].text));
}

// A style whose glyphs could not be stored (a cell over 255 x 255 texels
// or a bearing outside int8 at the resolution in use) is refused with a
// reason naming it; the style table is left as it was.
TEST_F(TextEngineTest, OversizedStylesAreRefused) {
  TextEngine& engine = Engine();
  const std::size_t styles = engine.GetFontStyles().size();
  struct Refused {
    const char* name;
    int height;
    int stroke;
    int shadow;
  };
  for (const Refused& r : {Refused{"Huge", 300, 0, 0}, Refused{"ThickOutline", 16, 130, 0},
                           Refused{"LongShadow", 16, 0, 250}, Refused{"Tall", 120, 0, 0}}) {
    TestSupport::LogCapture log;
    EXPECT_EQ(engine.AddFontStyle(r.name, r.height, r.stroke, r.shadow), -1) << r.name;
    EXPECT_TRUE(log.Has(r.name)) << log.Text();
    EXPECT_TRUE(log.Has("255") || log.Has("127") || log.Has("128")) << "the limit is named: " << log.Text();
  }
  EXPECT_EQ(engine.GetFontStyles().size(), styles);
  EXPECT_EQ(engine.GetFontStyle("Huge"), 0);

  // The resolution in use counts: 40 points fit at 72 dpi, not at 288.
  EXPECT_EQ(engine.AddFontStyle("Forty", 40, 0, 0), static_cast<int>(styles));
  engine.SetDPI(288, 288);
  EXPECT_EQ(engine.AddFontStyle("FortyAt288", 40, 0, 0), -1);
  engine.SetDPI(72, 72);
}

// Keys of the packed 32-bit form collide for glyph g at 72 dpi and glyph
// g ^ 257 at 73 dpi (the dpi byte is XORed into the glyph bits); the cache
// keeps them apart.
TEST_F(TextEngineTest, GlyphsWhosePackedKeysCollideStayApart) {
  GlyphCache& cache = Engine().GetGlyphCache();
  const std::uint32_t a = 36;        // "A" in DejaVu Sans
  const std::uint32_t b = 36 ^ 257;  // another glyph
  ASSERT_EQ(GlyphCache::PackedKey(0, k_default, a, 72), GlyphCache::PackedKey(0, k_default, b, 73));
  const std::vector<FontStyle>& styles = Engine().GetFontStyles();
  const GlyphInfo first = cache.GetGlyph(styles, Engine().GetFontTable(), a, 0, k_default, 72);
  const GlyphInfo second = cache.GetGlyph(styles, Engine().GetFontTable(), b, 0, k_default, 73);
  const GlyphInfo own = cache.GetGlyph(styles, Engine().GetFontTable(), b, 0, k_default, 72);
  EXPECT_FALSE(second.atlasX == first.atlasX && second.atlasY == first.atlasY);
  EXPECT_EQ(second.cellWidth, own.cellWidth);
  EXPECT_EQ(second.cellHeight, own.cellHeight);
  EXPECT_FLOAT_EQ(second.advance, own.advance);
}

// The atlas is what the text program samples: 1024 x 1024 RG8, nearest
// filtering, clamped at the edges.
TEST_F(TextEngineTest, AtlasTextureFormat) {
  const VF::TexturePtr& atlas = Engine().GetGlyphCache().GetAtlas();
  ASSERT_TRUE(atlas);
  glBindTexture(GL_TEXTURE_2D, atlas->GetName());
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
  EXPECT_EQ(value, GL_RG8);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
  EXPECT_EQ(value, 1024);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
  EXPECT_EQ(value, 1024);
  for (const GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_NEAREST);
  }
  for (const GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // A fresh atlas reads as empty everywhere.
  EXPECT_EQ(ReadAtlas(), std::string(1024u * 1024u * 2u, '\0'));
}

// The application's own fonts.xml: its typeface files open from data.vf,
// every style registers in order, and each measures and lays out as
// FreeType does.
TEST_F(TextEngineTest, ApplicationFontsXmlStylesWork) {
  pugi::xml_document document;
  const std::string path = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
  ASSERT_TRUE(document.load_file(path.c_str())) << path;
  const pugi::xml_node typeface = document.child("typefaces").child("typeface");
  ASSERT_TRUE(typeface);
  const char* const slots[4] = {"styleNone", "styleBold", "styleItalic", "styleBoldItalic"};
  TypefaceEntry entry;
  std::string files[4];
  for (int slot = 0; slot < 4; ++slot) {
    files[slot] = typeface.child(slots[slot]).attribute("value").as_string();
    ASSERT_FALSE(files[slot].empty()) << slots[slot];
    entry.files[slot] = "fonts/" + files[slot];
  }
  std::vector<StyleDef> styles;
  for (const pugi::xml_node style : document.child("styles").children("style")) {
    styles.push_back({style.attribute("name").as_string(), style.child("height").attribute("value").as_int(),
                      style.child("stroke").attribute("value").as_int(),
                      style.child("shadow").attribute("value").as_int()});
  }
  ASSERT_FALSE(styles.empty());
  TextEngine& engine = Engine();
  TestSupport::LogCapture log;
  engine.Init({entry});
  for (std::size_t i = 0; i < styles.size(); ++i) {
    EXPECT_EQ(engine.AddFontStyle(styles[i].name, styles[i].height, styles[i].stroke, styles[i].shadow),
              static_cast<int>(i))
        << styles[i].name;
  }
  engine.SetDPI(72, 72);
  EXPECT_EQ(log.Text(), "") << "opening the faces or adding the styles complained";
  // The names the user interface asks for are there.
  for (const std::string name : {"Default", "Small", "Minimum"}) {
    const auto found = std::find_if(styles.begin(), styles.end(), [&](const StyleDef& s) { return s.name == name; });
    ASSERT_NE(found, styles.end()) << name;
    EXPECT_EQ(engine.GetFontStyle(name), static_cast<int>(found - styles.begin())) << name;
  }

  Session session(styles, files);
  const std::string text = "Hello, <b>world</b><n><i>gjQ@</i> 123";
  for (std::size_t i = 0; i < styles.size(); ++i) {
    session.Measure(text, static_cast<int>(i));
    session.Layout(text, k_white, static_cast<int>(i), /*local=*/true);
  }
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const glm::ivec2 size = engine.MeasureText(text, k_white, static_cast<int>(i));
    EXPECT_EQ(size, glm::ivec2(expected[2 * i]["size"][0].Int(), expected[2 * i]["size"][1].Int())) << styles[i].name;
    ExpectRunEquals(engine.GetPipeline().Layout(text, k_white, static_cast<int>(i), 72, 72, true, false, false),
                    expected[2 * i + 1]["entries"], styles[i].name);
  }
}

// A glyph that grows past a cell after its style was accepted (a later,
// higher resolution) is skipped with a log: no texel of the atlas changes.
TEST_F(TextEngineTest, GlyphTooLargeForACellIsNotPacked) {
  Layout("ok", k_default);
  const std::string atlasBefore = ReadAtlas();
  Engine().SetDPI(400, 400);
  TestSupport::LogCapture log;
  const std::vector<GlyphRunEntry> run = Engine().GetPipeline().Layout("W@", k_white, k_big, 400, 400, false, false,
                                                                       false);
  Engine().SetDPI(72, 72);
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].cellWidth, 0);
  EXPECT_GT(run[0].advance, 255.0f);
  EXPECT_FALSE(log.Text().empty());
  EXPECT_EQ(FirstAtlasDifference(ReadAtlas(), atlasBefore), "");
}

// An RGBA8 target of the given size, bound for drawing and reading while
// it lives, with the blending a caller of DrawText sets.
class Target {
 public:
  Target(int width, int height) : m_width(width), m_height(height), m_target(width, height) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  ~Target() { glDisable(GL_BLEND); }
  void Clear(const glm::ivec4& background) {
    glClearColor(background.x / 255.0f, background.y / 255.0f, background.z / 255.0f, background.w / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Rows from the top, as the oracle writes its picture.
  std::string Read() const {
    const std::vector<std::uint8_t> bottomUp = TestSupport::GlContext::ReadPixelsRGBA(0, 0, m_width, m_height);
    std::string topDown(bottomUp.size(), '\0');
    const std::size_t row = static_cast<std::size_t>(m_width) * 4;
    for (int y = 0; y < m_height; ++y)
      std::copy(bottomUp.begin() + static_cast<std::ptrdiff_t>(row * y),
                bottomUp.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                topDown.begin() + static_cast<std::ptrdiff_t>(row * (m_height - 1 - y)));
    return topDown;
  }

 private:
  int m_width;
  int m_height;
  TestSupport::GlFramebuffer m_target;
};

// Counts the bytes of two pictures that differ by more than 1 and describes
// the first.
std::size_t PictureDifferences(const std::string& actual, const std::string& expected, int width,
                               std::string* first) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    const int a = static_cast<unsigned char>(actual[i]);
    const int e = static_cast<unsigned char>(expected[i]);
    if (std::abs(a - e) > 1) {
      if (count++ == 0) {
        const std::size_t pixel = i / 4;
        *first = "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") channel " +
                 std::to_string(i % 4) + ": drawn " + std::to_string(a) + ", expected " + std::to_string(e);
      }
    }
  }
  return count + (actual.size() != expected.size() ? 1 : 0);
}

class TextDrawTest : public TextEngineTest {
 protected:
  // Builds every case, draws once, and compares the picture with the
  // oracle's compositing of the same quads over the same atlas.
  // With `glyphPass` the queued text is drawn by the pass that ends a
  // target's text (BindGlyphAtlas) rather than by DrawText.
  // `prepare` runs on the fresh engine before the cases are built (the
  // oracle's session does not see it).
  void DrawAndCompare(const std::vector<BuildCase>& cases, const std::vector<glm::ivec4>& colours, int width,
                      int height, int expectedDrawCalls, bool glyphPass = false,
                      const std::function<void()>& prepare = {}) {
    StartEngine(width, height);
    if (prepare) prepare();
    VF::Shader* shader = ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", "");
    ASSERT_NE(shader, nullptr);
    Engine().SetShader(shader);
    const glm::ivec4 background{20, 40, 60, 255};
    Session session(width, height);
    for (std::size_t i = 0; i < cases.size(); ++i)
      session.Build(cases[i].text, colours[i], cases[i].style, cases[i].position, cases[i].flags);
    const std::string picturePath = (m_dir / "picture.raw").string();
    session.Draw(picturePath, background);
    const Json expected = session.Run(m_dir);

    Target target(width, height);
    target.Clear(background);
    RenderStats::GetInstance().EndFrame(0.0f);
    for (std::size_t i = 0; i < cases.size(); ++i)
      Engine().BuildTextMesh(cases[i].text, colours[i], cases[i].style, cases[i].position, cases[i].flags, false);
    if (glyphPass) {
      Engine().BindGlyphAtlas();
    } else {
      Engine().DrawText();
    }
    EXPECT_EQ(Engine().GetTextMesh().GetVertexCount(), 0);
    RenderStats::GetInstance().EndFrame(0.0f);
    EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), expectedDrawCalls);
    int quads = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) quads += static_cast<int>(expected[i]["vertices"].size() / 4);
    EXPECT_EQ(RenderStats::GetInstance().GetTriangles(), quads * 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::string first;
    const std::size_t differences =
        PictureDifferences(target.Read(), TestSupport::ReadFileBytes(picturePath), width, &first);
    EXPECT_EQ(differences, 0u) << first;
    Engine().SetShader(nullptr);
  }
};

TEST_F(TextDrawTest, PlainTextEqualsCompositedAtlasCells) {
  DrawAndCompare({{"Hello, world", k_default, {4, 20}, 0},
                  {"<c#ff000080>half red</c> and <b>bold</b>", k_small, {4, 40}, 0},
                  {"tab\tstop<n>second line", k_small, {4, 60}, 0},
                  {"right", k_default, {250, 100}, 0x10},
                  {"Wg", k_big, {150, 90}, 0}},
                 {{255, 255, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 200}, {100, 150, 255, 255},
                  {255, 128, 0, 160}},
                 256, 128, 1);
}

TEST_F(TextDrawTest, OutlinedTextEqualsCompositedAtlasCells) {
  DrawAndCompare({{"Outlined gjQ", k_outlined, {6, 24}, 0}, {"<c#ff000080>half</c> red", k_outlined, {6, 60}, 0x10}},
                 {{255, 255, 255, 255}, {255, 220, 0, 255}}, 256, 96, 1);
}

TEST_F(TextDrawTest, ShadowedTextEqualsCompositedAtlasCells) {
  DrawAndCompare({{"Shadowed gjQ", k_shadowed, {6, 24}, 0}}, {{255, 220, 0, 255}}, 256, 48, 1);
}

// Callers end the text of a target with the glyph pass and then switch
// targets: what was queued must land in the target still bound, and the
// atlas and text program stay bound for whatever draws text next. Before
// the engine is made, and with nothing queued, the pass draws nothing.
TEST_F(TextDrawTest, GlyphPassDrawsTheQueuedTextAndLeavesTheAtlasBound) {
  DrawAndCompare({{"Glyph pass", k_default, {4, 24}, 0}, {"<b>second</b>", k_small, {120, 40}, 0}},
                 {{255, 255, 255, 255}, {0, 255, 128, 255}}, 256, 64, 1, /*glyphPass=*/true);
  const VF::Shader* shader = ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", "");
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(static_cast<GLuint>(program), shader->GetProgram());
  GLint bound = 0;
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), Engine().GetGlyphCache().GetAtlas()->GetName());

  glBindTexture(GL_TEXTURE_2D, 0);
  RenderStats::GetInstance().EndFrame(0.0f);
  Engine().BindGlyphAtlas();
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 0) << "nothing was queued";
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), Engine().GetGlyphCache().GetAtlas()->GetName());

  Engine().Free();
  glBindTexture(GL_TEXTURE_2D, 0);
  Engine().BindGlyphAtlas();
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  StartEngine();  // TearDown empties the mesh
}

// More quads than the mesh holds: the mesh is drawn early, nothing is
// dropped, and the picture holds every glyph.
TEST_F(TextDrawTest, MoreQuadsThanTheMeshHoldsAreAllDrawn) {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    if (line) text += "<n>";
    text += std::string(100, line % 2 ? 'x' : 'o');
  }
  ASSERT_GT(3000, TextMesh::k_maxQuads);
  DrawAndCompare({{text, k_small, {2, 12}, 0}}, {{255, 255, 255, 255}}, 800, 480, 2);
}

}  // namespace

// Aligned text keeps to whole pixels: drawn into an empty atlas and again
// after other text has filled part of it, the same labels equal the oracle's
// compositing over its own, empty atlas. Half a pixel off (a centred line of
// odd width), pixel centres sat on texel edges and which texel nearest
// sampling took depended on where the glyphs were packed.
TEST_F(TextDrawTest, AlignedTextLooksTheSameWhereverItsGlyphsArePacked) {
  std::vector<BuildCase> cases;
  std::vector<glm::ivec4> colours;
  const char* const words[] = {"Paint", "Pin", "Move", "Erase", "Label", "Count", "Track", "Note", "Mesh", "Slice"};
  for (int i = 0; i < 10; ++i) {
    const int flags = (i % 3 == 0 ? 0x10 : 0x20) | (i % 2 == 0 ? 0x04 : 0x02);
    cases.push_back({words[i], i < 5 ? k_heading : k_small, {64.0f + 128.0f * (i % 2), 24.0f + 40.0f * (i / 2)}, flags});
    colours.push_back({255, 255, 255, 255});
  }
  cases.push_back({"Paint", k_big, {128, 236}, 0x20 | 0x04});
  colours.push_back({255, 220, 0, 255});
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled ? "atlas partly filled" : "empty atlas");
    DrawAndCompare(cases, colours, 256, 256, 1, false, [&] {
      if (!filled) return;
      // As a panel laid out at 144 dpi before the menus draw at 72.
      Engine().SetDPI(144, 144);
      for (const char* filler : {"To add a new script to the teleprompter, return to the 2D menu", "Hello world"})
        for (int style : {k_small, k_default, k_heading}) Engine().MeasureText(filler, k_white, style);
      Engine().SetDPI(72, 72);
      for (const char* filler : {"The quick brown fox", "jumps over 13 lazy dogs"})
        Engine().MeasureText(filler, k_white, k_default);
      EXPECT_GT(Engine().GetGlyphCache().GetGlyphCount(), 40u);
    });
  }
}
