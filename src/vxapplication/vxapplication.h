#pragma once
// The application object, as far as the scene and text code need it today:
// the start-up steps that give the materials their global lighting and the
// text engine its program. The window, the frame loop and the rest of the
// start-up come with the application shell.
#include "vfframework/vfexport.h"

class VOXMIRA_API vxApplication {
 public:
  // Run after Core has read the material list (the lighting values land in
  // the globals that list registered) and with a current GL context.
  void Init();
};
