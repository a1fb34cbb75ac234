// System-wide hot keys by X11 key grabs, pressed by xdotool (XTEST) on the
// X server the tests run under: what fires, what the locks and auto-repeat
// do, and how a key held by another client is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11hotkeys.h"
#include "support/logcapture.h"

// Last: Xlib's macros must not reach the engine's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using Platform::X11HotKeys;

class X11HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr) << "no X display: run under xvfb-run";
    // A grab on the root window fires only while the focus is in the root's
    // tree; a test before may have left it on None.
    XSetInputFocus(m_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
  }
  void TearDown() override {
    if (m_display) XCloseDisplay(m_display);
  }

  static void Xdo(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The hot keys `keys` saw fire since the last call. The round trip on
  // our own connection makes the server flush every client's events first.
  std::vector<int> Fired(X11HotKeys& keys) {
    XSync(m_display, False);
    std::vector<int> ids;
    keys.Poll([&](int id) { ids.push_back(id); });
    return ids;
  }
  // The server's modifier state: the locks show in it while they are on.
  unsigned Modifiers() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    return mask & (LockMask | Mod2Mask);
  }

  Display* m_display = nullptr;
};

struct PressCase {
  const char* keys;  // what xdotool presses, in order
  std::vector<int> fired;
};

TEST_F(X11HotKeysTest, OnlyTheRegisteredCombinationFiresOncePerPress) {
  X11HotKeys keys;
  ASSERT_TRUE(keys.IsOpen());
  ASSERT_TRUE(keys.Register(100, Platform::k_hotKeyAlt, XK_p));
  ASSERT_TRUE(keys.Register(7, Platform::k_hotKeyControl | Platform::k_hotKeyShift, XK_F5));
  EXPECT_TRUE(keys.IsRegistered(100));
  EXPECT_FALSE(keys.IsRegistered(8));
  const PressCase cases[] = {
      {"key alt+p", {100}},
      {"key alt+p key alt+p", {100, 100}},
      {"key p", {}},
      {"key ctrl+p", {}},
      {"key alt+shift+p", {}},
      {"key alt+o", {}},
      {"key ctrl+shift+F5 key alt+p", {7, 100}},
      {"key ctrl+F5", {}},
      // Held past the server's auto-repeat delay (660 ms on Xvfb), which
      // sends a stream of repeated presses.
      {"keydown alt+p sleep 1.5 keyup alt+p", {100}},
      // A second press of a key already down is a repeat to the server too.
      {"keydown alt+p keydown p keydown p keyup p keyup alt", {100}},
      // Alt let go first: the release of P still ends the press.
      {"keydown alt+p keyup alt keyup p key alt+p", {100, 100}},
  };
  for (const PressCase& c : cases) {
    Xdo(c.keys);
    EXPECT_EQ(Fired(keys), c.fired) << c.keys;
  }
}

TEST_F(X11HotKeysTest, CapsLockAndNumLockDoNotDefeatTheKey) {
  X11HotKeys keys;
  ASSERT_TRUE(keys.Register(100, Platform::k_hotKeyAlt, XK_p));
  ASSERT_EQ(Modifiers(), 0u) << "a lock was left on";
  const std::pair<const char*, unsigned> locks[] = {
      {"Num_Lock", Mod2Mask}, {"Caps_Lock", LockMask}, {"Num_Lock Caps_Lock", Mod2Mask | LockMask}};
  for (const auto& [lockKeys, mask] : locks) {
    Xdo(std::string("key ") + lockKeys);
    EXPECT_EQ(Modifiers(), mask) << lockKeys;
    Xdo("key alt+p");
    EXPECT_EQ(Fired(keys), std::vector<int>{100}) << lockKeys << " on";
    Xdo(std::string("key ") + lockKeys);
    EXPECT_EQ(Modifiers(), 0u) << lockKeys;
  }
}

TEST_F(X11HotKeysTest, AKeyHeldByAnotherClientIsRefusedWithItsNameAndTheProcessGoesOn) {
  // An error handler of the host's own, which must be back in place after.
  static int hostErrors = 0;
  const auto hostHandler = [](Display*, XErrorEvent*) -> int {
    ++hostErrors;
    return 0;
  };
  const XErrorHandler before = XSetErrorHandler(hostHandler);

  X11HotKeys first;
  ASSERT_TRUE(first.Register(100, Platform::k_hotKeyAlt, XK_p));
  X11HotKeys second;
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(second.Register(100, Platform::k_hotKeyAlt, XK_p));
    EXPECT_TRUE(log.Has("The hot key Alt+p cannot be registered: another application holds it")) << log.Text();
  }
  EXPECT_FALSE(second.IsRegistered(100));
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(XSetErrorHandler(before), hostHandler);

  // The key still belongs to the first.
  Xdo("key alt+p");
  EXPECT_EQ(Fired(first), std::vector<int>{100});
  EXPECT_TRUE(Fired(second).empty());

  // Ungrabbing hands it over.
  EXPECT_TRUE(first.Unregister(100));
  EXPECT_FALSE(first.Unregister(100));
  ASSERT_TRUE(second.Register(100, Platform::k_hotKeyAlt, XK_p));
  Xdo("key alt+p");
  EXPECT_TRUE(Fired(first).empty());
  EXPECT_EQ(Fired(second), std::vector<int>{100});
}

