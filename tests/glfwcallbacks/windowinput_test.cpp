// Keys, buttons, moves, wheel and text typed into the real engine window
// by xdotool, as the listeners of the event manager receive them.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "glfwcallbacks/glfwcallbacks.h"
#include "profileroverlay.h"
#include "windowinputsupport.h"

namespace InputTest {
namespace {

// xdotool's arguments for a move to x, y in the window by way of the pixel
// beside it: --sync waits for the pointer to move, and where it already
// stands there (as an earlier test on the same server may leave it) it
// waits 15 seconds before it gives up.
std::string MoveFromBeside(unsigned long window, int x, int y) {
  const std::string w = std::to_string(window);
  return "mousemove --window " + w + " " + std::to_string(x + 1) + " " + std::to_string(y + 1) +
         " mousemove --sync --window " + w + " " + std::to_string(x) + " " + std::to_string(y);
}

struct KeyCase {
  const char* keysym;  // what xdotool presses (keysyms of the server's own map)
  int glfwKey;
  int engineKey;  // -1: no record at all
};

// Engine codes of the window layer, against GLFW's names of the keys.
const KeyCase k_keys[] = {
    {"w", GLFW_KEY_W, 3},        {"a", GLFW_KEY_A, 4},
    {"p", GLFW_KEY_P, 15},       {"f", GLFW_KEY_F, 16},
    {"l", GLFW_KEY_L, 21},       {"z", GLFW_KEY_Z, 22},
    {"m", GLFW_KEY_M, 28},       {"BackSpace", GLFW_KEY_BACKSPACE, 29},
    {"Shift_L", GLFW_KEY_LEFT_SHIFT, 30},  {"space", GLFW_KEY_SPACE, 31},
    {"Left", GLFW_KEY_LEFT, 32}, {"Right", GLFW_KEY_RIGHT, 33},
    {"Up", GLFW_KEY_UP, 34},     {"Down", GLFW_KEY_DOWN, 35},
    {"Control_L", GLFW_KEY_LEFT_CONTROL, 36},
    {"Escape", GLFW_KEY_ESCAPE, 38},   {"comma", GLFW_KEY_COMMA, 39},
    {"period", GLFW_KEY_PERIOD, 40},   {"grave", GLFW_KEY_GRAVE_ACCENT, 41},
    {"Prior", GLFW_KEY_PAGE_UP, 42},   {"Next", GLFW_KEY_PAGE_DOWN, 43},
    {"F1", GLFW_KEY_F1, 44},     {"F6", GLFW_KEY_F6, 49},
    {"F12", GLFW_KEY_F12, 55},
    // Keypad digits by their unshifted keysyms: the keys are the same.
    {"KP_End", GLFW_KEY_KP_1, 56},  {"KP_Down", GLFW_KEY_KP_2, 57},
    {"KP_Next", GLFW_KEY_KP_3, 58}, {"KP_Left", GLFW_KEY_KP_4, 59},
    {"KP_Begin", GLFW_KEY_KP_5, 60}, {"KP_Right", GLFW_KEY_KP_6, 61},
    {"KP_Home", GLFW_KEY_KP_7, 62}, {"KP_Up", GLFW_KEY_KP_8, 63},
    {"KP_Prior", GLFW_KEY_KP_9, 64},
    {"Return", GLFW_KEY_ENTER, -1},  {"Tab", GLFW_KEY_TAB, -1},
    {"1", GLFW_KEY_1, -1},           {"0", GLFW_KEY_0, -1},
    {"KP_Insert", GLFW_KEY_KP_0, -1}, {"Delete", GLFW_KEY_DELETE, -1},
    {"Alt_L", GLFW_KEY_LEFT_ALT, -1}, {"KP_Enter", GLFW_KEY_KP_ENTER, -1},
};
// Keys xdotool cannot press alone on the server's map (it adds a shift or
// a left control around them).
const KeyCase k_mapOnly[] = {
    {"Control_R", GLFW_KEY_RIGHT_CONTROL, 37},
    {"Shift_R", GLFW_KEY_RIGHT_SHIFT, -1}, {"Alt_R", GLFW_KEY_RIGHT_ALT, -1},
    {"KP_Add", GLFW_KEY_KP_ADD, -1},       {"Insert", GLFW_KEY_INSERT, -1},
};

TEST_F(WindowInputTest, KeysGiveTheirEngineCodesPressedThenReleased) {
  std::vector<Events::OnKeyEvent> expected;
  for (const KeyCase& key : k_keys) {
    // One xdotool per key: within one call it may re-press a modifier it saw
    // still held from the key before.
    Xdo(std::string("key ") + key.keysym);
    if (key.engineKey < 0) continue;
    expected.push_back({key.engineKey, key.glfwKey, 1, 0, 0, 0});
    expected.push_back({key.engineKey, key.glfwKey, 2, 0, 0, 0});
  }
  Drain();
  std::string got;  // key/code/action of every record, for the failure message
  for (const auto& k : m_recorder->keys) {
    got += " " + std::to_string(k.key) + "/" + std::to_string(k.code) + "/" + std::to_string(k.action);
  }
  ASSERT_EQ(m_recorder->keys.size(), expected.size()) << got;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& got = m_recorder->keys[i];
    const auto& want = expected[i];
    EXPECT_EQ((std::vector<int>{got.key, got.code, got.action, got.reserved1, got.reserved2, got.reserved3}),
              (std::vector<int>{want.key, want.code, want.action, 0, 0, 0}))
        << "record " << i;
  }
  // MapKey agrees with what came through the window, and leaves codes
  // 0..2 and 65 upwards unused.
  for (const KeyCase& key : k_keys) EXPECT_EQ(GlfwCallbacks::MapKey(key.glfwKey), key.engineKey) << key.keysym;
  for (const KeyCase& key : k_mapOnly) EXPECT_EQ(GlfwCallbacks::MapKey(key.glfwKey), key.engineKey) << key.keysym;
  EXPECT_EQ(GlfwCallbacks::MapKey(GLFW_KEY_UNKNOWN), -1);
  for (int glfwKey = GLFW_KEY_SPACE; glfwKey <= GLFW_KEY_LAST; ++glfwKey) {
    const int code = GlfwCallbacks::MapKey(glfwKey);
    EXPECT_TRUE(code == -1 || (code >= 3 && code <= 64)) << glfwKey << " -> " << code;
  }
}

TEST_F(WindowInputTest, ARepeatReportedByGlfwIsAction4) {
  // GLFW reports a held key's repeats through the same callback.
  GlfwCallbacks::KeyCallback(EngineWindow(), GLFW_KEY_W, 25, GLFW_REPEAT, 0);
  ASSERT_EQ(m_recorder->keys.size(), 1u);
  EXPECT_EQ(m_recorder->keys[0].key, 3);
  EXPECT_EQ(m_recorder->keys[0].code, GLFW_KEY_W);
  EXPECT_EQ(m_recorder->keys[0].action, 4);
}

TEST_F(WindowInputTest, UnnamedKeysMakeNoEventAndNeverOpenTheProfiler) {
  vxApplication& app = Driver().GetApp();
  ASSERT_FALSE(app.IsProfilerOverlayShown());
  // Henkan has keycode 100: GLFW knows no name for it and reports key -1
  // with scancode 100, the very id of the profiler's hot key.
  Xdo("key --delay 0 Henkan Henkan_Mode");
  GlfwCallbacks::KeyCallback(EngineWindow(), GLFW_KEY_UNKNOWN, 100, GLFW_PRESS, 0);
  GlfwCallbacks::KeyCallback(EngineWindow(), GLFW_KEY_UNKNOWN, 100, GLFW_RELEASE, 0);
  Drain();
  EXPECT_TRUE(m_recorder->keys.empty());
  EXPECT_FALSE(app.IsProfilerOverlayShown());
  // The host's hot key does open it, and pressed again closes it; other
  // ids do nothing.
  app.OnHotKey(100);
  Drain();
  EXPECT_TRUE(app.IsProfilerOverlayShown());
  app.OnHotKey(101);
  app.OnHotKey(-1);
  Drain();
  EXPECT_TRUE(app.IsProfilerOverlayShown());
  app.OnHotKey(100);
  Drain();
  EXPECT_FALSE(app.IsProfilerOverlayShown());
  app.OnHotKey(100);
  Drain();
  EXPECT_TRUE(app.IsProfilerOverlayShown());
  ProfilerOverlay::Instance().Close();
  EXPECT_FALSE(app.IsProfilerOverlayShown());
}

TEST_F(WindowInputTest, MovesCarryThePositionAndTheWindowSizeOfTheirTime) {
  Xdo(MoveFromBeside(XWindow(), 30, 40));
  Drain();
  ASSERT_FALSE(m_recorder->moves.empty());
  auto last = m_recorder->moves.back();
  EXPECT_EQ(last.x, 30.0f);
  EXPECT_EQ(last.y, 40.0f);
  EXPECT_EQ(last.width, k_width);
  EXPECT_EQ(last.height, k_height);

  glfwSetWindowSize(EngineWindow(), 400, 300);
  Drain();
  Xdo("mousemove --sync --window " + std::to_string(XWindow()) + " 350 280");
  Drain();
  last = m_recorder->moves.back();
  EXPECT_EQ(last.x, 350.0f);
  EXPECT_EQ(last.y, 280.0f);
  EXPECT_EQ(last.width, 400);
  EXPECT_EQ(last.height, 300);
  // The desktop mouse gets the position relative to the view size.
  const auto record = Driver().GetApp().GetDesktopMouseCalls();
  const auto& calls = record.Entries();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().kind, vxApplication::DesktopMouseCall::Kind::Move);
  EXPECT_FLOAT_EQ(calls.back().x, 350.0f / k_width);
  EXPECT_FLOAT_EQ(calls.back().y, 280.0f / k_height);
}

