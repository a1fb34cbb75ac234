#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for one surface of a project to be picked.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API MeshSelectionExercise : public IExercise {
 public:
  MeshSelectionExercise() = default;

  Types GetExerciseType() const override { return SurfaceSelection; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "mesh"}); }
};
