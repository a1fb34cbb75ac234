// The selector's full screen of the started application's own window, in
// manual mode on an X server of the test's own: the window embedded in a
// host window the test makes ("childWindow") leaves it for the root window
// at the screen's size and comes back into it at the host's size, as
// `xwininfo -tree` and xwininfo see it; and the Escape key released
// (xdotool, through the X server, GLFW and the application's keyboard
// handler) leaves full screen on either road, the top-level one read back
// with xprop's Motif hint.
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../executiondriver/driversupport.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/x11windowinfo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vrwidgets/vrselector.h"

// Last: Xlib's macros must not reach the engine's headers.
#include <X11/Xlib.h>

namespace {

using TestSupport::X11InfoField;
using TestSupport::X11ToolOutput;

// The host's place and size on the root window.
constexpr int k_hostX = 40;
constexpr int k_hostY = 30;
constexpr int k_hostWidth = 520;
constexpr int k_hostHeight = 360;

// A window id of xwininfo's answer ("Parent window id: 0x2b3 (...)"); 0
// when it is missing.
unsigned long TreeId(const std::string& text, const std::string& field) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(field + " window id: (0x[0-9a-fA-F]+)"))) return 0;
  return std::stoul(match[1].str(), nullptr, 16);
}

class SelectorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!DriverTest::PrepareEnvironment(&reason)) GTEST_FAIL() << reason;
    ASSERT_TRUE(DriverTest::MountResources());
    m_driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(m_driver->Initialize(false, false), 0) << m_log.Text();
    m_driver->BringForeground();
    Frames(2);
    m_window = reinterpret_cast<unsigned long>(m_driver->GetHWND());
    ASSERT_NE(m_window, 0u);
    ASSERT_NE(Core(), nullptr);
    ASSERT_NE(Selector(), nullptr);
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr);
    m_root = DefaultRootWindow(m_display);
    const std::string root = X11ToolOutput("xwininfo -root");
    m_screen = {X11InfoField(root, "Width"), X11InfoField(root, "Height")};
  }
  void TearDown() override {
    m_driver.reset();
    if (m_display != nullptr) {
      if (m_host != 0) XDestroyWindow(m_display, m_host);
      XCloseDisplay(m_display);
    }
  }

  ::Core* Core() const { return m_driver->GetApp().GetCore(); }
  VRSelector* Selector() const { return Core()->GetVRSelector(); }

  void Frames(int count) {
    for (int i = 0; i < count; ++i) m_driver->Update();
  }

  // A host window of the test's own, the engine window re-parented into it
  // as an embedding program does.
  void Embed() {
    m_host = XCreateSimpleWindow(m_display, m_root, k_hostX, k_hostY, k_hostWidth, k_hostHeight, 0, 0, 0);
    XMapWindow(m_display, m_host);
    XSync(m_display, False);
    XReparentWindow(m_display, m_window, m_host, 0, 0);
    XMoveResizeWindow(m_display, m_window, 0, 0, 300, 200);
    XSync(m_display, False);
    Frames(2);
    ASSERT_EQ(Parent(), m_host);
  }

  std::string Tree() const {
    XSync(m_display, False);
    return X11ToolOutput("xwininfo -tree -id " + std::to_string(m_window));
  }
  unsigned long Parent() const { return TreeId(Tree(), "Parent"); }
  std::string Info() const { return X11ToolOutput("xwininfo -id " + std::to_string(m_window)); }

  // The full-screen button as the panel sends it.
  void PressFullScreen(bool checked) {
    VF::BasicEvents::GUIAction press;
    press.action = "fullscreen";
    press.checked = checked;
    Selector()->OnEvent(press);
  }

  // Escape pressed and let go on the engine window (XTEST), the frames
  // that take the events after it.
  void Escape(const char* keys = "key Escape") {
    XSync(m_display, False);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand("xdotool windowfocus --sync " + std::to_string(m_window) + " 2>&1", &output), 0)
        << output;
    ASSERT_EQ(TestSupport::RunCommand(std::string("xdotool ") + keys + " 2>&1", &output), 0) << output;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Frames(1);
    }
    XSync(m_display, False);
  }

  DriverTest::SharedLog m_log;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<ExecutionDriver> m_driver;
  unsigned long m_window = 0;
  Display* m_display = nullptr;
  Window m_root = 0;
  Window m_host = 0;
  std::pair<int, int> m_screen{0, 0};
};

