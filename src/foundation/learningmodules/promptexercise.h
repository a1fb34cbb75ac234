#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that shows a prompt and waits to be continued.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API PromptExercise : public IExercise {
 public:
  PromptExercise() = default;

  Types GetExerciseType() const override { return Prompt; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "prompt"}); }
};
