// The window's place in the X11 window tree: the full-screen detach from a
// host window and the re-dock into it.
#include "executiondriver/executiondriver.h"

#include "executiondriver/glfwcall.h"
#include "misc/logging.h"
#include "platform/x11errortrap.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach other headers.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

// GLFW's native X11 access, declared here rather than through its native
// header, which wants the XRandR headers for nothing used here.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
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
// gone away must only fail the call. The handler is the process's one, which
// the hot keys and the splash set from other threads: the trap is theirs.
bool HostSize(Display* display, Window host, int* width, int* height) {
  // Errors of earlier requests are not this query's.
  XSync(display, False);
  Platform::X11ErrorTrap trap(display);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(display, host, &attributes);
  if (trap.Finish() != 0 || !ok) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

}  // namespace

bool ExecutionDriver::DetachToFullScreen() {
  if (!m_window) return false;
  Display* display = GLFW_CALL(glfwGetX11Display);
  const Window window = GLFW_CALL(glfwGetX11Window, m_window);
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
  Display* display = GLFW_CALL(glfwGetX11Display);
  const Window window = GLFW_CALL(glfwGetX11Window, m_window);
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
