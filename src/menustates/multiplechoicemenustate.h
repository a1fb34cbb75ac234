#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the multiple-choice exercise menu.
#include <cstdint>

#include "menustates/istate.h"

class MultipleChoiceMenuState final : public IState {
 public:
  static constexpr const char* k_name = "MultipleChoiceMenuState";
  explicit MultipleChoiceMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return MultipleChoice; }
};
