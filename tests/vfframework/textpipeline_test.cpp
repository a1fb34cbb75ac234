// The markup pipeline against scripts/text_oracle.py (FreeType's Python
// binding on the same DejaVu faces): tags, colours, line breaks, errors in
// the markup and in the UTF-8 bytes, the layout cache and its keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "textoracletestsupport.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using TextTestSupport::ExpectRunEquals;
using TextTestSupport::Json;
using TextTestSupport::Session;

const glm::ivec4 k_white{255, 255, 255, 255};
constexpr const char* k_keepEngine = "VOXMIRA_TEXT_TEST_KEEP_ENGINE";

class TextPipelineTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    TextTestSupport::StartEngine();
  }
  // As the application does at shutdown, while the context lives (unless
  // the exit test asks to leave the engine to the end of the process).
  static void TearDownTestSuite() {
    if (std::getenv(k_keepEngine) == nullptr) TextEngine::GetInstance().Free();
  }
  TextPipeline& Pipeline() { return TextEngine::GetInstance().GetPipeline(); }
  std::vector<GlyphRunEntry> Layout(const std::string& text, const glm::ivec4& colour, int style,
                                    bool bold = false, bool italic = false, int dpi = 72) {
    return Pipeline().Layout(text, colour, style, dpi, dpi, false, bold, italic);
  }
  TestSupport::TempDir m_dir;
};

struct MarkupCase {
  const char* text;
  glm::ivec4 colour;
};

// Every case is laid out by the engine and by the oracle in the same order
// (so atlas positions agree too); runs and logged errors must match.
TEST_F(TextPipelineTest, MarkupTableMatchesTheOracle) {
  const std::vector<MarkupCase> cases = {
      {"a<b>b</b>c", k_white},
      {"<c#ff000080>x</c>y", {10, 20, 30, 40}},
      {"x<n>y", k_white},
      {"<b>x", k_white},                       // unclosed: bold x, "</b>" expected at the end
      {"x</b>y", k_white},                     // stray closing tag ends the text
      {"<b><c#00ff00ff>g</c>h</b>i", k_white},  // nesting restores each state
      {"<i>it</i><b><i>bi</i></b>", k_white},
      {"<c#7g00ffff>a</c>", k_white},  // strtol stops at g
      {"<c#gggggggg>a</c>", k_white},
      {"<bx</b>", k_white},  // missing ">" leaves x as text
      {"<c#ff0000ff>a</b>b</c>", k_white},
      {"tab\there", k_white},
      {"line\nfeed", k_white},
      {"\xce\xa9\xd0\xb6\xe2\x82\xac", k_white},  // Greek, Cyrillic, euro sign
      {"\xe4\xb8\xad", k_white},                  // no DejaVu face has it: glyph 0
  };
  Session session;
  for (const MarkupCase& c : cases) session.Layout(c.text, c.colour, TextTestSupport::k_default);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TestSupport::LogCapture log;
    const std::vector<GlyphRunEntry> run = Layout(cases[i].text, cases[i].colour, TextTestSupport::k_default);
    ExpectRunEquals(run, expected[i]["entries"], std::string("text \"") + cases[i].text + "\"");
    const Json& logs = expected[i]["logs"];
    EXPECT_EQ(log.Count("Expected "), logs.size()) << cases[i].text << "\n" << log.Text();
    for (std::size_t k = 0; k < logs.size(); ++k) EXPECT_TRUE(log.Has(logs[k].text)) << logs[k].text;
  }
}

