#pragma once
// System-wide hot keys on X11, which has no hot-key message: each key is a
// passive grab on the root window, made on a display connection of our own
// so that its key events never mix with the window library's.
//
// A key combination is grabbed four times (as given, with Caps Lock, with
// Num Lock, with both) so that neither lock defeats it; the locks are
// ignored when a press is matched. A combination that another client
// already grabs cannot be had: Register logs the key's name and returns
// false, and the process goes on (Xlib's default error handler would end
// it).
//
// A held key's auto-repeat fires nothing: a hot key fires once per press,
// on the press.
//
// Not thread-safe: one thread (the frame thread) registers and polls.
#include <functional>
#include <memory>

#include "misc/vfexport.h"

namespace Platform {

// Modifier bits, as X11 numbers them in a key event's state.
constexpr unsigned k_hotKeyShift = 1u << 0;
constexpr unsigned k_hotKeyControl = 1u << 2;
constexpr unsigned k_hotKeyAlt = 1u << 3;    // Mod1
constexpr unsigned k_hotKeySuper = 1u << 6;  // Mod4

class VOXMIRA_API X11HotKeys {
 public:
  // Opens the connection to the display named by DISPLAY; without one
  // every Register fails and Poll does nothing.
  X11HotKeys();
  // Ungrabs every registered key and closes the connection.
  ~X11HotKeys();
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  bool IsOpen() const;

  // Grabs `keysym` (an X11 keysym, e.g. 0x70 for p) with exactly
  // `modifiers` (k_hotKey* bits) as hot key `id`. Registering an id again
  // with the same key keeps it; with another key it replaces it. False,
  // with the reason logged, when the key is not on the keyboard, the
  // combination is held by another client or there is no display.
  bool Register(int id, unsigned modifiers, unsigned long keysym);
  // Ungrabs hot key `id`; false when it was not registered.
  bool Unregister(int id);
  bool IsRegistered(int id) const;

  // Takes every event waiting on the connection and calls `onHotKey` with
  // the id of each registered key pressed; releases, repeats and other
  // events are consumed silently. Never blocks.
  void Poll(const std::function<void(int)>& onHotKey);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Platform
