#pragma once
// The bounding-box auto-tracker of a project. A stand-in until the tracker
// itself exists: its per-frame update is recorded in the shell trace.
#include "core/coretrace.h"

class Core;
class GeometryRenderer;

class AutoTracker {
 public:
  AutoTracker(Core* core, bool attached) : m_core(core), m_attached(attached) {}
  AutoTracker(const AutoTracker&) = delete;
  AutoTracker& operator=(const AutoTracker&) = delete;

  void Update(GeometryRenderer* /*renderer*/) { ShellTrace::Add("AutoTracker::Update"); }

 private:
  Core* m_core = nullptr;
  bool m_attached = false;
};
