// The element tree without a GL context: layout keys, the layout's edge
// cases, refused layouts, the tree operations, clipping and culling.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

using VF::GUI::Actor;
using VF::GUI::DefaultActor;
using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::LayoutValue;

// A 1000 x 1000 pixel target on the canvas -1..1: 0.002 units per pixel.
LayoutInfo SquareInfo(float pointsPerPixel = 1.0f) {
  LayoutInfo info;
  info.halfHeight = 1.0f;
  info.aspect = 1.0f;
  info.widthPixels = 1000;
  info.heightPixels = 1000;
  // A pt value is divided by this to give pixels, then scaled by the canvas units per pixel. At
  // 0.75, 10 pt is 13.33 pixels, or about 0.0267 units on this target.
  info.pointsPerPixelX = pointsPerPixel;
  info.pointsPerPixelY = pointsPerPixel;
  return info;
}

// Edges in canvas units with y pointing up, so top is the larger of the two y values. The case
// tables fill it by position, so the order left, top, right, bottom must stay as it is.
struct Edges {
  float left, top, right, bottom;
};

// Turns the stored centre and half size back into edges, so that a case can state its result in
// the same terms as its layout.
Edges EdgesOf(const Element& e) {
  return {e.m_centre.x - e.m_halfSize.x, e.m_centre.y + e.m_halfSize.y, e.m_centre.x + e.m_halfSize.x,
          e.m_centre.y - e.m_halfSize.y};
}

// A child of a full-canvas root (-1..1 both ways), laid out once.
struct OneChild {
  std::unique_ptr<Element> root = std::make_unique<Element>();
  // The root takes ownership in AddChild. After that this pointer is only a view and is valid as
  // long as root lives.
  Element* child = new Element();
  explicit OneChild(const std::vector<LayoutValue>& layout, const LayoutInfo& info = SquareInfo()) {
    root->Init("root", nullptr);
    // Zero distance from all four sides makes the root fill the canvas. A root without values
    // would come out with zero size, and relative values in the child would then have nothing to
    // be relative to.
    for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
      root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
    }
    child->Init("child", nullptr);
    // The order of the values is kept, because some cases depend on which value comes first.
    for (const LayoutValue& v : layout) child->AddLayoutValue(v.side, v.unit, v.value);
    // AddChild also clears the child's m_isRoot, so Update gives it the root's rectangle as its
    // parent rectangle.
    root->AddChild(child);
    // The layout runs inside the constructor. A test that wants to watch the log during this first
    // layout has to set up its capture before it builds the tree.
    root->Update(info, 0.0f, true);
  }
};

// ---------------------------------------------------------------- keys

TEST(GuiLayoutKey, EveryPrefixAndUnit) {
  struct Case {
    const char* name;
    LayoutSide side;
    LayoutUnit unit;
  };
  // Matching is exact and case-sensitive for both parts of the key. The rows after the regular
  // combinations pin the fallbacks: an unknown unit gives abs, while an unknown side gives None
  // and leaves the whole name to be read as a unit, so "rel" alone is Rel but "foo.rel" is Abs.
  const Case cases[] = {
      {"left.abs", LayoutSide::Left, LayoutUnit::Abs},
      {"left.rel", LayoutSide::Left, LayoutUnit::Rel},
      {"left.pt", LayoutSide::Left, LayoutUnit::Pt},
      {"cleft.abs", LayoutSide::CLeft, LayoutUnit::Abs},
      {"cleft.rel", LayoutSide::CLeft, LayoutUnit::Rel},
      {"cleft.pt", LayoutSide::CLeft, LayoutUnit::Pt},
      {"right.abs", LayoutSide::Right, LayoutUnit::Abs},
      {"right.rel", LayoutSide::Right, LayoutUnit::Rel},
      {"right.pt", LayoutSide::Right, LayoutUnit::Pt},
      {"cright.abs", LayoutSide::CRight, LayoutUnit::Abs},
      {"cright.rel", LayoutSide::CRight, LayoutUnit::Rel},
      {"cright.pt", LayoutSide::CRight, LayoutUnit::Pt},
      {"top.abs", LayoutSide::Top, LayoutUnit::Abs},
      {"top.rel", LayoutSide::Top, LayoutUnit::Rel},
      {"top.pt", LayoutSide::Top, LayoutUnit::Pt},
      {"ctop.abs", LayoutSide::CTop, LayoutUnit::Abs},
      {"ctop.rel", LayoutSide::CTop, LayoutUnit::Rel},
      {"ctop.pt", LayoutSide::CTop, LayoutUnit::Pt},
      {"bottom.abs", LayoutSide::Bottom, LayoutUnit::Abs},
      {"bottom.rel", LayoutSide::Bottom, LayoutUnit::Rel},
      {"bottom.pt", LayoutSide::Bottom, LayoutUnit::Pt},
      {"cbottom.abs", LayoutSide::CBottom, LayoutUnit::Abs},
      {"cbottom.rel", LayoutSide::CBottom, LayoutUnit::Rel},
      {"cbottom.pt", LayoutSide::CBottom, LayoutUnit::Pt},
      {"height.abs", LayoutSide::Height, LayoutUnit::Abs},
      {"height.rel", LayoutSide::Height, LayoutUnit::Rel},
      {"height.pt", LayoutSide::Height, LayoutUnit::Pt},
      {"width.abs", LayoutSide::Width, LayoutUnit::Abs},
      {"width.rel", LayoutSide::Width, LayoutUnit::Rel},
      {"width.pt", LayoutSide::Width, LayoutUnit::Pt},
      // constAspect never carries a unit.
      {"constAspect.abs", LayoutSide::ConstAspect, LayoutUnit::Abs},
      {"constAspect.rel", LayoutSide::ConstAspect, LayoutUnit::Abs},
      {"constAspect.pt", LayoutSide::ConstAspect, LayoutUnit::Abs},
      // Unknown or missing unit suffixes read as abs.
      {"left.px", LayoutSide::Left, LayoutUnit::Abs},
      {"left.", LayoutSide::Left, LayoutUnit::Abs},
      {"width.Rel", LayoutSide::Width, LayoutUnit::Abs},
      {"top.rel ", LayoutSide::Top, LayoutUnit::Abs},
      {"top.ptx", LayoutSide::Top, LayoutUnit::Abs},
      // No side prefix: side none; the whole name is the unit text.
      {"rel", LayoutSide::None, LayoutUnit::Rel},
      {"pt", LayoutSide::None, LayoutUnit::Pt},
      {"foo.rel", LayoutSide::None, LayoutUnit::Abs},
      {"left", LayoutSide::None, LayoutUnit::Abs},
      {"Left.abs", LayoutSide::None, LayoutUnit::Abs},
      {"xleft.abs", LayoutSide::None, LayoutUnit::Abs},
      {"", LayoutSide::None, LayoutUnit::Abs},
  };
  for (const Case& c : cases) {
    // The quotes make the empty name and the trailing space of "top.rel " visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    const LayoutValue v = Element::ParseLayoutKey(c.name, 2.5f);
    EXPECT_EQ(v.side, c.side);
    EXPECT_EQ(v.unit, c.unit);
    // The value passes through untouched even when the key is not recognised. 2.5 is exact in
    // binary, so plain equality is enough.
    EXPECT_EQ(v.value, 2.5f);
  }
  // A null name is accepted and gives no side, as an unknown prefix does.
  const LayoutValue none = Element::ParseLayoutKey(nullptr, 1.0f);
  EXPECT_EQ(none.side, LayoutSide::None);
}

