// The selector's full screen of the engine's own top-level window: the
// Motif hint read back with xprop, place and size with xwininfo against
// the root window's size. A window in a host window ("childWindow") goes
// through the program that embeds it (the execution driver, whose detach
// and redock have tests of their own).
#include <string>

#include <gtest/gtest.h>

#include "support/x11windowinfo.h"
#include "vrselectortest.h"
#include "vrwidgets/windowdockhost.h"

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

// Records what the selector asks of the embedding program.
class RecordingDockHost : public WindowDockHost {
 public:
  bool DetachToFullScreen() override {
    calls += "detach ";
    detached = hasHost;
    return hasHost;
  }
  void RedockIntoHost() override {
    calls += "redock ";
    detached = false;
  }
  bool IsDetached() const override { return detached; }
  bool hasHost = true;
  bool detached = false;
  std::string calls;
};

TEST_F(VRSelectorTest, FullScreenOfAWindowInAHostGoesThroughTheEmbeddingProgram) {
  m_settings.SetBool("childWindow", true);
  // Without an embedding program there is nothing to leave.
  Selector().SetWindowDockHost(nullptr);
  Selector().SetFullscreen(true);
  EXPECT_FALSE(Selector().GetFullscreen());

  RecordingDockHost host;
  Selector().SetWindowDockHost(&host);
  Selector().SetFullscreen(true);
  EXPECT_TRUE(Selector().GetFullscreen());
  Selector().SetFullscreen(true);
  Selector().SetFullscreen(false);
  EXPECT_FALSE(Selector().GetFullscreen());
  Selector().SetFullscreen(false);
  EXPECT_EQ(host.calls, "detach redock ");
  // The panel's check box follows the host's answer each frame.
  host.detached = true;
  EXPECT_TRUE(Selector().GetFullscreen());
  host.detached = false;

  // A window whose host is gone stays where it is.
  host.hasHost = false;
  host.calls.clear();
  Selector().SetFullscreen(true);
  EXPECT_FALSE(Selector().GetFullscreen());
  EXPECT_EQ(host.calls, "detach ");
  Selector().SetWindowDockHost(nullptr);
}

}  // namespace
