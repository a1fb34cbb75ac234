#pragma once
// The surface meshes of a project.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the calls a project makes of it in the shell trace
// (core/coretrace.h).
#include "core/coretrace.h"

class Core;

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
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core = nullptr;
};
