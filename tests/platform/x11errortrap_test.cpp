// The process's one X error trap on the X server the tests run under: what
// it records of its own connection, where another connection's errors go
// meanwhile, and traps set from two threads at once, as the hot keys (frame
// thread) and the splash (start-up) may.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/x11errortrap.h"

// Last: Xlib's macros must not reach the engine's headers.
#include <X11/Xlib.h>

namespace {

using Platform::X11ErrorTrap;

// Before any other Xlib call: connections used from two threads at once.
const bool k_threadsInitialised = XInitThreads() != 0;

// The host's own handler, which a trap must neither replace for good nor
// bypass for other connections.
std::atomic<int> g_hostErrors{0};
std::atomic<Display*> g_hostErrorDisplay{nullptr};
int HostHandler(Display* display, XErrorEvent*) {
  g_hostErrors.fetch_add(1);
  g_hostErrorDisplay.store(display);
  return 0;
}

class X11ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_threadsInitialised);
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr) << "no X display: run under xvfb-run";
    g_hostErrors = 0;
    g_hostErrorDisplay = nullptr;
    m_before = XSetErrorHandler(HostHandler);
  }
  void TearDown() override {
    XSetErrorHandler(m_before);
    if (m_display != nullptr) XCloseDisplay(m_display);
  }

  // Requests on resources that do not exist: an id of the connection's own
  // range that nothing was made with.
  static void FreeMissingPixmap(Display* display) { XFreePixmap(display, XAllocID(display)); }
  static void MapMissingWindow(Display* display) { XMapWindow(display, XAllocID(display)); }

  Display* m_display = nullptr;
  XErrorHandler m_before = nullptr;
};

TEST_F(X11ErrorTrapTest, RecordsTheFirstErrorOfItsConnectionAndPutsTheHandlerBack) {
  {
    X11ErrorTrap trap(m_display);
    FreeMissingPixmap(m_display);
    MapMissingWindow(m_display);
    EXPECT_EQ(trap.Finish(), BadPixmap);
    EXPECT_EQ(trap.Finish(), BadPixmap) << "a second Finish";
  }
  EXPECT_EQ(g_hostErrors, 0);
  EXPECT_EQ(XSetErrorHandler(HostHandler), &HostHandler);

  // A new trap starts clean; without errors Finish gives 0.
  X11ErrorTrap clean(m_display);
  XNoOp(m_display);
  EXPECT_EQ(clean.Finish(), 0);
}

TEST_F(X11ErrorTrapTest, TheDestructorWaitsForTheAnswersAndPutsTheHandlerBack) {
  {
    X11ErrorTrap trap(m_display);
    MapMissingWindow(m_display);
  }
  EXPECT_EQ(XSetErrorHandler(HostHandler), &HostHandler);
  XSync(m_display, False);
  EXPECT_EQ(g_hostErrors, 0) << "the error's answer came after the trap";
}

TEST_F(X11ErrorTrapTest, AnotherConnectionsErrorsGoToTheHandlerBefore) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  {
    X11ErrorTrap trap(m_display);
    MapMissingWindow(other);
    XSync(other, False);
    EXPECT_EQ(g_hostErrors, 1);
    EXPECT_EQ(g_hostErrorDisplay, other);
    EXPECT_EQ(trap.Finish(), 0);
  }
  // After the trap the connection's own errors reach the host too.
  MapMissingWindow(m_display);
  XSync(m_display, False);
  EXPECT_EQ(g_hostErrors, 2);
  EXPECT_EQ(g_hostErrorDisplay, m_display);
  XCloseDisplay(other);
}

// Each thread traps its own connection over and over; every trap must see
// its own error and no other, none may reach the host, and the host's
// handler is the one in place at the end.
TEST_F(X11ErrorTrapTest, TrapsFromTwoThreadsAtOnceEachSeeTheirOwnErrors) {
  constexpr int k_rounds = 300;
  struct Side {
    void (*request)(Display*);
    int error;
    Display* display = nullptr;
    int wrong = 0;
  };
  Side sides[2] = {{&FreeMissingPixmap, BadPixmap}, {&MapMissingWindow, BadWindow}};
  for (Side& side : sides) {
    side.display = XOpenDisplay(nullptr);
    ASSERT_NE(side.display, nullptr);
  }
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (Side& side : sides) {
    threads.emplace_back([&side, &ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      for (int round = 0; round < k_rounds; ++round) {
        X11ErrorTrap trap(side.display);
        side.request(side.display);
        if (trap.Finish() != side.error) ++side.wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Side& side : sides) {
    EXPECT_EQ(side.wrong, 0) << "traps of the request giving error " << side.error;
    XCloseDisplay(side.display);
  }
  EXPECT_EQ(g_hostErrors, 0);
  EXPECT_EQ(XSetErrorHandler(HostHandler), &HostHandler);
}

}  // namespace