// The table test compares enumerators and would still pass if they were renumbered. Comparing
// plain integers makes such a renumbering fail here.
TEST(GuiLayoutKey, CodesAreTheStoredIntegers) {
  EXPECT_EQ(static_cast<int>(Element::ParseLayoutKey("ctop.pt", 0).side), 11);
  EXPECT_EQ(static_cast<int>(Element::ParseLayoutKey("ctop.pt", 0).unit), 2);
  EXPECT_EQ(static_cast<int>(Element::ParseLayoutKey("constAspect.abs", 0).side), 7);
  EXPECT_EQ(static_cast<int>(Element::ParseLayoutKey("cbottom.rel", 0).side), 10);
}

// ---------------------------------------------------------------- layout

TEST(GuiLayout, EdgeCases) {
  using S = LayoutSide;
  using U = LayoutUnit;
  struct Case {
    const char* what;
    // Applied from first to last. Two left values let the later one win, but a width that comes
    // after both horizontal edges are known has no effect.
    std::vector<LayoutValue> layout;
    float pointsPerPixel;
    // Expected edges in canvas units. The parent spans -1 to 1, so an abs or rel distance from the
    // right or bottom is measured inwards from 1 or -1, and 10 percent is 0.2 units.
    Edges want;
  };
  // constAspect is width over height and fills in only a missing extent. With top 0.5 and bottom
  // 1.0 the element runs from y 0.5 to 0, so aspect 3 gives a width of 1.5, and left 0.5 puts it
  // at x -0.5 to 1.0. The c-sides place the centre instead of an edge: cright 50 pt at 0.5 points
  // per pixel is 100 pixels or 0.2 units, so the centre lies at x 0.8 and a width of 0.2 gives 0.7
  // to 0.9.
  const Case cases[] = {
      {"four zero edges fill the parent", {{S::Top, U::Abs, 0}, {S::Left, U::Abs, 0}, {S::Right, U::Abs, 0},
                                           {S::Bottom, U::Abs, 0}}, 1.0f, {-1, 1, 1, -1}},
      {"no value at all: zero size at the origin", {}, 1.0f, {0, 0, 0, 0}},
      {"no horizontal value: zero width at x 0", {{S::Top, U::Abs, 0.2f}, {S::Height, U::Abs, 0.5f}}, 1.0f,
       {0, 0.8f, 0, 0.3f}},
      {"no vertical value: zero height at y 0", {{S::Left, U::Abs, 0.2f}, {S::Width, U::Abs, 0.5f}}, 1.0f,
       {-0.8f, 0, -0.3f, 0}},
      {"left abs with a relative width", {{S::Left, U::Abs, 0.1f}, {S::Width, U::Rel, 50}}, 1.0f,
       {-0.9f, 0, 0.1f, 0}},
      {"top in points", {{S::Top, U::Pt, 10}, {S::Height, U::Abs, 0.5f}}, 0.75f,
       {0, 1 - 10 / 0.75f * 0.002f, 0, 1 - 10 / 0.75f * 0.002f - 0.5f}},
      {"cleft 50 % centres the width", {{S::Width, U::Abs, 0.4f}, {S::CLeft, U::Rel, 50}}, 1.0f,
       {-0.2f, 0, 0.2f, 0}},
      {"cleft before the width it centres", {{S::CLeft, U::Rel, 50}, {S::Width, U::Abs, 0.4f}}, 1.0f,
       {-0.2f, 0, 0.2f, 0}},
      {"height with constAspect and no horizontal value starts at the canvas origin",
       {{S::Height, U::Abs, 0.2f}, {S::ConstAspect, U::Abs, 2}}, 1.0f, {0, 1, 0.4f, 0.8f}},
      {"top alone with constAspect derives the height from the width",
       {{S::Left, U::Abs, 0}, {S::Width, U::Abs, 0.5f}, {S::Top, U::Abs, 0.1f}, {S::ConstAspect, U::Abs, 2}}, 1.0f,
       {-1, 0.9f, -0.5f, 0.65f}},
      {"bottom alone with constAspect", {{S::Bottom, U::Rel, 10}, {S::Right, U::Abs, 0}, {S::Width, U::Pt, 100},
                                         {S::ConstAspect, U::Abs, 0.5f}}, 1.0f,
       {1 - 0.2f, -0.8f + 0.4f, 1, -0.8f}},
      {"left alone with top and bottom and constAspect",
       {{S::Left, U::Abs, 0.5f}, {S::Top, U::Abs, 0.5f}, {S::Bottom, U::Abs, 1.0f}, {S::ConstAspect, U::Abs, 3}},
       1.0f, {-0.5f, 0.5f, 1.0f, 0}},
      {"both edges ignore constAspect", {{S::Left, U::Abs, 0.5f}, {S::Right, U::Abs, 0.5f}, {S::Height, U::Abs, 1},
                                         {S::ConstAspect, U::Abs, 3}}, 1.0f, {-0.5f, 1, 0.5f, 0}},
      {"a value with no side is ignored", {{S::None, U::Abs, 0.7f}, {S::Left, U::Abs, 0.1f}, {S::Width, U::Abs, 0.2f}},
       1.0f, {-0.9f, 0, -0.7f, 0}},
      {"the later of two left values wins", {{S::Left, U::Abs, 0.1f}, {S::Left, U::Abs, 0.3f}, {S::Width, U::Abs, 0.2f}},
       1.0f, {-0.7f, 0, -0.5f, 0}},
      {"a second width after both edges is ignored",
       {{S::Left, U::Abs, 0.1f}, {S::Width, U::Abs, 0.2f}, {S::Width, U::Abs, 0.9f}}, 1.0f, {-0.9f, 0, -0.7f, 0}},
      {"width with both edges set changes nothing", {{S::Width, U::Abs, 0.9f}, {S::Left, U::Abs, 0.1f},
                                                     {S::Right, U::Abs, 0.1f}}, 1.0f, {-0.9f, 0, 0.9f, 0}},
      {"width alone starts at the parent's left", {{S::Width, U::Rel, 25}}, 1.0f, {-1, 0, -0.5f, 0}},
      {"height alone hangs from the parent's top", {{S::Height, U::Rel, 25}}, 1.0f, {0, 1, 0, 0.5f}},
      {"cright, ctop and cbottom in points and percent",
       {{S::Width, U::Abs, 0.2f}, {S::Height, U::Abs, 0.4f}, {S::CRight, U::Pt, 50}, {S::CBottom, U::Rel, 25}}, 0.5f,
       {1 - 0.2f - 0.1f, -0.5f + 0.2f, 1 - 0.2f + 0.1f, -0.5f - 0.2f}},
      {"ctop", {{S::Height, U::Abs, 0.4f}, {S::CTop, U::Abs, 0.5f}}, 1.0f, {0, 0.7f, 0, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each case, so no layout or size carries over from the case before.
    OneChild tree(c.layout, SquareInfo(c.pointsPerPixel));
    const Edges got = EdgesOf(*tree.child);
    // The sums of decimal fractions are not exact in float, hence a tolerance instead of equality.
    EXPECT_NEAR(got.left, c.want.left, 1e-6);
    EXPECT_NEAR(got.top, c.want.top, 1e-6);
    EXPECT_NEAR(got.right, c.want.right, 1e-6);
    EXPECT_NEAR(got.bottom, c.want.bottom, 1e-6);
  }
}

TEST(GuiLayout, RootTakesTheCanvasAndDerivedValuesFollow) {
  LayoutInfo info;
  // Half the canvas width is halfHeight times aspect, 1.5 * 2 = 3. The canvas is therefore 6 x 3
  // units on 600 x 200 pixels, which gives 0.01 units per pixel across and 0.015 down. The two
  // differ on purpose, so that mixing up the axes shows.
  info.halfHeight = 1.5f;
  info.aspect = 2.0f;
  info.widthPixels = 600;
  info.heightPixels = 200;
  info.pointsPerPixelX = 0.5f;
  info.pointsPerPixelY = 0.25f;
  Element root;
  root.Init("root", nullptr);
  // A percentage refers to the full parent width: 25 percent of 6 is 1.5 units from the left edge
  // at -3.
  root.AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 25);
  root.AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.0f);
  root.AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.5f);
  root.AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.6f);
  root.Update(info, 0.25f, true);
  // A root takes its parent rectangle from the LayoutInfo, and its clip rectangle is the same
  // canvas.
  EXPECT_FLOAT_EQ(root.m_parentRect.left, -3.0f);
  EXPECT_FLOAT_EQ(root.m_parentRect.top, 1.5f);
  EXPECT_FLOAT_EQ(root.m_parentRect.right, 3.0f);
  EXPECT_FLOAT_EQ(root.m_parentRect.bottom, -1.5f);
  EXPECT_FLOAT_EQ(root.m_clipRect.left, -3.0f);
  EXPECT_FLOAT_EQ(root.m_clipRect.bottom, -1.5f);
  EXPECT_FLOAT_EQ(root.m_unitsPerPixelX, 0.01f);
  EXPECT_FLOAT_EQ(root.m_unitsPerPixelY, 0.015f);
  EXPECT_FLOAT_EQ(root.m_pointsPerPixelX, 0.5f);
  EXPECT_FLOAT_EQ(root.m_pointsPerPixelY, 0.25f);
  // x from -3 + 1.5 = -1.5 to -0.5; y from 1.0 to 0.4.
  EXPECT_FLOAT_EQ(root.m_halfSize.x, 0.5f);
  EXPECT_FLOAT_EQ(root.m_halfSize.y, 0.3f);
  EXPECT_FLOAT_EQ(root.m_centre.x, -1.0f);
  EXPECT_FLOAT_EQ(root.m_centre.y, 0.7f);
  // Half sizes in pixels use the scale of their own axis: 0.5 / 0.01 = 50 and 0.3 / 0.015 = 20.
  EXPECT_FLOAT_EQ(root.m_halfSizePixels.x, 50.0f);
  EXPECT_FLOAT_EQ(root.m_halfSizePixels.y, 20.0f);
  // Bottom-left corner from the canvas's top-left, y down.
  EXPECT_FLOAT_EQ(root.m_screenAnchor.x, -1.5f + 3.0f);
  EXPECT_FLOAT_EQ(root.m_screenAnchor.y, 1.5f - 0.4f);
  EXPECT_FLOAT_EQ(root.m_time, 0.25f);
  EXPECT_FLOAT_EQ(root.m_proxy.GetTime(), 0.25f);
  // The second argument is a time step, not an absolute time. The element adds it up, 0.25 + 0.5 =
  // 0.75, and passes the sum on to its proxy.
  root.Update(info, 0.5f, true);
  EXPECT_FLOAT_EQ(root.m_time, 0.75f);
  EXPECT_FLOAT_EQ(root.m_proxy.GetTime(), 0.75f);
}

