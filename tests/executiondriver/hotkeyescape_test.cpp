// The driver's hot key (Alt+P opens the profiler overlay, pressed again it
// closes it) and Escape taking a detached window back into its host,
// pressed by xdotool on the real engine window under Xvfb.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "glfwcallbacks/windowinputsupport.h"
#include "platform/x11hotkeys.h"
#include "profileroverlay.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"

#include <X11/keysym.h>

namespace InputTest {
namespace {

// The overlay's windows of this process (GLFW names its windows' process;
// other programs share the X server), by xdotool.
// xdotool walks the window tree; a window destroyed during the walk (the
// overlay closes its old window as a new opening makes one) ends the search
// with an X error and no answer: the search is made again.
std::vector<std::string> ProfilerWindows() {
  XSync(glfwGetX11Display(), False);
  std::string output;
  for (int attempt = 0; attempt < 20; ++attempt) {
    output.clear();
    TestSupport::RunCommand(
        "xdotool search --all --pid " + std::to_string(getpid()) + " --name '^Voxmira profiler$' 2>&1", &output);
    if (output.find("X Error") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> ids;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    if (line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
  }
  return ids;
}

// Each opening prints the overlay context's versions once, first thing on
// its thread, even when a second opening ends it before its first frame.
std::size_t Openings(const std::string& out) {
  std::size_t count = 0;
  for (const std::string& line : TestSupport::NonEmptyLines(out)) {
    count += line.rfind("OpenGL ", 0) == 0 && line.find(" GLSL: ") != std::string::npos;
  }
  return count;
}

class HotKeyTest : public WindowInputTest {
 protected:
  void TearDown() override {
    ProfilerOverlay::Instance().SetFrameHook(nullptr);
    ProfilerOverlay::Instance().Close();
    WindowInputTest::TearDown();
  }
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

// The focused X window, by xdotool.
std::string FocusedWindow() {
  XSync(glfwGetX11Display(), False);
  std::string output;
  TestSupport::RunCommand("xdotool getwindowfocus 2>&1", &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The window's size and place on the root window, by xdotool.
struct Geometry {
  int x = -1, y = -1, width = 0, height = 0;
};
Geometry GeometryOf(const std::string& window) {
  std::string output;
  TestSupport::RunCommand("xdotool getwindowgeometry --shell " + window + " 2>&1", &output);
  Geometry g;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

TEST_F(HotKeyTest, AltPShowsAndHidesOneProfilerThatFitsTheScreenAndLeavesTheFocus) {
  ASSERT_FALSE(Shown());
  ASSERT_TRUE(ProfilerWindows().empty());
  Xdo("windowfocus --sync " + std::to_string(XWindow()));
  const std::string focused = FocusedWindow();
  ASSERT_EQ(focused, std::to_string(XWindow()));
  Display* display = glfwGetX11Display();
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  struct Step {
    const char* keys;
    bool shown;
  };
  const Step steps[] = {
      {"key alt+p", true},
      {"key alt+p", false},
      // Held past the server's auto-repeat delay: one press.
      {"keydown alt+p sleep 1.5 keyup alt+p", true},
      {"key Num_Lock key alt+p key Num_Lock", false},
      {"key Caps_Lock key alt+p key Caps_Lock", true},
      {"key alt+p", false},
  };
  // The overlay's frames: a frame drawn after the keys were taken comes from
  // the opening that printed before it.
  std::atomic<int> frames{0};
  ProfilerOverlay::Instance().SetFrameHook([&frames](ProfilerOverlay::FramePhase phase) {
    if (phase == ProfilerOverlay::FramePhase::End) ++frames;
  });
  for (const Step& step : steps) {
    TestSupport::StdoutCapture out;
    Xdo(step.keys);
    Drain();
    std::vector<std::string> windows = ProfilerWindows();
    if (step.shown) {
      const int drawn = frames.load();
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((frames.load() == drawn || windows.empty()) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Drain();
        windows = ProfilerWindows();
      }
      EXPECT_EQ(Openings(out.Text()), 1u) << step.keys;
    } else {
      EXPECT_EQ(Openings(out.Text()), 0u) << step.keys;
    }
    EXPECT_EQ(Shown(), step.shown) << step.keys;
    ASSERT_EQ(windows.size(), step.shown ? 1u : 0u) << step.keys;
    EXPECT_EQ(FocusedWindow(), focused) << step.keys << ": the keyboard left the main window";
    if (!step.shown) continue;
    const Geometry g = GeometryOf(windows[0]);
    EXPECT_GE(g.x, 0) << step.keys;
    EXPECT_GE(g.y, 0) << step.keys;
    EXPECT_GT(g.width, 0) << step.keys;
    EXPECT_LE(g.x + g.width, screenWidth) << step.keys << ": wider than the screen";
    EXPECT_LE(g.y + g.height, screenHeight) << step.keys << ": taller than the screen";
  }
  // The grab takes Alt+P from the window; Alt alone has no engine code.
  EXPECT_EQ(PRecords(), 0u);

  // P alone and with Ctrl are the window's, as any key.
  Xdo("key alt+p");
  Drain();
  ASSERT_TRUE(Shown());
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
  ASSERT_FALSE(Shown());
  Xdo("key alt+p");
  Drain();
  EXPECT_TRUE(Shown());
  // The overlay's window is made on the overlay's own thread: on a busy
  // machine it appears some frames after the key was taken.
  std::vector<std::string> windows = ProfilerWindows();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (windows.empty() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Drain();
    windows = ProfilerWindows();
  }
  EXPECT_EQ(windows.size(), 1u);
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
    // "alt+p" below opens the overlay, as anywhere.
    ProfilerOverlay::Instance().Close();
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
    // Alt+P opened the overlay.
    if (ProfilerOverlay::Instance().IsOpen()) {
      ProfilerOverlay::Instance().Close();
      Focus();
    }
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
