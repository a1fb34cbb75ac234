// The console of a long analysis around the application's real window
// under Xvfb, as xdotool sees the process's windows: the one the
// application installs hides the visible window while the script runs (the
// script asks xdotool itself) and shows it again afterwards; a hidden
// window stays hidden.
#include <unistd.h>

#include <string>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"
#include "support/glcontext.h"
#include "support/messageboxrecorder.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "vxapplication/pythonconsolewindows.h"

namespace {

// The windows of this process that xdotool finds visible, one id a line.
std::string VisibleWindows() {
  std::string output;
  TestSupport::RunCommand("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null", &output);
  return output;
}

class PythonConsoleWindowsTest : public TestSupport::GlTest {};

TEST_F(PythonConsoleWindowsTest, TheScriptRunsWithTheWindowsHiddenAndTheyComeBackAfterIt) {
  const std::filesystem::path home = TestSupport::StartTestInterpreter();
  // The test context's window stays hidden; a second one is shown.
  glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
  GLFWwindow* shown = glfwCreateWindow(64, 48, "console test", nullptr, nullptr);
  ASSERT_NE(shown, nullptr);
  for (int i = 0; i < 200 && VisibleWindows().empty(); ++i) glfwPollEvents();
  const std::string before = VisibleWindows();
  ASSERT_EQ(TestSupport::NonEmptyLines(before).size(), 1u) << before;

  SetPythonConsoleHandler(&PythonConsoleWindows::Instance());
  const std::filesystem::path script = home / "consoleCheck.py";
  TestSupport::WriteFileBytes(
      script, "import subprocess, sys\n"
              "seen = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', '" + std::to_string(getpid()) +
                  "'], capture_output=True, text=True).stdout\n"
                  "open(sys.argv[0] + '.seen', 'w').write(seen)\n");
  CTScanOrganSegmenter::SetScriptPath(script.string());
  TestSupport::MessageBoxRecorder boxes;
  // The script leaves no labels: the run fails, and the windows come back
  // all the same.
  EXPECT_FALSE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(home / "ct.vxg", glm::mat4(1.0f), glm::vec4(0)));
  CTScanOrganSegmenter::SetScriptPath("");
  SetPythonConsoleHandler(nullptr);
  EXPECT_EQ(TestSupport::ReadFileBytes(home / "consoleCheck.py.seen"), "") << "a window stayed visible";
  EXPECT_EQ(VisibleWindows(), before);
  glfwDestroyWindow(shown);
}

}  // namespace