// Grows and moves the element, counting its calls; each instance has its
// own state so a clone must start from scratch.
class GrowActor : public Actor {
 public:
  // Size and centre come in by reference and are changed in place, so what is written here becomes
  // the element's rectangle. The doubling would build up if the element ever handed back its own
  // earlier result instead of a fresh layout.
  void Update(float, VF::RenderProxy&, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override {
    ++m_calls;
    m_lastHovered = hovered;
    m_lastPressed = pressed;
    m_lastSelected = selected;
    halfSize *= 2.0f;
    centre.x += 0.1f;
  }
  // Returns a new actor without copying any counters or flags. The clone test relies on this to
  // tell a fresh actor from a copied one.
  std::unique_ptr<Actor> Create() const override { return std::make_unique<GrowActor>(); }
  int m_calls = 0;
  bool m_lastHovered = false;
  bool m_lastPressed = false;
  bool m_lastSelected = false;
};

TEST(GuiLayout, ActorActsOnTheFreshLayoutAndChildrenSeeItsResult) {
  Element root;
  root.Init("root", nullptr);
  for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
    root.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
  auto* parent = new Element();
  auto actor = std::make_unique<GrowActor>();
  // Init takes the unique_ptr, so the plain pointer is fetched before the move. It stays valid as
  // long as the parent element keeps this actor.
  GrowActor* grow = actor.get();
  parent->Init("parent", std::move(actor));
  parent->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.5f);
  parent->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.2f);
  parent->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.5f);
  parent->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.2f);
  auto* child = new Element();
  child->Init("child", nullptr);
  // Four zero distances make the child fill its parent, so its size shows directly which parent
  // rectangle it was given.
  child->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 0);
  child->AddLayoutValue(LayoutSide::Right, LayoutUnit::Rel, 0);
  child->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 0);
  child->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Rel, 0);
  parent->AddChild(child);
  root.AddChild(parent);
  // Hover is kept per pointer. Only the second entry is set, to show that the actor gets true if a
  // pointer other than the first is over the element.
  parent->m_hovered[1] = true;
  parent->m_selected = true;
  // Every frame must give the same numbers. If the actor worked on its own last result, the half
  // width would go 0.2, 0.4, 0.8 instead of staying at 0.2.
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    root.Update(SquareInfo(), 0.1f, true);
    // Layout: x -0.5..-0.3, y 0.5..0.3; doubled and moved right by 0.1.
    EXPECT_NEAR(parent->m_halfSize.x, 0.2f, 1e-6);
    EXPECT_NEAR(parent->m_centre.x, -0.3f, 1e-6);
    // The anchor is taken after the actor has run. The grown element is centred at -0.3, 0.4 with
    // half size 0.2, so its bottom-left corner is -0.5, 0.2, which is 0.5 right of and 0.8 below
    // the canvas's top-left corner.
    EXPECT_NEAR(parent->m_screenAnchor.x, -0.5f + 1.0f, 1e-6);
    EXPECT_NEAR(parent->m_screenAnchor.y, 1.0f - 0.2f, 1e-6);
    // The child gets the grown rectangle, not the one from the layout values: -0.3 minus and plus
    // 0.2 is -0.5 to -0.1.
    EXPECT_NEAR(child->m_parentRect.left, -0.5f, 1e-6);
    EXPECT_NEAR(child->m_parentRect.right, -0.1f, 1e-6);
    EXPECT_NEAR(child->m_parentRect.top, 0.6f, 1e-6);
    EXPECT_NEAR(child->m_parentRect.bottom, 0.2f, 1e-6);
    EXPECT_NEAR(child->m_halfSize.x, 0.2f, 1e-6);
  }
  EXPECT_EQ(grow->m_calls, 3);
  EXPECT_TRUE(grow->m_lastHovered);  // pointer 1 counts
  EXPECT_FALSE(grow->m_lastPressed);
  EXPECT_TRUE(grow->m_lastSelected);
}

