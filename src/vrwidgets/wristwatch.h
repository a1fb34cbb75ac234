#pragma once
// The wristwatch as far as the shell asks of it today.
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "misc/coretrace.h"

class Core;

class Wristwatch {
 public:
  explicit Wristwatch(Core* core) : m_core(core) {
    ShellTrace::Add("Wristwatch");
  }
  ~Wristwatch() {
    ShellTrace::Add("~Wristwatch");
  }
  Wristwatch(const Wristwatch&) = delete;
  Wristwatch& operator=(const Wristwatch&) = delete;

  void Init(glm::ivec2 size, glm::ivec2 dpi) { ShellTrace::AddFormat("Wristwatch::Init(%d,%d,%d,%d)", size.x, size.y, dpi.x, dpi.y); }
  void Update(float /*dt*/) { ShellTrace::Add("Wristwatch::Update"); }
  void Draw() { ShellTrace::Add("Wristwatch::Draw"); }
  Core* GetCore() const { return m_core; }

  // Stand-in until the VR widgets' own issue: the watch keeps where the
  // wrist put it and shows nothing yet.
  void UpdateHand(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }

 private:
  Core* m_core;
  glm::mat4 m_transform{1.0f};
};
