// The font styles file as the text engine receives it: which font file lands
// in which style slot (checked by FreeType's own reading of each face), the
// styles' numbers as written in the file, and files the engine must refuse
// with their reason.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <string>

#include "core/core.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftextengine/textengine.h"

namespace fs = std::filesystem;

namespace {

const fs::path k_systemFonts = "/usr/share/fonts/truetype/dejavu";

// A resource folder with fonts/ holding the regular, bold and oblique DejaVu
// faces under short names.
class FontStylesTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    fs::create_directories(m_dir / "fonts");
    fs::copy_file(k_systemFonts / "DejaVuSans.ttf", m_dir / "fonts" / "r.ttf");
    fs::copy_file(k_systemFonts / "DejaVuSans-Bold.ttf", m_dir / "fonts" / "b.ttf");
    fs::copy_file(k_systemFonts / "DejaVuSans-Oblique.ttf", m_dir / "fonts" / "i.ttf");
    VF::FileSystem::AddResourcesSearchPath(m_dir.Path());
  }
  void TearDown() override {
    TextEngine::GetInstance().Free();
    TestSupport::GlTest::TearDown();
  }
  void WriteFonts(const std::string& xml) { TestSupport::WriteFileBytes(m_dir / "fonts" / "fonts.xml", xml); }

  TestSupport::TempDir m_dir;
};

// FreeType's style flags of the face in a slot, or -1 for no face.
long SlotStyle(int typeface, int slot) {
  FT_Face face = TextEngine::GetInstance().GetFontTable().GetFace(typeface * FontTable::k_slots + slot);
  return face == nullptr ? -1 : face->style_flags;
}

TEST_F(FontStylesTest, EachStyleElementFillsItsOwnSlot) {
  // The elements out of slot order, so that document order cannot pass for
  // slot order.
  WriteFonts(
      "<typefaces>"
      "<typeface><styleItalic value=\"i.ttf\"/><styleBold value=\"b.ttf\"/><styleNone value=\"r.ttf\"/></typeface>"
      "<typeface><styleBold value=\"b.ttf\"/></typeface>"
      "</typefaces>");
  Core core;
  core.LoadFontStyles();
  TextEngine& engine = TextEngine::GetInstance();
  ASSERT_TRUE(engine.IsInitialised());
  ASSERT_EQ(engine.GetFontTable().GetTypefaceCount(), 2);
  EXPECT_EQ(engine.GetFontTable().GetLoadedFaces().size(), 4u) << "three faces, then one";
  EXPECT_EQ(SlotStyle(0, 0), 0);
  EXPECT_EQ(SlotStyle(0, 1), FT_STYLE_FLAG_BOLD);
  EXPECT_EQ(SlotStyle(0, 2), FT_STYLE_FLAG_ITALIC);
  // The second typeface has its bold face only; every slot falls back to it.
  EXPECT_EQ(SlotStyle(1, 0), FT_STYLE_FLAG_BOLD);
  EXPECT_TRUE(engine.GetFontStyles().empty()) << "no styles element, no styles";
}

TEST_F(FontStylesTest, StyleNumbersAreReadAsTheFileWritesThem) {
  WriteFonts(
      "<typefaces><typeface><styleNone value=\"r.ttf\"/></typeface></typefaces>"
      "<styles>"
      "<style name=\"Plain\"><height value=\"12\"/><stroke value=\"1\"/><shadow value=\"2\"/></style>"
      "<style name=\"Hex\"><height value=\"0x10\"/><stroke value=\"+2\"/><shadow value=\" 3\"/></style>"
      "<style name=\"NoHeight\"><stroke value=\"1\"/><shadow value=\"1\"/></style>"
      "<style name=\"Words\"><height value=\"twelve\"/><stroke/><shadow value=\"\"/></style>"
      "<style><height value=\"9\"/></style>"
      "</styles>");
  TestSupport::LogCapture log;
  Core core;
  core.LoadFontStyles();
  // A missing or unreadable number is handed on as 0; the text engine
  // refuses a style of height 0 and names the values it was given.
  EXPECT_TRUE(log.Has("Font style \"NoHeight\" refused: height 0 must be above 0, stroke 1 and shadow 1 at least 0"))
      << log.Text();
  EXPECT_TRUE(log.Has("Font style \"Words\" refused: height 0 must be above 0, stroke 0 and shadow 0 at least 0"))
      << log.Text();
  struct Expected {
    const char* name;
    int height;
    int stroke;
    int shadow;
  };
  const Expected expected[] = {{"Plain", 12, 1, 2}, {"Hex", 16, 2, 3}, {"", 9, 0, 0}};
  const std::vector<FontStyle>& styles = TextEngine::GetInstance().GetFontStyles();
  ASSERT_EQ(styles.size(), std::size(expected));
  for (std::size_t i = 0; i < styles.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(styles[i].name, expected[i].name);
    EXPECT_EQ(styles[i].height, expected[i].height);
    EXPECT_EQ(styles[i].stroke, expected[i].stroke);
    EXPECT_EQ(styles[i].shadow, expected[i].shadow);
  }
}

// The parser detects the encoding: a UTF-16 file with its byte-order mark
// is as good as UTF-8.
TEST_F(FontStylesTest, FileInUtf16IsRead) {
  const std::string text =
      "<typefaces><typeface><styleNone value=\"r.ttf\"/></typeface></typefaces>"
      "<styles><style name=\"S\"><height value=\"7\"/></style></styles>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : text) utf16 += std::string{c, '\0'};
  WriteFonts(utf16);
  Core core;
  core.LoadFontStyles();
  ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
  ASSERT_EQ(TextEngine::GetInstance().GetFontStyles().size(), 1u);
  EXPECT_EQ(TextEngine::GetInstance().GetFontStyles()[0].height, 7);
}

// Nothing of a file that does not parse reaches the text engine, even the
// typefaces before the fault; the log names the file and the parser's
// reason, then the missing root.
TEST_F(FontStylesTest, UnparsableFileIsLoggedWithItsReason) {
  const char* const files[] = {
      "<typefaces><typeface><styleNone value=\"r.ttf\"/></typeface>",
      "<typefaces><typeface><styleNone value=\"r.ttf\"/></typeface></typefaces><styles><style name=\"a\">",
      "",
      "<typefaces><typeface><styleNone value=\"r.ttf></typeface></typefaces>",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    WriteFonts(file);
    TextEngine::GetInstance().Free();
    TestSupport::LogCapture log;
    Core core;
    core.LoadFontStyles();
    EXPECT_TRUE(log.Has("E: fonts/fonts.xml does not parse: ")) << log.Text();
    EXPECT_TRUE(log.Has("E: No root node in document!\n")) << log.Text();
    EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());
  }
}

}  // namespace
