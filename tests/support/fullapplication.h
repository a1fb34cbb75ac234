#pragma once
// The application's own full Core for tests that run the whole application
// in the engine window, in place of the Core it was lent (the window input
// tests lend a session Core).
#include "core/core.h"
#include "vxapplication/vxapplication.h"

namespace TestSupport {

// Made as the desktop host makes it: seated tracking origin, 72 dpi, GLFW
// there. Called with the window's context current and the build's
// resources mounted: the Core's renderer draws in that context.
inline Core* InitFullApplication(vxApplication& app) {
  app.SetCore(nullptr);
  vxApplication::SetLastTrackingOrigin(1);
  app.SetDPI(72, 72);
  app.SetHasGlfw(true);
  app.Init();
  return app.GetCore();
}

}  // namespace TestSupport
