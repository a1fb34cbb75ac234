#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the transfer function editor.
#include <cstdint>

#include "menustates/istate.h"

class TransferFunctionMenuState final : public IState {
 public:
  static constexpr const char* k_name = "TransferFunctionMenuState";
  explicit TransferFunctionMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return TransferFunction; }
};
