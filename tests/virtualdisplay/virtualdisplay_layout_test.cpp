// The desktop window's layout of the open menus (no GL): at every window
// size each panel lies inside the window, clear of its edges and of the
// other panels, shaped as the panel it shows, and left of the column the
// project is drawn in, whose middle the project's shift puts it at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "virtualdisplay/virtualdisplay.h"

namespace {

struct Size {
  int width;
  int height;
};

std::string Describe(const glm::vec4& r) {
  return std::to_string(r.x) + ", " + std::to_string(r.y) + " " + std::to_string(r.z) + " x " + std::to_string(r.w);
}

bool Overlap(const glm::vec4& a, const glm::vec4& b) {
  return a.x < b.x + b.z && b.x < a.x + a.z && a.y < b.y + b.w && b.y < a.y + a.w;
}

TEST(VirtualDisplayLayoutTest, PanelsFitTheWindowBesideTheProjectAtEverySize) {
  const VirtualDisplay display;
  for (const Size size : {Size{1200, 800}, Size{900, 600}, Size{1600, 1000}, Size{1280, 1000}, Size{800, 800},
                          Size{1920, 600}, Size{640, 480}, Size{3840, 2160}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const DesktopMenuLayout layout = display.GetDesktopLayout(size.width, size.height);
    const float width = static_cast<float>(size.width);
    const float height = static_cast<float>(size.height);
    // The project's column: from twice the shift (the panels' side) on. The
    // default placement's box is seen 0.69 window heights high (1 unit at
    // 1.25 from the eye, 60 degrees vertically): where the width allows,
    // the column holds it.
    const float column = width - 2.0f * layout.projectShift;
    EXPECT_GE(column, std::min(0.7f * height, 0.5f * width));
    EXPECT_LE(column, 0.5f * width + 1e-3f);
    for (int view = 0; view < 6; ++view) {
      SCOPED_TRACE("view " + std::to_string(view));
      const glm::vec4 r = layout.panels[static_cast<std::size_t>(view)];
      SCOPED_TRACE(Describe(r));
      EXPECT_GT(r.z, 0.0f);
      EXPECT_GT(r.w, 0.0f);
      EXPECT_GE(r.x, 2.0f);
      EXPECT_GE(r.y, 2.0f);
      EXPECT_LE(r.y + r.w, height - 2.0f);
      EXPECT_LE(r.x + r.z, 2.0f * layout.projectShift);
      // Drawn flat, a panel keeps its own rectangle's shape.
      const PanelRectangle panel = display.GetPanelRectangle(view);
      EXPECT_NEAR(r.z / r.w, panel.halfWidth / panel.halfHeight, 1e-3f * panel.halfWidth / panel.halfHeight);
      for (int other = view + 1; other < 6; ++other) {
        EXPECT_FALSE(Overlap(r, layout.panels[static_cast<std::size_t>(other)]))
            << "view " << other << " at " << Describe(layout.panels[static_cast<std::size_t>(other)]);
      }
    }
  }
}

TEST(VirtualDisplayLayoutTest, AWindowWithoutPixelsHasNoLayoutAndIsNoDesktop) {
  VirtualDisplay display;
  const DesktopMenuLayout layout = display.GetDesktopLayout(0, 800);
  EXPECT_EQ(layout.projectShift, 0.0f);
  EXPECT_FALSE(display.IsDesktop());
  display.SetDesktopWindow(1200, 800);
  EXPECT_TRUE(display.IsDesktop());
  // A minimised window (0 x 0) turns the desktop layout off, as a head set
  // does.
  display.SetDesktopWindow(0, 0);
  EXPECT_FALSE(display.IsDesktop());
}

}  // namespace
