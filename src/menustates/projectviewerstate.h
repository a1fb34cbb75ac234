#pragma once
// Stand-in, screenless, until the menus' own issue builds it: the state under which an opened project is shown; the card manager creates the project.
#include <cstdint>

#include "menustates/istate.h"

class ProjectViewerState final : public IState {
 public:
  static constexpr const char* k_name = "ProjectViewerState";
  explicit ProjectViewerState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  std::uint8_t GetType() const override { return ProjectViewer; }
  // The only state that draws outside the menus (nothing yet).
  bool RendersNonUI() const override { return true; }
};
