#pragma once
// Stand-in: the content libraries will replace it.
// The question library as far as the shell asks of it today. Its index is a
// process-wide list that tests fill (IndexForTest); ReloadLibrary copies it,
// as the library reads its index file.
#include <string>
#include <vector>

#include "misc/coretrace.h"

class QuestionLibrary {
 public:
  QuestionLibrary() {
    ShellTrace::Add("QuestionLibrary");
  }
  ~QuestionLibrary() {
    ShellTrace::Add("~QuestionLibrary");
  }
  QuestionLibrary(const QuestionLibrary&) = delete;
  QuestionLibrary& operator=(const QuestionLibrary&) = delete;

  struct QuestionEntry {
    std::string question;
  };
  void ReloadLibrary() {
    ShellTrace::Add("QuestionLibrary::ReloadLibrary");
    m_questions = IndexForTest();
  }
  const std::vector<QuestionEntry>& GetQuestions() const { return m_questions; }
  static std::vector<QuestionEntry>& IndexForTest() {
    static std::vector<QuestionEntry> index;
    return index;
  }

 private:
  std::vector<QuestionEntry> m_questions;
};
