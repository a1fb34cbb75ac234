#pragma once
// What the VR selector asks of the program that embeds the engine window in
// a host window ("childWindow" on): take the window out of its host to the
// whole screen, put it back filling the host, and say which it is. The
// execution driver answers; the selector only knows this interface.
class WindowDockHost {
 public:
  virtual ~WindowDockHost() = default;
  // False, changing nothing, when the window has no host to leave.
  virtual bool DetachToFullScreen() = 0;
  virtual void RedockIntoHost() = 0;
  virtual bool IsDetached() const = 0;
};