// The documented examples, spelled out rather than taken from the oracle.
TEST_F(TextPipelineTest, TagsGiveBoldColourAndLineBreaks) {
  const std::vector<GlyphRunEntry> plain = Layout("abc", k_white, TextTestSupport::k_default);
  const std::vector<GlyphRunEntry> bold = Layout("a<b>b</b>c", k_white, TextTestSupport::k_default);
  ASSERT_EQ(bold.size(), 3u);
  EXPECT_EQ(bold[0].atlasX, plain[0].atlasX);
  EXPECT_EQ(bold[2].atlasX, plain[2].atlasX);
  // DejaVu Sans Bold's b is wider than the regular one, and has its own cell.
  EXPECT_GT(bold[1].advance, plain[1].advance);
  EXPECT_NE(bold[1].atlasX, plain[1].atlasX);

  const std::vector<GlyphRunEntry> coloured = Layout("<c#ff000080>x</c>y", {1, 2, 3, 4}, TextTestSupport::k_default);
  ASSERT_EQ(coloured.size(), 2u);
  EXPECT_EQ(coloured[0].colour, (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
  EXPECT_EQ(coloured[1].colour, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));

  const std::vector<GlyphRunEntry> broken = Layout("x<n>y", k_white, TextTestSupport::k_default);
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_EQ(broken[1].codepoint, 10);
  EXPECT_EQ(broken[1].advance, 0.0f);
  EXPECT_EQ(broken[1].lineHeight, 0.0f);
  EXPECT_EQ(broken[1].cellWidth, 0);
  EXPECT_EQ(broken[1].colour, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  TestSupport::LogCapture log;
  const std::vector<GlyphRunEntry> unclosed = Layout("<b>x", k_white, TextTestSupport::k_default);
  ASSERT_EQ(unclosed.size(), 1u);
  EXPECT_EQ(unclosed[0].atlasX, Layout("<b>x</b>", k_white, TextTestSupport::k_default)[0].atlasX);
  EXPECT_TRUE(log.Has("Expected </b>, recieved ")) << log.Text();
  EXPECT_TRUE(log.Has("File:vfframework\\vftextengine\\textpipeline\nline:239\n")) << log.Text();

  log.Clear();
  const std::vector<GlyphRunEntry> noBracket = Layout("<bx</b>", k_white, TextTestSupport::k_default);
  ASSERT_EQ(noBracket.size(), 1u);
  EXPECT_EQ(noBracket[0].codepoint, 'x');
  EXPECT_TRUE(log.Has("Expected >, recieved x")) << log.Text();
  EXPECT_TRUE(log.Has("File:vfframework\\vftextengine\\textpipeline\nline:225\n")) << log.Text();

  const std::vector<GlyphRunEntry> stray = Layout("x</b>y", k_white, TextTestSupport::k_default);
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_EQ(stray[0].codepoint, 'x');
}

// Unknown and cut-short tags stop at the terminating 0 (ASan would see a
// read past it); what they draw and log matches the oracle.
TEST_F(TextPipelineTest, ShortAndUnknownTagsStopAtTheEnd) {
  const std::vector<std::string> texts = {"<",     "ab<",  "<c",     "<c#",          "<c#1",         "<c#12345",
                                          "<b",    "<i",   "<n",     "<c#12345678",  "<x>y",         "a<zz",
                                          "<b>x<", "<b></", "<b></b", "<c#ff0000ff>a</c", "<n>x<n",      "<<b>>"};
  Session session;
  for (const std::string& text : texts) session.Layout(text, k_white, TextTestSupport::k_small);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TestSupport::LogCapture log;
    const std::vector<GlyphRunEntry> run = Layout(texts[i], k_white, TextTestSupport::k_small);
    ExpectRunEquals(run, expected[i]["entries"], "text \"" + texts[i] + "\"");
    EXPECT_EQ(log.Count("Expected "), expected[i]["logs"].size()) << texts[i] << "\n" << log.Text();
  }
}

// Malformed UTF-8 never throws: each maximal bad subsequence is one U+FFFD
// (as Python's "replace" decodes), the intact characters stay, and the
// problem is logged once per layout.
TEST_F(TextPipelineTest, InvalidUtf8BecomesReplacementCharacters) {
  const std::vector<std::string> texts = {
      "a\xff"
      "b",
      "\xc3",                 // cut short by the end
      "ab\xe2\x82",           // three-byte sequence missing its last byte
      "\xed\xa0\x80x",        // a surrogate
      "\xf4\x90\x80\x80y",    // above U+10FFFF
      "\xc0\xaf",             // overlong
      "x<b>\xe2</b>y",        // inside a tag
      "\x80\x80\x80",         // lone continuation bytes
      "<c#\xff\xfe\x01\x02>z</c>",
  };
  Session session;
  for (const std::string& text : texts) session.Layout(text, k_white, TextTestSupport::k_default);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TestSupport::LogCapture log;
    std::vector<GlyphRunEntry> run;
    ASSERT_NO_THROW(run = Layout(texts[i], k_white, TextTestSupport::k_default)) << i;
    ExpectRunEquals(run, expected[i]["entries"], "bad UTF-8 case " + std::to_string(i));
    // The colour tag eats its bad bytes as digits; elsewhere they show.
    bool replaced = false;
    for (const GlyphRunEntry& entry : run) replaced = replaced || entry.codepoint == 0xFFFD;
    EXPECT_EQ(replaced, i + 1 != texts.size()) << i;
    EXPECT_EQ(log.Count("invalid UTF-8"), 1u) << i << "\n" << log.Text();
    // The same text again comes from the cache: no second message.
    log.Clear();
    Layout(texts[i], k_white, TextTestSupport::k_default);
    EXPECT_EQ(log.Count("invalid UTF-8"), 0u) << i;
  }
  // The engine's operations built on layouts do not throw either.
  TextEngine& engine = TextEngine::GetInstance();
  EXPECT_NO_THROW(engine.MeasureText("ab\xe2\x82", k_white, TextTestSupport::k_default));
  EXPECT_NO_THROW(engine.BuildTextMesh("ab\xe2\x82 \xff", k_white, TextTestSupport::k_default, {0, 20}, 0, true));
  EXPECT_NO_THROW(engine.GetWordWrappedString("\xe2\x82\xac\xe2\x82 \xc3\xa9\xff", 30, TextTestSupport::k_default));
  engine.GetTextMesh().Clear();
}

