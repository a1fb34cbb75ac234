// The seek bar from tables of synthetic pointer and scroll events, each
// step checked against numbers worked out by hand from the bar's rules:
// presses seek at once, drags are clamped to the range, hover values are
// not, scroll steps are 0.001 of the default range. Then "u_value" as the
// bar's program draws it, the loader's class, and degenerate bars.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "pixeltarget.h"
#include "widgettestsupport.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::SeekBar;
namespace Events = VF::BasicEvents;

// Mounts one seek bar in the canvas of the shared widget fixture, whose helpers send the pointer
// and scroll events and whose recorder keeps what the bar emits. Build has to come first in each
// test that uses m_bar, as nothing else sets it.
class GuiSeekBarTest : public WidgetTests::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // Loading a material after a failed base SetUp would run without what that function prepares,
    // so stop here.
    if (HasFatalFailure()) return;
    m_material = LoadMaterial("guiSlider", "seekBarTest");
  }

  // One bar: left 0.25, top 0.5, width 2 (from the canvas's left edge at
  // -1.25, so x from -1 to 1), height 0.25.
  void Build(float width = 2.0f) {
    // The action and argument are set before mounting, and the later tests look for "seek" and
    // "frames" in the recorded events. The closing Update lays the bar out, so that the first
    // pointer event meets a real rectangle.
    auto bar = std::make_unique<SeekBar>();
    bar->Init("bar", nullptr);
    bar->SetAction("seek");
    bar->SetArgument("frames");
    const float place[4] = {0.25f, 0.5f, width, 0.25f};
    m_bar = Mount(std::move(bar), place, m_material);
    Update();
  }

  // The fill fraction handed to the shader, 0 to 1 while the value is within the range.
  float UValue() const { return WidgetTests::MaterialFloat(*m_bar, "u_value"); }

  VF::MaterialPtr m_material;
  // Owned by the mounted tree; a further Build replaces it.
  SeekBar* m_bar = nullptr;
};

