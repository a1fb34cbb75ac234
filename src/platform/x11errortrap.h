#pragma once
// Xlib reports a request's error through one process-wide handler, whose
// default ends the process. While a trap is set, errors of its connection
// are recorded and every other connection's go to the handler that was
// there before.
//
// Every part of the engine that talks to the X server on a connection of
// its own (the hot keys, the splash window) traps through this one class:
// traps set from two threads at once, each with its own lock and its own
// saved handler, would put back each other's handler in the wrong order and
// leave an error with no trap to catch it. A trap holds the process's one
// trap lock for its life, so a thread sets one trap at a time.
#include <mutex>

// Xlib's connection, declared as Xlib declares it, so that this header
// brings none of Xlib's macros (None, Status, Bool...).
struct _XDisplay;
typedef struct _XDisplay Display;

namespace Platform {

// Set around each batch of requests on `display`.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap() { Finish(); }
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to answer every request made so far and gives the
  // first error code among them (0: none); the handler before is back.
  // Called again, it gives the same code.
  int Finish();

 private:
  std::lock_guard<std::mutex> m_lock;
  Display* m_display;
};

}  // namespace Platform