// Face choice over three typefaces with holes: a missing bold slot and a
// file that does not open fall back to the typeface's first face, a
// character the first typeface lacks comes from the next one that has it,
// one that none has is glyph 0 of the first regular face.
TEST_F(TextPipelineTest, FacesFallBackAcrossSlotsAndTypefaces) {
  VF::FileSystem::AddResourcesSearchPath(TextTestSupport::k_systemFonts);
  const std::vector<std::vector<std::string>> names = {
      {"DejaVuSans.ttf", "", "DejaVuSans-Oblique.ttf", "missing-face.ttf"},
      {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "", ""},
      {"", "", "", ""}};
  std::vector<std::vector<std::string>> paths = names;
  std::vector<TypefaceEntry> entries(names.size());
  for (std::size_t t = 0; t < names.size(); ++t) {
    for (int slot = 0; slot < 4; ++slot) {
      entries[t].files[slot] = names[t][static_cast<std::size_t>(slot)];
      if (!names[t][static_cast<std::size_t>(slot)].empty())
        paths[t][static_cast<std::size_t>(slot)] = TextTestSupport::k_systemFonts + names[t][static_cast<std::size_t>(slot)];
    }
  }
  TextEngine& engine = TextEngine::GetInstance();
  {
    TestSupport::LogCapture log;
    engine.Init(entries);
    EXPECT_TRUE(log.Has("missing-face.ttf")) << log.Text();
  }
  for (const TextTestSupport::StyleDef& style : TextTestSupport::Styles())
    ASSERT_GE(engine.AddFontStyle(style.name, style.height, style.stroke, style.shadow), 0);
  engine.SetDPI(72, 72);
  EXPECT_EQ(engine.GetFontTable().GetTypefaceCount(), 3);

  const std::vector<std::string> texts = {"a",
                                          "<b>a</b>",
                                          "<b><i>a</i></b>",
                                          "<i>a</i>",
                                          "\xe2\x8c\x92",  // U+2312: only the mono typeface has it
                                          "<b>\xe2\x8c\x92</b>",
                                          "<i>\xe2\x8c\x92</i>",
                                          "\xe4\xb8\xad"};  // no typeface has it
  Session session;
  session.Typefaces(paths);
  for (const std::string& text : texts) session.Layout(text, k_white, TextTestSupport::k_default);
  const std::string atlasPath = (m_dir / "atlas.raw").string();
  session.Atlas(atlasPath);
  const Json expected = session.Run(m_dir);
  std::vector<std::vector<GlyphRunEntry>> runs;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    runs.push_back(Layout(texts[i], k_white, TextTestSupport::k_default));
    ExpectRunEquals(runs.back(), expected[i]["entries"], "text " + std::to_string(i));
  }
  // Bold and bold-italic fell back to the regular face: the same cell.
  EXPECT_EQ(runs[1][0].atlasX, runs[0][0].atlasX);
  EXPECT_EQ(runs[2][0].atlasX, runs[0][0].atlasX);
  EXPECT_NE(runs[3][0].atlasX, runs[0][0].atlasX);
  EXPECT_EQ(runs[6][0].atlasX, runs[4][0].atlasX);
  EXPECT_NE(runs[5][0].atlasX, runs[4][0].atlasX);
  EXPECT_EQ(TextTestSupport::FirstAtlasDifference(TextTestSupport::ReadAtlas(),
                                                  TestSupport::ReadFileBytes(atlasPath)),
            "");
}

