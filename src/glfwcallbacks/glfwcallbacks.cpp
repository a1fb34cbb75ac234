/*
 * Translates raw window input into engine events. The input callbacks first note activity, then
 * look up the application behind the window, convert GLFW's numbers to the engine's and pass a
 * record built on the stack to the matching handler. The two close callbacks work on the driver
 * itself and decide whether GLFW's close request stands. No state is kept here: the lookup tables
 * are constant and the rest comes from the window's user pointer, which must hold the driver
 * before input can reach the application.
 */
#include "glfwcallbacks/glfwcallbacks.h"

#include <GLFW/glfw3.h>

#include <array>
#include <cmath>

#include "executiondriver/executiondriver.h"
#include "misc/frameactivity.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace GlfwCallbacks {
namespace {

// GLFW_API_UNAVAILABLE: no usable OpenGL on this system at all. The box
// is kept to this code: a missing version only ends window creation, which
// the driver reports.
constexpr int k_renderingUnavailable = 0x10006;

// Runs of consecutive GLFW keys with consecutive engine codes.
struct KeyRange {
  int firstGlfwKey;
  int lastGlfwKey;
  int firstEngineCode;
};

// The letters go by the engine's own order, not the alphabet's.
constexpr std::array<int, 26> k_letterOrder = {
    GLFW_KEY_W, GLFW_KEY_A, GLFW_KEY_S, GLFW_KEY_D, GLFW_KEY_Q, GLFW_KEY_E, GLFW_KEY_R, GLFW_KEY_T, GLFW_KEY_Y,
    GLFW_KEY_U, GLFW_KEY_I, GLFW_KEY_O, GLFW_KEY_P, GLFW_KEY_F, GLFW_KEY_G, GLFW_KEY_H, GLFW_KEY_J, GLFW_KEY_K,
    GLFW_KEY_L, GLFW_KEY_Z, GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_B, GLFW_KEY_N, GLFW_KEY_M};

// A key maps by its offset from the first of its range, both ends included: F5 is four past F1, so
// 44 + 4 = 48. Keypad 0 lies outside the keypad range and yields -1.
constexpr std::array<KeyRange, 3> k_ranges = {{
    {GLFW_KEY_F1, GLFW_KEY_F12, 44},
    {GLFW_KEY_KP_1, GLFW_KEY_KP_9, 56},
    {GLFW_KEY_PAGE_UP, GLFW_KEY_PAGE_DOWN, 42},
}};

// The arrows are listed singly because GLFW numbers them right, left, down, up, which is not the
// engine's order.
constexpr std::array<std::array<int, 2>, 13> k_singles = {{
    {GLFW_KEY_BACKSPACE, 29},
    {GLFW_KEY_LEFT_SHIFT, 30},
    {GLFW_KEY_SPACE, 31},
    {GLFW_KEY_LEFT, 32},
    {GLFW_KEY_RIGHT, 33},
    {GLFW_KEY_UP, 34},
    {GLFW_KEY_DOWN, 35},
    {GLFW_KEY_LEFT_CONTROL, 36},
    {GLFW_KEY_RIGHT_CONTROL, 37},
    {GLFW_KEY_ESCAPE, 38},
    {GLFW_KEY_COMMA, 39},
    {GLFW_KEY_PERIOD, 40},
    {GLFW_KEY_GRAVE_ACCENT, 41},
}};

// The cast is unchecked, so a window using these callbacks may store nothing but an
// ExecutionDriver pointer, or null, as its user pointer.
vxApplication* AppOf(GLFWwindow* window) {
  if (!window) return nullptr;
  auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
  return driver ? &driver->GetApp() : nullptr;
}

}  // namespace

// Searches letters, then ranges, then single keys; no key is in two tables, so the order does not
// affect the result. A letter's code is 3 plus its index: F has index 13 and gives 16.
int MapKey(int glfwKey) {
  for (std::size_t i = 0; i < k_letterOrder.size(); ++i) {
    if (k_letterOrder[i] == glfwKey) return 3 + static_cast<int>(i);
  }
  for (const KeyRange& range : k_ranges) {
    if (glfwKey >= range.firstGlfwKey && glfwKey <= range.lastGlfwKey) {
      return range.firstEngineCode + (glfwKey - range.firstGlfwKey);
    }
  }
  for (const auto& single : k_singles) {
    if (single[0] == glfwKey) return single[1];
  }
  return -1;
}

