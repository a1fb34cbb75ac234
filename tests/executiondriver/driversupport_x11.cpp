// The test's own view of the driver's window on the X server.
#include "driversupport.h"

#include <mutex>

// Last: Xlib's macros must not reach the engine's headers.
#include <X11/Xlib.h>

#include "support/x11closerequest.h"

extern "C" Display* glfwGetX11Display(void);

namespace DriverTest {
namespace {

std::mutex g_mutex;
int g_error = 0;

int RecordError(Display*, XErrorEvent* event) {
  g_error = event->error_code;
  return 0;
}

// One connection for the whole test process, opened on first use (after
// PrepareEnvironment has chosen the display).
Display* Connection() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

}  // namespace

WindowView ViewWindow(unsigned long window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Display* display = Connection();
  if (display == nullptr || window == 0) return WindowView::kNone;
  XSync(display, False);
  g_error = 0;
  auto previous = XSetErrorHandler(RecordError);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!ok || g_error != 0) return WindowView::kNone;
  return attributes.map_state == IsViewable ? WindowView::kShown : WindowView::kHidden;
}

void SendCloseRequest(unsigned long window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Sent on the window library's own connection (Xlib serialises threads
  // on it: GLFW made it thread-aware), so that the round trip below puts
  // the request in that connection's queue: the next frame's poll sees it.
  // The X server hands an event sent from another connection to the
  // window's client only once that client next talks to it, which would
  // make the frame that sees it a matter of timing.
  Display* display = glfwGetX11Display();
  if (display == nullptr || window == 0) return;
  TestSupport::QueueCloseRequest(display, window);
  XSync(display, False);
}

}  // namespace DriverTest
