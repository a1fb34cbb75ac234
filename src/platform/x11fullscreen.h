#pragma once
// Borderless full screen of a top-level X11 window: the window manager's
// decorations taken away (or given back) through the Motif hint, and the
// window moved to the screen's origin at the screen's size either way.
// Each call talks to the server on a connection of its own.

namespace Platform {

// `window` is an X11 window id. False when the server cannot be reached or
// refuses a request (the window is gone).
bool SetBorderlessFullScreen(unsigned long window, bool on);
// Whether the window's Motif hint asks for no decorations.
bool IsBorderlessFullScreen(unsigned long window);

}  // namespace Platform
