#include "splashscreen.h"

#include "misc/logging.h"

SplashScreen::~SplashScreen() { Hide(); }

void SplashScreen::Show() {
  if (!m_hidden) return;
  Print(0, "Show SplashScreen");
  m_hidden = false;
}

void SplashScreen::Hide() {
  if (m_hidden) return;
  Print(0, "Hide SplashScreen");
  m_hidden = true;
}
