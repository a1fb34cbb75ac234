#pragma once
// Stopping every process of this user that runs a named program, without a
// shell: the station mode's way of ending the head-set runtime's monitor.
#include <string>

namespace Platform {

// Sends SIGKILL to every process (this one left out) of the calling user
// whose executable's file name (the target of /proc/<pid>/exe, else
// /proc/<pid>/comm when that link cannot be read) equals `name` exactly.
// Returns how many were sent the signal; no command text is run.
int StopProcessesByImageName(const std::string& name);

}  // namespace Platform
