#pragma once
// The desktop mouse camera and laser as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class MonitorLaser {
 public:
  explicit MonitorLaser(Core* core) : m_core(core) {
    ShellTrace::Add("MonitorLaser");
  }
  ~MonitorLaser() {
    ShellTrace::Add("~MonitorLaser");
  }
  MonitorLaser(const MonitorLaser&) = delete;
  MonitorLaser& operator=(const MonitorLaser&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("MonitorLaser::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