TEST(GuiLayout, ClipRectIsInheritedNotNarrowedAndChildrenWaitForUpdateChildren) {
  Element root;
  root.Init("root", nullptr);
  auto* small = new Element();
  small->Init("small", nullptr);
  // The root has no layout values and so no size of its own. Absolute sizes still work inside it,
  // and its clip rectangle is still the whole canvas.
  small->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.1f);
  small->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.1f);
  auto* inner = new Element();
  inner->Init("inner", nullptr);
  inner->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100);
  small->AddChild(inner);
  root.AddChild(small);

  // With the last argument false only the root itself is laid out, so the child still has the zero
  // size it started with.
  root.Update(SquareInfo(), 0.0f, false);
  EXPECT_EQ(small->m_halfSize.x, 0.0f) << "children wait while updateChildren is false";
  EXPECT_EQ(small->m_time, 0.0f);

  root.Update(SquareInfo(), 0.0f, true);
  for (const Element* e : {static_cast<const Element*>(small), static_cast<const Element*>(inner)}) {
    SCOPED_TRACE(e->m_name);
    // Both keep the full canvas as clip rectangle although small is only 0.1 units wide. An
    // element's own size does not clip its descendants.
    EXPECT_FLOAT_EQ(e->m_clipRect.left, -1.0f);
    EXPECT_FLOAT_EQ(e->m_clipRect.top, 1.0f);
    EXPECT_FLOAT_EQ(e->m_clipRect.right, 1.0f);
    EXPECT_FLOAT_EQ(e->m_clipRect.bottom, -1.0f);
  }
  // 100 percent of the parent's width of 0.1 is a half width of 0.05.
  EXPECT_NEAR(inner->m_halfSize.x, 0.05f, 1e-6);
}

TEST(GuiLayout, ANonRootKeepsTheParentRectItWasGiven) {
  Element lone;
  lone.Init("lone", nullptr);
  // An element starts out as a root, and Update gives a root the canvas as its parent rectangle.
  // Without this line the rectangle set below would be overwritten.
  lone.m_isRoot = false;
  // The order is left, top, right, bottom, so this is 0.4 x 0.4 units. Left at 50 percent is x 0.2
  // and bottom at 50 percent is y 0.3, which puts the centre at 0.3, 0.4.
  lone.m_parentRect = {0.0f, 0.5f, 0.4f, 0.1f};
  lone.AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 50);
  lone.AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0);
  lone.AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Rel, 50);
  lone.AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0);
  lone.Update(SquareInfo(), 0.0f, true);
  EXPECT_NEAR(lone.m_centre.x, 0.3f, 1e-6);
  EXPECT_NEAR(lone.m_centre.y, 0.4f, 1e-6);
  EXPECT_FLOAT_EQ(lone.m_parentRect.left, 0.0f);
}

TEST(GuiLayout, SetLayoutValueChangesOnlyTheFirstOfItsSide) {
  Element e;
  e.AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.1f);
  e.AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.2f);
  // Replaces both the unit and the value of the first match and leaves later entries of the same
  // side alone.
  e.SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 5.0f);
  e.SetLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 5.0f);  // absent: nothing
  // The call for the absent height must not append an entry. The size also has to be right before
  // the entries are indexed below.
  ASSERT_EQ(e.m_layout.size(), 2u);
  EXPECT_EQ(e.m_layout[0].unit, LayoutUnit::Rel);
  EXPECT_EQ(e.m_layout[0].value, 5.0f);
  EXPECT_EQ(e.m_layout[1].unit, LayoutUnit::Abs);
  EXPECT_EQ(e.m_layout[1].value, 0.2f);
  e.ClearLayout();
  EXPECT_TRUE(e.m_layout.empty());
}

// ---------------------------------------------------------------- refused layouts

