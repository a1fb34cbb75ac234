// The re-dock of a detached window whose host has gone away, while another
// thread (the hot keys, the splash) traps the X errors of a connection of
// its own: each error must reach the one that caused it, and the host's
// handler must be the one in place afterwards (TSan checks the two threads'
// error handling against each other).
#include <atomic>
#include <thread>

#include "platform/x11errortrap.h"
#include "windowinputsupport.h"

namespace InputTest {
namespace {

// Before any other Xlib call: connections used from two threads at once.
const bool k_threadsInitialised = XInitThreads() != 0;

std::atomic<int> g_hostErrors{0};
int HostHandler(Display*, XErrorEvent*) {
  g_hostErrors.fetch_add(1);
  return 0;
}

using RedockThreadsTest = WindowInputTest;

TEST_F(RedockThreadsTest, ARedockIntoAGoneHostWhileAnotherThreadTrapsKeepsEachErrorWithItsOwner) {
  ASSERT_TRUE(k_threadsInitialised);
  Display* display = glfwGetX11Display();
  const Window root = DefaultRootWindow(display);
  const Window host = XCreateSimpleWindow(display, root, 10, 10, 300, 200, 0, 0, 0);
  XMapWindow(display, host);
  XReparentWindow(display, XWindow(), host, 0, 0);
  XSync(display, False);
  ASSERT_TRUE(Driver().DetachToFullScreen());
  XDestroyWindow(display, host);
  XSync(display, False);

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const XErrorHandler before = XSetErrorHandler(HostHandler);
  g_hostErrors = 0;
  std::atomic<bool> redocking{true};
  int traps = 0;
  int wrongTraps = 0;
  std::thread trapper([&] {
    while (redocking || traps < 100) {
      Platform::X11ErrorTrap trap(other);
      XMapWindow(other, XAllocID(other));
      if (trap.Finish() != BadWindow) ++wrongTraps;
      ++traps;
    }
  });
  // Each attempt finds the host gone, and the window stays where it is.
  for (int i = 0; i < 300; ++i) Driver().RedockIntoHost();
  redocking = false;
  trapper.join();

  EXPECT_EQ(wrongTraps, 0) << "of " << traps << " traps";
  EXPECT_EQ(g_hostErrors, 0);
  EXPECT_EQ(XSetErrorHandler(before), &HostHandler);
  XSync(display, False);
  EXPECT_EQ(ParentOf(XWindow()), root);
  XCloseDisplay(other);
  glfwSetWindowSize(EngineWindow(), k_width, k_height);
}

}  // namespace
}  // namespace InputTest