TEST_F(TextPipelineTest, LayoutKeysEqualXxh32) {
  struct KeyCase {
    std::string text;
    glm::ivec4 colour;
    int style;
    int dpi;
    bool bold;
    bool italic;
  };
  const std::vector<KeyCase> cases = {
      {"", {0, 0, 0, 0}, 0, 72, false, false},
      {"abc", {255, 0, 0, 128}, 1, 72, false, false},
      {"abc", {255, 0, 0, 128}, 1, 72, true, false},
      {"abc", {255, 0, 0, 128}, 1, 72, false, true},
      {"abc", {255, 0, 0, 128}, 3, 96, true, true},
      {"abc", {255, 0, 0, 128}, 1, 328, false, false},  // 328 mod 256 = 72
      {"<c#20a0d0ff>%d nodes checked</c>", {-1, 256, 70000, 0}, 2, 150, false, false},
      {"\xce\xa9 and a longer text of more than sixteen bytes", {1, 2, 3, 4}, 70, 72, false, true},
  };
  Session session;
  for (const KeyCase& c : cases) session.Key(c.text, c.colour, c.style, c.dpi, c.bold, c.italic);
  const Json expected = session.Run(m_dir);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const KeyCase& c = cases[i];
    EXPECT_EQ(TextPipeline::LayoutKey(c.text, c.colour, c.style, c.dpi, c.bold, c.italic),
              static_cast<std::uint32_t>(expected[i]["key"].number))
        << "case " << i;
  }
}

TEST_F(TextPipelineTest, LayoutsAreCachedByAllTheirInputs) {
  TextPipeline& pipeline = Pipeline();
  pipeline.ClearLayoutCache();
  Layout("cached", {255, 0, 0, 255}, TextTestSupport::k_default);
  Layout("cached", {0, 255, 0, 255}, TextTestSupport::k_default);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 2u);  // two colours, two entries
  const std::vector<GlyphRunEntry> again = Layout("cached", {255, 0, 0, 255}, TextTestSupport::k_default);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 2u);
  EXPECT_EQ(again[0].colour[0], 255);

  // localCodePage is not part of the 32-bit key; the entry still tells the
  // two apart.
  pipeline.Layout("cached", {255, 0, 0, 255}, TextTestSupport::k_default, 72, 72, true, false, false);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 3u);
  // Resolutions 256 apart share the key's dpi byte, not the entry.
  const std::vector<GlyphRunEntry> at328 = Layout("cached", {255, 0, 0, 255}, TextTestSupport::k_default, false,
                                                  false, 328);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 4u);
  ASSERT_FALSE(at328.empty());
}

