/*
 * Gives the menu states their shared plumbing: taking the screen off the GUI's events and back,
 * tying callbacks to a state's life, and reaching the core and managers through the machine.
 * Without a machine the getters return null, so callers test the result.
 */
#include "menustates/istate.h"

#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/eventmanager.h"
#include "inputmanager/inputmanager.h"
#include "menustates/menustatemachine.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"

IState::IState(MenuStateMachine* machine) : m_machine(machine) {}

IState::~IState() = default;

void IState::Pause() {
  SetPaused(true);
  if (m_root != nullptr) m_root->Unsubscribe();
  if (InputManager* input = GetInputManager()) input->SetActionsEnabled(this, false);
}

void IState::Resume() {
  SetPaused(false);
  if (m_root != nullptr && GetEventManager() != nullptr)
    m_root->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  if (InputManager* input = GetInputManager()) input->SetActionsEnabled(this, true);
}

std::function<void()> IState::WhileAlive(std::function<void()> callback) const {
  // An empty callback stays empty, so it can still be tested for; wrapped, it would throw when
  // called.
  if (!callback) return {};
  // Holds only a weak token, so a waiting callback does not prolong the state's life. Run it on
  // the thread that deletes the state, because the check does not hold off a deletion.
  return [token = GetLifeToken(), callback = std::move(callback)] {
    if (!token.expired()) callback();
  };
}

void IState::SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }

Core* IState::GetCore() const { return m_machine != nullptr ? m_machine->GetCore() : nullptr; }

VoxelProject* IState::GetCurrentProject() const {
  Core* core = GetCore();
  return core != nullptr ? core->GetCurrentProject() : nullptr;
}

VF::EventManager* IState::GetEventManager() const {
  return m_machine != nullptr ? m_machine->GetEventManager() : nullptr;
}

InputManager* IState::GetInputManager() const {
  return m_machine != nullptr ? m_machine->GetInputManager() : nullptr;
}
