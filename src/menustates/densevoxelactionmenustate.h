#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the volume action menu: the base state while a project is open.
#include <cstdint>

#include "menustates/istate.h"

class DenseVoxelActionMenuState final : public IState {
 public:
  static constexpr const char* k_name = "DenseVoxelActionMenuState";
  explicit DenseVoxelActionMenuState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ProjectBase; }
  // Until the menu exists, refreshing its mask section is counted.
  void RefreshMaskControls() { ++m_maskControlRefreshes; }
  int GetMaskControlRefreshes() const { return m_maskControlRefreshes; }

 private:
  int m_maskControlRefreshes = 0;
};
