#pragma once
// A home of the test program's own (VOXMIRA_HOME_ROOT), made before main:
// what the engine keeps in the user's folders (the avatar cache, the saved
// configuration) would otherwise be the machine user's files, which other
// test programs running beside this one read and write.
#include <stdlib.h>

#include "support/testfiles.h"

namespace TestSupport {

inline const TempDir& ProgramHome() {
  static const TempDir home;
  return home;
}

inline bool UseProgramHome() {
  return setenv("VOXMIRA_HOME_ROOT", ProgramHome().Path().c_str(), 1) == 0;
}

}  // namespace TestSupport