bool AllFinite(const Element& e) {
  // Results of a layout that a zero divisor or an overflow would turn into infinity or NaN.
  const float values[] = {e.m_halfSize.x,       e.m_halfSize.y,       e.m_centre.x,         e.m_centre.y,
                          e.m_halfSizePixels.x, e.m_halfSizePixels.y, e.m_unitsPerPixelX,   e.m_unitsPerPixelY,
                          e.m_screenAnchor.x,   e.m_screenAnchor.y,   e.m_parentRect.left,  e.m_parentRect.top,
                          e.m_parentRect.right, e.m_parentRect.bottom, e.m_clipRect.left,   e.m_clipRect.bottom};
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The results of one layout, compared exactly. A refused layout has to leave the old numbers as
// they are, so no tolerance is wanted.
struct Snapshot {
  glm::vec2 halfSize, centre, halfSizePixels, screenAnchor;
  float upx, upy;
  explicit Snapshot(const Element& e)
      : halfSize(e.m_halfSize),
        centre(e.m_centre),
        halfSizePixels(e.m_halfSizePixels),
        screenAnchor(e.m_screenAnchor),
        upx(e.m_unitsPerPixelX),
        upy(e.m_unitsPerPixelY) {}
  // NaN is unequal to itself, so a result that became NaN also counts as a change.
  bool operator==(const Snapshot& o) const {
    return halfSize == o.halfSize && centre == o.centre && halfSizePixels == o.halfSizePixels &&
           screenAnchor == o.screenAnchor && upx == o.upx && upy == o.upy;
  }
};

TEST(GuiLayoutRefused, AZeroKeepsThePreviousLayoutWithOneWarning) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture. They can still use nan
    // and inf because those are constexpr.
    void (*spoil)(LayoutInfo&, Element&);
    // Text that the warning must contain, so that the log names the value at fault and not just
    // the failure.
    const char* named;
  };
  // The pt rows work because the tree below uses a pt width and a pt top; without pt values a zero
  // there is accepted. The overflow row starts from a finite number: half of 3e38 divided by 0.002
  // units per pixel is 7.5e40, beyond the float maximum of about 3.4e38.
  const Case cases[] = {
      {"widthPixels 0", [](LayoutInfo& i, Element&) { i.widthPixels = 0; }, "widthPixels is 0"},
      {"heightPixels 0", [](LayoutInfo& i, Element&) { i.heightPixels = 0; }, "heightPixels is 0"},
      {"negative widthPixels", [](LayoutInfo& i, Element&) { i.widthPixels = -4; }, "widthPixels is -4"},
      {"halfHeight 0", [](LayoutInfo& i, Element&) { i.halfHeight = 0; }, "halfHeight is 0"},
      {"aspect 0", [](LayoutInfo& i, Element&) { i.aspect = 0; }, "aspect is 0"},
      {"pointsPerPixelX 0 with a pt width", [](LayoutInfo& i, Element&) { i.pointsPerPixelX = 0; },
       "pointsPerPixelX is 0"},
      {"pointsPerPixelY 0 with a pt top", [](LayoutInfo& i, Element&) { i.pointsPerPixelY = 0; },
       "pointsPerPixelY is 0"},
      {"constAspect 0", [](LayoutInfo&, Element& e) { e.AddLayoutValue(LayoutSide::ConstAspect, LayoutUnit::Abs, 0); },
       "constAspect is 0"},
      {"NaN layout value", [](LayoutInfo&, Element& e) { e.SetLayoutValue(LayoutSide::Left, LayoutUnit::Abs, nan); },
       "non-finite"},
      {"infinite layout value",
       [](LayoutInfo&, Element& e) { e.SetLayoutValue(LayoutSide::Top, LayoutUnit::Rel, inf); }, "non-finite"},
      {"a height whose pixel size overflows",
       [](LayoutInfo&, Element& e) { e.SetLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 3e38f); }, "non-finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneChild tree({{LayoutSide::Left, LayoutUnit::Abs, 0.2f},
                   {LayoutSide::Width, LayoutUnit::Pt, 100},
                   {LayoutSide::Top, LayoutUnit::Pt, 50},
                   {LayoutSide::Height, LayoutUnit::Abs, 0.3f}},
                  SquareInfo(0.5f));
    Element& child = *tree.child;
    // Taken after the valid layout that the OneChild constructor ran, as the state every refused
    // update must preserve.
    const Snapshot before(child);
    // 100 pt at 0.5 points per pixel is 200 pixels or 0.4 units, so the half width is 0.2.
    // Checking this first makes sure the comparison below is not between two layouts that never
    // happened.
    ASSERT_NEAR(child.m_halfSize.x, 100 / 0.5f * 0.002f / 2, 1e-6);

    LayoutInfo bad = SquareInfo(0.5f);
    // Must come after the snapshot, because it may change the child's layout values as well as the
    // LayoutInfo.
    c.spoil(bad, child);
    TestSupport::LogCapture log;
    // Updating twice shows that the refusal is stable and that the second refused frame adds no
    // further warning.
    tree.root->Update(bad, 0.1f, true);
    tree.root->Update(bad, 0.1f, true);
    EXPECT_TRUE(Snapshot(child) == before);
    EXPECT_TRUE(AllFinite(child));
    EXPECT_TRUE(AllFinite(*tree.root));
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.named)) << log.Text();
    // Two steps of 0.1. Time advances even when the layout is refused, so animations do not stall
    // on it.
    EXPECT_NEAR(tree.root->m_time, 0.2f, 1e-6) << "time goes on";
  }
}

TEST(GuiLayoutRefused, AnotherWarningOnlyAfterTheLayoutRecovers) {
  OneChild tree({{LayoutSide::Width, LayoutUnit::Abs, 0.5f}});
  LayoutInfo bad = SquareInfo();
  bad.heightPixels = 0;
  TestSupport::LogCapture log;
  // Refused, valid, refused: the valid frame in between re-arms the warning, so the log holds two.
  // Two refused frames in a row would give one.
  tree.root->Update(bad, 0.0f, true);
  tree.root->Update(SquareInfo(), 0.0f, true);
  EXPECT_NEAR(tree.child->m_halfSize.x, 0.25f, 1e-6);
  tree.root->Update(bad, 0.0f, true);
  EXPECT_EQ(log.Count("W: "), 2u) << log.Text();
}

TEST(GuiLayoutRefused, PointsPerPixelZeroIsHarmlessWithoutPointValues) {
  LayoutInfo info = SquareInfo(0.0f);
  // The capture has to exist before the tree, because the OneChild constructor already runs the
  // update under test.
  TestSupport::LogCapture log;
  OneChild tree({{LayoutSide::Left, LayoutUnit::Rel, 10}, {LayoutSide::Width, LayoutUnit::Abs, 0.5f}}, info);
  // 10 percent of 2 units puts the left edge at -0.8, and half the width of 0.5 is added to reach
  // the centre.
  EXPECT_NEAR(tree.child->m_centre.x, -0.8f + 0.25f, 1e-6);
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
}

TEST(GuiLayoutRefused, ARefusedFrameDoesNotRunTheActor) {
  // A growing actor on a kept layout would compound frame after frame.
  Element root;
  root.Init("root", nullptr);
  auto actor = std::make_unique<GrowActor>();
  GrowActor* grow = actor.get();
  auto* child = new Element();
  child->Init("grower", std::move(actor));
  child->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.2f);
  root.AddChild(child);
  root.Update(SquareInfo(), 0.0f, true);
  // The layout gives a half width of 0.1 and the actor doubles it to 0.2.
  ASSERT_NEAR(child->m_halfSize.x, 0.2f, 1e-6);
  LayoutInfo bad = SquareInfo();
  bad.widthPixels = 0;
  TestSupport::LogCapture log;
  // Had the actor run on the kept layout in these three frames, the half width would have grown
  // from 0.2 to 1.6.
  for (int i = 0; i < 3; ++i) root.Update(bad, 0.0f, true);
  EXPECT_NEAR(child->m_halfSize.x, 0.2f, 1e-6);
  EXPECT_EQ(grow->m_calls, 1);
  EXPECT_EQ(log.Count("W: "), 1u) << "one line for the whole tree: " << log.Text();
}

// ---------------------------------------------------------------- tree

// Counts destructions so removal can be told from deletion.
struct Counted : Element {
  // The counter belongs to the test and must outlive the element, since the destructor writes to
  // it.
  explicit Counted(int* deaths) : m_deaths(deaths) {}
  ~Counted() override { ++*m_deaths; }
  int* m_deaths;
};

