// A host that starts the engine with crash reports on and then faults on
// the engine's frame thread: in manual mode the host's own thread, in the
// asynchronous modes the driver's worker. The fault runs as a frame-thread
// job of the task manager, inside a frame.
//
//   crashdriver_child <manual|async|asyncauto> <null|abort|throw>
//
// Just before the fault it logs k_lastLine and writes the monotonic clock's
// reading (seconds) on standard output, so that the test can time the way
// from the fault to the end of the process. Built without optimisation, so
// that each faulting function keeps its own frame in the backtrace.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "crashdriver_child.h"
#include "executiondriver/executiondriver.h"
#include "misc/logging.h"
#include "taskmanager/taskmanager.h"

int* volatile g_nowhere = nullptr;

__attribute__((noinline)) void CrashDriverChildWriteThroughNull() { *g_nowhere = 1; }
__attribute__((noinline)) void CrashDriverChildAbort() { std::abort(); }
__attribute__((noinline)) void CrashDriverChildThrow() { throw std::runtime_error("thrown on the frame thread"); }

namespace {

void SayClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int length = std::snprintf(line, sizeof line, "fault at %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                                   now.tv_nsec);
  [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, line, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crashdriver_child <manual|async|asyncauto> <null|abort|throw>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string fault = argv[2];

  ExecutionDriver driver;
  const int started = mode == "manual" ? driver.Initialize(true, false)
                                       : driver.RunAsync(false, mode == "asyncauto", true, false);
  if (started != 0) {
    std::fprintf(stderr, "crashdriver_child: the engine did not start\n");
    return 4;
  }
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([fault] {
    Print(0, "%s", CrashDriverChild::k_lastLine);
    SayClock();
    if (fault == "null") CrashDriverChildWriteThroughNull();
    if (fault == "abort") CrashDriverChildAbort();
    if (fault == "throw") CrashDriverChildThrow();
  }));

  // Frames until the fault ends the process; a minute at most.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (mode == "manual") {
      driver.Update();
    } else if (mode == "async") {
      driver.RequestUpdate();
      driver.Wait();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::fprintf(stderr, "crashdriver_child: no fault for %s %s\n", mode.c_str(), fault.c_str());
  return 3;
}