// In a host window: the panel's button takes the window to the root at the
// screen's size; the way back, by the button or by Escape let go, puts it
// into the host again filling it.
TEST_F(SelectorWindowTest, AWindowInAHostLeavesItForFullScreenAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(Embed());
  ConfigManager::SetBoolVariable("childWindow", true);
  for (const char* back : {"button", "Escape"}) {
    SCOPED_TRACE(back);
    PressFullScreen(true);
    Frames(2);
    EXPECT_TRUE(Selector()->GetFullscreen());
    const std::string tree = Tree();
    EXPECT_EQ(TreeId(tree, "Parent"), m_root) << tree;
    EXPECT_EQ(TreeId(tree, "Root"), m_root) << tree;
    std::string info = Info();
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left X"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left Y"), 0) << info;
    EXPECT_EQ(X11InfoField(info, "Width"), m_screen.first) << info;
    EXPECT_EQ(X11InfoField(info, "Height"), m_screen.second) << info;
    // The host is still where it was, behind the window.
    const std::string hostTree = X11ToolOutput("xwininfo -tree -id " + std::to_string(m_host));
    EXPECT_NE(hostTree.find("0 children"), std::string::npos) << hostTree;

    if (std::string(back) == "button") {
      PressFullScreen(false);
      Frames(2);
    } else {
      ASSERT_NO_FATAL_FAILURE(Escape());
    }
    EXPECT_FALSE(Selector()->GetFullscreen());
    EXPECT_EQ(Parent(), m_host);
    info = Info();
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left X"), k_hostX) << info;
    EXPECT_EQ(X11InfoField(info, "Absolute upper-left Y"), k_hostY) << info;
    EXPECT_EQ(X11InfoField(info, "Width"), k_hostWidth) << info;
    EXPECT_EQ(X11InfoField(info, "Height"), k_hostHeight) << info;
  }
}

// A top-level window: Escape let go gives the decorations back; held down
// it changes nothing yet, and pressed with nothing in full screen it
// leaves the window as it is.
TEST_F(SelectorWindowTest, EscapeLetGoLeavesTheTopLevelFullScreen) {
  ConfigManager::SetBoolVariable("childWindow", false);
  const std::string id = std::to_string(m_window);
  PressFullScreen(true);
  Frames(2);
  ASSERT_TRUE(Selector()->GetFullscreen());
  std::string hint = X11ToolOutput("xprop -id " + id + " _MOTIF_WM_HINTS");
  EXPECT_NE(hint.find("= 0x2, 0x0, 0x0, 0x0, 0x0"), std::string::npos) << hint;

  ASSERT_NO_FATAL_FAILURE(Escape("keydown Escape"));
  EXPECT_TRUE(Selector()->GetFullscreen()) << "the press alone left full screen";
  ASSERT_NO_FATAL_FAILURE(Escape("keyup Escape"));
  EXPECT_FALSE(Selector()->GetFullscreen());
  hint = X11ToolOutput("xprop -id " + id + " _MOTIF_WM_HINTS");
  EXPECT_NE(hint.find("= 0x2, 0x0, 0x1, 0x0, 0x0"), std::string::npos) << hint;

  // Out of full screen, Escape leaves the framed window framed.
  ASSERT_NO_FATAL_FAILURE(Escape());
  EXPECT_FALSE(Selector()->GetFullscreen());
  hint = X11ToolOutput("xprop -id " + id + " _MOTIF_WM_HINTS");
  EXPECT_NE(hint.find("= 0x2, 0x0, 0x1, 0x0, 0x0"), std::string::npos) << hint;
}

}  // namespace
