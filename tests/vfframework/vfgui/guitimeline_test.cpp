// The time axis: its tick set against scripts/timeline_model.py (a model
// written from the axis's rules alone) over durations, widths and zooms;
// what a zoom keeps; ticks replacing declared tick children; the time under
// a pointer inside a scroll window and the seek callbacks it drives; the
// loader's attributes; clones; and the ticks as drawn.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "guiscreens.h"
#include "widgettestsupport.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguitimeline.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::Label;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::ScrollWindow;
using VF::GUI::Timeline;
namespace Events = VF::BasicEvents;

using WidgetTests::CanvasInfo;

// Returns the tick children in child order, picked by name alone, so a child such as a cursor is
// passed over. The pointers are not owned and hold only until the timeline next rebuilds its
// ticks.
std::vector<Element*> Ticks(Timeline& timeline) {
  std::vector<Element*> ticks;
  for (const auto& child : timeline.m_children) {
    if (child->GetName().find("tickMark") != std::string::npos) ticks.push_back(child.get());
  }
  return ticks;
}

// Finds a layout value by side instead of by index and takes the first match. The unit is written
// only when the caller asks for it and the side exists.
float LayoutOf(const Element& element, LayoutSide side, LayoutUnit* unit = nullptr) {
  for (const VF::GUI::LayoutValue& value : element.m_layout) {
    if (value.side != side) continue;
    if (unit != nullptr) *unit = value.unit;
    return value.value;
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and NAN returned, which equals nothing and fails the caller's comparison too.
  ADD_FAILURE() << element.GetName() << " has no layout value for side " << static_cast<int>(side);
  return NAN;
}

class GuiTimelineTest : public WidgetTests::WidgetTest {
 protected:

  // A timeline named "axis" whose width layout value is `width` pt.
  static std::unique_ptr<Timeline> MakeTimeline(float width) {
    // Sets only the layout. The width that the ticks are worked out from is a separate setting, so
    // tests that want ticks also call SetDuration and SetWidthValue.
    auto timeline = std::make_unique<Timeline>();
    timeline->Init("axis", nullptr);
    timeline->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 0.0f);
    timeline->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, width);
    timeline->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 0.0f);
    timeline->AddLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 100.0f);
    return timeline;
  }

  // These take the manager as an argument and send on channel 2, because the tests below subscribe
  // their own elements there instead of using the fixture's mounted tree.
  static void Move(VF::EventManager& manager, float x, float y, int pointer) {
    WidgetTests::SendMove(manager, 2, x, y, pointer);
  }
  static void Button(VF::EventManager& manager, bool pressed, int pointer) {
    WidgetTests::SendButton(manager, 2, pressed, pointer);
  }
};

