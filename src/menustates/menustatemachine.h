#pragma once
// Stand-in: the menu state machine and its menus will replace it.
// The menu state machine as far as the shell asks of it today: its wiring to
// the displays and Core, and what the frame update tells it.
// What it answers is what a test puts in `answers`.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/coretrace.h"
#include "menustates/menustate.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;
class Toolchain;
class VirtualDisplay;
namespace VF {
class Camera;
}

class MenuStateMachine {
 public:
  explicit MenuStateMachine(VirtualDisplay* display) : m_display(display) {
    ShellTrace::Add("MenuStateMachine");
  }
  ~MenuStateMachine() {
    ShellTrace::Add("~MenuStateMachine");
  }
  MenuStateMachine(const MenuStateMachine&) = delete;
  MenuStateMachine& operator=(const MenuStateMachine&) = delete;

  void SetNarratorVirtualDisplay(VirtualDisplay* display) {
    ShellTrace::Add("MenuStateMachine::SetNarratorVirtualDisplay");
    m_narratorDisplay = display;
  }
  void InjectCore(Core* core) {
    ShellTrace::Add("MenuStateMachine::InjectCore");
    m_core = core;
  }
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) {
    ShellTrace::Add("MenuStateMachine::SetToolchain");
    m_toolchain = std::move(toolchain);
  }
  // Builds a state of type T and puts it on top of the stack.
  template <typename T>
  T* PushState() {
    ShellTrace::Add(std::string("MenuStateMachine::PushState(") + T::k_name + ")");
    auto state = std::make_unique<T>();
    T* pushed = state.get();
    m_states.push_back(std::move(state));
    return pushed;
  }
  // Pops and deletes the top state; nothing on an empty stack.
  void PopState() {
    ShellTrace::Add("MenuStateMachine::PopState");
    if (!m_states.empty()) m_states.pop_back();
  }
  // Deletes every state at once.
  void Reset() {
    ShellTrace::Add("MenuStateMachine::Reset");
    m_states.clear();
  }
  // The state on top of the stack; null when it is empty.
  MenuState* GetFrontState() const { return m_states.empty() ? nullptr : m_states.back().get(); }
  bool IsGivenState(int type) const { return GetFrontState() != nullptr && GetFrontState()->GetType() == type; }
  bool IsProjectViewerState() const { return IsGivenState(7); }
  // The volume action menu is on top.
  bool IsProjectBaseState() const { return IsGivenState(3); }
  // The volume action menu when it is on top, else null: whoever refreshes
  // its controls asks here, so that one rule decides.
  DenseVoxelActionMenuState* GetProjectBaseState() const {
    return IsProjectBaseState() ? dynamic_cast<DenseVoxelActionMenuState*>(GetFrontState()) : nullptr;
  }
  // The narrator's menu is built again at its next drawing (counted until
  // the menus exist).
  void SetShouldRegenerateNarratorMenu() { ++m_narratorMenuRegenerations; }
  int GetNarratorMenuRegenerations() const { return m_narratorMenuRegenerations; }
  // The types of the stacked states, bottom first.
  std::vector<std::uint8_t> GetStateTypes() const {
    std::vector<std::uint8_t> types;
    for (const auto& state : m_states) types.push_back(state->GetType());
    return types;
  }
  void ReloadProjectDependentMenus(int channelCount) {
    ShellTrace::AddFormat("MenuStateMachine::ReloadProjectDependentMenus(%d)", channelCount);
  }
  void UpdateNarrationMenuState(std::uint16_t state) { ShellTrace::AddFormat("MenuStateMachine::UpdateNarrationMenuState(%u)", static_cast<unsigned>(state)); }
  void ReloadWristMenu(int channelCount, bool hasAttachedProject) {
    ShellTrace::AddFormat("MenuStateMachine::ReloadWristMenu(%d,%d)", channelCount, hasAttachedProject ? 1 : 0);
  }
  // The virtual display hid the tool list (recorded until the toolbars'
  // dropdown buttons exist to be cleared).
  void ToolListClosed() { ShellTrace::Add("MenuStateMachine::ToolListClosed"); }
  void SetAreHiddenToolsDirty(bool dirty) { ShellTrace::AddFormat("MenuStateMachine::SetAreHiddenToolsDirty(%d)", dirty ? 1 : 0); }
  void SetIsMenuOpen(bool open, bool flag) {
    ShellTrace::AddFormat("MenuStateMachine::SetIsMenuOpen(%d,%d)", open ? 1 : 0, flag ? 1 : 0);
    answers.isMenuOpen = open;
  }
  bool IsMenuOpen() const { return answers.isMenuOpen; }
  void OnTick(float /*dt*/, VF::Camera* /*camera*/) { ShellTrace::Add("MenuStateMachine::OnTick"); }
  // The menus' drawing passes (recorded until the menus draw).
  void OnUIPreRender() { ShellTrace::Add("MenuStateMachine::OnUIPreRender"); }
  void OnNarratorUIPreRender() { ShellTrace::Add("MenuStateMachine::OnNarratorUIPreRender"); }
  void OnUIRender(VF::Camera* /*camera*/) { ShellTrace::Add("MenuStateMachine::OnUIRender"); }
  void OnNonUIRender(VF::Camera* /*camera*/) { ShellTrace::Add("MenuStateMachine::OnNonUIRender"); }
  void OnNarratorUIRender(VF::Camera* /*camera*/) { ShellTrace::Add("MenuStateMachine::OnNarratorUIRender"); }
  template <typename Sizes>
  void UpdateScreenSize(const Sizes& sizes) {
    ShellTrace::AddFormat("MenuStateMachine::UpdateScreenSize(%d,%d)", sizes.m_framebufferWidth,
                          sizes.m_framebufferHeight);
  }
  VirtualDisplay* GetVirtualDisplay() const { return m_display; }
  // The menus' own events (their GUI actions); the menus listen on it.
  VF::EventManager* GetEventManager() { return &m_events; }
  VirtualDisplay* GetNarratorVirtualDisplay() const { return m_narratorDisplay; }
  Core* GetCore() const { return m_core; }

  struct Answers {
    bool isMenuOpen = false;
  };
  Answers answers;

 private:
  VirtualDisplay* m_display;
  VirtualDisplay* m_narratorDisplay = nullptr;
  Core* m_core = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::vector<std::unique_ptr<MenuState>> m_states;
  VF::EventManager m_events;
  int m_narratorMenuRegenerations = 0;
};
