#pragma once
// Mesh review markers of a project.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;
class RoomManager;

class MeshReviewPointManager {
 public:
  MeshReviewPointManager() {
    ShellTrace::Add("MeshReviewPointManager");
  }
  ~MeshReviewPointManager() { ShellTrace::Add("~MeshReviewPointManager"); }
  MeshReviewPointManager(const MeshReviewPointManager&) = delete;
  MeshReviewPointManager& operator=(const MeshReviewPointManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("MeshReviewPointManager::InjectDB"); }

  void Update(GeometryRenderer* /*renderer*/, RoomManager* /*room*/, BaseProject* /*project*/) {
    ShellTrace::Add("MeshReviewPointManager::Update");
  }
};
