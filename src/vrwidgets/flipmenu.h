#pragma once
// The flip menu as far as the shell asks of it today.
#include <glm/mat4x4.hpp>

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
  void Draw(VF::Scene* /*scene*/) { ShellTrace::Add("FlipMenu::Draw"); }
  Core* GetCore() const { return m_core; }

  // Toggled by the menu's "GrabMove" button: grabbing moves the data.
  bool m_isGrabMoveMode = false;
  bool IsGrabToMoveOn() const { return m_isGrabMoveMode; }

  // Stand-in until the VR widgets' own issue: the menu keeps the watch's
  // transform it hangs from.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }

 private:
  Core* m_core;
  glm::mat4 m_transform{1.0f};
};
