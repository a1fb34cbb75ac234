#pragma once
// Stand-in: the podium and confetti will replace it.
// The confetti as far as the shell asks of it today: the rings asked for
// are counted, nothing is drawn.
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
  // One more ring of emitters round the border of the user's area.
  void CreateBorderPoints() { ++m_borderRings; }
  int GetBorderRingCount() const { return m_borderRings; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  int m_borderRings = 0;
};