TEST_F(WindowInputTest, ButtonsLeftRightMiddleAndOthers) {
  Xdo(MoveFromBeside(XWindow(), 50, 50));
  Drain();
  const std::size_t desktopBefore = Driver().GetApp().GetDesktopMouseCalls().Entries().size();
  Xdo("click 1 click 3 click 2 click 8");
  Drain();
  std::vector<std::pair<int, int>> got;
  for (const auto& b : m_recorder->buttons) got.emplace_back(b.button, b.action);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {-1, 1}, {-1, 2}}));
  // Only the left button's press and release reach the desktop mouse.
  const auto record = Driver().GetApp().GetDesktopMouseCalls();
  const auto& calls = record.Entries();
  std::vector<vxApplication::DesktopMouseCall::Kind> kinds;
  for (std::size_t i = desktopBefore; i < calls.size(); ++i) {
    if (calls[i].kind != vxApplication::DesktopMouseCall::Kind::Move) kinds.push_back(calls[i].kind);
  }
  EXPECT_EQ(kinds, (std::vector<vxApplication::DesktopMouseCall::Kind>{vxApplication::DesktopMouseCall::Kind::Press,
                                                                        vxApplication::DesktopMouseCall::Kind::Release}));
}

TEST_F(WindowInputTest, WheelUpDownAndHorizontal) {
  Xdo(MoveFromBeside(XWindow(), 60, 60));
  Drain();
  Xdo("click 4 click 5 click 6 click 7");
  Drain();
  std::vector<float> offsets;
  for (const auto& s : m_recorder->scrolls) {
    offsets.push_back(s.offset);
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.reserved, 0);
  }
  EXPECT_EQ(offsets, (std::vector<float>{1.0f, -1.0f, 0.0f, 0.0f}));
}

