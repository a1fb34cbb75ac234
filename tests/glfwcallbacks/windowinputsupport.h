#pragma once
// The real engine window for the input tests: made by the execution driver,
// shown and focused under Xvfb, with the application delivering through a
// Core's event manager to a receiver that records every record type. Input
// comes from xdotool (XTEST), so it travels the whole way from the X server
// through GLFW to the receivers.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "support/sessioncore.h"
#include "executiondriver/executiondriver.h"
#include "support/dataarchive.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

// Last: Xlib's macros must not reach the engine's headers.
#include <X11/Xlib.h>
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace InputTest {

namespace Events = VF::BasicEvents;

struct Recorder : VF::EventReceiver<Events::OnKeyEvent>,
                  VF::EventReceiver<Events::OnMouseButtonEvent>,
                  VF::EventReceiver<Events::OnMouseMoveEvent>,
                  VF::EventReceiver<Events::OnScrollEvent>,
                  VF::EventReceiver<Events::OnCharEvent>,
                  VF::EventReceiver<Events::OnJoystickMoveEvent> {
  void OnEvent(const Events::OnKeyEvent& e) override { keys.push_back(e); }
  void OnEvent(const Events::OnMouseButtonEvent& e) override { buttons.push_back(e); }
  void OnEvent(const Events::OnMouseMoveEvent& e) override { moves.push_back(e); }
  void OnEvent(const Events::OnScrollEvent& e) override { scrolls.push_back(e); }
  void OnEvent(const Events::OnCharEvent& e) override { chars.push_back(e.codePoint); }
  void OnEvent(const Events::OnJoystickMoveEvent& e) override { sticks.push_back(e); }
  void Clear() {
    keys.clear();
    buttons.clear();
    moves.clear();
    scrolls.clear();
    chars.clear();
    sticks.clear();
  }
  void SubscribeAll(VF::EventManager& manager) {
    const auto all = VF::EventManager::k_allChannels;
    manager.Subscribe<Events::OnKeyEvent>(this, all);
    manager.Subscribe<Events::OnMouseButtonEvent>(this, all);
    manager.Subscribe<Events::OnMouseMoveEvent>(this, all);
    manager.Subscribe<Events::OnScrollEvent>(this, all);
    manager.Subscribe<Events::OnCharEvent>(this, all);
    manager.Subscribe<Events::OnJoystickMoveEvent>(this, all);
  }
  std::vector<Events::OnKeyEvent> keys;
  std::vector<Events::OnMouseButtonEvent> buttons;
  std::vector<Events::OnMouseMoveEvent> moves;
  std::vector<Events::OnScrollEvent> scrolls;
  std::vector<std::uint32_t> chars;
  std::vector<Events::OnJoystickMoveEvent> sticks;
};

constexpr int k_width = 320;
constexpr int k_height = 240;

class WindowInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_driver = new ExecutionDriver();
    s_core = new TestSupport::SessionCore();
    if (!std::getenv("DISPLAY") || !s_driver->CreateMainWindow(k_width, k_height, "voxmira-input", true)) return;
    s_driver->GetApp().SetCore(s_core);
  }
  static void TearDownTestSuite() {
    delete s_driver;  // the window first: its callbacks reach the Core
    delete s_core;
    s_driver = nullptr;
    s_core = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(EngineWindow(), nullptr) << "no window: run under xvfb-run";
    glfwSetWindowUserPointer(EngineWindow(), s_driver);
    glfwSetWindowSize(EngineWindow(), k_width, k_height);
    s_driver->GetApp().SetDesktopViewSize(k_width, k_height);
    Xdo("windowfocus --sync " + std::to_string(XWindow()));
    Drain();
    m_recorder = std::make_unique<Recorder>();
    m_recorder->SubscribeAll(*s_core->GetEventManager());
  }
  void TearDown() override {
    m_recorder.reset();
    ReleaseLocks();
  }

  // Fake input may leave a lock on (xdotool turns Num Lock on to type a
  // keypad digit); the next suite on the shared X server must start
  // without one.
  static void ReleaseLocks() {
    if (EngineWindow() == nullptr) return;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    Display* display = glfwGetX11Display();
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    if ((mask & Mod2Mask) != 0) Xdo("key Num_Lock");
    if ((mask & LockMask) != 0) Xdo("key Caps_Lock");
    Drain();
  }

  // For suites that draw in the window: the GL entry points of its current
  // context and the build's data.vf with the shader and texture folders set.
  static bool LoadGlAndResources(const std::string& archive) {
    if (EngineWindow() == nullptr) return false;
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return false;
    if (!TestSupport::MountResourceArchiveOnce(archive)) return false;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    return true;
  }

  static GLFWwindow* EngineWindow() { return s_driver ? s_driver->GetWindow() : nullptr; }
  static unsigned long XWindow() { return glfwGetX11Window(EngineWindow()); }
  // Where the window stands in the X11 tree (re-docking, detaching).
  static Window ParentOf(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(glfwGetX11Display(), window, &root, &parent, &children, &count);
    if (children) XFree(children);
    return parent;
  }
  static std::pair<int, int> SizeOf(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(glfwGetX11Display(), window, &attributes);
    return {attributes.width, attributes.height};
  }
  static ExecutionDriver& Driver() { return *s_driver; }

  // Runs xdotool; it returns after the server has taken its fake input.
  static void Xdo(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Every event the server made before this call reaches the callbacks:
  // the round trip puts them in our queue ahead of its reply.
  static void Drain() {
    for (int i = 0; i < 3; ++i) {
      XSync(glfwGetX11Display(), False);
      Driver().PollEvents();
    }
  }

  std::unique_ptr<Recorder> m_recorder;
  static ExecutionDriver* s_driver;
  static TestSupport::SessionCore* s_core;
};

inline ExecutionDriver* WindowInputTest::s_driver = nullptr;
inline TestSupport::SessionCore* WindowInputTest::s_core = nullptr;

}  // namespace InputTest
