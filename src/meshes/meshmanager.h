#pragma once
// The surface meshes of a project.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the calls a project makes of it in the shell trace
// (core/coretrace.h).
#include <string>

#include <glm/mat4x4.hpp>

#include "core/coretrace.h"
#include "vfframework/vffilesystem/vfpath.h"

class Core;
class MeshSet;
namespace ProjectIO {
class DBAccessor;
}

class MeshManager {
 public:
  MeshManager() { ShellTrace::Add("MeshManager"); }
  ~MeshManager() { ShellTrace::Add("~MeshManager"); }
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  void InjectCore(Core* core) {
    ShellTrace::Add("MeshManager::InjectCore");
    m_core = core;
  }
  void Update() { ShellTrace::Add("MeshManager::Update"); }
  // Attaches the project's database and meshes folder.
  void InjectDB(const ProjectIO::DBAccessor& /*database*/, const VF::Path& /*meshes*/, bool isSigned) {
    ShellTrace::AddFormat("MeshManager::InjectDB(%d)", isSigned ? 1 : 0);
  }
  // Restore the stored surfaces of an opening project.
  void LoadMeshTransforms(MeshSet* /*meshes*/) { ShellTrace::Add("MeshManager::LoadMeshTransforms"); }
  void LoadMeshes(MeshSet* /*meshes*/, const std::string& experiment) {
    ShellTrace::AddFormat("MeshManager::LoadMeshes(%s)", experiment.c_str());
  }
  void LoadMeshOnlyAdjustment(glm::mat4& /*model*/) { ShellTrace::Add("MeshManager::LoadMeshOnlyAdjustment"); }
  void SetShutdown() { ShellTrace::Add("MeshManager::SetShutdown"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core = nullptr;
};
