#pragma once
// The instanced primitive renderer as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class PrimativeMeshRenderer {
 public:
  explicit PrimativeMeshRenderer(Core* core) : m_core(core) {
    ShellTrace::Add("PrimativeMeshRenderer");
  }
  ~PrimativeMeshRenderer() {
    ShellTrace::Add("~PrimativeMeshRenderer");
  }
  PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
  PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