TEST_F(GuiTimelineTest, TicksAgreeWithTheModel) {
  std::string output;
  // The model checks itself before it is used as a reference; a nonzero exit stops the test and
  // prints what the script wrote.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(GuiScreens::Script("timeline_model.py")) +
                                        " --self-test",
                                    &output),
            0)
      << output;
  const Json::Value cases = GuiScreens::ParseJson(GuiScreens::RunScript("timeline_model.py", ""));
  // An empty list would let the loop below pass without checking anything.
  ASSERT_GT(cases.size(), 0u);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    const float width = c["width"].asFloat();
    std::unique_ptr<Timeline> timeline = MakeTimeline(width);
    timeline->GetProxy().SetColor(glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    // The loader's order: duration, then width; the owner zooms later.
    timeline->SetDuration(c["durationMs"].asInt());
    timeline->SetWidthValue(width);
    timeline->SetZoom(c["zoom"].asFloat());
    EXPECT_EQ(timeline->GetTickStep(), c["step"].asInt());
    const std::vector<Element*> ticks = Ticks(*timeline);
    // Fatal, as the loop indexes the model's ticks by the timeline's count.
    ASSERT_EQ(ticks.size(), c["ticks"].size());
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      // Of a tick's row, index 1 is its name, 2 its label text and 3 its left position in percent
      // of the axis.
      const Json::Value& expect = c["ticks"][static_cast<Json::ArrayIndex>(k)];
      const Element& tick = *ticks[k];
      ASSERT_EQ(tick.GetName(), expect[1].asString());
      // Starts as a unit that a tick does not use, so the Rel check below proves that it was read
      // from the layout.
      LayoutUnit unit = LayoutUnit::Abs;
      // The tolerance grows with the position, as float error does: 0.0008 at 80 percent, but
      // never less than 1e-5 near the left end.
      EXPECT_NEAR(LayoutOf(tick, LayoutSide::Left, &unit), expect[3].asDouble(),
                  1e-5 * std::max(1.0, expect[3].asDouble()));
      EXPECT_EQ(unit, LayoutUnit::Rel);
      if (k > 0) continue;  // the rest of a tick is the same for all
      EXPECT_EQ(LayoutOf(tick, LayoutSide::Width, &unit), 3.0f);
      EXPECT_EQ(unit, LayoutUnit::Pt);
      EXPECT_EQ(LayoutOf(tick, LayoutSide::Height, &unit), 30.0f);
      EXPECT_EQ(unit, LayoutUnit::Rel);
      // 35 percent from the top and 30 percent high leaves 35 below, so the tick is centred on the
      // axis.
      EXPECT_EQ(LayoutOf(tick, LayoutSide::Top, &unit), 35.0f);
      EXPECT_EQ(unit, LayoutUnit::Rel);
      const auto& instance = tick.GetProxy().GetMaterial();
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(instance->GetMaterial()->GetName(), expect[1].asString() + "_material");
      EXPECT_NE(instance->GetShader()->GetProgram(), VF::Shader::k_noProgram) << "Sprite.vs/Sprite.fs";
      // The ticks take the timeline's colour, which was set before the first rebuild.
      EXPECT_EQ(tick.GetProxy().GetColor(), timeline->GetProxy().GetColor());
      ASSERT_EQ(tick.m_children.size(), 1u);
      const auto* label = dynamic_cast<const Label*>(tick.m_children[0].get());
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->GetName(), expect[1].asString() + "_label");
      EXPECT_EQ(label->GetText(), expect[2].asString());
      EXPECT_EQ(label->m_alignment, Label::k_bottom);
      EXPECT_EQ(LayoutOf(*label, LayoutSide::Left, &unit), -7.5f);
      EXPECT_EQ(unit, LayoutUnit::Pt);
    }
  }
}

TEST_F(GuiTimelineTest, AZoomThatKeepsTheStepKeepsTheTicks) {
  // 1000 pt for 100 s is 10 pt a second, the p of the comment below.
  std::unique_ptr<Timeline> timeline = MakeTimeline(1000.0f);
  timeline->SetDuration(100000);
  timeline->SetWidthValue(1000.0f);
  ASSERT_EQ(timeline->GetTickStep(), 20);
  // Keeps the addresses of the present ticks, so that a rebuild with the same names and positions
  // could still be told from no rebuild.
  const std::vector<Element*> before = Ticks(*timeline);
  // The setters above built ticks and raised the flag; it is lowered here so that it reports the
  // next zoom only.
  timeline->SetTicksRebuilt(false);
  // p goes from 10 to 11: n 17, q 5, the step stays 20.
  timeline->SetZoom(1.1f);
  EXPECT_FALSE(timeline->GetTicksRebuilt());
  // Compares pointers: the very same elements must still be there. Their positions are relative to
  // the axis, so they need no change when it is stretched.
  EXPECT_EQ(Ticks(*timeline), before);
  EXPECT_FLOAT_EQ(LayoutOf(*timeline, LayoutSide::Width), 1100.0f);
  EXPECT_EQ(timeline->GetWidthValue(), 1000.0f) << "the unzoomed width stays";
  // Zooming in far enough changes the step: a new tick set.
  timeline->SetZoom(3.0f);
  EXPECT_TRUE(timeline->GetTicksRebuilt());
  EXPECT_EQ(timeline->GetTickStep(), 7);
  // Zooms do not add up: 3 is applied to the unzoomed 1000 and gives 3000, not 3300 on top of the
  // earlier 1.1.
  EXPECT_FLOAT_EQ(LayoutOf(*timeline, LayoutSide::Width), 3000.0f);
  // The same duration again is no change: no forced rebuild.
  timeline->SetTicksRebuilt(false);
  timeline->SetDuration(100000);
  EXPECT_FALSE(timeline->GetTicksRebuilt());
  // A duration under a second clears them.
  timeline->SetDuration(900);
  // Dropping the ticks without making new ones counts as a rebuild too, so an owner watching the
  // flag learns that they are gone.
  EXPECT_TRUE(timeline->GetTicksRebuilt());
  EXPECT_TRUE(Ticks(*timeline).empty());
}

