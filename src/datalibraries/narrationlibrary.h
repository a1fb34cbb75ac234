#pragma once
// Stand-in: the content libraries will replace it.
// The narration library as far as the shell asks of it today: built empty and
// filled from its index.
// What it answers is what a test puts in `answers`.
#include <string>
#include <vector>

#include "misc/coretrace.h"

class NarrationLibrary {
 public:
  NarrationLibrary() {
    ShellTrace::Add("NarrationLibrary");
  }
  ~NarrationLibrary() {
    ShellTrace::Add("~NarrationLibrary");
  }
  NarrationLibrary(const NarrationLibrary&) = delete;
  NarrationLibrary& operator=(const NarrationLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("NarrationLibrary::ReloadLibrary"); }
  std::vector<std::string> GetFileNames() const { return answers.fileNames; }

  struct Answers {
    std::vector<std::string> fileNames;
  };
  Answers answers;
};
