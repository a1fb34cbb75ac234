// The window's input in `voxmira view` as a user works it under Xvfb
// (scripts/view_input.py on view_harness.py), judged by the pictures it
// shows: a wheel notch scales the volume by a tenth, the first Shift+wheel
// notch cuts, the chord Shift+Space turns the plane round at once, the
// plane leaves a slab however far it goes, Backspace after flying, turning,
// zooming and cutting gives the first picture, and Alt+P shows one profiler
// window within the screen, leaves the focus on the view and hides it
// again; on a project of three channels, a colour switch wire dragged with
// the mouse in quick moves recolours its channel.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

// open_fixtures.py's "gradient": a ramp along x, bright at the +x face where
// the plane starts, so the first notch takes a visible strip.
TEST_F(ViewTest, TheWheelShiftSpaceBackspaceAndAltPWorkAsAUserSeesThem) {
  const std::string project = Convert("gradient", "gradient");
  ASSERT_FALSE(project.empty());
  const fs::path prefix = m_host / "input";
  const std::string verdict = HostTesting::RunScript(
      "view_input.py", "view " + Quote(Tool()) + " " + Quote(project) + " " + Quote(Home()) + " " +
                           Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(project);
}

TEST_F(ViewTest, AColourSwitchWireDraggedWithTheMouseRecoloursItsChannel) {
  const std::string project = Convert("spheres", "spheres", 3);
  ASSERT_FALSE(project.empty());
  const fs::path prefix = m_host / "wire";
  const std::string verdict = HostTesting::RunScript(
      "view_input.py", "wire " + Quote(Tool()) + " " + Quote(project) + " " + Quote(Home()) + " " +
                           Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(project);
}

}  // namespace
