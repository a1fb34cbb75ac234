#pragma once
// The teleprompter as far as the shell asks of it today.
#include <glm/vec3.hpp>

#include "misc/coretrace.h"

class Core;

class Teleprompter {
 public:
  explicit Teleprompter(Core* core) : m_core(core) {
    ShellTrace::Add("Teleprompter");
  }
  ~Teleprompter() {
    ShellTrace::Add("~Teleprompter");
  }
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;

  void Init() { ShellTrace::Add("Teleprompter::Init"); }
  void Update(float /*dt*/) { ShellTrace::Add("Teleprompter::Update"); }
  void Draw() { ShellTrace::Add("Teleprompter::Draw"); }
  Core* GetCore() const { return m_core; }
  // Where the script floats in the room; the studio camera keeps it in
  // place relative to its view when it moves.
  const glm::vec3& GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }

 private:
  Core* m_core;
  glm::vec3 m_position{0.0f};
};
