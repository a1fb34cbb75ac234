#pragma once
// Test access to what a project holds and hands out only as a plain pointer.
#include <memory>

#include "projects/baseproject.h"

class BaseProjectProbe {
 public:
  // The skeleton manager's life, which leaves no trace of its own.
  static std::weak_ptr<SWCManager> SWCManagerLife(const BaseProject& project) { return project.m_swcManager; }
  // The renderer the geometry task fills, held past the project.
  static std::shared_ptr<GeometryRenderer> BackRenderer(const BaseProject& project) { return project.m_grBack; }
};
