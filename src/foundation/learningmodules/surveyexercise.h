#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for one of several opinions.
#include "foundation/learningmodules/iexercise.h"

class VOXMIRA_API SurveyExercise : public IExercise {
 public:
  SurveyExercise() = default;

  Types GetExerciseType() const override { return Survey; }
  bool LoadFromJson(const Json::Value& json) override { return KeepWhenComplete(json, {"version", "options"}); }
};