TEST_F(GuiTimelineTest, DegenerateInputGivesNoTicksAndNoNaN) {
  struct Case {
    const char* name;
    std::int32_t duration;
    float width;
    float zoom;
  };
  // Each row spoils one input and keeps the others usable, so the empty tick set can be put down
  // to that input.
  const Case cases[] = {
      {"zero duration", 0, 1000.0f, 1.0f},       {"half a second", 500, 1000.0f, 1.0f},
      {"zero width", 100000, 0.0f, 1.0f},        {"zero zoom", 100000, 1000.0f, 0.0f},
      {"NaN zoom", 100000, 1000.0f, NAN},        {"infinite width", 100000, INFINITY, 1.0f},
      {"negative zoom", 100000, 1000.0f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new timeline, because a bad zoom would otherwise stay in force for the
    // rows after it.
    std::unique_ptr<Timeline> timeline = MakeTimeline(1000.0f);
    // Zoom first: a negative value stops every later rebuild.
    timeline->SetZoom(c.zoom);
    timeline->SetDuration(c.duration);
    timeline->SetWidthValue(c.width);
    EXPECT_TRUE(Ticks(*timeline).empty());
    // The layout width must not take over a NaN or infinite product of width and zoom, since it
    // would spread through the layout from there.
    EXPECT_TRUE(std::isfinite(LayoutOf(*timeline, LayoutSide::Width)));
  }
  // Ticks present before a width of 0 go away with it.
  std::unique_ptr<Timeline> timeline = MakeTimeline(1000.0f);
  timeline->SetDuration(100000);
  timeline->SetWidthValue(1000.0f);
  // Step 20 over 100 s gives ticks at 20, 40, 60 and 80; neither 0 nor the end gets one.
  ASSERT_EQ(Ticks(*timeline).size(), 4u);
  timeline->SetWidthValue(0.0f);
  EXPECT_TRUE(Ticks(*timeline).empty());
  // A negative zoom changes nothing: the last tick set stays.
  timeline->SetWidthValue(1000.0f);
  timeline->SetZoom(-1.0f);
  EXPECT_EQ(Ticks(*timeline).size(), 4u);
  // A negative duration is refused and changes nothing.
  timeline->SetDuration(-5);
  EXPECT_EQ(timeline->GetDuration(), 100000);
}

TEST_F(GuiTimelineTest, TimeUnderThePointerInsideAScrollWindowDrivesTheSeekCallback) {
  auto root = std::make_unique<Element>();
  root->Init("root", nullptr);
  // Zero distance on all four sides makes the root fill the canvas.
  for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
    root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
  auto window = std::make_unique<ScrollWindow>();
  window->Init("window", nullptr);
  window->SetVertical(false);
  window->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.5f);
  window->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.0f);
  window->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.5f);
  window->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.5f);
  // 1 canvas unit is 256 px = 192 pt; the content is 576 pt (three windows)
  // and starts one window's width to the left.
  window->SetScrollLength(576.0f);
  window->SetScrollOffset(1.0f);
  std::unique_ptr<Timeline> owned = MakeTimeline(144.0f);
  // Replaces the fixed width by the full width of the scrolled content, so the axis is 3 canvas
  // units long behind a window 1 unit wide.
  owned->SetLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100.0f);
  // The raw pointers are taken before the elements are moved into their parents and stay valid
  // while the root lives.
  Timeline* timeline = owned.get();
  timeline->SetDuration(60000);
  window->AddChild(std::move(owned));
  ScrollWindow* scroll = window.get();
  root->AddChild(std::move(window));
  VF::EventManager manager;
  root->Subscribe(&manager, 2);
  // Everything read below, centres and half sizes, comes from this layout pass.
  root->Update(CanvasInfo(), 0.0f, true);

  const float left = timeline->m_centre.x - timeline->m_halfSize.x;
  const float width = 2.0f * timeline->m_halfSize.x;
  const float y = timeline->m_centre.y;
  const float windowLeft = scroll->m_centre.x - scroll->m_halfSize.x;
  const float windowRight = scroll->m_centre.x + scroll->m_halfSize.x;
  // Together with the check after it, this makes sure that part of the axis lies hidden to the
  // left of the window; otherwise the first step would test nothing.
  ASSERT_GT(width, 2.0f * scroll->m_halfSize.x) << "the timeline is wider than its window";
  ASSERT_LT(left, windowLeft);
  // The expected time at a canvas x, cut to whole milliseconds. The axis runs from -1.75 to 1.25,
  // so the window's centre at -0.25 is 1.5 of 3 units along, about 30000.
  auto timeAt = [&](float x) { return static_cast<std::int32_t>((x - left) / width * 60000.0f); };

  std::vector<std::int32_t> seeks;
  timeline->SetSeekCallback([&seeks](std::int32_t ms) { seeks.push_back(ms); });
  struct Step {
    const char* what;
    char op;  // 'm' move, 'p' press, 'r' release
    float x;
    float y;
    int pointer;
    // -1 means that no time is under pointer 0.
    std::int32_t expectTime;  // -2: computed from x
    std::vector<std::int32_t> expectSeeks;
  };
  const float inside = scroll->m_centre.x;
  // Two places inside the window, at -0.5 and 0.125 and so at about 25000 and 37500 ms, far enough
  // apart that each seek can be told from the others.
  const float a = windowLeft + 0.25f;
  const float b = windowRight - 0.125f;
  // The expected seeks are the whole list so far, not those of one step, so a step that must not
  // seek repeats the list before it. Leaving the axis with the button held reports -1 and sends
  // nothing but does not end the drag: coming back seeks without a new press.
  const std::vector<Step> steps = {
      {"on the timeline, left of the window", 'm', windowLeft - 0.125f, y, 0, -1, {}},
      {"a press there does not seek", 'p', 0, 0, 0, -1, {}},
      {"release", 'r', 0, 0, 0, -1, {}},
      {"inside the window", 'm', inside, y, 0, -2, {}},
      {"moves only report", 'm', a, y, 0, -2, {}},
      {"press seeks at once", 'p', 0, 0, 0, -2, {timeAt(a)}},
      {"drag seeks", 'm', b, y, 0, -2, {timeAt(a), timeAt(b)}},
      {"another pointer does not seek", 'm', inside, y, 1, -2, {timeAt(a), timeAt(b)}},
      {"a pointer index past 1 is ignored", 'm', inside, y, 5, -2, {timeAt(a), timeAt(b)}},
      {"above the timeline", 'm', b, y + 1.0f, 0, -1, {timeAt(a), timeAt(b)}},
      {"back on it", 'm', inside, y, 0, -2, {timeAt(a), timeAt(b), timeAt(inside)}},
      {"release ends seeking", 'r', 0, 0, 0, -2, {timeAt(a), timeAt(b), timeAt(inside)}},
      {"moves no longer seek", 'm', a, y, 0, -2, {timeAt(a), timeAt(b), timeAt(inside)}},
  };
  float lastX = 0.0f;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.op == 'm') {
      Move(manager, step.x, step.y, step.pointer);
      // Only pointer 0's position is kept, since the check below asks for the time under pointer
      // 0; moves of the others must not change it.
      if (step.pointer == 0) lastX = step.x;
    } else {
      Button(manager, step.op == 'p', step.pointer);
    }
    const std::int32_t expect = step.expectTime == -2 ? timeAt(lastX) : step.expectTime;
    EXPECT_EQ(timeline->GetTimeUnderPointer(0), expect);
    EXPECT_EQ(seeks, step.expectSeeks);
  }
  // Pointer 1 moved once and keeps its own time, whatever pointer 0 did afterwards.
  EXPECT_EQ(timeline->GetTimeUnderPointer(1), timeAt(inside));
  // An index past the two tracked pointers answers -1 instead of reading beyond them.
  EXPECT_EQ(timeline->GetTimeUnderPointer(5), -1);
  // The manager was declared after the root and is destroyed first, so the tree leaves it here.
  root->Unsubscribe();
}