// Binds keysyms to keycodes that have none, and tells our own Xlib at once:
// xdotool then presses them as they are instead of re-binding a keycode for
// each character (which the window would read through a stale map).
void BindSpareKeycodes(const std::vector<KeySym>& keysyms) {
  Display* display = glfwGetX11Display();
  int first = 0, last = 0, perCode = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
  std::size_t next = 0;
  for (int code = last; code >= first && next < keysyms.size(); --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - first) * perCode + i] == NoSymbol;
    if (!empty) continue;
    KeySym both[2] = {keysyms[next], keysyms[next]};
    XChangeKeyboardMapping(display, code, 2, both, 1);
    XSync(display, False);
    XMappingEvent changed{};
    changed.type = MappingNotify;
    changed.display = display;
    changed.request = MappingKeyboard;
    changed.first_keycode = code;
    changed.count = 1;
    XRefreshKeyboardMapping(&changed);
    ++next;
  }
  XFree(map);
  ASSERT_EQ(next, keysyms.size()) << "no spare keycodes";
}

TEST_F(WindowInputTest, TypedTextArrivesAsCodePoints) {
  // UTF-8 in, code points out: one, two, three and four bytes.
  // eacute, EuroSign and the Unicode keysym of U+1F600.
  BindSpareKeycodes({0x00e9, 0x20ac, 0x101F600});
  Xdo("type --delay 20 'aZ\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'");
  Drain();
  EXPECT_EQ(m_recorder->chars, (std::vector<std::uint32_t>{0x61, 0x5A, 0xE9, 0x20AC, 0x1F600}));
}