TEST_F(GuiSeekBarTest, PointerStepsSeekAsTheRulesSay) {
  // The bar runs from x = -1 to 1 at y from 0.25 to 0.5 (centre 0.375).
  struct Step {
    const char* what;
    char op;  // m move, p press, r release, b pointer-bound scroll, s unbound scroll
    // The pointer's position for a move but the amount for either kind of scroll. Presses and
    // releases carry no position, so it is unused there and they act where the last move left the
    // pointer.
    float x;
    int pointer;
    float expectValue;
    float expectU;
    bool expectDragging;
    std::string events;   // kinds in order
    // Not looked at when events is empty; the two fields after it count only if the last event is
    // an action.
    float eventValue;     // value of the last event
    bool inProgress;      // of the last action
    int actionPointer;    // of the last action
  };
  const float y = 0.375f;
  // Range 0..99.
  const std::vector<Step> steps = {
      {"hover at a quarter", 'm', -0.5f, 0, 0.0f, 0.0f, false, "h", 24.75f, false, 0},
      {"hover at the middle", 'm', 0.0f, 0, 0.0f, 0.0f, false, "h", 49.5f, false, 0},
      {"press at the middle seeks 49.5 at once", 'p', 0, 0, 49.5f, 0.5f, true, "a", 49.5f, true, 0},
      {"drag to three quarters", 'm', 0.5f, 0, 74.25f, 0.75f, true, "a", 74.25f, true, 0},
      {"drag past the right end stops at the maximum", 'm', 1.5f, 0, 99.0f, 1.0f, true, "a", 99.0f, true, 0},
      {"drag past the left end stops at the minimum", 'm', -1.75f, 0, 0.0f, 0.0f, true, "a", 0.0f, true, 0},
      {"back to a tenth", 'm', -0.8f, 0, 9.9f, 0.1f, true, "a", 9.9f, true, 0},
      {"pointer 7 is ignored", 'm', 0.9f, 7, 9.9f, 0.1f, true, "", 0.0f, true, 0},
      {"release seeks where the pointer is and ends the drag", 'r', 0, 0, 9.9f, 0.1f, false, "aa", 9.9f, false, 0},
      {"leaving sends an unclamped hover value", 'm', 1.5f, 0, 9.9f, 0.1f, false, "h", 123.75f, false, 0},
      {"a bound scroll away from the bar is ignored", 'b', 1.0f, 0, 9.9f, 0.1f, false, "", 0.0f, false, 0},
      {"an unbound scroll steps by the increment", 's', 1.0f, 0, 9.9f + 0.001f, (9.9f + 0.001f) / 99.0f, false,
       "a", 9.9f + 0.001f, false, 0},
  };
  Build();
  // The bar is 2 units wide from x = -1, so a position stands for (x + 1) / 2 * 99: x = -0.5 gives
  // 24.75 and x = 0.5 gives 74.25. At x = 1.5 the result is 123.75, which a hover reports as it is
  // and a drag cuts to 99. The scroll increment stays at 0.001 despite the wider range.
  m_bar->SetRange(0.0f, 99.0f);
  m_bar->SetValue(0.0f);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Empties the recorder so that the order string holds the events of this step alone; the bar's
    // state, however, carries over from step to step.
    m_recorder->Clear();
    switch (step.op) {
      case 'm': Move(step.x, y, step.pointer); break;
      case 'p': Button(true, step.pointer); break;
      case 'r': Button(false, step.pointer); break;
      // Serves both scroll kinds, which differ just in the bound flag.
      default: Scroll(step.x, /*bound=*/step.op == 'b', step.pointer); break;
    }
    EXPECT_NEAR(m_bar->GetValue(), step.expectValue, 1e-4f);
    EXPECT_NEAR(UValue(), step.expectU, 1e-6f);
    EXPECT_EQ(m_bar->IsDragging(), step.expectDragging);
    // Has to be an ASSERT: the back() calls below need at least one recorded event of the matching
    // kind.
    ASSERT_EQ(m_recorder->order, step.events);
    if (step.events.empty()) continue;
    if (step.events.back() == 'h') {
      EXPECT_NEAR(m_recorder->hovers.back().value, step.eventValue, 1e-4f);
      EXPECT_EQ(m_recorder->hovers.back().text, "seek");
    } else {
      // A release sends two actions, and this checks the second, the one that reports the drag as
      // finished.
      const Events::GUIAction& a = m_recorder->actions.back();
      EXPECT_NEAR(a.value, step.eventValue, 1e-4f);
      EXPECT_EQ(a.inProgress, step.inProgress);
      EXPECT_EQ(a.pointer, step.actionPointer);
      EXPECT_EQ(a.action, "seek");
      EXPECT_EQ(a.argument, "frames");
      EXPECT_EQ(a.value2, 0.0f);
    }
  }
}

TEST_F(GuiSeekBarTest, DefaultsAndOneScrollStep) {
  Build();
  EXPECT_EQ(m_bar->GetMinimum(), 0.0f);
  EXPECT_EQ(m_bar->GetMaximum(), 1.0f);
  EXPECT_EQ(m_bar->GetValue(), 0.0f);
  // A pointer-bound scroll counts only over the bar, so the pointer is put on its centre first.
  Move(0.0f, 0.375f, 0);
  Scroll(1.0f, /*bound=*/true, 0);
  EXPECT_FLOAT_EQ(m_bar->GetValue(), 0.001f);
  Scroll(0.0f, /*bound=*/true, 0);  // an amount of 0 steps down
  // The step before already brought the value from 0.001 back to 0, so this one would go below the
  // minimum.
  Scroll(-1.0f, /*bound=*/true, 0);
  EXPECT_FLOAT_EQ(m_bar->GetValue(), 0.0f) << "clamped at the minimum";
  m_bar->StepUp();
  EXPECT_FLOAT_EQ(m_bar->GetValue(), 0.001f);
  // SetValue does not clamp.
  m_bar->SetValue(2.0f);
  EXPECT_EQ(m_bar->GetValue(), 2.0f);
  EXPECT_FLOAT_EQ(UValue(), 2.0f);
  // Scroll steps and drags bring the value back into the range.
  Scroll(1.0f, /*bound=*/true, 0);
  // From 2 a step up gives 2.001, which is cut to the maximum. The comparison is exact because the
  // clamp yields the maximum itself.
  EXPECT_EQ(m_bar->GetValue(), 1.0f);
}

