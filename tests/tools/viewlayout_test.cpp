// The open menus of `voxmira view` beside the project as a user sees them
// under Xvfb (scripts/view_layout.py on view_harness.py): with the menus
// open the volume is seen whole beside the panels, a volume menu slider
// held with the mouse and moved is drawn while the button is down, and no
// panel reaches the window's edges at the start-up size nor once the window
// is resized smaller and larger; and every label of the open menus is
// large enough to read at the start-up size.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, TheOpenMenusLeaveTheVolumeInSightAndFitTheWindow) {
  const fs::path prefix = m_host / "layout";
  const std::string verdict = HostTesting::RunScript(
      "view_layout.py", "beside " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                            Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

// The capitals and digits tesseract reads on each open panel at 1200 x 800,
// measured in the picture's own ink: none under 9 pixels high, and the
// labels a user reads first all read (a label too small to read would
// otherwise pass unmeasured). The project's name, shown on the volume menu,
// has a capital and a digit to be measured.
TEST_F(ViewTest, EveryLabelOfTheOpenMenusIsAtLeastNinePixelsHigh) {
  const std::string project = Convert("corner", "Corner8");
  ASSERT_FALSE(project.empty());
  const fs::path prefix = m_host / "labels";
  const std::string verdict = HostTesting::RunScript(
      "view_layout.py", "labels " + Quote(Tool()) + " " + Quote(project) + " " + Quote(Home()) + " " +
                            Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(project);
}

}  // namespace
