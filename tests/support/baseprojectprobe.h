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
  // Another skeleton manager in the project's place (one made with the
  // proofreading tree on, say).
  static void SetSWCManager(BaseProject& project, std::shared_ptr<SWCManager> manager) {
    project.m_swcManager = std::move(manager);
  }
  // A front renderer for a project made without GL (its programs are not
  // loaded: its lists are read, never drawn).
  static void SetFrontRenderer(BaseProject& project, std::shared_ptr<GeometryRenderer> renderer) {
    project.m_grFront = std::move(renderer);
  }
};
