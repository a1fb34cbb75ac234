#pragma once
// Stand-in record: the learning-module subsystem replaces it with the module and its exercises.
//
// A learning module's version, name and exercise list in its stored record
// (Int32 version, string name, Int32 exercise count, then the exercises).
// Exercise bodies carry no length and this build has no exercise types to
// read them, so a module with exercises keeps every byte from its exercise
// count on and writes them back unchanged; it cannot be edited here.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class IExercise;

struct VOXMIRA_API LearningModule {
  std::int32_t version = 0;
  std::string name;
  // The exercise count and the exercises' bytes, to the end of the stream
  // the module was read from; empty for a module without exercises.
  std::string unparsedExercises;

  // Exercises of a module built in memory (none is read from a stream
  // here): what a presentation's end collects the quiz results of.
  std::vector<std::shared_ptr<IExercise>> exercises;
  const std::vector<std::shared_ptr<IExercise>>& GetExercises() const { return exercises; }

  bool HasUnparsedExercises() const { return !unparsedExercises.empty(); }
  // The projects its exercises use: none without exercise types.
  std::set<std::string> GetProjectNames() const { return {}; }

  // Reads one record at the stream's position. Returns false when the
  // module has exercises: `unparsedExercises` then holds every byte from
  // the exercise count to the stream's end, and the stream is at its end.
  // @throw std::runtime_error on short data.
  static bool Read(const VF::FileHandle& stream, LearningModule& module);
  static void Write(const VF::FileHandle& stream, const LearningModule& module);
};