// The caller owns the result and is expected to pass it to AddChild, which takes it over.
Element* Named(const std::string& name) {
  auto* e = new Element();
  e->Init(name, nullptr);
  return e;
}

// root
//   a
//     x (deep)
//   x (shallow)
//   b
std::unique_ptr<Element> SmallTree() {
  auto root = std::make_unique<Element>();
  root->Init("root", nullptr);
  Element* a = Named("a");
  a->AddChild(Named("x"));
  // The two elements named x differ only in this mask, and the tests use it to see which of them a
  // search returned.
  a->m_children.back()->m_eventMask = 1;  // marks the deep one
  root->AddChild(a);
  root->AddChild(Named("x"));
  root->AddChild(Named("b"));
  return root;
}

TEST(GuiTree, FindChildIsDepthFirstAndIncludesTheElementItself) {
  auto root = SmallTree();
  EXPECT_EQ(root->FindChild("root"), root.get());
  Element* x = root->FindChild("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->m_eventMask, 1u) << "the deep match in the first subtree comes first";
  // The free function does the same search but also accepts a null element, for which it returns
  // null.
  EXPECT_EQ(VF::GUI::FindChild(root.get(), "b"), root->m_children[2].get());
  EXPECT_EQ(VF::GUI::FindChild(root.get(), "missing"), nullptr);
  EXPECT_EQ(VF::GUI::FindChild(nullptr, "x"), nullptr);
  // Exact comparison: no prefixes, case matters, bytes after a NUL count.
  EXPECT_EQ(root->FindChild("ro"), nullptr);
  EXPECT_EQ(root->FindChild("B"), nullptr);
  // The length is passed explicitly, otherwise the string would end at the NUL and become "b". A
  // comparison that stopped at the NUL would wrongly find the existing b here.
  EXPECT_EQ(root->FindChild(std::string("b\0z", 3)), nullptr);
  Element* nul = Named(std::string("b\0z", 3));
  root->AddChild(nul);
  EXPECT_EQ(root->FindChild(std::string("b\0z", 3)), nul);
  Element anonymous;
  EXPECT_EQ(anonymous.FindChild(""), &anonymous);
}

TEST(GuiTree, FindAndRemoveChildNeverTakesTheElementItself) {
  auto root = SmallTree();
  EXPECT_EQ(root->FindAndRemoveChild("root"), nullptr);
  // Removal searches in the same depth-first order as FindChild, so the first call takes the x
  // below a and the second takes the one directly below root.
  std::unique_ptr<Element> deep = root->FindAndRemoveChild("x");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->m_eventMask, 1u);
  EXPECT_TRUE(root->m_children[0]->m_children.empty());
  std::unique_ptr<Element> shallow = root->FindAndRemoveChild("x");
  ASSERT_NE(shallow, nullptr);
  // Only the second removal shortened the root's own list, from three to two. The first took its
  // element out of a.
  EXPECT_EQ(root->m_children.size(), 2u);
  EXPECT_EQ(root->FindAndRemoveChild("x"), nullptr);

  // A root named like its child gives the child.
  Element same;
  // FindChild would return the element itself for this name. Removal has to skip it, because an
  // element cannot be handed out of its own child list.
  same.Init("s", nullptr);
  same.AddChild(Named("s"));
  Element* inner = same.m_children[0].get();
  EXPECT_EQ(same.FindAndRemoveChild("s").get(), inner);
  EXPECT_TRUE(same.m_children.empty());
}

TEST(GuiTree, RemovedChildrenAreHandedOverNotDestroyed) {
  // Declared before root so that it is destroyed after it. Elements still in the tree at the end
  // of the test could otherwise count into a dead variable.
  int deaths = 0;
  auto root = SmallTree();
  auto* counted = new Counted(&deaths);
  counted->Init("c", nullptr);
  root->m_children[0]->AddChild(counted);
  // RemoveChild searches the whole subtree: counted is a child of a, not of root.
  std::unique_ptr<Element> taken = root->RemoveChild(counted);
  EXPECT_EQ(taken.get(), counted);
  EXPECT_EQ(deaths, 0);
  // The element is still alive in taken, so the pointer is valid here and only the search fails.
  EXPECT_EQ(root->RemoveChild(counted), nullptr) << "no longer in the tree";
  EXPECT_EQ(root->RemoveChild(root.get()), nullptr) << "never the element itself";
  EXPECT_EQ(root->RemoveChild(nullptr), nullptr);
  taken.reset();
  EXPECT_EQ(deaths, 1);

  auto* second = new Counted(&deaths);
  root->AddChild(second);
  // Unlike removal this destroys the children at once, so the count rises without anyone holding
  // them.
  root->DeleteChildren();
  EXPECT_EQ(deaths, 2);
  EXPECT_TRUE(root->m_children.empty());
}

TEST(GuiTree, AddChildClearsIsRootAndIgnoresNull) {
  Element root;
  EXPECT_TRUE(root.m_isRoot);
  Element* child = Named("c");
  EXPECT_TRUE(child->m_isRoot);
  root.AddChild(child);
  EXPECT_FALSE(child->m_isRoot);
  // The cast picks the raw pointer overload, since a bare nullptr would fit both. Each overload
  // has to ignore null, and the final count of one child proves that neither added an empty entry.
  root.AddChild(static_cast<Element*>(nullptr));
  root.AddChild(std::unique_ptr<Element>());
  EXPECT_EQ(root.m_children.size(), 1u);
}

TEST(GuiTree, ForEachChildWalksACopyOfTheList) {
  auto root = SmallTree();
  Element* r = root.get();
  std::vector<std::string> seen;
  // Keeps the removed elements alive, so that the child handed to the callback outlives its own
  // visit.
  std::vector<std::unique_ptr<Element>> taken;
  r->ForEachChild([&](Element* child) {
    seen.push_back(child->m_name);
    // The list shrinks and grows under the walk.
    taken.push_back(r->RemoveChild(child));
    r->AddChild(Named("new"));
  });
  // The walk visits just the three children present at the start. If it followed the live list it
  // would also meet the new ones, and as each visit adds another it might not end.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "x", "b"}));
  ASSERT_EQ(r->m_children.size(), 3u);
  for (const auto& child : r->m_children) EXPECT_EQ(child->m_name, "new");
}

