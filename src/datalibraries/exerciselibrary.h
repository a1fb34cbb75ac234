#pragma once
// The machine-wide collection of saved exercises, kept in
// "exerciseLibrary.json" of the program-data folder: "Version" "1.0" and,
// for each exercise type that has entries, an object under the type's
// display name whose members are the entries' titles and hold each
// exercise's own JSON object.
//
// The index is read and written through the library-file layer
// (libraryfile.h): a file that does not parse, holds a type key that is not
// an object or is of another version is kept as found, copied aside once,
// named in one warning, and never saved over until a later load succeeds.
// An entry whose type does not accept its stored object is kept as it was
// stored, under its type and title, written back at every save and named in
// one warning at load; its title counts as taken (HasEntry), an AddEntry of
// the title replaces it and a RemoveEntry of the title removes it.
// Members of the index that are no type's name are written back as found.
//
// No lock: callers keep calls on one instance apart.
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "datalibraries/questionlibrary.h"
#include "foundation/learningmodules/iexercise.h"

class LibraryFile;

// The display names of the exercise types, indexed by IExercise::Types; each
// is also the key of its type's group in the index.
extern const std::vector<std::string> k_exerciseTypeNames;

class ExerciseLibrary {
 public:
  struct ExerciseEntry {
    std::string title;
    IExercisePtr exercise;
  };

  // An empty library; the file is not read.
  ExerciseLibrary();
  ~ExerciseLibrary();
  ExerciseLibrary(const ExerciseLibrary&) = delete;
  ExerciseLibrary& operator=(const ExerciseLibrary&) = delete;

  // Replaces the list with the index's entries, by type, then by title.
  // Writes nothing.
  void ReloadLibrary();
  // Writes the whole list; refused while the index is damaged or foreign.
  void SaveLibrary();

  // Replaces the exercise of the entry of that title in place, or appends
  // the entry; then saves. An entry without an exercise, or with one of no
  // known type, is refused with a warning and nothing is saved.
  void AddEntry(const ExerciseEntry& entry);
  void AddEntry(const std::string& title, IExercisePtr exercise);
  bool HasEntry(const std::string& title) const;
  // Removes every entry of that title; then saves, also when none had it.
  void RemoveEntry(const std::string& title);
  const std::vector<ExerciseEntry>& GetEntries() const { return m_entries; }
  static const std::vector<std::string>& GetExerciseTypeNames();

  // Appends a multiple-choice exercise for each question whose title is not
  // taken (one point, no explanation, the first correct answer as the
  // answer); a question without correct answers is left out with a
  // warning. Then saves, also when nothing was added.
  void ConvertFromQuestionLibrary(const std::vector<QuestionLibrary::QuestionEntry>& questions);

 private:
  // Drops the kept objects that their types refused under `title`.
  void ForgetRejected(const std::string& title);

  std::vector<ExerciseEntry> m_entries;
  // Type name → title → stored object, for the entries whose types refused
  // them; and the index's members that are no type's name.
  Json::Value m_rejected = Json::Value(Json::objectValue);
  Json::Value m_foreignMembers = Json::Value(Json::objectValue);
  std::unique_ptr<LibraryFile> m_file;
};
