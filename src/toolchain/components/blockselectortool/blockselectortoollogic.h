#pragma once
// The block selector tool's hand: every frame it polls the controller and
// hands the pointer tip to the current project's block selection, which
// marks the block under it while the trigger is held, unmarks it while grip
// and trigger are held, and outlines it otherwise. The pointer is a glow
// point, or a sphere as large as the expected cell ("veZudoCellSize" voxels)
// while the menu asks for the size to be shown. The marked blocks belong to
// the project and survive tool switches. Frame thread only.
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VoxelProject;

class VOXMIRA_API BlockSelectorToolLogic : public ToolComponent {
 public:
  static constexpr float k_pointSize = 0.005f;
  static constexpr float k_pressedPointSize = 0.0035f;
  static constexpr const char* k_cellSizeVariable = "veZudoCellSize";

  using ToolComponent::ToolComponent;

  // The input operations keep the base's answer: the buttons are polled here.
  void Update(float seconds) override;

  void SetShowSize(bool show) { showSize = show; }
  bool GetShowSize() const { return showSize; }

  // The pointer sphere's diameter while the size is shown: the project's
  // scale times half the cell size times the mean of the voxel's x and y.
  static float CellSphereSize(float scale, float cellSize, float voxelX, float voxelY);

  bool showSize = false;

 private:
  VoxelProject* CurrentProject() const;
  void DrawPointer(VoxelProject& project, bool grip, bool trigger);
};
