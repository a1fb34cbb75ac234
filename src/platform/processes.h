#pragma once
// The process list of this machine, as far as the room server needs it: the
// first process of the same user that runs a given executable.
#include <string>

namespace Platform {

// Sends SIGTERM to the first process (in /proc order, this process left
// out) that belongs to the calling user and whose executable's file name
// equals `executableName` without regard to case. Returns its id, or -1
// when there is none or the signal could not be sent.
int TerminateFirstProcessNamed(const std::string& executableName);

}  // namespace Platform
