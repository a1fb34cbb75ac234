#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise that asks for one of several answers. Its JSON object is the
// saved record ("version", "prompt", "type", "options", "answer"); the
// explanation and the points live beside it, as the record does not carry
// them.
#include <string>
#include <utility>
#include <vector>

#include "foundation/learningmodules/iexercise.h"

class Core;

class VOXMIRA_API MultipleChoiceExercise : public IExercise {
 public:
  static constexpr int k_recordVersion = 2;

  MultipleChoiceExercise() = default;
  // The exercise library passes no Core.
  MultipleChoiceExercise(Core* /*core*/, const std::string& prompt, std::string explanation, int possiblePoints,
                         const std::vector<std::string>& options, const std::string& answer)
      : m_explanation(std::move(explanation)), m_possiblePoints(possiblePoints) {
    m_json["version"] = k_recordVersion;
    m_json["prompt"] = prompt;
    m_json["type"] = 1;
    Json::Value& list = m_json["options"] = Json::Value(Json::arrayValue);
    for (const std::string& option : options) list.append(option);
    m_json["answer"] = answer;
  }

  Types GetExerciseType() const override { return MultipleChoice; }
  bool LoadFromJson(const Json::Value& json) override {
    return KeepWhenComplete(json, {"version", "options", "answer"});
  }

  const std::string& GetExplanation() const { return m_explanation; }
  int GetPossiblePoints() const { return m_possiblePoints; }

 private:
  std::string m_explanation;
  int m_possiblePoints = 1;
};
