#pragma once
// The block-selection state of a project. A stand-in until the selection
// itself exists: its per-frame update is recorded in the shell trace.
#include "misc/coretrace.h"

class Core;
class VoxelProject;

class BlockSelector {
 public:
  BlockSelector(VoxelProject* project, Core* core) : m_project(project), m_core(core) {}
  BlockSelector(const BlockSelector&) = delete;
  BlockSelector& operator=(const BlockSelector&) = delete;

  void Update() { ShellTrace::Add("BlockSelector::Update"); }

 private:
  VoxelProject* m_project = nullptr;
  Core* m_core = nullptr;
};
