#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the settings menu.
#include <cstdint>

#include "menustates/istate.h"

class ConfigMenuState final : public IState {
 public:
  static constexpr const char* k_name = "ConfigMenuState";
  explicit ConfigMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Config; }
};
