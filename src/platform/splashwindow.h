#pragma once
// The start-up picture's window on X11: borderless, above everything else
// (override-redirect, so no window manager frames or places it), in the
// middle of the screen's work area. It has a display connection of its own:
// it is made before the window library has one, and goes before the first
// frame.
//
// A picture with alpha goes on a 32-bit TrueColor visual, whose pixels a
// compositing manager blends (premultiplied) over what lies below; without
// one the server shows the colour as it is. A picture without alpha goes on
// a 24-bit TrueColor visual.
//
// Nothing here logs: a splash that cannot be shown (no display, no such
// visual, a request the server refuses) is simply not there.
//
// Used by one thread at a time (the one that runs the start-up).
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"

namespace Platform {

class VOXMIRA_API SplashWindow {
 public:
  // Makes the window and maps it with the picture in it. `pixels` holds
  // `height` rows of `width` pixels, top row first and without padding:
  // blue, green, red and premultiplied alpha (4 bytes) when `alpha`, else
  // blue, green, red (3 bytes). Null when no window could be made.
  static std::unique_ptr<SplashWindow> Create(const std::uint8_t* pixels, int width, int height, bool alpha);
  // Unmaps and destroys the window and closes the connection.
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // Maps the window above the others and puts the picture in it again.
  void Show();

  struct Impl;

 private:
  explicit SplashWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Platform
