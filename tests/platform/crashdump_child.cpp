// A process that crashes on purpose on a thread of its own (as the frame
// thread of an asynchronous host would), with the crash handlers installed:
// the crash dump tests run it and read what it leaves behind.
//
//   crashdump_child <null|abort|throw|nested|overflow>
//
// "nested" faults with a null write whose post-mortem action faults again,
// inside the handler.
//
// The dump folder is "CrashDumps" in the Documents location, as the engine
// resolves it from the environment. Before the fault it logs
// crashdump_child_log.h's lines. Built without optimisation, so that each
// crashing function keeps its own frame in the backtrace.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "crashdump_child_log.h"
#include "misc/logging.h"
#include "platform/crashdump.h"
#include "vfframework/vffilesystem/filesystem.h"

int* volatile g_nowhere = nullptr;

__attribute__((noinline)) void CrashChildWriteThroughNull() { *g_nowhere = 1; }

__attribute__((noinline)) void CrashChildAbort() { std::abort(); }

long volatile g_depthLeft = 1L << 40;

// Overflows the thread's stack.
__attribute__((noinline)) void CrashChildRecurse() {
  volatile char frame[1024];
  frame[0] = 1;
  const long left = g_depthLeft;
  g_depthLeft = left - 1;
  if (left > 0) CrashChildRecurse();
  frame[1] = frame[0];
}

__attribute__((noinline)) void CrashChildThrow() { throw std::runtime_error("thrown by the crash child"); }

namespace {

void Say(const char* text) { [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crashdump_child <null|abort|throw|nested|overflow>\n");
    return 2;
  }
  const std::string mode = argv[1];

  for (const std::string& line : CrashChildLog::Lines()) Print(0, "%s", line.c_str());

  // The reporter is made on the frame thread, as the engine's start-up
  // makes it on the thread that goes on to run the frames.
  std::thread frame([&mode] {
    prctl(PR_SET_NAME, "frame", 0, 0, 0);
    CrashDump crashDump;
    crashDump.SetPathForSavingCrashDumps(
        VF::FileSystem::GetAbsolutePath("CrashDumps", VF::Location::Documents).string());
    crashDump.SetBuildNumber(CrashChildLog::k_build, CrashChildLog::k_revision);
    // Only the last action runs.
    crashDump.AddPostMortem([] { Say("post-mortem: first\n"); });
    crashDump.AddPostMortem([] { Say("post-mortem: second\n"); });
    if (mode == "nested") {
      crashDump.AddPostMortem([] {
        Say("post-mortem: faulting\n");
        CrashChildWriteThroughNull();
      });
    }

    Print(0, "%s", CrashChildLog::k_lastLine);
    if (mode == "null" || mode == "nested") CrashChildWriteThroughNull();
    if (mode == "abort") CrashChildAbort();
    if (mode == "throw") CrashChildThrow();
    if (mode == "overflow") CrashChildRecurse();
  });
  frame.join();
  std::fprintf(stderr, "crashdump_child: no fault for mode %s\n", mode.c_str());
  return 3;
}
