#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the survey menu.
#include <cstdint>

#include "menustates/istate.h"

class SurveyMenuState final : public IState {
 public:
  static constexpr const char* k_name = "SurveyMenuState";
  explicit SurveyMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Survey; }
};
