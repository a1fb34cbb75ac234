#include "inputmanager/inputmanager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The bits of the kinds that key and button records carry.
constexpr int k_buttonKinds = InputManager::k_press | InputManager::k_release | InputManager::k_repeat;

bool Answers(int actionKinds, int kind) {
  if ((actionKinds & kind & k_buttonKinds) != 0) return true;
  return (kind == InputManager::k_wheelUp || kind == InputManager::k_wheelDown) && actionKinds == kind;
}

}  // namespace

InputManager::Action::Action(int kinds, std::function<void()> callback, void* target)
    : m_kinds(kinds), m_target(target), m_callback(std::move(callback)) {}

void InputManager::Action::Invoke() {
  if (m_enabled == 0) return;
  if (m_member) {
    m_member();
  } else if (m_callback) {
    m_callback();
  }
}

InputManager::~InputManager() {
  // The actions go first, while the manager still listens; the receiver
  // bases then leave the hub in their own destructors.
  m_actions.clear();
}

void InputManager::AddAction(int code, int /*kinds*/, Action* action) {
  if (action == nullptr) return;
  m_actions[code].emplace_back(action);
}

void InputManager::AddCallback(int code, int kinds, void* object, std::function<void()> callback) {
  AddAction(code, kinds, new Action(kinds, std::move(callback), object));
}

void InputManager::OnKey(const VF::BasicEvents::OnKeyEvent& event) {
  Dispatch(event.key, event.action & k_buttonKinds);
}

void InputManager::OnMouseButton(const VF::BasicEvents::OnMouseButtonEvent& event) {
  Dispatch(event.button, event.action & k_buttonKinds);
}

void InputManager::OnScroll(const VF::BasicEvents::OnScrollEvent& event) {
  // A NaN would stay in the accumulator for good and silence the wheel.
  if (std::isnan(event.offset)) return;
  m_wheelAccumulator += event.offset;
  if (m_wheelAccumulator >= 1.0f) {
    m_wheelAccumulator = 0.0f;
    Dispatch(k_wheelCode, k_wheelUp);
  }
  if (m_wheelAccumulator <= -1.0f) {
    m_wheelAccumulator = 0.0f;
    Dispatch(k_wheelCode, k_wheelDown);
  }
}

void InputManager::Dispatch(int code, int kind) {
  const auto it = m_actions.find(code);
  if (it == m_actions.end()) return;
  // The shared list is borrowed for this dispatch; a dispatch started by an
  // action finds it taken and collects into a fresh one.
  std::vector<Action*> batch;
  batch.swap(m_dispatchList);
  batch.clear();
  for (const auto& action : it->second) {
    if (Answers(action->GetKinds(), kind)) batch.push_back(action.get());
  }
  // An action may remove others (or itself): a menu that pops itself from
  // its key takes its keys with it. Removed ones stay alive, and are not
  // called, until the outermost dispatch ends.
  struct Depth {
    InputManager& manager;
    explicit Depth(InputManager& m) : manager(m) { ++manager.m_dispatchDepth; }
    ~Depth() {
      if (--manager.m_dispatchDepth == 0) manager.m_removedDuringDispatch.clear();
    }
  } depth(*this);
  for (Action* action : batch) {
    if (WasRemoved(action)) continue;
    action->Invoke();
  }
  batch.clear();
  if (m_dispatchList.capacity() < batch.capacity()) m_dispatchList.swap(batch);
}

bool InputManager::WasRemoved(const Action* action) const {
  for (const std::unique_ptr<Action>& removed : m_removedDuringDispatch)
    if (removed.get() == action) return true;
  return false;
}

void InputManager::SetActionsEnabled(const void* target, bool enabled) {
  for (auto& [code, actions] : m_actions) {
    (void)code;
    for (const std::unique_ptr<Action>& action : actions)
      if (action->GetTarget() == target) action->SetEnabled(enabled ? 1 : 0);
  }
}

void InputManager::RemoveActionsOf(const void* target) {
  for (auto& [code, actions] : m_actions) {
    (void)code;
    const auto removed = std::stable_partition(
        actions.begin(), actions.end(), [target](const std::unique_ptr<Action>& action) { return action->GetTarget() != target; });
    if (m_dispatchDepth > 0) {
      for (auto it = removed; it != actions.end(); ++it) m_removedDuringDispatch.push_back(std::move(*it));
    }
    actions.erase(removed, actions.end());
  }
}
