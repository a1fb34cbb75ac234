#pragma once
// The block-selection state of a project, as far as the project asks of it
// today: made when the project opens (recorded in the shell trace).
#include "core/coretrace.h"

class Core;
class VoxelProject;

class BlockSelector {
 public:
  BlockSelector(VoxelProject* project, Core* core) : m_project(project), m_core(core) {
    ShellTrace::Add("BlockSelector");
  }
  BlockSelector(const BlockSelector&) = delete;
  BlockSelector& operator=(const BlockSelector&) = delete;
  void Update() { ShellTrace::Add("BlockSelector::Update"); }
  VoxelProject* GetProject() const { return m_project; }
  Core* GetCore() const { return m_core; }

 private:
  VoxelProject* m_project;
  Core* m_core;
};
