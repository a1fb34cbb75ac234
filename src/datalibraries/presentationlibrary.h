#pragma once
// Stand-in: the content libraries will replace it.
// The presentation library as far as the shell asks of it today: built empty
// and filled from its index.
#include "misc/coretrace.h"

class PresentationLibrary {
 public:
  PresentationLibrary() {
    ShellTrace::Add("PresentationLibrary");
  }
  ~PresentationLibrary() {
    ShellTrace::Add("~PresentationLibrary");
  }
  PresentationLibrary(const PresentationLibrary&) = delete;
  PresentationLibrary& operator=(const PresentationLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("PresentationLibrary::ReloadLibrary"); }
};
