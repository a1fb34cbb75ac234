#pragma once
// Stand-in: the content libraries will replace it.
// The teleprompterscript library as far as the shell asks of it today: built
// empty and filled from its index.
#include "misc/coretrace.h"

class TeleprompterScriptLibrary {
 public:
  TeleprompterScriptLibrary() {
    ShellTrace::Add("TeleprompterScriptLibrary");
  }
  ~TeleprompterScriptLibrary() {
    ShellTrace::Add("~TeleprompterScriptLibrary");
  }
  TeleprompterScriptLibrary(const TeleprompterScriptLibrary&) = delete;
  TeleprompterScriptLibrary& operator=(const TeleprompterScriptLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("TeleprompterScriptLibrary::ReloadLibrary"); }
};
