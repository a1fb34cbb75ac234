// Borderless full screen of a window the test makes: the Motif hint read
// back with xprop, the place and size with xwininfo against the root
// window's size; a window id that is gone is refused.
#include "platform/x11fullscreen.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>

#include "support/x11windowinfo.h"

namespace {

using TestSupport::X11InfoField;
using TestSupport::X11ToolOutput;

class X11FullScreenTest : public ::testing::Test {
 protected:
  // The window starts away from the corner, at 40,30 and 200 x 100, so that a move and a resize
  // show. XSync makes sure the server has the window before other clients, such as xprop, ask for
  // it by id.
  void SetUp() override {
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr) << "no X server";
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 40, 30, 200, 100, 0, 0, 0);
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
  }
  // Also runs when SetUp stopped at the missing display, hence the null check.
  void TearDown() override {
    if (m_display == nullptr) return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  std::string Id() const { return std::to_string(m_window); }
  Display* m_display = nullptr;
  Window m_window = 0;
};

TEST_F(X11FullScreenTest, OnDropsTheDecorationsOffGivesThemBackBothFillTheScreen) {
  const std::string root = X11ToolOutput("xwininfo -root");
  const int width = X11InfoField(root, "Width");
  const int height = X11InfoField(root, "Height");
  ASSERT_GT(width, 0);
  EXPECT_FALSE(Platform::IsBorderlessFullScreen(m_window));
  struct Step {
    bool on;
    const char* hint;
  };
  // The hints differ only in the third value, the decorations: 0x0 for none, 0x1 for all. The
  // leading 0x2 marks that value as the one in use.
  for (const Step& step : {Step{true, "= 0x2, 0x0, 0x0, 0x0, 0x0"}, Step{false, "= 0x2, 0x0, 0x1, 0x0, 0x0"}}) {
    SCOPED_TRACE(step.on);
    ASSERT_TRUE(Platform::SetBorderlessFullScreen(m_window, step.on));
    EXPECT_NE(X11ToolOutput("xprop -id " + Id() + " _MOTIF_WM_HINTS").find(step.hint), std::string::npos)
        << X11ToolOutput("xprop -id " + Id() + " _MOTIF_WM_HINTS");
    const std::string info = X11ToolOutput("xwininfo -id " + Id());
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left X"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left Y"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Width"), width) << info;
    EXPECT_EQ(X11InfoField(info, "Height"), height) << info;
    // After the second step the window still fills the screen but must answer false, so size and
    // place alone cannot decide it.
    EXPECT_EQ(Platform::IsBorderlessFullScreen(m_window), step.on);
  }
}

TEST_F(X11FullScreenTest, AWindowThatIsGoneIsRefused) {
  const Window gone = m_window;
  XDestroyWindow(m_display, m_window);
  // The server must have destroyed the window before its old id is tried.
  XSync(m_display, False);
  // TearDown destroys m_window; with the old id that would be a BadWindow error, which Xlib's
  // default handler answers by ending the process.
  m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
  EXPECT_FALSE(Platform::SetBorderlessFullScreen(gone, true));
  EXPECT_FALSE(Platform::IsBorderlessFullScreen(gone));
  EXPECT_FALSE(Platform::SetBorderlessFullScreen(0, true));
}

}  // namespace
