#pragma once
// The wristwatch as far as the shell asks of it today.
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

 private:
  Core* m_core;
};
