// The panels of `voxmira view` with the menus open, as a user meets them
// under Xvfb (scripts/view_panels.py on view_harness.py), in one view start:
// the first hint's text inside its panel on the head-up display (read back
// with tesseract), the main menu's grid/list box ticked exactly when the
// list shows the view its label names (as it opens and after each of two
// clicks), the hands' panels unchanged when Settings opens, and the list's
// generation lines in the log file, not on the terminal.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, TheHintTheGridBoxAndTheHandsPanelsShowAsTheyShouldWithTheMenusOpen) {
  const fs::path prefix = m_host / "panels";
  const std::string verdict = HostTesting::RunScript(
      "view_panels.py", Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " + Quote(prefix.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the pictures: " << prefix << "-*.png)";
  ExpectClosed(m_project);
}

}  // namespace
