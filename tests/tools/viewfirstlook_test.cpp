// The first look of `voxmira view` as a new user sees it under Xvfb
// (scripts/view_firstlook.py on view_harness.py): the sky around the
// volume is one neutral grey, and a project closed and opened again by
// name through the command socket, as the main menu's list opens a library
// project, draws as the view's own opening drew it, at the automatic window
// of its data (the numpy caster's picture); a flat stack fills at least 60 %
// of the window's width or height at the start and after Backspace; a
// one-slice stack is drawn one voxel thick.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, TheSkyAroundTheVolumeIsANeutralGrey) {
  const fs::path shot = m_host / "sky.png";
  const std::string verdict = HostTesting::RunScript(
      "view_firstlook.py", "sky " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                               Quote(shot.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the picture: " << shot << ")";
  ExpectClosed(m_project);
}

TEST_F(ViewTest, AProjectOpenedAgainByNameTakesTheViewsAutomaticLook) {
  const fs::path prefix = m_host / "reopen";
  const std::string verdict = HostTesting::RunScript(
      "view_firstlook.py", "reopen " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                               Quote(prefix.string()) + " " + std::to_string(k_cornerWindowLow) + " " +
                               std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

TEST_F(ViewTest, AFlatStackFillsMostOfTheWindowAtTheStartAndAfterBackspace) {
  const fs::path prefix = m_host / "framing";
  const std::string verdict = HostTesting::RunScript(
      "view_firstlook.py", "framing " + Quote(Tool()) + " " + Quote(Home()) + " " + Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
}

// A one-slice stack, which the store pads to four slices, is drawn one voxel
// thick where the view frames it at the start: the rows it lights are the
// caster's for one slice, not those of the padded four-slice slab.
TEST_F(ViewTest, AOneSliceStackIsDrawnOneVoxelThick) {
  const fs::path prefix = m_host / "slice";
  const std::string verdict = HostTesting::RunScript(
      "view_firstlook.py", "slice " + Quote(Tool()) + " " + Quote(Home()) + " " + Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
}

}  // namespace
