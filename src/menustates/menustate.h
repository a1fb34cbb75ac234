#pragma once
// Stand-in: the menu state machine and its menus will replace it.
// The menu states as far as the shell asks of them today: their type and
// the name the machine records when one is pushed.
#include <cstdint>

class MenuState {
 public:
  virtual ~MenuState() = default;
  virtual std::uint8_t GetType() const = 0;
};

// The state at the bottom of the stack.
class RootMenuState final : public MenuState {
 public:
  static constexpr const char* k_name = "RootMenuState";
  std::uint8_t GetType() const override { return 0; }
};

// The main menu, where projects are chosen.
class MainMenuState final : public MenuState {
 public:
  static constexpr const char* k_name = "MainMenuState";
  std::uint8_t GetType() const override { return 1; }
};

// The volume action menu: the base state while a project is open.
class DenseVoxelActionMenuState final : public MenuState {
 public:
  static constexpr const char* k_name = "DenseVoxelActionMenuState";
  std::uint8_t GetType() const override { return 3; }
  // Until the menu exists, refreshing its mask section is counted.
  void RefreshMaskControls() { ++m_maskControlRefreshes; }
  int GetMaskControlRefreshes() const { return m_maskControlRefreshes; }

 private:
  int m_maskControlRefreshes = 0;
};

class HelpMenuState final : public MenuState {
 public:
  static constexpr const char* k_name = "HelpMenuState";
  std::uint8_t GetType() const override { return 6; }
};

// The state under which an opened project is shown.
class ProjectViewerState final : public MenuState {
 public:
  static constexpr const char* k_name = "ProjectViewerState";
  std::uint8_t GetType() const override { return 7; }
};
