#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the main menu, where projects and presentations are chosen.
#include <cstdint>

#include "menustates/istate.h"

class MainMenuState final : public IState {
 public:
  static constexpr const char* k_name = "MainMenuState";
  explicit MainMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Main; }
};
