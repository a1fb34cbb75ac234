#pragma once
// A home of the test program's own (VOXMIRA_HOME_ROOT), made before main:
// what the engine keeps in the user's folders (the avatar cache, the saved
// configuration) would otherwise be the machine user's files, which other
// test programs running beside this one read and write.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/testfiles.h"

namespace TestSupport {

// Removed at the program's exit by the process that made it only: a child
// forked by a test that ends with exit() leaves it to its parent.
inline const TempDir& ProgramHome() {
  static const pid_t maker = getpid();
  static const TempDir* home = [] {
    auto* made = new TempDir;
    atexit([] {
      if (getpid() != maker) return;
      std::error_code ignored;
      std::filesystem::remove_all(ProgramHome().Path(), ignored);
    });
    return made;
  }();
  return *home;
}

inline bool UseProgramHome() {
  return setenv("VOXMIRA_HOME_ROOT", ProgramHome().Path().c_str(), 1) == 0;
}

}  // namespace TestSupport
