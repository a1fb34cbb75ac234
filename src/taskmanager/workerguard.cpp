/*
 * Forwards worker state to the profiler overlay under the calling thread's id, and work-item
 * failures to the log.
 */
#include "taskmanager/workerguard.h"

#include "misc/logging.h"
#include "platform/threadid.h"
#include "profileroverlay.h"

namespace TaskWorkers {

void ReportState(ThreadState state) {
  ProfilerOverlay::Instance().SetThreadState(Platform::CurrentThreadId(), state);
}

// The text goes through "%s", so percent signs in an exception's message are printed, not read as
// format specifiers.
void ReportFailure(const char* what) {
  Print(2, "%s", what);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

}  // namespace TaskWorkers
