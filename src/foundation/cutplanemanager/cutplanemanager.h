#pragma once
// The cut plane colours of a project.
// A stand-in until the manager itself exists: it records its construction
// and destruction in the shell trace (core/coretrace.h).
#include "core/coretrace.h"

class Core;

class CutPlaneManager {
 public:
  explicit CutPlaneManager(Core* core) : m_core(core) { ShellTrace::Add("CutPlaneManager"); }
  ~CutPlaneManager() { ShellTrace::Add("~CutPlaneManager"); }
  CutPlaneManager(const CutPlaneManager&) = delete;
  CutPlaneManager& operator=(const CutPlaneManager&) = delete;

  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
