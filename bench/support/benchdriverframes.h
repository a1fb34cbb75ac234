#pragma once
// What a bench of the whole engine on its own frame thread does with its
// execution driver: one frame, work run on the frame thread in the next
// frame, the shut-down, and a main that runs the cases in a private home
// with the engine's chatter kept off the console, then shuts the run down.
#include <functional>

#include "benchratio.h"
#include "executiondriver/executiondriver.h"
#include "misc/logging.h"
#include "support/benchdriverlog.h"
#include "support/benchsetup.h"

namespace BenchSupport {

inline void DriverFrame(ExecutionDriver& driver) {
  driver.RequestUpdate();
  driver.Wait();
}

inline void OnDriverFrame(ExecutionDriver& driver, const std::function<void()>& work) {
  driver.RunOnFrameThread(work);
  DriverFrame(driver);
}

inline void StopDriver(ExecutionDriver& driver) {
  if (driver.GetMode() == ExecutionDriver::NotInitialized) return;
  driver.Close();
  DriverFrame(driver);
  if (driver.GetMode() != ExecutionDriver::NotInitialized) driver.Terminate();
}

// `run` is the cases' shared run (made by the first case); it is stopped
// and deleted once the cases and the reporter's ratios are done.
template <class Reporter, class Run>
int RunEngineBench(const char* home, int argc, char** argv, Run*& run) {
  const PrivateHome privateHome(home);
  LoggingFunc = &QuietLog;
  const int status = RunAndPrintRatios<Reporter>(argc, argv);
  if (run != nullptr) {
    run->Stop();
    delete run;
    run = nullptr;
  }
  return status;
}

}  // namespace BenchSupport
