// Labels drawn by the text engine with the DejaVu faces and text program of
// data.vf, read back from the target: the text lies at the label's
// bottom-left corner and nowhere else; hidden labels draw nothing, clipped
// ones still draw; a new text shows at the next draw; text with invalid
// UTF-8 is drawn and reported once; labels from GUI XML get their style.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "vfframework/shadertestsupport.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/fonttable.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;
using VF::GUI::Label;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

constexpr int k_width = 256;
constexpr int k_height = 128;

// Lit pixels of a readback, in pixels from the top-left corner.
struct Lit {
  // With nothing lit, the bounds stay inverted (left 256, right -1), so they mean something only
  // when count is above 0. The first lit pixel replaces all four.
  int count = 0;
  int left = k_width, right = -1, top = k_height, bottom = -1;
  int outside = 0;  // lit pixels outside the allowed box
};

// Puts one label on a 256 x 128 target. Tests change it through m_label, then call DrawAndRead,
// which lays out, draws and measures in one step, so a change needs no separate Update before its
// pixels are checked.
class GuiLabelTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TypefaceEntry entry;
    entry.files[0] = "fonts/DejaVuSans.ttf";
    entry.files[1] = "fonts/DejaVuSans-Bold.ttf";
    entry.files[2] = "fonts/DejaVuSans-Oblique.ttf";
    entry.files[3] = "fonts/DejaVuSans-BoldOblique.ttf";
    TextEngine& engine = TextEngine::GetInstance();
    engine.Init({entry});
    // Styles are numbered in the order they are added. The asserts pin "Small" to 0 and "Big" to
    // 1, because the XML test expects 0 for labels that name no known style.
    ASSERT_EQ(engine.AddFontStyle("Small", 12, 0, 0), 0);
    m_big = engine.AddFontStyle("Big", 24, 0, 0);
    ASSERT_EQ(m_big, 1);
    engine.SetDPI(72, 72);
    engine.SetScreenSize({k_width, k_height});
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));

    m_target = std::make_unique<TestSupport::PixelTarget>(k_width, k_height);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // At 72 dpi a point is a pixel: the label spans x 20..170, y 30..70
    // from the top-left corner.
    m_root.Init("screen", nullptr);
    for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
      m_root.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    auto label = std::make_unique<Label>();
    label->Init("label", nullptr);
    label->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 20.0f);
    label->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 30.0f);
    label->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 150.0f);
    label->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, 40.0f);
    // m_big must already hold the number returned by AddFontStyle; until then it is -1.
    label->SetTextAndStyle("HHHH", m_big, true);
    label->m_alignment = Label::k_left;
    // The raw pointer is taken before the move, since m_root owns the label afterwards. It stays
    // valid only while the label remains a child of m_root.
    m_label = label.get();
    m_root.AddChild(std::move(label));
  }

  // GoogleTest runs this even when SetUp stopped at a fatal failure, so m_target may still be null
  // here; reset accepts that. The engine gives up its shader before it is freed, and the base
  // class comes last.
  void TearDown() override {
    glDisable(GL_BLEND);
    m_target.reset();
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    TestSupport::GlTest::TearDown();
  }

  // Clears, lays out, draws the screen and reads it back; a pixel counts as
  // text when its red exceeds 96 (white text on black).
  Lit DrawAndRead(int boxLeft = 0, int boxTop = 0, int boxRight = k_width, int boxBottom = k_height,
                  bool clipAway = false) {
    m_target->Clear();
    m_root.Update(m_info, 0.0f, true);
    // Set between Update and Draw, so that the layout pass cannot replace it. The projection below
    // shows x -2..2 and y -1..1, which this rectangle misses entirely.
    if (clipAway) m_label->m_clipRect = {5.0f, 6.0f, 6.0f, 5.0f};  // far off the canvas
    m_root.Draw(glm::ortho(-2.0f, 2.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
    const std::vector<std::uint8_t> pixels = m_target->ReadAll();  // bottom row first
    Lit lit;
    for (int row = 0; row < k_height; ++row) {
      // The readback starts at the bottom while the label's layout counts from the top: row 0
      // becomes y 127 and row 127 becomes y 0.
      const int y = k_height - 1 - row;
      for (int x = 0; x < k_width; ++x) {
        // Four bytes per pixel, red first. White blended at alpha a over black leaves about 255a,
        // so a pixel needs an alpha of roughly 0.38 to count, and faint glyph edges are ignored.
        if (pixels[(static_cast<std::size_t>(row) * k_width + x) * 4] <= 96) continue;
        ++lit.count;
        lit.left = std::min(lit.left, x);
        lit.right = std::max(lit.right, x);
        lit.top = std::min(lit.top, y);
        lit.bottom = std::max(lit.bottom, y);
        // The box includes its edges. With the default arguments it covers the whole target, so
        // outside stays 0 and says nothing.
        if (x < boxLeft || x > boxRight || y < boxTop || y > boxBottom) ++lit.outside;
      }
    }
    return lit;
  }

  int m_big = -1;
  // The 2.0 is the width-to-height ratio of 256 x 128, and the last two values are points per
  // pixel, 1 at 72 dpi.
  LayoutInfo m_info{1.0f, 2.0f, k_width, k_height, 1.0f, 1.0f};
  Element m_root;
  Label* m_label = nullptr;
  std::unique_ptr<TestSupport::PixelTarget> m_target;
};

TEST_F(GuiLabelTest, TextStandsOnTheLabelsBottomLeftCornerAndNowhereElse) {
  // The anchor is read before anything is drawn, so the layout has to be run here. Its y is the
  // label's bottom edge counted downwards: top 30 plus height 40 gives 70.
  m_root.Update(m_info, 0.0f, true);
  EXPECT_NEAR(m_label->AnchorInPoints().x, 20.0f, 1e-3f);
  EXPECT_NEAR(m_label->AnchorInPoints().y, 70.0f, 1e-3f);

  // Capitals of a 24-pixel face: about 17 pixels tall on the baseline.
  const Lit lit = DrawAndRead(18, 40, 172, 71);
  // Guards the next check, which an empty picture would pass as well.
  EXPECT_GT(lit.count, 100);
  EXPECT_EQ(lit.outside, 0) << "text spans x " << lit.left << ".." << lit.right << ", y " << lit.top << ".."
                            << lit.bottom;
  EXPECT_GE(lit.left, 20);
  EXPECT_LE(lit.left, 24);
  EXPECT_GE(lit.bottom, 67);
  EXPECT_LE(lit.bottom, 70);
  EXPECT_GT(lit.right - lit.left, 50);  // four capitals, not one
}

TEST_F(GuiLabelTest, HiddenLabelsDrawNothingAndClippedOnesStillDraw) {
  m_label->m_visible = false;
  EXPECT_EQ(DrawAndRead().count, 0);
  m_label->m_visible = true;
  // The same box and pixel count as for an unclipped label: a clip rectangle off the canvas must
  // not suppress the text.
  const Lit clipped = DrawAndRead(18, 40, 172, 71, /*clipAway=*/true);
  EXPECT_GT(clipped.count, 100);
  EXPECT_EQ(clipped.outside, 0);
}

TEST_F(GuiLabelTest, ANewTextShowsAtTheNextDraw) {
  m_label->SetText("H", true);
  const Lit one = DrawAndRead();
  m_label->SetText("HHHHHHH", true);
  const Lit seven = DrawAndRead();
  EXPECT_GT(one.count, 0);
  // Seven equal letters should light about seven times the pixels of one; asking for more than
  // five leaves room for differences in edge smoothing. The six added letters must also reach over
  // 60 pixels further right, while the left edge stays put.
  EXPECT_GT(seven.count, 5 * one.count);
  EXPECT_GT(seven.right, one.right + 60);
  EXPECT_EQ(seven.left, one.left);
}

TEST_F(GuiLabelTest, InvalidUtf8IsDrawnAndReportedOnce) {
  TestSupport::LogCapture log;
  // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that the string ends
  // before completing. The H also ends the \xfe escape; a letter from A to F there would be read
  // as part of it.
  m_label->SetText("H\xff\xfeH\xc3", true);
  for (int frame = 0; frame < 3; ++frame) {
    const Lit lit = DrawAndRead(18, 40, 172, 71);
    EXPECT_GT(lit.count, 50) << frame;
    EXPECT_EQ(lit.outside, 0) << frame;
  }
  // Three bad bytes over three frames must give one message, neither one per byte nor one per
  // frame.
  EXPECT_EQ(log.Count("invalid UTF-8"), 1u) << log.Text();
}

TEST_F(GuiLabelTest, LabelsFromGuiXmlGetTheirStyleTextAndAlignment) {
  TestSupport::TempDir dir;
  {
    std::ofstream file(dir / "Labels.xml");
    file << R"(<?xml version="1.0" encoding="utf-8"?>
<screen>
  <body name="root" class="Static">
    <element name="big" class="Label" font="Big" text="Grüße" align0="LEFT" align1="VCENTER"/>
    <element name="unknown" class="Label" font="NoSuchStyle" text="x"/>
    <element name="none" class="Label" text="y" align0="HCENTER"/>
  </body>
</screen>)";
  }
  // The loader is given the temporary directory's name as its GUI directory, so the parent must be
  // a search path for "<name>/Labels.xml" to be found. The block above has closed the file by now,
  // so its text is on disk.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader& loader = GUILoader::GetInstance();
  const std::string saved = loader.GetGUIDirectory();
  loader.SetGUIDirectory(dir.Path().filename().string() + "/");
  const std::unique_ptr<Element> root = loader.LoadDOC("Labels.xml");
  // The loader is shared by the whole process, so its directory is put back before the assert,
  // which could leave the test early.
  loader.SetGUIDirectory(saved);
  ASSERT_NE(root, nullptr);

  struct Expected {
    const char* name;
    const char* text;
    int style;
    int alignment;
  };
  // A style name that does not exist and a missing font attribute both fall back to style 0.
  // "unknown" has no align attributes, so its 18 is what a label gets when the XML sets neither.
  const Expected k_labels[] = {
      {"big", "Grüße", m_big, 12},
      {"unknown", "x", 0, 18},
      {"none", "y", 0, 32},
  };
  for (const Expected& e : k_labels) {
    SCOPED_TRACE(e.name);
    auto* label = dynamic_cast<Label*>(root->FindChild(e.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), e.text);
    EXPECT_EQ(label->m_fontStyle, e.style);
    EXPECT_EQ(label->m_alignment, e.alignment);
    EXPECT_EQ(label->GetProxy().GetMaterial(), nullptr);
    EXPECT_EQ(label->m_colour, glm::ivec4(255, 255, 255, 255));
  }
}

