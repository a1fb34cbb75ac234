/*
 * Walks the X11 window tree from the root to find this process's viewable windows, and maps or
 * unmaps one by its id. Every request goes through OnDisplay, which lends it a fresh connection
 * and an error trap for the length of one call. Nothing but window ids, widened to 64 bits, passes
 * between calls.
 */
#include "vxapplication/pythonconsolewindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include "platform/x11errortrap.h"

namespace {

// This process's viewable windows under `window`, the window itself
// included; a window that goes away meanwhile is skipped (the trap keeps its
// error).
void Collect(Display* display, Window window, Atom pidAtom, unsigned long pid, int depth,
             std::vector<std::uint64_t>& found) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* value = nullptr;
  // Xlib hands back format 32 items as longs, 8 bytes each on 64-bit Linux, so the value is read
  // as unsigned long.
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &value) == Success &&
      value != nullptr) {
    const bool ours = type == XA_CARDINAL && format == 32 && count == 1 &&
                      *reinterpret_cast<unsigned long*>(value) == pid;
    XFree(value);
    XWindowAttributes attributes;
    if (ours && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
      // A match ends the descent, so windows nested in a listed one are not listed themselves.
      found.push_back(window);
      return;
    }
  }
  // Window managers put client windows inside frames of their own.
  if (depth >= 3) return;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int childCount = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &childCount) == 0) return;
  // The root is depth 0: windows at depth 3 are still tested, but their children are not.
  for (unsigned int i = 0; i < childCount; ++i) Collect(display, children[i], pidAtom, pid, depth + 1, found);
  if (children != nullptr) XFree(children);
}

template <typename Request>
void OnDisplay(Request request) {
  Display* display = XOpenDisplay(nullptr);
  // Without a display the request never runs: the window list stays empty, and hiding or showing
  // does nothing.
  if (display == nullptr) return;
  {
    // The inner block destroys the trap before its connection is closed.
    Platform::X11ErrorTrap trap(display);
    request(display);
    trap.Finish();
  }
  XCloseDisplay(display);
}

}  // namespace

std::vector<std::uint64_t> PythonConsoleWindows::VisibleWindows() {
  std::vector<std::uint64_t> found;
  OnDisplay([&found](Display* display) {
    // True looks the atom up without creating it; if it does not exist, no window can carry the
    // property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == 0) return;
    Collect(display, DefaultRootWindow(display), pidAtom, static_cast<unsigned long>(getpid()), 0, found);
  });
  return found;
}

void PythonConsoleWindows::HideWindow(std::uint64_t window) {
  OnDisplay([window](Display* display) { XUnmapWindow(display, static_cast<Window>(window)); });
}

void PythonConsoleWindows::ShowWindow(std::uint64_t window) {
  OnDisplay([window](Display* display) { XMapWindow(display, static_cast<Window>(window)); });
}

PythonConsoleWindows& PythonConsoleWindows::Instance() {
  // Never deleted, so the reference stays valid even during static destruction.
  static PythonConsoleWindows* windows = new PythonConsoleWindows();
  return *windows;
}
