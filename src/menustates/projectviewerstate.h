#pragma once
// The state under which an opened project is shown. It has no screen: it
// makes the project object when it is pushed (whoever opens a file opens it
// into that project afterwards), owns the viewer's keys (stepping through
// the time frames, turning the project) and closes the projects when it
// goes. Covered by a menu, its keys are disabled with the rest of its
// registrations.
#include <cstdint>

#include "menustates/istate.h"

class VOXMIRA_API ProjectViewerState final : public IState {
 public:
  static constexpr const char* k_name = "ProjectViewerState";
  // The hold masks' bits: the key that turns by -dt, the one that turns by +dt.
  static constexpr std::uint32_t k_turnBack = 1u;
  static constexpr std::uint32_t k_turnOn = 2u;

  explicit ProjectViewerState(MenuStateMachine* machine) : IState(machine) {}
  ~ProjectViewerState() override;
  void Init() override;
  void Exit() override;
  // Turns the current project about its own axes while keys are held, one
  // radian per second.
  void OnTick(float dt) override;
  // Covered, the state no longer hears its keys let go: a key held then
  // would keep turning the project once the cover goes.
  void Pause() override;
  // The machine's pass outside the menus stops here and draws nothing.
  bool RendersNonUI() const override { return true; }
  std::uint8_t GetType() const override { return ProjectViewer; }

  // The hold mask of axis 0 (x), 1 (y) or 2 (z); 0 for any other.
  std::uint32_t GetRotateKeys(int axis) const;

 private:
  void BindKeys();
  void BindHold(int key, std::uint32_t* mask, std::uint32_t bit);

  std::uint32_t m_rotateXKeys = 0;
  std::uint32_t m_rotateYKeys = 0;
  std::uint32_t m_rotateZKeys = 0;
};
