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

// Names the home that a program hands to the program it exec()s in its
// place (the private network's re-run), which removes it at its own exit.
constexpr const char* k_handedHomeVariable = "VOXMIRA_TEST_HANDED_HOME";

namespace ProgramHomeDetail {
inline bool& Made() {
  static bool made = false;
  return made;
}
inline void RemoveAtExit(const std::filesystem::path& folder) {
  static const pid_t owner = getpid();
  static const std::filesystem::path* removed = new std::filesystem::path(folder);
  atexit([] {
    if (getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(*removed, ignored);
  });
}
}  // namespace ProgramHomeDetail

// Removed at the program's exit by the process that made it only: a child
// forked by a test that ends with exit() leaves it to its parent.
inline const TempDir& ProgramHome() {
  static const pid_t maker = getpid();
  static const TempDir* home = [] {
    auto* made = new TempDir;
    ProgramHomeDetail::Made() = true;
    atexit([] {
      if (getpid() != maker) return;
      std::error_code ignored;
      std::filesystem::remove_all(ProgramHome().Path(), ignored);
    });
    return made;
  }();
  return *home;
}

// Just before this process exec()s another program in its place: no exit
// of this process runs, so the home it made (if any) goes to that program.
inline void HandOverProgramHome() {
  if (ProgramHomeDetail::Made()) setenv(k_handedHomeVariable, ProgramHome().Path().c_str(), 1);
}

// In the program that took the place of the one that made the home handed
// over: removes it at exit. The variable goes, so that this program's own
// children do not take the home too.
inline void TakeHandedProgramHome() {
  const char* handed = getenv(k_handedHomeVariable);
  if (handed == nullptr || *handed == '\0') return;
  const std::filesystem::path folder(handed);
  unsetenv(k_handedHomeVariable);
  ProgramHomeDetail::RemoveAtExit(folder);
}

inline bool UseProgramHome() {
  return setenv("VOXMIRA_HOME_ROOT", ProgramHome().Path().c_str(), 1) == 0;
}

}  // namespace TestSupport