TEST(GuiTree, CallOnChildChecksTheIndex) {
  auto root = SmallTree();
  std::string got;
  root->CallOnChild(2, [&](Element* e) { got = e->m_name; });
  EXPECT_EQ(got, "b");
  int calls = 0;
  TestSupport::LogCapture log;
  // With three children the valid indices are 0 to 2. The index one past the end and a negative
  // one each log an error and leave the callback uncalled.
  root->CallOnChild(3, [&](Element*) { ++calls; });
  root->CallOnChild(-1, [&](Element*) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();
}

// An element class that copies its own state; clones keep the class.
struct Tagged : Element {
  Tagged() = default;
  // Copy construction carries over the members of the derived class. An element class with state
  // of its own needs this override, or its clones lose both the state and the class.
  std::unique_ptr<Element> CopySelf() const override { return std::unique_ptr<Element>(new Tagged(*this)); }
  int m_tag = 0;
};

// An element class that does not override CopySelf: cloned as a plain element.
struct Plain : Element {};

TEST(GuiTree, CloneCopiesStateGivesFreshActorsAndClonesChildrenInOrder) {
  Tagged source;
  auto actor = std::make_unique<GrowActor>();
  // The call count and the disabled flag differ from those of a new actor, so a copied actor could
  // not pass for a fresh one.
  actor->m_calls = 7;
  actor->SetEnabled(false);
  source.Init("source", std::move(actor));
  source.m_tag = 42;
  source.m_selected = true;
  source.m_eventMask = 6;
  source.AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 30);
  source.m_proxy.SetRadius(3.0f);
  auto* first = new Tagged();
  first->Init("first", std::make_unique<GrowActor>());
  first->m_tag = 1;
  first->AddChild(Named("grandchild"));
  source.AddChild(first);
  source.AddChild(new Plain());
  source.m_children.back()->Init("second", nullptr);

  std::unique_ptr<Element> copy = source.Clone();
  // The cast succeeds only if the clone has the derived class, not just the Element part of it.
  auto* tagged = dynamic_cast<Tagged*>(copy.get());
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->m_tag, 42);
  EXPECT_EQ(tagged->m_name, "source");
  EXPECT_TRUE(tagged->m_selected);
  EXPECT_EQ(tagged->m_eventMask, 6u);
  ASSERT_EQ(tagged->m_layout.size(), 1u);
  EXPECT_EQ(tagged->m_layout[0].value, 30.0f);
  EXPECT_EQ(tagged->m_proxy.GetRadius(), 3.0f);

  auto* copiedActor = dynamic_cast<GrowActor*>(copy->m_actor.get());
  ASSERT_NE(copiedActor, nullptr);
  EXPECT_NE(copiedActor, source.m_actor.get());
  EXPECT_EQ(copiedActor->m_calls, 0) << "a fresh actor, not a copy";
  EXPECT_TRUE(copiedActor->IsEnabled());

  ASSERT_EQ(copy->m_children.size(), 2u);
  EXPECT_NE(copy->m_children[0].get(), first);
  EXPECT_EQ(copy->m_children[0]->m_name, "first");
  EXPECT_EQ(dynamic_cast<Tagged*>(copy->m_children[0].get())->m_tag, 1);
  // Cloned children are attached to their new parent as children, so they do not take the canvas
  // as parent rectangle.
  EXPECT_FALSE(copy->m_children[0]->m_isRoot);
  ASSERT_EQ(copy->m_children[0]->m_children.size(), 1u);
  EXPECT_EQ(copy->m_children[0]->m_children[0]->m_name, "grandchild");
  EXPECT_EQ(copy->m_children[1]->m_name, "second");
  EXPECT_EQ(dynamic_cast<Plain*>(copy->m_children[1].get()), nullptr) << "no CopySelf: a plain element";
  // The child was initialised without an actor and so had the default one, whose Create gives
  // another default actor to the clone.
  EXPECT_NE(dynamic_cast<DefaultActor*>(copy->m_children[1]->m_actor.get()), nullptr);
  // The source is untouched.
  EXPECT_EQ(source.m_children.size(), 2u);
  EXPECT_EQ(dynamic_cast<GrowActor*>(source.m_actor.get())->m_calls, 7);
}

TEST(GuiTree, InitWithoutActorGivesTheDefaultActor) {
  Element e;
  EXPECT_TRUE(e.m_actor == nullptr);
  e.Init("n", nullptr);
  EXPECT_EQ(e.GetName(), "n");
  ASSERT_NE(dynamic_cast<DefaultActor*>(e.m_actor.get()), nullptr);
  EXPECT_NE(dynamic_cast<DefaultActor*>(e.m_actor->Create().get()), nullptr);
  e.SetName("m");
  EXPECT_EQ(e.GetName(), "m");
}

TEST(GuiTree, IsolateChildHidesTheOthersAndClearsTheOwnQuad) {
  auto root = SmallTree();
  // Hidden before the call to show what happens later: ending the isolation makes b visible too,
  // so the earlier state is not remembered.
  root->m_children[2]->m_visible = false;  // "b" hidden beforehand
  // Only direct children are compared by name. The x below a plays no part, and a itself is hidden
  // although it contains one.
  root->IsolateChild("x", true, glm::vec4(1.0f));
  EXPECT_FALSE(root->m_children[0]->m_visible);
  EXPECT_TRUE(root->m_children[1]->m_visible);
  EXPECT_FALSE(root->m_children[2]->m_visible);
  EXPECT_TRUE(root->m_children[0]->m_children[0]->m_visible) << "grandchildren are not direct children";
  EXPECT_EQ(root->m_proxy.GetColor(), glm::vec4(0.0f));

  root->m_children[1]->m_visible = false;  // the isolated one is never touched
  // Switching isolation off shows the other children again and gives the element's own quad the
  // colour passed in.
  root->IsolateChild("x", false, glm::vec4(0.5f, 1.0f, 0.0f, 0.25f));
  EXPECT_TRUE(root->m_children[0]->m_visible);
  EXPECT_FALSE(root->m_children[1]->m_visible);
  EXPECT_TRUE(root->m_children[2]->m_visible);
  const glm::vec4 colour = root->m_proxy.GetColor();
  // Colour channels are raised to the power 2.2, so 0.5 is stored as about 0.218 and 1 stays 1.
  // Alpha is not converted and stays 0.25.
  EXPECT_NEAR(colour.x, std::pow(0.5f, 2.2f), 1e-6) << "the proxy stores it linear";
  EXPECT_NEAR(colour.y, 1.0f, 1e-6);
  EXPECT_NEAR(colour.w, 0.25f, 1e-6);
}

TEST(GuiTree, SetClipRectReachesEveryDescendant) {
  auto root = SmallTree();
  // The arguments are the top-left and the bottom-right corner, with y up. Called on a, so it
  // reaches a and what lies below it but neither the root nor the siblings.
  root->m_children[0]->SetClipRect({-0.5f, 0.4f}, {0.3f, -0.2f});
  const Element* deep = root->m_children[0]->m_children[0].get();
  EXPECT_EQ(deep->m_clipRect.left, -0.5f);
  EXPECT_EQ(deep->m_clipRect.top, 0.4f);
  EXPECT_EQ(deep->m_clipRect.right, 0.3f);
  EXPECT_EQ(deep->m_clipRect.bottom, -0.2f);
  EXPECT_EQ(root->m_children[1]->m_clipRect.left, 0.0f) << "siblings keep theirs";
  EXPECT_EQ(root->m_clipRect.left, 0.0f);
}

