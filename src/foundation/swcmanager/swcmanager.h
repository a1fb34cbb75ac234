#pragma once
// Neuron skeletons of a project. Update runs on a worker into the back
// renderer of the project's double buffer; UpdateSynchronous on the frame
// thread into the front one.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include <glm/mat4x4.hpp>

#include "core/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;

class SWCManager {
 public:
  SWCManager() {
    ShellTrace::Add("SWCManager");
  }
  ~SWCManager() { ShellTrace::Add("~SWCManager"); }
  SWCManager(const SWCManager&) = delete;
  SWCManager& operator=(const SWCManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("SWCManager::InjectDB"); }
  // The project's skeleton transform (recorded).
  void SetSWCTransform(const glm::mat4& /*transform*/) { ShellTrace::Add("SWCManager::SetSWCTransform"); }

  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) { ShellTrace::Add("SWCManager::Update"); }
  void UpdateSynchronous(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) {
    ShellTrace::Add("SWCManager::UpdateSynchronous");
  }
  // The proofreading visits of the skeleton.
  int GetVisitedNodeCount() const { return 0; }
  int GetNodeCount() const { return 0; }
};
