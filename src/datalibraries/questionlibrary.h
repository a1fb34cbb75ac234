#pragma once
// The machine-wide bank of quiz questions, kept in "questionLibrary.json" of
// the program-data folder: an object with "Questions" (one object per
// entry, in list order; null for an empty bank) and "Version" "1.0".
//
// The index is read and written through the library-file layer
// (libraryfile.h): a load that succeeds rewrites it in the one written form;
// a file that does not parse, has members of the wrong types or is of
// another version is kept as found, copied aside once, named in one
// warning, and never saved over until a later load succeeds. Entries are
// not taken from such a file, so nothing of it is lost.
//
// No lock: callers keep calls on one instance apart.
#include <memory>
#include <string>
#include <vector>

class LibraryFile;

class QuestionLibrary {
 public:
  struct QuestionEntry {
    int questionType = 0;
    std::string title;
    std::string question;
    std::vector<std::string> possibleAnswers;
    std::vector<std::string> correctAnswers;
  };

  // An empty bank; the file is not read.
  QuestionLibrary();
  ~QuestionLibrary();
  QuestionLibrary(const QuestionLibrary&) = delete;
  QuestionLibrary& operator=(const QuestionLibrary&) = delete;

  // Replaces the list with the index's entries and rewrites the index; a
  // missing or refused index leaves the bank empty and the file as it is.
  void ReloadLibrary();
  // Writes the whole list; refused while the index is damaged or foreign.
  void SaveLibrary();

  // Changes the first entry of that title (byte for byte) in place, or
  // appends the entry; then saves.
  void AddEntry(const QuestionEntry& entry);
  void AddEntry(const std::string& title, const std::string& question, int questionType,
                const std::vector<std::string>& possibleAnswers, const std::vector<std::string>& correctAnswers);
  // Removes every entry of that title; then saves, also when none had it.
  void RemoveEntry(const std::string& title);
  // Deletes the index file and empties the bank; nothing is saved.
  void DeleteLibrary();

  std::vector<QuestionEntry>& GetEntries() { return m_entries; }
  const std::vector<QuestionEntry>& GetEntries() const { return m_entries; }

 private:
  std::vector<QuestionEntry> m_entries;
  std::unique_ptr<LibraryFile> m_file;
};
