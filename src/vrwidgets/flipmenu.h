#pragma once
// The flip menu as far as the shell asks of it today.
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class Core;
namespace VF {
class Scene;
}

class FlipMenu {
 public:
  explicit FlipMenu(Core* core) : m_core(core) {
    ShellTrace::Add("FlipMenu");
  }
  ~FlipMenu() {
    ShellTrace::Add("~FlipMenu");
  }
  FlipMenu(const FlipMenu&) = delete;
  FlipMenu& operator=(const FlipMenu&) = delete;

  void Init() { ShellTrace::Add("FlipMenu::Init"); }
  void Update(float /*dt*/) { ShellTrace::Add("FlipMenu::Update"); }
  // Not drawn while switched off.
  void Draw(VF::Scene* /*scene*/) {
    if (m_enabled) ShellTrace::Add("FlipMenu::Draw");
  }
  Core* GetCore() const { return m_core; }

  // Toggled by the menu's "GrabMove" button: grabbing moves the data.
  bool m_isGrabMoveMode = false;
  bool IsGrabToMoveOn() const { return m_isGrabMoveMode; }

  // Stand-in until the VR widgets' own issue: the menu keeps the watch's
  // transform it hangs from.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }

  // Stand-in until the VR widgets' own issue: switched off and on by the
  // hand tools (a trigger held over nothing); each change is kept.
  void SetEnabled(bool enabled) {
    m_enabled = enabled;
    m_enabledCalls.Add(enabled);
  }
  bool IsEnabled() const { return m_enabled; }
  const BoundedRecord<bool>& GetEnabledCalls() const { return m_enabledCalls; }

  // Stand-in until the VR widgets' own issue: a button's lit state (the
  // "Podium" button follows the podium); each call is kept.
  void SetButtonState(const std::string& name, bool state) { m_buttonStates.Add({name, state}); }
  const BoundedRecord<std::pair<std::string, bool>>& GetButtonStateCalls() const { return m_buttonStates; }
  void ClearEnabledCalls() { m_enabledCalls.Clear(); }

 private:
  Core* m_core;
  glm::mat4 m_transform{1.0f};
  bool m_enabled = true;
  BoundedRecord<bool> m_enabledCalls;
  BoundedRecord<std::pair<std::string, bool>> m_buttonStates;
};
