/*
 * Answers where a dragged label lands: targets are projected into the room and compared there with
 * the asked position, and each question is kept with its answer, snapped or not.
 */
#include "foundation/learningmodules/labeldraggingexercise.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"

glm::vec3 LabelDraggingExercise::GetPositionCollision(const glm::vec3& worldPosition) {
  glm::vec3 result = worldPosition;
  const BaseProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation != nullptr) {
    const float ratio = transformation->GetScale() / transformation->GetFitScale();
    // A project without a usable size has no reach: nothing snaps.
    if (std::isfinite(ratio) && ratio > 0.0f) {
      // Below the fitted size the reach shrinks with the project: at half size it is 0.04 x 0.5 =
      // 0.02. Enlarging past the fit leaves it at 0.04.
      const float reach = k_snapReach * std::min(ratio, 1.0f);
      // Starts above the largest possible reach, so the first target within reach is accepted.
      float best = 1.0f;
      for (const glm::vec3& target : targetPositions) {
        const glm::vec3 room = transformation->ProjectToRoom(target);
        const float d = glm::distance(room, worldPosition);
        if (d < reach && d < best) {
          result = room;
          best = d;
        }
      }
    }
  }
  m_calls.Add({worldPosition, result});
  return result;
}
