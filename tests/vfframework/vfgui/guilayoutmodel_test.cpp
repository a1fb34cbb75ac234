// The engine's layout of generated screens against an independent Python
// model of the layout rules (scripts/layout_model.py): every rectangle, size,
// anchor and culling decision, on two canvas sizes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guiscreens.h"
#include "support/testfiles.h"

namespace {

using VF::GUI::Element;

// Default bound of ExpectNear, in canvas units. Pixel values cannot share it, which is why the
// halfSizePixels check passes its own bounds.
constexpr double k_tolerance = 1e-5;

// Compares by position. A size mismatch ends this helper but not the calling test, because ASSERT
// returns from the current function alone. Values beyond the end of the tolerances list fall back
// to k_tolerance: with {0.1}, value 0 gets 0.1 and value 1 gets 1e-5.
void ExpectNear(const Json::Value& want, std::initializer_list<float> got, const char* what,
                std::initializer_list<double> tolerances = {}) {
  ASSERT_EQ(want.size(), got.size()) << what;
  Json::ArrayIndex i = 0;
  for (float g : got) {
    const double tolerance = tolerances.size() > i ? tolerances.begin()[i] : k_tolerance;
    EXPECT_NEAR(g, want[i].asDouble(), tolerance) << what << "[" << i << "]";
    ++i;
  }
}

// A marker value, 7 on the diagonal and 0 elsewhere, that tells whether Draw wrote an element's
// m_transform.
const glm::mat3 k_untouched(7.0f);

TEST(GuiLayoutModel, TheModelPassesItsOwnHandWorkedCases) {
  EXPECT_EQ(GuiScreens::RunScript("layout_model.py", "--self-test"), "ok\n");
}

TEST(GuiLayoutModel, GeneratedScreensAgreeWithTheModel) {
  TestSupport::TempDir dir;
  const auto files = GuiScreens::MakeScreens(dir.Path());
  ASSERT_FALSE(files.empty());
  int culled = 0;
  int nestedDepth5 = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Json::Value screen = GuiScreens::ParseJson(TestSupport::ReadFileBytes(file));
    const Json::Value model = GuiScreens::RunModel(file);
    const VF::GUI::LayoutInfo info = GuiScreens::InfoOf(screen);
    std::unique_ptr<Element> root = GuiScreens::BuildTree(screen["root"]);
    // Two frames: nothing may accumulate from one to the next.
    for (int frame = 0; frame < 2; ++frame) root->Update(info, 0.016f, true);
    const std::vector<Element*> elements = GuiScreens::PreOrder(root.get());
    // Has to come after Update and before Draw, so that a transform differing from the marker can
    // have been written by Draw alone.
    for (Element* e : elements) e->m_transform = k_untouched;
    root->Draw(glm::mat4(1.0f), true);

    const Json::Value& want = model["elements"];
    ASSERT_EQ(want.size(), elements.size());
    ExpectNear(model["unitsPerPixel"], {root->m_unitsPerPixelX, root->m_unitsPerPixelY}, "unitsPerPixel");
    for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
      const Element& e = *elements[i];
      const Json::Value& w = want[i];
      SCOPED_TRACE(e.m_name);
      // The model's list and PreOrder are paired by index, so a name mismatch means the walks
      // diverged and comparing further numbers would be pointless.
      ASSERT_EQ(e.m_name, w["name"].asString());
      ASSERT_FALSE(w["kept"].asBool()) << "generated screens are all laid out";
      // Order is left, top, right, bottom with y pointing up: centre (0.5, 0) and half size (0.25,
      // 0.5) give 0.25, 0.5, 0.75, -0.5.
      ExpectNear(w["rect"],
                 {e.m_centre.x - e.m_halfSize.x, e.m_centre.y + e.m_halfSize.y, e.m_centre.x + e.m_halfSize.x,
                  e.m_centre.y - e.m_halfSize.y},
                 "rect");
      ExpectNear(w["halfSize"], {e.m_halfSize.x, e.m_halfSize.y}, "halfSize");
      ExpectNear(w["centre"], {e.m_centre.x, e.m_centre.y}, "centre");
      // Pixels: the canvas tolerance converted to pixels.
      ExpectNear(w["halfSizePixels"], {e.m_halfSizePixels.x, e.m_halfSizePixels.y}, "halfSizePixels",
                 {k_tolerance / e.m_unitsPerPixelX, k_tolerance / e.m_unitsPerPixelY});
      ExpectNear(w["screenAnchor"], {e.m_screenAnchor.x, e.m_screenAnchor.y}, "screenAnchor");
      ExpectNear(w["parentRect"],
                 {e.m_parentRect.left, e.m_parentRect.top, e.m_parentRect.right, e.m_parentRect.bottom},
                 "parentRect");
      ExpectNear(model["canvas"], {e.m_clipRect.left, e.m_clipRect.top, e.m_clipRect.right, e.m_clipRect.bottom},
                 "clipRect");
      // A culled element keeps the marker, so "changed" must equal the model's "drawn".
      EXPECT_EQ(e.m_transform != k_untouched, w["drawn"].asBool()) << "culling";
      if (!w["drawn"].asBool()) ++culled;
      if (e.m_name.rfind("level5_", 0) == 0) ++nestedDepth5;
    }
  }
  // The generator must keep exercising what this test is for.
  EXPECT_GT(culled, 0) << "no generated element lies outside the canvas";
  EXPECT_GT(nestedDepth5, 0) << "no element five levels below the root";
}

}  // namespace
