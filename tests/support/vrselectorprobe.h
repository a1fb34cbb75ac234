#pragma once
// Test access to what the VR selector keeps for its panel and station mode:
// the prompt line's colour, the panel, the title timer, the last head-set
// kind and the countdown.
#include <array>
#include <cstdint>

#include "vfframework/vfgui/vfguielement.h"
#include "vrwidgets/vrselector.h"

class VRSelectorProbe {
 public:
  static std::array<std::int32_t, 4> MessageColour(const VRSelector& selector) { return selector.m_messageColour; }
  static std::int32_t LastHeadsetKind(const VRSelector& selector) { return selector.m_lastHeadsetKind; }
  static float VrOffTimer(const VRSelector& selector) { return selector.m_vrOffTimer; }
  static float IdleTime(const VRSelector& selector) { return selector.m_idleTime; }
  static void SetIdleTime(VRSelector& selector, float seconds) { selector.m_idleTime = seconds; }
  static VF::GUI::Element* Panel(const VRSelector& selector) { return selector.m_panel.get(); }
  static float TitleTimer(const VRSelector& selector) { return selector.m_titleTimer; }
};