void ErrorCallback(int code, const char* description) {
  // A null description is replaced because passing null to %s is undefined.
  Print(2, "GLFW Error: %d, %s", code, description ? description : "");
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  if (code == k_renderingUnavailable) {
    NotificationMessage(
        "Voxmira rendering is not supported by your graphics drivers. Make sure your drivers are up-to-date and that "
        "you are using a compatible GPU.\n\nYou may still create and manage projects, but rendering and VR will be "
        "disabled.");
  }
}

void CharCallback(GLFWwindow* window, unsigned int codePoint) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  VF::BasicEvents::OnCharEvent event;
  event.codePoint = codePoint;
  app->OnCharEvent(event);
}

void KeyCallback(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  int engineAction = 0;
  switch (action) {
    case GLFW_RELEASE: engineAction = 2; break;
    case GLFW_PRESS: engineAction = 1; break;
    case GLFW_REPEAT: engineAction = 4; break;
    // An action GLFW may add later is dropped here instead of reaching the application with the
    // initial 0.
    default: return;
  }
  const int engineKey = MapKey(key);
  if (engineKey < 0) return;
  VF::BasicEvents::OnKeyEvent event;
  event.key = engineKey;
  // The untranslated GLFW key travels along with the engine code.
  event.code = key;
  event.action = engineAction;
  app->OnKeyPressed(event);
}

void MouseButtonCallback(GLFWwindow* window, int button, int action, int /*mods*/) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  VF::BasicEvents::OnMouseButtonEvent event;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: event.button = 0; break;
    case GLFW_MOUSE_BUTTON_RIGHT: event.button = 1; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: event.button = 2; break;
    // Unlike unmapped keys, other buttons still make an event, with -1 for the button; handlers
    // must expect that value.
    default: event.button = -1; break;
  }
  switch (action) {
    case GLFW_PRESS: event.action = 1; break;
    case GLFW_RELEASE: event.action = 2; break;
    default: event.action = -1; break;
  }
  app->OnMousePressed(event);
}

void CursorPositionCallback(GLFWwindow* window, double x, double y) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  VF::BasicEvents::OnMouseMoveEvent event;
  event.x = static_cast<float>(x);
  event.y = static_cast<float>(y);
  // Window size and cursor position are both in screen coordinates, so a handler can divide one by
  // the other. Framebuffer pixels may differ on scaled displays.
  glfwGetWindowSize(window, &event.width, &event.height);
  app->OnMouseMove(event);
}

void ScrollCallback(GLFWwindow* window, double /*xOffset*/, double yOffset) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  if (!std::isfinite(yOffset)) return;
  VF::BasicEvents::OnScrollEvent event;
  event.offset = static_cast<float>(yOffset);
  event.flag = true;
  event.reserved = 0;
  app->OnScrollEvent(event);
}

void IconifyCallback(GLFWwindow* window, int iconified) {
  FrameActivity::Note();
  vxApplication* app = AppOf(window);
  if (!app) return;
  // GLFW reports minimizing and restoring through this one callback; false means restored.
  app->OnIconifyEvent(iconified == GLFW_TRUE);
}

void FramebufferSizeCallback(GLFWwindow* /*window*/, int /*width*/, int /*height*/) { FrameActivity::Note(); }

void RedockCloseCallback(GLFWwindow* window) {
  if (!window) return;
  auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
  // A top-level window that was never embedded has no host to go back to:
  // cancelling its close would leave the user no way to close it.
  if (driver && driver->GetHostWindow() == 0 && !driver->IsDetached()) return;
  if (driver) driver->RedockIntoHost();
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void BackgroundCloseCallback(GLFWwindow* window) {
  if (!window) return;
  auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
  if (driver) {
    driver->GetApp().CloseOpenedProject();
    driver->BringBackground();
  }
  // GLFW sets the close flag before it calls the callback, so clearing it here is what cancels the
  // close.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

}  // namespace GlfwCallbacks
