#pragma once
// Stand-in: the content libraries will replace it.
// The exercise library as far as the shell asks of it today.
#include <vector>

#include "misc/coretrace.h"
#include "datalibraries/questionlibrary.h"

class ExerciseLibrary {
 public:
  ExerciseLibrary() {
    ShellTrace::Add("ExerciseLibrary");
  }
  ~ExerciseLibrary() {
    ShellTrace::Add("~ExerciseLibrary");
  }
  ExerciseLibrary(const ExerciseLibrary&) = delete;
  ExerciseLibrary& operator=(const ExerciseLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("ExerciseLibrary::ReloadLibrary"); }
  void ConvertFromQuestionLibrary(const std::vector<QuestionLibrary::QuestionEntry>& questions) {
    ShellTrace::AddFormat("ExerciseLibrary::ConvertFromQuestionLibrary(%zu)", questions.size());
  }
};
