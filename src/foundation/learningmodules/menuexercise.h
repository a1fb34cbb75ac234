#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for a sequence of menu events.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API MenuExercise : public IExercise {
 public:
  MenuExercise() = default;

  Types GetExerciseType() const override { return Menu; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "events"}); }
};
