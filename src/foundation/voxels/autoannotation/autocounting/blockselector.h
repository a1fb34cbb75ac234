#pragma once
// The block-selection state of a project. A stand-in until the selection
// itself exists (automatic counting replaces it): its per-frame update is
// recorded in the shell trace, and the level and the select-all are kept.
#include "misc/coretrace.h"

class Core;
class VoxelProject;

class BlockSelector {
 public:
  BlockSelector(VoxelProject* project, Core* core) : m_project(project), m_core(core) {}
  BlockSelector(const BlockSelector&) = delete;
  BlockSelector& operator=(const BlockSelector&) = delete;

  void Update() { ShellTrace::Add("BlockSelector::Update"); }

  // The octree level whose blocks are chosen; a new level chooses none.
  void SetLevel(int level) {
    m_level = level;
    m_allSelected = false;
  }
  int GetLevel() const { return m_level; }
  // Every block of the level.
  void SelectAll() { m_allSelected = true; }
  bool IsAllSelected() const { return m_allSelected; }

 private:
  VoxelProject* m_project = nullptr;
  Core* m_core = nullptr;
  int m_level = 0;
  bool m_allSelected = false;
};
