#pragma once
// Molecular structures embedded in a project. Update runs on a worker into
// the back renderer of the project's double buffer; UpdateSynchronous on the
// frame thread into the front one.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include <glm/mat4x4.hpp>

#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;

class PDBManager {
 public:
  explicit PDBManager(Core* core) : m_core(core) { ShellTrace::Add("PDBManager"); }
  ~PDBManager() { ShellTrace::Add("~PDBManager"); }
  PDBManager(const PDBManager&) = delete;
  PDBManager& operator=(const PDBManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("PDBManager::InjectDB"); }
  // The project's skeleton transform (recorded).
  void SetSWCTransform(const glm::mat4& /*transform*/) { ShellTrace::Add("PDBManager::SetSWCTransform"); }

  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) { ShellTrace::Add("PDBManager::Update"); }
  void UpdateSynchronous(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) {
    ShellTrace::Add("PDBManager::UpdateSynchronous");
  }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
