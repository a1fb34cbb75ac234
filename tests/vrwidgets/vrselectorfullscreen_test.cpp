// The selector's full screen of the engine's own top-level window: the
// Motif hint read back with xprop, place and size with xwininfo against
// the root window's size.
#include <string>

#include <gtest/gtest.h>

#include "support/x11windowinfo.h"
#include "vrselectortest.h"

#include <GLFW/glfw3.h>

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using namespace VRSelectorTesting;

using TestSupport::X11InfoField;
using TestSupport::X11ToolOutput;

TEST_F(VRSelectorTest, FullScreenOfTheTopLevelWindowAndBack) {
  m_settings.SetBool("childWindow", false);
  GLFWwindow* context = glfwGetCurrentContext();
  ASSERT_NE(context, nullptr);
  const std::string id = std::to_string(glfwGetX11Window(context));
  const std::string root = X11ToolOutput("xwininfo -root");
  struct Step {
    bool on;
    const char* hint;
  };
  for (const Step& step : {Step{true, "= 0x2, 0x0, 0x0, 0x0, 0x0"}, Step{false, "= 0x2, 0x0, 0x1, 0x0, 0x0"}}) {
    SCOPED_TRACE(step.on);
    Selector().SetFullscreen(step.on);
    EXPECT_EQ(Selector().GetFullscreen(), step.on);
    const std::string hint = X11ToolOutput("xprop -id " + id + " _MOTIF_WM_HINTS");
    EXPECT_NE(hint.find(step.hint), std::string::npos) << hint;
    const std::string info = X11ToolOutput("xwininfo -id " + id);
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left X"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left Y"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Width"), X11InfoField(root, "Width")) << info;
    EXPECT_EQ(X11InfoField(info, "Height"), X11InfoField(root, "Height")) << info;
  }
}

}  // namespace