TEST_F(GuiSeekBarTest, DegenerateBarsAndRangesGiveNoNaN) {
  struct Case {
    const char* name;
    float width;
    float minimum;
    float maximum;
  };
  // Each case makes one divisor zero: the width when a position becomes a fraction, and the range
  // when a value becomes u_value.
  const Case cases[] = {{"zero width", 0.0f, 0.0f, 99.0f}, {"zero range", 2.0f, 5.0f, 5.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.width);
    m_bar->SetRange(c.minimum, c.maximum);
    m_bar->SetValue(c.minimum);
    // On the zero-width bar this is 0 / 0, which would be NaN; the move by 0.5 below would be 0.5
    // / 0, an infinity.
    Move(m_bar->m_centre.x, 0.375f, 0);
    Button(true, 0);
    Move(m_bar->m_centre.x + 0.5f, 0.375f, 0);
    Button(false, 0);
    // Unbound, so it reaches the bar even where a bar without width cannot be under the pointer.
    Scroll(1.0f, false, 0);
    EXPECT_TRUE(std::isfinite(m_bar->GetValue()));
    EXPECT_TRUE(std::isfinite(UValue()));
    for (const auto& a : m_recorder->actions) EXPECT_TRUE(std::isfinite(a.value));
    for (const auto& h : m_recorder->hovers) EXPECT_TRUE(std::isfinite(h.value));
    // Takes the old tree out of the event channels before the next Build mounts another.
    m_root->Unsubscribe();
  }
}

TEST_F(GuiSeekBarTest, TheDrawnBarIsFilledUpToTheSeekedPosition) {
  Build();
  m_bar->SetRange(0.0f, 99.0f);
  // A dark grey bar keeps the unfilled part distinguishable from the light fill that LightSpan
  // looks for.
  m_bar->GetProxy().SetColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
  const LayoutInfo info = WidgetTests::CanvasInfo();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  const WidgetTests::TrackPixels track = WidgetTests::TrackPixelsOf(*m_bar);
  for (float fraction : {0.25f, 0.6f}) {
    SCOPED_TRACE(fraction);
    // Turns the fraction into a position on the bar from -1 to 1: 0.25 gives x = -0.5 and 0.6
    // gives x = 0.2.
    Move(-1.0f + 2.0f * fraction, m_bar->m_centre.y, 0);
    Button(true, 0);
    // Ends the drag, so the move of the next round is a hover and the seek comes from its press.
    Button(false, 0);
    m_root->Update(info, 1.0f / 60.0f, true);
    target.Clear();
    m_bar->Draw(WidgetTests::CanvasToClip(), /*drawChildren=*/false);
    const std::vector<std::uint8_t> pixels = target.Read(0, track.row, info.widthPixels, 1);
    // The right end of the light pixels in the track's row should lie at the fraction of the
    // track's width, within 1.5 pixels for rounding and soft edges.
    EXPECT_NEAR(WidgetTests::LightSpan(pixels).second, track.left + fraction * track.width, 1.5f);
  }
}

TEST_F(GuiSeekBarTest, TheLoaderBuildsItWithActionAndNoRange) {
  TestSupport::TempDir dir;
  {
    std::ofstream xml(dir.Path() / "seek.xml");
    // min, max and increment are given with values unlike the defaults, so the checks below would
    // notice if the loader took them over.
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="bar" class="SeekBar" action="frame" argument="narration" min="3" max="7" increment="2">
    <proxy shader="guiSlider"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="2" height.abs="0.25"/>
  </element>
</body></gui>)";
  }
  // Parent directory as search path plus the directory's own name as GUI directory, so that
  // "seek.xml" resolves inside the temporary directory.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("seek.xml");
  ASSERT_NE(root, nullptr);
  auto* bar = dynamic_cast<SeekBar*>(root->FindChild("bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetAction(), "frame");
  EXPECT_EQ(bar->GetArgument(), "narration");
  EXPECT_EQ(bar->GetMinimum(), 0.0f) << "no range from XML";
  EXPECT_EQ(bar->GetMaximum(), 1.0f);
  bar->StepUp();
  EXPECT_FLOAT_EQ(bar->GetValue(), 0.001f) << "no increment from XML";
  std::unique_ptr<Element> copy = bar->Clone();
  auto* clone = dynamic_cast<SeekBar*>(copy.get());
  // The clone is a SeekBar again, not a plain element, and it takes along the action and the
  // current value.
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetAction(), "frame");
  EXPECT_FLOAT_EQ(clone->GetValue(), 0.001f);
}

}  // namespace
