#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for labels to be dragged to their places: the
// label tool asks it where a released label snaps to. The targets (data
// coordinates of the current project) are what a test sets until the
// exercise reads them from its module; every question is kept.
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/learningmodules/iexercise.h"
#include "misc/boundedrecord.h"

class Core;

class VOXMIRA_API LabelDraggingExercise : public IExercise {
 public:
  // The snap reach in room units at the project's fitted size.
  static constexpr float k_snapReach = 0.04f;
  // One question and its answer.
  struct Collision {
    glm::vec3 asked{0.0f};
    glm::vec3 answer{0.0f};
  };

  LabelDraggingExercise() = default;
  explicit LabelDraggingExercise(Core* core) : m_core(core) {}

  Types GetExerciseType() const override { return LabelDragging; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "labels"}); }

  // The room position of the target nearest to `worldPosition` closer than
  // min(scale / fit scale, 1) x k_snapReach (the first on a tie), or the
  // position itself when none is that close, no project is current or its
  // scale is not a usable number.
  glm::vec3 GetPositionCollision(const glm::vec3& worldPosition);

  // The targets, in the current project's data coordinates.
  std::vector<glm::vec3> targetPositions;
  const std::vector<Collision>& GetCollisionCalls() const { return m_calls.Entries(); }

 private:
  Core* m_core = nullptr;
  BoundedRecord<Collision> m_calls;
};
