// The mouse and keys of `voxmira view` as a user works them under Xvfb
// (scripts/view_controls.py on view_harness.py): a middle drag turns the
// volume as the numpy arcball turns it for the cursor positions sent,
// Backspace puts it back, the wheel zooms by 1.1 and 1 / 1.1 a click, Shift
// with the wheel moves the cut plane (its ball where numpy projects it, the
// volume cut as the caster cuts it) and F6 and F9 spin and stop; every
// picture against the numpy caster. Slow: each placement is a cast of the
// window's central square.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, TheMouseAndKeysTurnZoomResetAndCutTheVolumeAsTheCasterSeesIt) {
  const fs::path prefix = m_host / "controls";
  const std::string verdict = HostTesting::RunScript(
      "view_controls.py", Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " + Quote(prefix.string()) +
                              " " + std::to_string(k_cornerWindowLow) + " " + std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

}  // namespace