TEST_F(WindowInputTest, WithoutAUserPointerNothingHappens) {
  glfwSetWindowUserPointer(EngineWindow(), nullptr);
  Xdo(MoveFromBeside(XWindow(), 70, 70));
  Xdo("key --delay 0 w click 1 click 4");
  Xdo("type a");
  Drain();
  GlfwCallbacks::KeyCallback(EngineWindow(), GLFW_KEY_UNKNOWN, 100, GLFW_PRESS, 0);
  GlfwCallbacks::IconifyCallback(EngineWindow(), GLFW_TRUE);
  GlfwCallbacks::BackgroundCloseCallback(EngineWindow());
  // Nor without a window at all.
  GlfwCallbacks::KeyCallback(nullptr, GLFW_KEY_W, 25, GLFW_PRESS, 0);
  GlfwCallbacks::CharCallback(nullptr, 'a');
  GlfwCallbacks::MouseButtonCallback(nullptr, 0, GLFW_PRESS, 0);
  GlfwCallbacks::CursorPositionCallback(nullptr, 1.0, 2.0);
  GlfwCallbacks::ScrollCallback(nullptr, 0.0, 1.0);
  GlfwCallbacks::IconifyCallback(nullptr, GLFW_TRUE);
  GlfwCallbacks::RedockCloseCallback(nullptr);
  GlfwCallbacks::BackgroundCloseCallback(nullptr);
  glfwSetWindowUserPointer(EngineWindow(), &Driver());
  EXPECT_TRUE(m_recorder->keys.empty());
  EXPECT_TRUE(m_recorder->buttons.empty());
  EXPECT_TRUE(m_recorder->moves.empty());
  EXPECT_TRUE(m_recorder->scrolls.empty());
  EXPECT_TRUE(m_recorder->chars.empty());
  EXPECT_FALSE(Driver().GetApp().IsIconified());
  EXPECT_EQ(Driver().GetApp().GetCloseOpenedProjectCalls(), 0u);
  EXPECT_EQ(Driver().GetWindowState(), ExecutionDriver::WindowState::Foreground);
  EXPECT_FALSE(glfwWindowShouldClose(EngineWindow()));
}

TEST_F(WindowInputTest, NonFiniteValuesMakeNoEvent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t desktopBefore = Driver().GetApp().GetDesktopMouseCalls().Entries().size();
  GlfwCallbacks::ScrollCallback(EngineWindow(), 0.0, nan);
  GlfwCallbacks::ScrollCallback(EngineWindow(), 0.0, inf);
  Events::OnScrollEvent hostScroll;
  hostScroll.offset = std::numeric_limits<float>::quiet_NaN();
  Driver().GetApp().OnScrollEvent(hostScroll);
  EXPECT_TRUE(m_recorder->scrolls.empty());
  // A NaN cursor from the host reaches the listeners as sent, but the
  // desktop mouse is not fed with it; nor with an empty view.
  Events::OnMouseMoveEvent hostMove{std::numeric_limits<float>::quiet_NaN(), 1.0f, 10, 10};
  Driver().GetApp().OnMouseMove(hostMove);
  Driver().GetApp().SetDesktopViewSize(0, 0);
  Driver().GetApp().OnMouseMove(Events::OnMouseMoveEvent{5.0f, 5.0f, 10, 10});
  EXPECT_EQ(m_recorder->moves.size(), 2u);
  EXPECT_EQ(Driver().GetApp().GetDesktopMouseCalls().Entries().size(), desktopBefore);
}

TEST_F(WindowInputTest, HostRecordsReachTheirChannels) {
  vxApplication& app = Driver().GetApp();
  app.OnJoystickMove(Events::OnJoystickMoveEvent{{0.5f, -0.25f, 0.0f, 1.0f}});
  app.OnKeyPressed(Events::OnKeyEvent{69, 0, 1, 0, 0, 0});
  app.OnCharEvent(Events::OnCharEvent{0x10FFFF});
  ASSERT_EQ(m_recorder->sticks.size(), 1u);
  EXPECT_EQ(m_recorder->sticks[0].axes[1], -0.25f);
  ASSERT_EQ(m_recorder->keys.size(), 1u);
  EXPECT_EQ(m_recorder->keys[0].key, 69);
  EXPECT_EQ(m_recorder->chars, (std::vector<std::uint32_t>{0x10FFFF}));
  // Without a Core nothing is delivered, and nothing breaks.
  app.SetCore(nullptr);
  app.OnKeyPressed(Events::OnKeyEvent{3, GLFW_KEY_W, 1, 0, 0, 0});
  app.SetCore(s_core);
  EXPECT_EQ(m_recorder->keys.size(), 1u);
}

}  // namespace
}  // namespace InputTest
