#pragma once
// The bounding-box auto-tracker of a project, as far as the project asks of
// it today: made when the project opens, given the project's database to
// load its records from, and updated each frame. It tracks nothing yet; its
// operations are recorded in the shell trace.
#include "misc/coretrace.h"

class Core;
class GeometryRenderer;
namespace ProjectIO {
class DBAccessor;
}

class AutoTracker {
 public:
  AutoTracker(Core* core, bool attached) : m_core(core), m_attached(attached) {
    ShellTrace::AddFormat("AutoTracker(%d)", attached ? 1 : 0);
  }
  AutoTracker(const AutoTracker&) = delete;
  AutoTracker& operator=(const AutoTracker&) = delete;

  void LoadFromDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("AutoTracker::LoadFromDB"); }
  void Update(GeometryRenderer* /*renderer*/) { ShellTrace::Add("AutoTracker::Update"); }
  Core* GetCore() const { return m_core; }
  bool GetIsAttached() const { return m_attached; }

 private:
  Core* m_core = nullptr;
  bool m_attached = false;
};
