#pragma once
// Stand-in: the content libraries will replace it.
// The supplemental library as far as the shell asks of it today: built empty
// and filled from its index.
#include "misc/coretrace.h"

class SupplementalLibrary {
 public:
  SupplementalLibrary() {
    ShellTrace::Add("SupplementalLibrary");
  }
  ~SupplementalLibrary() {
    ShellTrace::Add("~SupplementalLibrary");
  }
  SupplementalLibrary(const SupplementalLibrary&) = delete;
  SupplementalLibrary& operator=(const SupplementalLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("SupplementalLibrary::ReloadLibrary"); }
};
