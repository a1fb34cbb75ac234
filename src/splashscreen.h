#pragma once
// The picture shown while the engine starts: "SplashScreen.png" from the
// resources (an 8-bit RGB or RGBA PNG, at most k_maxSide pixels a side), in
// a borderless window in the middle of the screen's work area. The driver
// makes it before the main window and removes it at the first frame.
//
// A splash that cannot be shown (no such resource, another kind of PNG, a
// damaged file, no display) is not an error: the object is then inert, and
// Show and Hide do nothing and log nothing.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"

namespace Platform {
class SplashWindow;
}

class VOXMIRA_API SplashScreen {
 public:
  static constexpr const char* k_resourcePath = "SplashScreen.png";
  static constexpr std::uint32_t k_maxSide = 4096;

  // Loads the picture and makes its window, which is on the screen from
  // here on.
  SplashScreen();
  // Hides it when it is still shown.
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Logs "Show SplashScreen" and brings the window up, when there is one
  // and it is not shown yet.
  void Show();
  // Logs "Hide SplashScreen" and destroys the window, when it is shown. A
  // splash is shown once: Show does nothing afterwards.
  void Hide();
  bool IsHidden() const { return m_hidden; }

 private:
  bool m_created = false;
  bool m_hidden = true;
  std::unique_ptr<Platform::SplashWindow> m_window;
};
