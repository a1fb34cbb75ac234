/*
 * Puts a recording X error handler in place for the life of a trap; its state sits in globals
 * because Xlib hands the handler no user pointer.
 */
#include "platform/x11errortrap.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach other headers.
#include <X11/Xlib.h>

namespace Platform {
namespace {

std::mutex g_trapMutex;
Display* g_trapDisplay = nullptr;
int g_trapError = 0;
XErrorHandler g_previousHandler = nullptr;

int TrapError(Display* display, XErrorEvent* event) {
  if (display == g_trapDisplay) {
    if (g_trapError == 0) g_trapError = event->error_code;
    return 0;
  }
  return g_previousHandler ? g_previousHandler(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_lock(g_trapMutex), m_display(display) {
  g_trapDisplay = display;
  g_trapError = 0;
  g_previousHandler = XSetErrorHandler(TrapError);
}

int X11ErrorTrap::Finish() {
  if (m_display != nullptr) {
    // The sync must come before the handler is put back, or late errors would reach the previous
    // handler.
    XSync(m_display, False);
    XSetErrorHandler(g_previousHandler);
    g_trapDisplay = nullptr;
    m_display = nullptr;
  }
  return g_trapError;
}

}  // namespace Platform
