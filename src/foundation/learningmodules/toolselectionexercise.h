#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for two tools to be taken up.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API ToolSelectionExercise : public IExercise {
 public:
  ToolSelectionExercise() = default;

  Types GetExerciseType() const override { return ToolSelection; }
  bool LoadFromJson(const Json::Value& json) override {
    return KeepWhenComplete(json, {"version", "prompt", "tool1", "tool2"});
  }
};
