#pragma once
// The confetti as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class ConfettiManager {
 public:
  explicit ConfettiManager(Core* core) : m_core(core) {
    ShellTrace::Add("ConfettiManager");
  }
  ~ConfettiManager() {
    ShellTrace::Add("~ConfettiManager");
  }
  ConfettiManager(const ConfettiManager&) = delete;
  ConfettiManager& operator=(const ConfettiManager&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("ConfettiManager::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