// Nothing gives this timeline a visible rectangle, so even a pointer at its very centre finds no
// time and a press starts nothing.
TEST_F(GuiTimelineTest, OutsideAScrollWindowItNeverSeeks) {
  std::unique_ptr<Timeline> timeline = MakeTimeline(144.0f);
  timeline->SetDuration(60000);
  VF::EventManager manager;
  timeline->Subscribe(&manager, 2);
  // The timeline has no parent to lay it out, so it is handed the whole canvas as left, top,
  // right, bottom before Update.
  timeline->m_parentRect = VF::GUI::Rect{-1.25f, 1.0f, 1.25f, -1.0f};
  timeline->Update(CanvasInfo(), 0.0f, true);
  int calls = 0;
  timeline->SetSeekCallback([&calls](std::int32_t) { ++calls; });
  Move(manager, timeline->m_centre.x, timeline->m_centre.y, 0);
  Button(manager, true, 0);
  EXPECT_EQ(timeline->GetTimeUnderPointer(0), -1);
  EXPECT_FALSE(timeline->IsSeeking());
  EXPECT_EQ(calls, 0);
}

// Time 0 is a valid answer, different from the -1 for no time, and yet a press there neither
// starts seeking nor calls back.
TEST_F(GuiTimelineTest, ThePressAtTimeZeroDoesNotSeek) {
  std::unique_ptr<Timeline> timeline = MakeTimeline(144.0f);
  timeline->SetDuration(60000);
  VF::EventManager manager;
  timeline->Subscribe(&manager, 2);
  timeline->m_parentRect = VF::GUI::Rect{-1.25f, 1.0f, 1.25f, -1.0f};
  timeline->Update(CanvasInfo(), 0.0f, true);
  // Does by hand what a scroll window does for its content. The rectangle is larger than the
  // canvas, so clipping plays no part in the result.
  timeline->SetVisibleRect(glm::vec2(-2.0f, 1.0f), glm::vec2(2.0f, -1.0f));
  int calls = 0;
  timeline->SetSeekCallback([&calls](std::int32_t) { ++calls; });
  // A hair inside the left edge. The axis is 144 pt or 0.75 units long, so this is about 0.01 ms,
  // which is cut to 0.
  Move(manager, timeline->m_centre.x - timeline->m_halfSize.x + 1e-7f, timeline->m_centre.y, 0);
  ASSERT_EQ(timeline->GetTimeUnderPointer(0), 0);
  Button(manager, true, 0);
  EXPECT_FALSE(timeline->IsSeeking());
  EXPECT_EQ(calls, 0);
}

