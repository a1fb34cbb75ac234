#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that records a spoken answer to a prompt.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API VoiceExercise : public IExercise {
 public:
  VoiceExercise() = default;

  Types GetExerciseType() const override { return Voice; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "prompt"}); }
};
