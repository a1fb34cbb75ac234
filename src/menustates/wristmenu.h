#pragma once
// Stand-in: the menu state machine and its menus will replace it.
// The wrist menu as far as the projects ask of it today: rebuilding its
// channel check boxes, recorded in the shell trace until the menu exists.
#include "misc/coretrace.h"

class WristMenu {
 public:
  // One check box per channel of the current render.
  static void BuildChannelToggles() { ShellTrace::Add("WristMenu::BuildChannelToggles"); }
};
