#pragma once
// Ray-cast measurements of sample sites in a project.
// A stand-in until the caster itself exists: it records its construction,
// destruction and the per-frame call in the shell trace (core/coretrace.h).
#include "core/coretrace.h"

class Core;

class RayCaster {
 public:
  explicit RayCaster(Core* core) : m_core(core) { ShellTrace::Add("RayCaster"); }
  ~RayCaster() { ShellTrace::Add("~RayCaster"); }
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("RayCaster::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
