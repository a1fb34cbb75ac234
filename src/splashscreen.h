#pragma once
// The start-up splash. This system has no splash window: the splash only
// tells the log when it would be shown and hidden, so that a start-up reads
// the same in every log.
#include "misc/vfexport.h"

class VOXMIRA_API SplashScreen {
 public:
  SplashScreen() = default;
  // Hides it when it is still shown.
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Logs "Show SplashScreen" when hidden.
  void Show();
  // Logs "Hide SplashScreen" when shown; once.
  void Hide();
  bool IsHidden() const { return m_hidden; }

 private:
  bool m_hidden = true;
};
