#pragma once
// The teleprompter as far as the shell asks of it today.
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

 private:
  Core* m_core;
};
