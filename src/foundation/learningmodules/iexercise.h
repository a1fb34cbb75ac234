#pragma once
// Stand-in: learning modules and exercises will replace it.
// The exercise interface as far as the exercise library and the end of a
// presentation ask of it: the type, the whole state as one JSON object,
// filling a fresh exercise from such an object, and the results an ended
// presentation exports (nothing started, nothing scored by default). Each exercise here keeps the object it was given and
// refuses one that lacks a key its own type requires, so that which saved
// exercises load is decided as it will be by the real exercises.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class Core;

class VOXMIRA_API IExercise {
 public:
  // What the viewer did with the exercise.
  struct Results {
    std::string explanation;
    float elapsedTimeSeconds = 0.0f;
    std::int32_t earnedPoints = 0;
    std::int32_t possiblePoints = 0;
    std::string selectedAnswer;
    std::string correctAnswer;
  };

  enum Types : int {
    Menu = 0,
    MultipleChoice = 1,
    Controller = 2,
    Prompt = 3,
    SurfaceSelection = 4,
    ToolSelection = 5,
    LabelDragging = 6,
    Voice = 7,
    Survey = 8,
  };
  static constexpr std::size_t NumberOfExerciseTypes = 9;

  IExercise() = default;
  IExercise(const IExercise&) = default;
  IExercise& operator=(const IExercise&) = default;
  virtual ~IExercise() = default;

  virtual Types GetExerciseType() const = 0;
  virtual Json::Value GetAsJson() const { return m_json; }
  // False, and nothing changed, when `json` is not acceptable.
  virtual bool LoadFromJson(const Json::Value& json) = 0;

  // Makes an exercise never started ready to report its results.
  virtual void Init(Core* /*core*/) {}
  virtual bool GetIsStarted() const { return false; }
  virtual bool GetIsCompleted() const { return false; }
  virtual Results GetResults() const { return {}; }
  // The header of its type's detail block (empty: none) and its own row
  // under question number `questionNumber`.
  virtual std::string GetDetailedResultsHeader() const { return {}; }
  virtual std::string GetDetailedResults(int /*questionNumber*/) const { return {}; }

 protected:
  // Takes `json` when it is an object holding every one of `required`.
  bool KeepWhenComplete(const Json::Value& json, std::initializer_list<const char*> required) {
    if (!json.isObject()) return false;
    for (const char* key : required) {
      if (!json.isMember(key)) return false;
    }
    m_json = json;
    return true;
  }

  Json::Value m_json = Json::Value(Json::objectValue);
};

using IExercisePtr = std::shared_ptr<IExercise>;
