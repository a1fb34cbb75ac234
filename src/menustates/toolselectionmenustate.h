#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the tool selection menu.
#include <cstdint>

#include "menustates/istate.h"

class ToolSelectionMenuState final : public IState {
 public:
  static constexpr const char* k_name = "ToolSelectionMenuState";
  explicit ToolSelectionMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ToolSelection; }
};
