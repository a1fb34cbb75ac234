#pragma once
// What a window manager sends a client when the user closes one of its
// windows: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW.
// Include it last: it brings Xlib, whose macros must not reach the engine's
// headers.
#include <X11/Xlib.h>

namespace TestSupport {

// Queued on `display`, not flushed: the caller flushes, or makes the round
// trip its test needs.
inline void QueueCloseRequest(Display* display, unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace TestSupport
