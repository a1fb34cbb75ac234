#pragma once
// What the worker loops of the pool and the serial queue share: running one
// work item so that its failure ends neither the worker nor the process, and
// reporting the worker's state to the profiler overlay.
#include <cstdint>
#include <exception>

namespace TaskWorkers {

enum ThreadState : std::uint8_t { Waiting = 0, Working = 1, Throttled = 2 };

// Reports the calling thread's state under its system id.
void ReportState(ThreadState state);

// Logs a work item's failure as a framework error.
void ReportFailure(const char* what);

// Runs the work item; false when it threw. An escaping exception would
// terminate the process from a worker thread, so it is logged and dropped.
template <typename Work>
bool RunLogged(Work&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    ReportFailure(error.what());
  } catch (...) {
    ReportFailure("unknown exception");
  }
  return false;
}

}  // namespace TaskWorkers
