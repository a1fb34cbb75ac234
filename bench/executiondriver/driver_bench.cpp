// What the execution driver adds to the work a host would do with GLFW
// alone, measured in the same run:
//
// - BM_HiddenFrame: one manual-mode frame of a run whose window stays
//   hidden (the engine updates but draws nothing), against BM_BarePoll, a
//   bare glfwPollEvents on the same thread with the same window. A hidden
//   frame ends in the driver's 10 ms idle sleep; both cases are timed by
//   the thread's CPU clock, which a sleep does not advance, so the sleep is
//   left out and the ratio is the frame's own work.
// - BM_StartUpToFirstFrame: Initialize (crash reports off) and the first
//   frame in the foreground, against BM_BareStartUp: glfwInit, a hidden
//   window with the start-up's framebuffer and size, making its context
//   current, loading the GL entry points and one poll.
//   Both are wall-clock times; shutting down is outside the timing.
//
// Runs in a temporary home folder; data.vf is found beside the bench's
// folder, as the start-up looks for it. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <time.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "benchratio.h"
#include "support/benchdriverlog.h"
#include "executiondriver/executiondriver.h"
#include "misc/logging.h"

// Last: its macros (None, Status...) clash with the engine's names.
#include <X11/Xlib.h>

namespace {

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using BenchSupport::g_lastLog;
using BenchSupport::QuietLog;
using BenchSupport::WallSeconds;

void SkipStartUpFailed(benchmark::State& state) {
  const std::string reason = "the engine did not start; its log ends:\n" + g_lastLog;
  std::fprintf(stderr, "%s\n", reason.c_str());
  state.SkipWithError("the engine did not start (its log is on standard error)");
}

// A home folder of the bench's own, so that the start-up's configuration
// and logs never touch the user's.
void PrepareHome() {
  char pattern[] = "/tmp/voxmira-driver-bench-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (home == nullptr) return;
  setenv("HOME", home, 1);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
        "VOXMIRA_HOME_ROOT"}) {
    unsetenv(name);
  }
  static const std::string kept = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(kept, ignored);
  });
}

// A run in manual mode on the bench's thread, hidden, for the frame cases.
class HiddenRun {
 public:
  bool Start() { return m_driver.Initialize(false, false) == 0 && m_driver.GetHWND() != nullptr; }
  ExecutionDriver& Driver() { return m_driver; }

 private:
  ExecutionDriver m_driver;
};

void BM_HiddenFrame(benchmark::State& state) {
  auto run = std::make_unique<HiddenRun>();
  if (!run->Start()) {
    SkipStartUpFailed(state);
    return;
  }
  for (int i = 0; i < 10; ++i) run->Driver().Update();  // settles the first frames' work
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    run->Driver().Update();
    state.SetIterationTime(ThreadCpuSeconds() - start);
  }
  if (run->Driver().IsRunningForeground()) state.SkipWithError("the window came to the foreground");
}
BENCHMARK(BM_HiddenFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_BarePoll(benchmark::State& state) {
  auto run = std::make_unique<HiddenRun>();
  if (!run->Start()) {
    SkipStartUpFailed(state);
    return;
  }
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    glfwPollEvents();
    benchmark::DoNotOptimize(glfwGetTime());
    state.SetIterationTime(ThreadCpuSeconds() - start);
  }
}
BENCHMARK(BM_BarePoll)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_StartUpToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto driver = std::make_unique<ExecutionDriver>();
    const double start = WallSeconds();
    const int result = driver->Initialize(false, false);
    driver->BringForeground();
    driver->Update();
    const double elapsed = WallSeconds() - start;
    if (result != 0 || !driver->IsRunningForeground()) {
      SkipStartUpFailed(state);
      return;
    }
    state.SetIterationTime(elapsed);
    driver.reset();  // shuts the run down, outside the timing
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareStartUp(benchmark::State& state) {
  for (auto _ : state) {
    const double start = WallSeconds();
    if (glfwInit() != GLFW_TRUE) {
      state.SkipWithError("glfwInit failed (no display)");
      return;
    }
    // The start-up's window: the same framebuffer and size (96 dpi), hidden.
    glfwDefaultWindowHints();
    for (const auto [hint, value] : {std::pair{GLFW_DEPTH_BITS, 24}, {GLFW_STENCIL_BITS, 8},
                                     {GLFW_SRGB_CAPABLE, GLFW_TRUE}, {GLFW_VISIBLE, GLFW_FALSE}}) {
      glfwWindowHint(hint, value);
    }
    GLFWwindow* window = glfwCreateWindow(1200, 800, "bare", nullptr, nullptr);
    if (window == nullptr) {
      glfwTerminate();
      state.SkipWithError("no OpenGL window");
      return;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    const bool loaded = glewInit() == GLEW_OK;
    glfwPollEvents();
    state.SetIterationTime(WallSeconds() - start);
    glfwDestroyWindow(window);
    glfwTerminate();
    if (!loaded) {
      state.SkipWithError("glewInit failed");
      return;
    }
  }
}
BENCHMARK(BM_BareStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

class DriverReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Print("hidden frame (sleep left out) / bare glfwPollEvents", "BM_HiddenFrame", "BM_BarePoll");
    Print("start-up to first frame / bare glfwInit, window and context", "BM_StartUpToFirstFrame",
          "BM_BareStartUp");
  }

 private:
  void Print(const char* what, const char* engine, const char* peer) const {
    const double a = MedianTime(engine);
    const double b = MedianTime(peer);
    if (a > 0 && b > 0) std::printf("ratio %s: %.2f\n", what, a / b);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // An X server resets when its last client leaves and refuses connections
  // while it does: the cases start and end GLFW many times, so the bench
  // stays connected throughout.
  Display* keepServerUp = XOpenDisplay(nullptr);
  PrepareHome();
  LoggingFunc = &QuietLog;
  const int status = BenchSupport::RunAndPrintRatios<DriverReporter>(argc, argv);
  if (keepServerUp != nullptr) XCloseDisplay(keepServerUp);
  return status;
}
