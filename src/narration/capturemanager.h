#pragma once
// The capture manager as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class CaptureManager {
 public:
  explicit CaptureManager(Core* core) : m_core(core) {
    ShellTrace::Add("CaptureManager");
  }
  ~CaptureManager() {
    ShellTrace::Add("~CaptureManager");
  }
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("CaptureManager::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
