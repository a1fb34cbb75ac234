// The driver's hot key (Alt+P shows and hides the profiler overlay) and
// Escape taking a detached window back into its host, pressed by xdotool
// on the real engine window under Xvfb.
#include <algorithm>
#include <string>
#include <vector>

#include "glfwcallbacks/windowinputsupport.h"
#include "platform/x11hotkeys.h"
#include "support/logcapture.h"

#include <X11/keysym.h>

namespace InputTest {
namespace {

class HotKeyTest : public WindowInputTest {
 protected:
  bool Shown() { return Driver().GetApp().IsProfilerOverlayShown(); }
  // Key records of P that reached the key channel.
  std::size_t PRecords() const {
    return static_cast<std::size_t>(std::count_if(m_recorder->keys.begin(), m_recorder->keys.end(),
                                                  [](const Events::OnKeyEvent& e) { return e.code == GLFW_KEY_P; }));
  }
};

TEST_F(HotKeyTest, TheDriverIsTheApplicationsDriver) {
  EXPECT_EQ(Driver().GetApp().GetExecutionDriver(), &Driver());
}

TEST_F(HotKeyTest, AltPTogglesTheProfilerOncePerPressAndNeverReachesTheKeyChannel) {
  ASSERT_FALSE(Shown());
  struct Step {
    const char* keys;
    bool shown;  // after the keys
  };
  const Step steps[] = {
      {"key alt+p", true},
      {"key alt+p", false},
      // Held past the server's auto-repeat delay: one toggle.
      {"keydown alt+p sleep 1.5 keyup alt+p", true},
      {"key Num_Lock key alt+p key Num_Lock", false},
      {"key Caps_Lock key alt+p key Caps_Lock", true},
  };
  for (const Step& step : steps) {
    Xdo(step.keys);
    Drain();
    EXPECT_EQ(Shown(), step.shown) << step.keys;
  }
  // The grab takes Alt+P from the window; Alt alone has no engine code.
  EXPECT_EQ(PRecords(), 0u);

  // P alone and with Ctrl are the window's, as any key.
  for (const char* keys : {"key p", "key ctrl+p"}) {
    m_recorder->Clear();
    Xdo(keys);
    Drain();
    EXPECT_TRUE(Shown()) << keys;
    EXPECT_EQ(PRecords(), 2u) << keys;
  }
}

TEST_F(HotKeyTest, AnotherConnectionCannotTakeTheKeyFromTheDriver) {
  Platform::X11HotKeys other;
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(other.Register(100, Platform::k_hotKeyAlt, XK_p));
    EXPECT_TRUE(log.Has("The hot key Alt+p cannot be registered: another application holds it")) << log.Text();
  }
  Xdo("key alt+p");
  Drain();
  EXPECT_TRUE(Shown());
  other.Poll([](int id) { ADD_FAILURE() << "hot key " << id << " reached the refused connection"; });
}

class EscapeTest : public WindowInputTest {
 protected:
  void SetUp() override {
    WindowInputTest::SetUp();
    Display* display = glfwGetX11Display();
    m_host = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 500, 350, 0, 0, 0);
    XMapWindow(display, m_host);
    XReparentWindow(display, XWindow(), m_host, 0, 0);
    XSync(display, False);
    ASSERT_EQ(ParentOf(XWindow()), m_host);
  }
  void TearDown() override {
    Display* display = glfwGetX11Display();
    XReparentWindow(display, XWindow(), DefaultRootWindow(display), 0, 0);
    XDestroyWindow(display, m_host);
    XSync(display, False);
    WindowInputTest::TearDown();
  }

  // Re-parenting unmaps the window, which loses the focus.
  static void Focus() {
    XSync(glfwGetX11Display(), False);
    Xdo("windowfocus --sync " + std::to_string(XWindow()));
    Drain();
  }
  bool HasEscapeRelease() const {
    return std::any_of(m_recorder->keys.begin(), m_recorder->keys.end(), [](const Events::OnKeyEvent& e) {
      return e.key == 38 && e.code == GLFW_KEY_ESCAPE && e.action == 2;
    });
  }

  Window m_host = 0;
};

TEST_F(EscapeTest, ReleasingEscapeWhileDetachedRedocksIntoTheHost) {
  ASSERT_FALSE(Driver().IsDetached());
  ASSERT_TRUE(Driver().DetachToFullScreen());
  EXPECT_TRUE(Driver().IsDetached());
  Focus();
  const Window root = DefaultRootWindow(glfwGetX11Display());

  // Other keys, and Escape until it is let go, leave it detached.
  for (const char* keys : {"key w", "key space", "key F1", "key alt+p", "keydown Escape"}) {
    Xdo(keys);
    Drain();
    EXPECT_TRUE(Driver().IsDetached()) << keys;
    EXPECT_EQ(ParentOf(XWindow()), root) << keys;
  }
  EXPECT_FALSE(HasEscapeRelease());

  Xdo("keyup Escape");
  Drain();
  XSync(glfwGetX11Display(), False);
  EXPECT_FALSE(Driver().IsDetached());
  EXPECT_EQ(ParentOf(XWindow()), m_host);
  EXPECT_EQ(SizeOf(XWindow()), std::make_pair(500, 350));
  // The record still reaches the key channel.
  EXPECT_TRUE(HasEscapeRelease());
}

TEST_F(EscapeTest, EscapeWhileDockedChangesNothing) {
  // Docked again after a detach, so that the driver knows the host, at a
  // size of its own that a re-dock would change.
  ASSERT_TRUE(Driver().DetachToFullScreen());
  Driver().RedockIntoHost();
  ASSERT_FALSE(Driver().IsDetached());
  XResizeWindow(glfwGetX11Display(), XWindow(), k_width, k_height);
  Focus();

  Xdo("key Escape");
  Drain();
  XSync(glfwGetX11Display(), False);
  EXPECT_EQ(ParentOf(XWindow()), m_host);
  EXPECT_EQ(SizeOf(XWindow()), std::make_pair(k_width, k_height));
  EXPECT_TRUE(HasEscapeRelease());
}

}  // namespace
}  // namespace InputTest
