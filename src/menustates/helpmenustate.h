#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the help menu.
#include <cstdint>

#include "menustates/istate.h"

class HelpMenuState final : public IState {
 public:
  static constexpr const char* k_name = "HelpMenuState";
  explicit HelpMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Help; }
};
