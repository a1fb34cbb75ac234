#include "executiondriver/executiondriver.h"

#include "configsettings/configmanager.h"
#include "glfwcallbacks/glfwcallbacks.h"
#include "misc/logging.h"
#include "platform/x11hotkeys.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach other headers.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// GLFW's native X11 access, declared here rather than through its native
// header, which wants the XRandR headers for nothing used here.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace {

constexpr int k_profilerHotKey = 100;

}  // namespace

ExecutionDriver::ExecutionDriver() { m_app.SetExecutionDriver(this); }

ExecutionDriver::~ExecutionDriver() { DestroyMainWindow(); }

bool ExecutionDriver::CreateMainWindow(int width, int height, const char* title, bool visible) {
  if (m_window) return true;
  // Before glfwInit, so that a failing initialisation is reported too.
  glfwSetErrorCallback(GlfwCallbacks::ErrorCallback);
  if (glfwInit() != GLFW_TRUE) {
    Print(2, "The window system could not be initialised (no display?)");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
  m_window = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
  glfwDefaultWindowHints();
  if (!m_window) {
    Print(2, "The main window (%d x %d) could not be created", width, height);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  glfwSetWindowUserPointer(m_window, this);
  glfwMakeContextCurrent(m_window);
  RegisterCallbacks();
  SetCloseToBackground(false);
  RegisterHotKeys();
  return true;
}

void ExecutionDriver::RegisterHotKeys() {
  if (!m_hotKeys) m_hotKeys = std::make_unique<Platform::X11HotKeys>();
  // A refused key is logged by Register; the window works without it.
  m_hotKeys->Register(k_profilerHotKey, Platform::k_hotKeyAlt, XK_p);
}

void ExecutionDriver::DestroyMainWindow() {
  if (!m_window) return;
  m_hotKeys.reset();
  // Callbacks still queued for this window must not find a driver that is
  // going away.
  glfwSetWindowUserPointer(m_window, nullptr);
  if (glfwGetCurrentContext() == m_window) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(m_window);
  m_window = nullptr;
}

void ExecutionDriver::RegisterCallbacks() {
  glfwSetMouseButtonCallback(m_window, GlfwCallbacks::MouseButtonCallback);
  glfwSetCursorPosCallback(m_window, GlfwCallbacks::CursorPositionCallback);
  glfwSetScrollCallback(m_window, GlfwCallbacks::ScrollCallback);
  glfwSetKeyCallback(m_window, GlfwCallbacks::KeyCallback);
  glfwSetCharCallback(m_window, GlfwCallbacks::CharCallback);
  glfwSetWindowIconifyCallback(m_window, GlfwCallbacks::IconifyCallback);
}

void ExecutionDriver::PollEvents() {
  if (!m_window) return;
  glfwPollEvents();
  // The window may have gone in a callback.
  if (m_window && m_hotKeys) m_hotKeys->Poll([this](int id) { m_app.OnHotKey(id); });
}

void ExecutionDriver::BringBackground() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_windowState = WindowState::EnteringBackground;
}

ExecutionDriver::WindowState ExecutionDriver::GetWindowState() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_windowState;
}

void ExecutionDriver::SetCloseToBackground(bool on) {
  if (!m_window) return;
  glfwSetWindowCloseCallback(m_window,
                             on ? GlfwCallbacks::BackgroundCloseCallback : GlfwCallbacks::RedockCloseCallback);
}

void ExecutionDriver::SetIsChildWindow(bool child) {
  if (m_window) glfwSetWindowCloseCallback(m_window, child ? nullptr : GlfwCallbacks::RedockCloseCallback);
  ConfigManager::SetBoolVariable("childWindow", child);
  ConfigManager::SaveConfig();
}

namespace {

// The window's parent in the X11 tree and the root; false when it cannot be
// asked (no X11 window).
bool QueryParent(Display* display, Window window, Window* parent, Window* root) {
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, root, parent, &children, &count)) return false;
  if (children) XFree(children);
  return true;
}

// Xlib's default error handler ends the process; a host window that has
// gone away must only fail the call.
int g_xError = 0;
int RecordXError(Display*, XErrorEvent* event) {
  g_xError = event->error_code;
  return 0;
}

bool HostSize(Display* display, Window host, int* width, int* height) {
  XSync(display, False);
  g_xError = 0;
  auto previous = XSetErrorHandler(RecordXError);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(display, host, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!ok || g_xError != 0) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

}  // namespace

bool ExecutionDriver::DetachToFullScreen() {
  if (!m_window) return false;
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(m_window);
  if (!display || window == 0) return false;
  Window parent = 0;
  Window root = 0;
  if (!QueryParent(display, window, &parent, &root) || parent == root) return false;
  m_hostWindow = parent;
  m_detached = true;
  Screen* screen = DefaultScreenOfDisplay(display);
  XReparentWindow(display, window, root, 0, 0);
  XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(WidthOfScreen(screen)),
                    static_cast<unsigned>(HeightOfScreen(screen)));
  XFlush(display);
  return true;
}

void ExecutionDriver::RedockIntoHost() {
  if (!m_window || m_hostWindow == 0) return;
  Display* display = glfwGetX11Display();
  const Window window = glfwGetX11Window(m_window);
  if (!display || window == 0) return;
  int width = 0;
  int height = 0;
  // The host may have gone away since the detach: the window then stays
  // where it is rather than being lost.
  if (!HostSize(display, m_hostWindow, &width, &height)) {
    Print(1, "The host window 0x%lx is gone; the window stays detached", m_hostWindow);
    return;
  }
  XReparentWindow(display, window, m_hostWindow, 0, 0);
  XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display);
  m_detached = false;
}
