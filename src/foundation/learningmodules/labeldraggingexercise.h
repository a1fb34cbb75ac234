#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for labels to be dragged to their places.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API LabelDraggingExercise : public IExercise {
 public:
  LabelDraggingExercise() = default;

  Types GetExerciseType() const override { return LabelDragging; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "labels"}); }
};
