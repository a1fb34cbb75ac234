#pragma once
// Stand-in: the content libraries will replace it.
// The shadersetting library as far as the shell asks of it today: built empty
// and filled from its index.
#include "misc/coretrace.h"

class ShaderSettingLibrary {
 public:
  ShaderSettingLibrary() {
    ShellTrace::Add("ShaderSettingLibrary");
  }
  ~ShaderSettingLibrary() {
    ShellTrace::Add("~ShaderSettingLibrary");
  }
  ShaderSettingLibrary(const ShaderSettingLibrary&) = delete;
  ShaderSettingLibrary& operator=(const ShaderSettingLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("ShaderSettingLibrary::ReloadLibrary"); }
};
