#pragma once
// The state at the bottom of the stack: no screen; closing it brings the
// display back in front of the user.
#include <cstdint>

#include "menustates/istate.h"

class VOXMIRA_API RootMenuState final : public IState {
 public:
  static constexpr const char* k_name = "RootMenuState";
  explicit RootMenuState(MenuStateMachine* machine) : IState(machine) {}
  ~RootMenuState() override;
  void Init() override {}
  // Unless the demo mode holds the display where it is.
  void Close() override;
};
