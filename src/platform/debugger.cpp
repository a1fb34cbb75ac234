/*
 * Detects a tracer through the process's own /proc status text, and stops in it by raising SIGTRAP
 * under a temporarily replaced signal disposition.
 */
#include "platform/debugger.h"

#include <csignal>

#include "platform/procfile.h"

namespace Platform {

std::optional<std::uint64_t> TracerPidFromStatus(std::string_view statusText) {
  return FindProcSize(statusText, "TracerPid");
}

bool IsDebuggerAttached() {
  const std::optional<std::uint64_t> tracer = TracerPidFromStatus(ReadProcFile("/proc/self/status"));
  return tracer.has_value() && *tracer != 0;
}

void BreakIntoDebugger() {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTRAP, &ignore, &previous);
  std::raise(SIGTRAP);
  // The disposition is process-wide, so the saved one must return afterwards.
  sigaction(SIGTRAP, &previous, nullptr);
}

}  // namespace Platform
