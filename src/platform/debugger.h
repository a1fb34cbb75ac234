#pragma once
// Whether a debugger watches the process, and stopping in it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Platform {

// The tracer's process id from the text of /proc/<pid>/status; 0 when the
// process is not traced, nullopt when the text has no usable TracerPid line.
std::optional<std::uint64_t> TracerPidFromStatus(std::string_view statusText);

// True when a debugger (any ptrace tracer) is attached to this process.
bool IsDebuggerAttached();

// Stops in the attached debugger, then returns when it lets the process go
// on. SIGTRAP is raised while ignored: a tracer still sees it (the kernel
// reports even ignored signals to tracers), and a tracer that is no debugger
// (strace) and passes the signal on cannot end the process with it.
void BreakIntoDebugger();

}  // namespace Platform