// A counter label makes a new text every frame: the cache stays bounded,
// and a label drawn every frame stays cached (least recently used goes).
// The steady label holds a bad byte, so each real layout of it logs once.
TEST_F(TextPipelineTest, LayoutCacheIsBounded) {
  TextPipeline& pipeline = Pipeline();
  pipeline.ClearLayoutCache();
  const std::size_t frames = TextPipeline::k_maxCachedLayouts + 1500;
  const std::string steady = "Current Track:\xff";
  char text[64];
  TestSupport::LogCapture log;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::snprintf(text, sizeof(text), "Frame: <c#a0a010ff>%zu</c>", frame);
    Layout(text, k_white, TextTestSupport::k_small);
    Layout(steady, k_white, TextTestSupport::k_small);
    ASSERT_LE(pipeline.GetLayoutCacheSize(), TextPipeline::k_maxCachedLayouts);
  }
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), TextPipeline::k_maxCachedLayouts);
  EXPECT_EQ(log.Count("invalid UTF-8"), 1u) << "the steady label was laid out again";
  // The counter's first frames are gone; laying one out again adds it back
  // in place of the oldest.
  Layout("Frame: <c#a0a010ff>0</c>", k_white, TextTestSupport::k_small);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), TextPipeline::k_maxCachedLayouts);
}

// A text past the cache's byte bound (a whole script) is laid out afresh
// and not kept; its run is the one a text at the bound gets, glyph for
// glyph, and a short text after it is cached again.
TEST_F(TextPipelineTest, TextsPastTheByteBoundAreNotCached) {
  TextPipeline& pipeline = Pipeline();
  pipeline.ClearLayoutCache();
  const std::string line = "Neurons of the cortex, line by line.<n>";
  std::string atBound;
  while (atBound.size() + line.size() <= TextPipeline::k_maxCachedTextBytes) atBound += line;
  ASSERT_GT(atBound.size() + line.size(), TextPipeline::k_maxCachedTextBytes);
  const std::vector<GlyphRunEntry> bounded = Layout(atBound, k_white, TextTestSupport::k_default);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 1u);
  const std::string past = atBound + atBound;
  const std::vector<GlyphRunEntry> long1 = Layout(past, k_white, TextTestSupport::k_default);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 1u) << "the long text was kept";
  const std::vector<GlyphRunEntry> long2 = Layout(past, k_white, TextTestSupport::k_default);
  ASSERT_EQ(long1.size(), 2 * bounded.size());
  ASSERT_EQ(long2.size(), long1.size());
  for (std::size_t i = 0; i < long1.size(); ++i) {
    const GlyphRunEntry& a = long1[i];
    const GlyphRunEntry& b = bounded[i % bounded.size()];
    ASSERT_EQ(a.codepoint, b.codepoint) << i;
    ASSERT_EQ(a.advance, b.advance) << i;
    ASSERT_EQ(a.atlasX, b.atlasX) << i;
    ASSERT_EQ(a.atlasY, b.atlasY) << i;
    ASSERT_EQ(long2[i].codepoint, a.codepoint) << i;
  }
  Layout("short again", k_white, TextTestSupport::k_default);
  EXPECT_EQ(pipeline.GetLayoutCacheSize(), 2u);
}

// A host that ends without calling Free (a script's exit, an early return
// from main) still ends cleanly: the engine's faces must be closed while
// the file hooks they read through still exist. The test runs this program
// again on one test, with the engine left initialised at exit.
TEST_F(TextPipelineTest, ExitWithTheEngineInitialisedEndsCleanly) {
  if (std::getenv(k_keepEngine) != nullptr) GTEST_SKIP() << "child-process half: already the child";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const int status = TestSupport::RunCommand(std::string(k_keepEngine) + "=1 " + TestSupport::ShellQuote(self) +
                                             " --gtest_filter=TextPipelineTest.TagsGiveBoldColourAndLineBreaks" +
                                             " > /dev/null 2>&1");
  EXPECT_EQ(status, 0) << "the program did not end cleanly with the engine initialised";
}

}  // namespace
