#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the colour switch editor.
#include <cstdint>

#include "menustates/istate.h"

class ColorSwitchMenuState final : public IState {
 public:
  static constexpr const char* k_name = "ColorSwitchMenuState";
  explicit ColorSwitchMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ColorSwitch; }
};