TEST_F(X11HotKeysTest, ARefusedKeyKeepsNoneOfItsLockVariants) {
  // Another client holds only the Caps Lock variant: the other three would
  // be granted, and must be given back.
  const KeyCode p = XKeysymToKeycode(m_display, XK_p);
  XGrabKey(m_display, p, Mod1Mask | LockMask, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
  XSync(m_display, False);
  X11HotKeys refused;
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(refused.Register(100, Platform::k_hotKeyAlt, XK_p));
    EXPECT_TRUE(log.Has("Alt+p")) << log.Text();
  }
  XUngrabKey(m_display, p, Mod1Mask | LockMask, DefaultRootWindow(m_display));
  XSync(m_display, False);

  X11HotKeys next;
  EXPECT_TRUE(next.Register(100, Platform::k_hotKeyAlt, XK_p));
  Xdo("key alt+p");
  EXPECT_EQ(Fired(next), std::vector<int>{100});
  EXPECT_TRUE(Fired(refused).empty());
}

TEST_F(X11HotKeysTest, DestructionReleasesTheKeys) {
  {
    X11HotKeys gone;
    ASSERT_TRUE(gone.Register(100, Platform::k_hotKeyAlt, XK_p));
  }
  X11HotKeys next;
  EXPECT_TRUE(next.Register(100, Platform::k_hotKeyAlt, XK_p));
}

TEST_F(X11HotKeysTest, ReRegisteringAnIdKeepsOrReplacesItsKey) {
  X11HotKeys keys;
  ASSERT_TRUE(keys.Register(100, Platform::k_hotKeyAlt, XK_p));
  EXPECT_TRUE(keys.Register(100, Platform::k_hotKeyAlt, XK_p));
  Xdo("key alt+p");
  EXPECT_EQ(Fired(keys), std::vector<int>{100});

  ASSERT_TRUE(keys.Register(100, Platform::k_hotKeyAlt, XK_o));
  Xdo("key alt+p key alt+o");
  EXPECT_EQ(Fired(keys), std::vector<int>{100});
  // The old key is free again.
  X11HotKeys other;
  EXPECT_TRUE(other.Register(5, Platform::k_hotKeyAlt, XK_p));

  // One combination cannot be two ids: they would share one grab.
  TestSupport::LogCapture log;
  EXPECT_FALSE(keys.Register(101, Platform::k_hotKeyAlt, XK_o));
  EXPECT_TRUE(log.Has("already hot key 100")) << log.Text();
  // The locks are not part of a key: given with them, it is the same key.
  EXPECT_TRUE(keys.Register(100, Platform::k_hotKeyAlt | LockMask | Mod2Mask, XK_o));
}

TEST_F(X11HotKeysTest, AKeyNotOnTheKeyboardIsRefused) {
  X11HotKeys keys;
  TestSupport::LogCapture log;
  // A keysym in the range reserved for vendors, on no keyboard map.
  EXPECT_FALSE(keys.Register(100, Platform::k_hotKeyAlt, 0x10FFFFFFul));
  EXPECT_TRUE(log.Has("cannot be registered: the key is not on the keyboard")) << log.Text();
  EXPECT_FALSE(keys.IsRegistered(100));
}

TEST(X11HotKeysNoDisplayTest, WithoutADisplayNothingRegistersAndPollingIsHarmless) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":32767", 1);  // no server listens there
  {
    X11HotKeys keys;
    EXPECT_FALSE(keys.IsOpen());
    TestSupport::LogCapture log;
    EXPECT_FALSE(keys.Register(100, Platform::k_hotKeyAlt, XK_p));
    EXPECT_TRUE(log.Has("Alt+p cannot be registered: no X display")) << log.Text();
    keys.Poll([](int) { ADD_FAILURE() << "a hot key without a display"; });
    EXPECT_FALSE(keys.Unregister(100));
  }
  if (display) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