TEST(GuiTree, ContainmentIsStrict) {
  Element e;
  // The element covers x 0.25 to 0.75 and y -0.625 to -0.375, inside a clip rectangle of x 0 to 1
  // and y 0 to -1.
  e.m_centre = {0.5f, -0.5f};
  e.m_halfSize = {0.25f, 0.125f};
  e.m_clipRect = {0.0f, 0.0f, 1.0f, -1.0f};
  struct Case {
    glm::vec2 p;
    bool inside, inClip;
  };
  // Points exactly on an edge count as outside for both tests: 0.75 lies on the right edge of the
  // element and 0.0 on the left edge of the clip rectangle. The edge coordinates are exact in
  // binary, so rounding cannot push them to one side. Culling differs here, since an element that
  // only touches the clip rectangle is still drawn.
  const Case cases[] = {{{0.5f, -0.5f}, true, true},   {{0.75f, -0.5f}, false, true}, {{0.74f, -0.6f}, true, true},
                        {{0.5f, -0.375f}, false, true}, {{0.0f, -0.5f}, false, false}, {{1.0f, -0.5f}, false, false},
                        {{0.5f, 0.0f}, false, false},  {{0.99f, -0.99f}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y);
    EXPECT_EQ(e.Contains(c.p), c.inside);
    EXPECT_EQ(e.ClipContains(c.p), c.inClip);
  }
}

// ---------------------------------------------------------------- culling

const glm::mat3 k_untouched(7.0f);

// Whether Draw got past visibility and culling: that is where it sets the
// transform, which starts as a sentinel here.
bool PassedCulling(const Element& e) { return e.m_transform != k_untouched; }

// Resets the whole subtree, so a sentinel left after Draw means that this Draw did not reach the
// element.
void ResetTransforms(Element* e) {
  e->m_transform = k_untouched;
  for (auto& child : e->m_children) ResetTransforms(child.get());
}

TEST(GuiDrawCulling, TouchingDrawsAndOutsideSkipsTheSubtree) {
  // Clip rectangle x 0..1, y 0..1; the element is 0.25 x 0.25 with one
  // child that lies inside the clip rectangle whatever the parent does.
  // The values are exact in binary, so touching is exactly touching.
  struct Case {
    const char* what;
    glm::vec2 centre;
    bool drawn;
  };
  // A power of two, so adding it to 1.125 is exact and moves the element off the edge by precisely
  // this amount.
  const float tiny = 1.0f / 1024.0f;
  // With a half size of 0.125, a centre at x 1.125 puts the left edge at exactly 1, the right edge
  // of the clip rectangle. The corner case touches on both axes at once.
  const Case cases[] = {
      {"inside", {0.5f, 0.5f}, true},
      {"touching the right edge from outside", {1.125f, 0.5f}, true},
      {"touching the bottom edge from outside", {0.5f, -0.125f}, true},
      {"touching a corner", {-0.125f, 1.125f}, true},
      {"just outside on x", {1.125f + tiny, 0.5f}, false},
      {"just outside on y", {0.5f, 1.125f + tiny}, false},
      {"far outside on both", {3.0f, -3.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Element parent;
    parent.m_centre = c.centre;
    parent.m_halfSize = {0.125f, 0.125f};
    Element* child = Named("child");
    // Rectangles are written directly and Update is not called, because a layout would replace
    // them.
    child->m_centre = {0.5f, 0.5f};
    child->m_halfSize = {0.125f, 0.125f};
    parent.AddChild(child);
    // Has to follow AddChild, as the rectangle is pushed down to the descendants that exist at the
    // time of the call.
    parent.SetClipRect({0.0f, 1.0f}, {1.0f, 0.0f});
    ResetTransforms(&parent);
    parent.Draw(glm::mat4(1.0f), true);
    EXPECT_EQ(PassedCulling(parent), c.drawn);
    // The child alone would pass the clip test in every case. If it is skipped, that can only be
    // because its parent was culled.
    EXPECT_EQ(PassedCulling(*child), c.drawn) << "the child follows its parent";
  }
}

TEST(GuiDrawCulling, InvisibleSkipsChildrenAndDrawChildrenFalseStopsAtTheElement) {
  auto root = SmallTree();
  // None of these elements has a layout, so they end up with zero size but within the clip
  // rectangle. That leaves visibility as the only thing that can stop them.
  root->Update(SquareInfo(), 0.0f, true);
  ResetTransforms(root.get());
  root->m_children[0]->m_visible = false;
  root->Draw(glm::mat4(1.0f), true);
  EXPECT_TRUE(PassedCulling(*root));
  EXPECT_FALSE(PassedCulling(*root->m_children[0]));
  EXPECT_FALSE(PassedCulling(*root->m_children[0]->m_children[0]));
  EXPECT_TRUE(PassedCulling(*root->m_children[1]));

  // The first Draw has overwritten the sentinels, so they are put back before the second one is
  // judged.
  ResetTransforms(root.get());
  root->Draw(glm::mat4(1.0f), false);
  EXPECT_TRUE(PassedCulling(*root));
  // This child is visible and was drawn above, so only the false argument can have kept it out.
  EXPECT_FALSE(PassedCulling(*root->m_children[1]));
}

TEST(GuiDrawCulling, TransformMapsTheUnitQuadOntoTheRectangle) {
  Element e;
  // The rectangle spans x -0.2 to 0.8 and y -0.45 to 0.05, and the corners 1, 1 and -1, -1 of the
  // unit quad must land on its corners.
  e.m_centre = {0.3f, -0.2f};
  e.m_halfSize = {0.5f, 0.25f};
  e.UpdateTransform();
  const glm::vec3 topRight = e.m_transform * glm::vec3(1.0f, 1.0f, 1.0f);
  const glm::vec3 bottomLeft = e.m_transform * glm::vec3(-1.0f, -1.0f, 1.0f);
  EXPECT_NEAR(topRight.x, 0.8f, 1e-6);
  EXPECT_NEAR(topRight.y, 0.05f, 1e-6);
  EXPECT_NEAR(bottomLeft.x, -0.2f, 1e-6);
  EXPECT_NEAR(bottomLeft.y, -0.45f, 1e-6);
  // A quarter turn: the quad's x axis points up.
  e.m_rotation = {0.0f, 1.0f};
  // The transform is not derived again when a member changes, so it has to be rebuilt after
  // setting the rotation.
  e.UpdateTransform();
  const glm::vec3 right = e.m_transform * glm::vec3(1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(right.x, 0.3f, 1e-6);
  // The half width of 0.5 is applied before the rotation, so the turned axis reaches from y -0.2
  // up to 0.3. Scaling after the rotation would use the half height of 0.25 and end at 0.05.
  EXPECT_NEAR(right.y, 0.3f, 1e-6);
}

}  // namespace
