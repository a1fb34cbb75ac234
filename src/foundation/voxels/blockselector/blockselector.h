#pragma once
// BlockSelector: which bricks of one octree level of a project the cell
// finder looks at, one bit per brick. The block-selector tool paints it
// (HandlePoint), the find-cells command selects the whole finest level, and
// the project's frame update outlines the selection (Draw) while anything
// is selected. The selection is never stored in the project file.
//
// Bricks of level L are numbered as the tree numbers them: bit index
// BrickCoordinatesToIndex(c, K, L), node id = bit index + (K^L - 1) / (K - 1).
// Level L cuts the project's box into 2^L x 2^L x (K/4)^L equal bricks.
//
// Frame thread only: the tool, the menus, the project's update and the
// host's command all run there.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class Core;
class VoxelProject;

class VOXMIRA_API BlockSelector {
 public:
  // HandlePoint's actions: the tool's trigger is bit 1, its unselect
  // modifier bit 0.
  static constexpr int k_hover = 0;
  static constexpr int k_hoverUnselect = 1;
  static constexpr int k_select = 2;
  static constexpr int k_unselect = 3;

  // The finest level of the project's file, nothing selected, nothing
  // shown, both hands' level displays to be refreshed. A tree arity other
  // than 4 or 8 selects the whole volume as one brick (level 0 only); a
  // pyramid height below 0, or deeper than a project's block index can
  // number, is clamped into that range. Each is reported in the log.
  BlockSelector(VoxelProject* project, Core* core);
  BlockSelector(const BlockSelector&) = delete;
  BlockSelector& operator=(const BlockSelector&) = delete;

  int GetLevel() const { return m_level; }
  // Clamped to 0 .. the pyramid height. A coarser level selects each brick
  // of which any finer brick was selected; a finer one selects every brick
  // inside a selected coarser one.
  void SetLevel(int level);
  void SelectAll();
  void UnselectAll();
  // `point` in the frame of the project's box; ignored outside it (the faces
  // belong to it; a point on the upper face counts to the last brick) or
  // when not a number. k_select selects its brick, k_unselect unselects it,
  // and every action outlines the brick for this frame: in the unselect
  // colour when bit 0 of the action is set, else in the select colour.
  void HandlePoint(const glm::vec3& point, int action);
  // Outlines every selected brick while the selection is shown; the first
  // call that finds nothing selected stops showing it.
  void Draw();
  // The node ids of the selected bricks, ascending.
  std::vector<std::int64_t> GetSelectedNodeIDs() const;
  // First and second hand: 1 while that hand's menu must refresh its level
  // display, else 0.
  std::array<std::uint8_t, 2> GetHandFlags() const;
  // Low byte the first hand, high byte the second (257 sets both).
  void SetHandFlags(std::uint16_t flags);

  // Whether Draw outlines the selection: set by selecting, cleared by
  // UnselectAll and by the first Draw that finds nothing selected.
  bool IsShown() const { return m_show; }
  // The tree the selection was made for (read once, at construction).
  int GetTreeK() const { return m_treeK; }
  int GetPyramidHeight() const { return m_height; }

 private:
  // Bricks of the level along x, y and z.
  glm::ivec3 BricksPerAxis(int level) const;
  // False when the project has no box to select in.
  bool ReadBox(glm::vec3& boxMin, glm::vec3& boxMax) const;
  void DrawOutline(const glm::ivec3& brick, const glm::vec3& boxMin, const glm::vec3& brickSize, float inset,
                   float width, const glm::ivec4& colour) const;

  Core* m_core;
  VoxelProject* m_project;
  bool m_show = false;
  std::int32_t m_level = 0;
  // Entry i is the brick of bit index i of the level.
  std::vector<bool> m_bits;
  std::array<bool, 2> m_handFlags{true, true};
  // Constant after construction.
  int m_treeK = 8;
  int m_height = 0;
};
