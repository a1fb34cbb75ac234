#pragma once
// Test access to the HUD's timed panels: how long the last text panel was
// asked to stay, which the HUD only shows through its clock.
#include <cstdint>

#include "hud/hud.h"

class HUDProbe {
 public:
  static std::int64_t TextDuration(const HUD& hud) { return hud.m_textDuration; }
};
