#pragma once
// Point traces of a project through its time frames.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include "core/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;

class PointTraceManager {
 public:
  PointTraceManager() {
    ShellTrace::Add("PointTraceManager");
  }
  ~PointTraceManager() { ShellTrace::Add("~PointTraceManager"); }
  PointTraceManager(const PointTraceManager&) = delete;
  PointTraceManager& operator=(const PointTraceManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("PointTraceManager::InjectDB"); }

  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) {
    ShellTrace::Add("PointTraceManager::Update");
  }
};
