#pragma once
// Stand-in: the content libraries will replace it.
// The pythonscript library as far as the shell asks of it today: built empty
// and filled from its index.
#include "misc/coretrace.h"

class PythonScriptLibrary {
 public:
  PythonScriptLibrary() {
    ShellTrace::Add("PythonScriptLibrary");
  }
  ~PythonScriptLibrary() {
    ShellTrace::Add("~PythonScriptLibrary");
  }
  PythonScriptLibrary(const PythonScriptLibrary&) = delete;
  PythonScriptLibrary& operator=(const PythonScriptLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("PythonScriptLibrary::ReloadLibrary"); }
};
