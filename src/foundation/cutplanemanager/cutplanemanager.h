#pragma once
// The cut plane colours of a project.
// A stand-in until the manager itself exists: it records its construction
// and destruction in the shell trace (core/coretrace.h).
#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class CutPlaneManager {
 public:
  explicit CutPlaneManager(Core* core) : m_core(core) { ShellTrace::Add("CutPlaneManager"); }
  ~CutPlaneManager() { ShellTrace::Add("~CutPlaneManager"); }
  CutPlaneManager(const CutPlaneManager&) = delete;
  CutPlaneManager& operator=(const CutPlaneManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("CutPlaneManager::InjectDB"); }

  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
