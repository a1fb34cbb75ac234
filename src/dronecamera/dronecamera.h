#pragma once
// The drone camera as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class DroneCamera {
 public:
  explicit DroneCamera(Core* core) : m_core(core) {
    ShellTrace::Add("DroneCamera");
  }
  ~DroneCamera() {
    ShellTrace::Add("~DroneCamera");
  }
  DroneCamera(const DroneCamera&) = delete;
  DroneCamera& operator=(const DroneCamera&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("DroneCamera::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