// Needs only layout, so it uses no fixture, GL context or text engine. The anchor must come back
// in points whatever the dpi: at 144 dpi a pixel is 0.5 points, so a 25-point label is 50 pixels
// high and its anchor y is 25 again.
TEST(GuiLabelAnchor, TopLeftLabelOnAFullHdCanvasIsAnchoredAtItsHeightInPoints) {
  struct Case {
    int dpi;
    float height;  // points
  };
  for (const Case& c : {Case{72, 40.0f}, Case{96, 40.0f}, Case{144, 25.0f}}) {
    SCOPED_TRACE(c.dpi);
    Element root;
    for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
      root.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    auto owned = std::make_unique<Label>();
    Label* label = owned.get();
    label->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
    label->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.0f);
    label->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 100.0f);
    label->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, c.height);
    root.AddChild(std::move(owned));
    const float pointsPerPixel = 72.0f / static_cast<float>(c.dpi);
    root.Update(LayoutInfo{1.0f, 1920.0f / 1080.0f, 1920, 1080, pointsPerPixel, pointsPerPixel}, 0.0f, true);
    EXPECT_NEAR(label->AnchorInPoints().x, 0.0f, 1e-3f);
    EXPECT_NEAR(label->AnchorInPoints().y, c.height, 1e-3f);
  }
}

}  // namespace
