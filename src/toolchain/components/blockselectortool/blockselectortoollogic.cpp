/*
 * Polls grip and trigger every frame, draws the pointer and passes the tip with a mode number to
 * the project's block selection. No button state is kept between frames, so the selection sees
 * only what is held now. Drawing and selecting are independent: the pointer is left out during
 * video capture while marking goes on.
 */
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"

#include <memory>

#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_gripColour(255, 100, 150, 255);
const glm::ivec4 k_pointerColour(100, 255, 100, 255);

}  // namespace

// With scale 0.01, cell size 8 and voxel sides 0.5 and 1.5 the result is 0.01 * 4 * 2 * 0.5 =
// 0.04. The voxel's z size plays no part.
float BlockSelectorToolLogic::CellSphereSize(float scale, float cellSize, float voxelX, float voxelY) {
  return scale * (cellSize * 0.5f) * (voxelX + voxelY) * 0.5f;
}

VoxelProject* BlockSelectorToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

void BlockSelectorToolLogic::Update(float) {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  const ControllerPtr controller = tool->controller;
  const bool grip = IsControllerButtonPressed(controller.get(), IController::Grip);
  const bool trigger = IsControllerButtonPressed(controller.get(), IController::Trigger);
  if (!IsCapturingVideo(tool->core)) DrawPointer(*project, grip, trigger);
  if (!controller) return;
  // Gives 0 for no button, 1 for grip, 2 for trigger and 3 for both; 2 marks, 3 unmarks, and 0 and
  // 1 only outline.
  const int mode = (grip ? 1 : 0) + (trigger ? 2 : 0);
  // Points that are no number are outside the box: the selection ignores
  // them.
  if (const std::shared_ptr<BlockSelector> blocks = project->GetBlockSelector())
    blocks->HandlePoint(GetPointerTipInProject(controller), mode);
}

// Expects tool and its core to be non-null, which Update has established by finding the project.
void BlockSelectorToolLogic::DrawPointer(VoxelProject& project, bool grip, bool trigger) {
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (renderer == nullptr || !tool->controller) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (!IsFinitePoint(tip)) return;
  const glm::ivec4 colour = grip ? k_gripColour : k_pointerColour;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  if (!showSize) {
    // The point shrinks from 0.005 to 0.0035 while the trigger is held; the sphere below does not
    // react to the trigger.
    renderer->AddVertex(tip, trigger ? k_pressedPointSize : k_pointSize, colour);
    sync.EndPoints();
    renderer->EndPoints();
    return;
  }
  const ITransformation* transformation = project.GetTransformation();
  // Without a transformation the scale is 0, and so is the sphere's diameter.
  const float scale = transformation != nullptr ? transformation->GetScale() : 0.0f;
  const glm::vec3 voxel = project.GetProjectFile().GetVoxelSize();
  // The setting is read on each draw, so a new cell size shows in the next frame.
  const float size =
      CellSphereSize(scale, ConfigManager::GetFloatVariable(k_cellSizeVariable), voxel.x, voxel.y);
  renderer->AddVertex(tip, size, colour);
  sync.EndSpheres();
  renderer->EndSpheres();
}
