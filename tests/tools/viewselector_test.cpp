// The VR panel in the lower right of `voxmira view` under Xvfb
// (scripts/view_selector.py on view_harness.py), in one view start: the
// panel's ground found in the window's picture, its buttons placed from
// the screen's XML at the found scale, xdotool clicks on the VR and OpenVR
// buttons read back by tesseract ("Select VR device:", then "No HMD
// detected" without a head-set runtime), a right click that changes
// nothing, and V hiding and showing the panel.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, TheVrPanelTakesClicksAndShowsItsPromptInTheLowerRight) {
  const fs::path prefix = m_host / "selector";
  const std::string verdict = HostTesting::RunScript(
      "view_selector.py", Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " + Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

}  // namespace
