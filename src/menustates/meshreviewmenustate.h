#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the mesh review menu; it keeps the default type, 0.
#include <cstdint>

#include "menustates/istate.h"

class MeshReviewMenuState final : public IState {
 public:
  static constexpr const char* k_name = "MeshReviewMenuState";
  explicit MeshReviewMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
};
