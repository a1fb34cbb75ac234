// The volume menu's "Auto" and the main menu's opening of a library
// project, worked with the mouse in `voxmira view` under Xvfb
// (scripts/view_mouse_look.py on view_harness.py; the controls found on the
// screenshots by their text or colour): after the window slider's handle is
// dragged away, and in a project that saved a dragged window and is viewed
// again (it shows the saved one), Auto gives the slider's labels the
// automatic window back and the picture is the numpy caster's at it; a
// second project opened from the project list, the save question answered,
// draws as `voxmira view` of it draws (the same framing and automatic
// window).
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, AutoClickedInTheVolumeMenuPutsTheAutomaticWindowBack) {
  const fs::path prefix = m_host / "auto";
  const std::string verdict = HostTesting::RunScript(
      "view_mouse_look.py", "auto " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                                Quote(prefix.string()) + " " + std::to_string(k_cornerWindowLow) + " " +
                                std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

TEST_F(ViewTest, AProjectOpenedFromTheMainMenusListLooksAsItsOwnViewShowsIt) {
  const fs::path prefix = m_host / "switch";
  const std::string verdict = HostTesting::RunScript(
      "view_mouse_look.py", "switch " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                                Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
  ExpectClosed((m_host / "projects" / "other" / "other.vxg").string());
}

}  // namespace
