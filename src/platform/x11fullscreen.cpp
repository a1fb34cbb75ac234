/*
 * Writes and reads a window's Motif decoration hint, with an error trap around the requests of
 * each call. The setter also changes the window's place and size, while the getter judges by the
 * hint alone and ignores the geometry. Requests are asynchronous, so both take their result from
 * the trap's final sync.
 */
#include "platform/x11fullscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11errortrap.h"

namespace Platform {

namespace {

// The Motif window-manager hint: flags, functions, decorations, input
// mode, status; bit 1 of the flags says that the decorations are given.
constexpr long k_decorationsFlag = 1L << 1;
constexpr int k_hintWords = 5;

struct Connection {
  Connection() : display(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* display;
};

}  // namespace

bool SetBorderlessFullScreen(unsigned long window, bool on) {
  Connection connection;
  Display* display = connection.display;
  if (display == nullptr || window == 0) return false;
  // Declared after the connection so that it is destroyed first: its sync needs the display still
  // open.
  X11ErrorTrap trap(display);
  const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // Off: decorations 1 (all) given back explicitly, as the other style is.
  long words[k_hintWords] = {k_decorationsFlag, 0, on ? 0 : 1, 0, 0};
  // Format 32 makes Xlib read an array of longs, even where a long has 64 bits.
  XChangeProperty(display, window, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(words),
                  k_hintWords);
  const int screen = DefaultScreen(display);
  XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                    static_cast<unsigned>(DisplayHeight(display, screen)));
  XFlush(display);
  return trap.Finish() == 0;
}

bool IsBorderlessFullScreen(unsigned long window) {
  Connection connection;
  Display* display = connection.display;
  if (display == nullptr || window == 0) return false;
  X11ErrorTrap trap(display);
  // Only looks the name up: if no client has interned it, no window can carry the hint.
  const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  if (hints == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, hints, 0, k_hintWords, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data);
  bool borderless = false;
  // A window without the property gives format 0. Three words are enough to reach the decorations
  // at index 2.
  if (status == Success && data != nullptr && format == 32 && count >= 3) {
    // Format 32 comes back as longs whatever the server's word size.
    const long* words = reinterpret_cast<const long*>(data);
    // {2, 0, 0, 0, 0} counts as borderless, {2, 0, 1, 0, 0} does not.
    borderless = (words[0] & k_decorationsFlag) != 0 && words[2] == 0;
  }
  if (data != nullptr) XFree(data);
  return trap.Finish() == 0 && borderless;
}

}  // namespace Platform