TEST_F(GuiTimelineTest, TheLoaderSetsDurationAndWidthAndRebuildsReplaceDeclaredTicks) {
  TestSupport::TempDir dir;
  {
    std::ofstream xml(dir.Path() / "timeline.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="tl" class="Timeline" seconds="100">
    <proxy shader="guiPanel" color="255,128,0,255"/>
    <position left.abs="0" width.pt="1000" top.abs="0" height.abs="0.5"/>
    <element name="tl_tickMark_old" class="Static"/>
    <element name="cursor" class="Static"/>
  </element>
  <element name="plain" class="Timeline"><position left.abs="0" top.abs="1" height.abs="0.5"/></element>
</body></gui>)";
  }
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("timeline.xml");
  ASSERT_NE(root, nullptr);
  auto* timeline = dynamic_cast<Timeline*>(root->FindChild("tl"));
  auto* plain = dynamic_cast<Timeline*>(root->FindChild("plain"));
  ASSERT_NE(timeline, nullptr);
  ASSERT_NE(plain, nullptr);
  // The attribute is in seconds and the timeline counts milliseconds: 100 becomes 100000.
  EXPECT_EQ(timeline->GetDuration(), 100000);
  EXPECT_EQ(timeline->GetWidthValue(), 1000.0f);
  EXPECT_EQ(timeline->GetTickStep(), 20);
  // The label is a child of a tick, so finding it from the root shows that the ticks were built
  // during loading and hang in the tree.
  EXPECT_NE(root->FindChild("tl_tickMark_20_label"), nullptr);
  EXPECT_EQ(plain->GetDuration(), 10000) << "\"seconds\" defaults to 10";
  EXPECT_TRUE(Ticks(*plain).empty()) << "no width layout value: no width, no ticks";
  // The next rebuild replaces every tick child, declared ones included, and
  // keeps the other children.
  timeline->SetZoom(3.0f);
  EXPECT_EQ(root->FindChild("tl_tickMark_old"), nullptr);
  EXPECT_EQ(root->FindChild("tl_tickMark_20"), nullptr);
  // The step is 7 after this zoom, as the clone shows below, yet there is a tick named 5: the
  // numbers in tick names need not be multiples of the step.
  EXPECT_NE(root->FindChild("tl_tickMark_5"), nullptr);
  // The cursor survives because its name does not contain the tick marker that decides what a
  // rebuild removes.
  EXPECT_NE(root->FindChild("cursor"), nullptr);
  // A clone carries the ticks and the callback.
  int calls = 0;
  timeline->SetSeekCallback([&calls](std::int32_t) { ++calls; });
  std::unique_ptr<Element> copy = timeline->Clone();
  auto* clone = dynamic_cast<Timeline*>(copy.get());
  ASSERT_NE(clone, nullptr);
  // Compared with the original, not with a fixed number, as only the copying is in question here.
  EXPECT_EQ(Ticks(*clone).size(), Ticks(*timeline).size());
  EXPECT_EQ(clone->GetTickStep(), 7);
  VF::EventManager manager;
  clone->Subscribe(&manager, 2);
  clone->m_parentRect = VF::GUI::Rect{-1.25f, 1.0f, 1.25f, -1.0f};
  clone->Update(CanvasInfo(), 0.0f, true);
  // At zoom 3 the axis is 3000 pt, about 15.6 units, so its centre lies far to the right of the
  // canvas. The very wide rectangle keeps that point visible.
  clone->SetVisibleRect(glm::vec2(-100.0f, 1.0f), glm::vec2(100.0f, -1.0f));
  Move(manager, clone->m_centre.x, clone->m_centre.y, 0);
  // The centre of the axis is half of the 100000 ms.
  ASSERT_EQ(clone->GetTimeUnderPointer(0), 50000);
  Button(manager, true, 0);
  // The clone was pressed, but the counter belongs to the callback set on the original, so the
  // callback was copied along.
  EXPECT_EQ(calls, 1);
  copy.reset();
  Button(manager, false, 0);  // the destroyed clone has left the manager
}

TEST_F(GuiTimelineTest, TicksAreDrawnWhereTheirTimesAre) {
  const LayoutInfo info = CanvasInfo();
  auto root = std::make_unique<Element>();
  root->Init("root", nullptr);
  for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
    root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
  std::unique_ptr<Timeline> owned = MakeTimeline(1000.0f);
  // 2 units at 256 pixels each make the axis 512 pixels long, and the left of 0.25 puts its start
  // at pixel 64.
  owned->SetLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 2.0f);
  owned->SetLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.25f);
  owned->GetProxy().SetColor(glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
  Timeline* timeline = owned.get();
  timeline->SetDuration(100000);
  // The tick step follows from this width value, while the pixel checks below use the laid-out
  // size; the two need not agree, as ticks are placed in percent.
  timeline->SetWidthValue(1000.0f);  // ticks at 20, 40, 60, 80 s
  root->AddChild(std::move(owned));
  root->Update(info, 0.0f, true);
  ASSERT_EQ(Ticks(*timeline).size(), 4u);

  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  const glm::mat4 canvasToClip = glm::ortho(-1.25f, 1.25f, -1.0f, 1.0f, -1.0f, 1.0f);
  // Only the ticks: the timeline's own quad has no program here.
  for (Element* tick : Ticks(*timeline)) tick->Draw(canvasToClip, /*drawChildren=*/false);
  // The row through the middle of the axis, counted from the bottom of the picture. It crosses the
  // ticks, which cover 35 to 65 percent of the height.
  const int row = static_cast<int>((timeline->m_centre.y + 1.0f) / 2.0f * info.heightPixels);
  const std::vector<std::uint8_t> pixels = target.Read(0, row, info.widthPixels, 1);
  std::vector<int> starts;
  for (int px = 0; px < info.widthPixels; ++px) {
    const bool lit = pixels[static_cast<std::size_t>(px) * 4] > 128;
    // A tick is several pixels wide, so only a lit pixel whose left neighbour is dark counts as a
    // start. The test for px > 0 keeps the first column from reading before the buffer.
    const bool before = px > 0 && pixels[static_cast<std::size_t>(px - 1) * 4] > 128;
    if (lit && !before) starts.push_back(px);
  }
  // One start for each tick; ticks that touched or were missing would change the count, and the
  // loop below indexes four.
  ASSERT_EQ(starts.size(), 4u);
  // Maps canvas x, from -1.25 to 1.25, to pixels 0 to the picture's width.
  const float leftPixel = (timeline->m_centre.x - timeline->m_halfSize.x + 1.25f) / 2.5f * info.widthPixels;
  const float widthPixels = 2.0f * timeline->m_halfSize.x / 2.5f * info.widthPixels;
  for (std::size_t k = 0; k < 4; ++k) {
    // Ticks at 20, 40, 60 and 80 of 100 s stand at fifths of the axis: about pixels 166, 269, 371
    // and 474. The tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(starts[k], leftPixel + 0.2f * static_cast<float>(k + 1) * widthPixels, 1.5f) << "tick " << k;
  }
}

}  // namespace
