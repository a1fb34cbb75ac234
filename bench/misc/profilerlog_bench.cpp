// What a log line costs in the default sink, the profiler overlay's
// in-memory log, against vsnprintf of the same text into a buffer, its
// peer in the same run:
//
// - BM_PrintOverlayClosed: Print of one information line (the level
//   prefix, the formatted text and the line feed reach the sink as three
//   appends) with the overlay closed;
// - BM_PrintOverlayOpen: the same while the overlay window is open and its
//   thread draws the log every frame (needs an X display: run under
//   xvfb-run -a -s "-screen 0 1280x1024x24"; skipped without one);
// - BM_VsnprintfSameText: vsnprintf of the same format and arguments into
//   a stack buffer.
//
// The ratio says how much more a line costs than formatting it alone.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "benchratio.h"
#include "misc/logging.h"
#include "profileroverlay.h"

namespace {

constexpr const char* k_format = "frame %d took %.3f ms, %s";
constexpr const char* k_text = "blocks streamed 128 of 4096";

void Line(int i) { Print(0, k_format, i, 11.0 + i % 7, k_text); }

void BM_PrintOverlayClosed(benchmark::State& state) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.Close();
  overlay.ClearLog();
  int i = 0;
  for (auto _ : state) Line(i++);
  overlay.ClearLog();
}
BENCHMARK(BM_PrintOverlayClosed);

// GLFW started once, on this thread, for the open overlay's window.
bool WindowSystem() {
  static const bool ready = std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE;
  return ready;
}

void BM_PrintOverlayOpen(benchmark::State& state) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  if (!WindowSystem() || !overlay.Open()) {
    state.SkipWithError("no window system (run under xvfb-run)");
    return;
  }
  overlay.ClearLog();
  int i = 0;
  for (auto _ : state) {
    Line(i++);
    // The frame thread's share: it polls the windows' events now and then.
    if ((i & 1023) == 0) {
      glfwPollEvents();
      overlay.Update();
    }
  }
  overlay.Close();
  overlay.ClearLog();
}
BENCHMARK(BM_PrintOverlayOpen);

int Format(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

void BM_VsnprintfSameText(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Format(buffer, sizeof buffer, k_format, i, 11.0 + i % 7, k_text));
    benchmark::ClobberMemory();
    ++i;
  }
}
BENCHMARK(BM_VsnprintfSameText);

class LogReporter : public BenchSupport::RealTimeReporter {
 public:
  // Per line, in nanoseconds (the cases' own unit).
  void PrintRatios() const {
    const double peer = MedianTime("BM_VsnprintfSameText");
    std::printf("\nmedian time per line, ratio against vsnprintf of the same text:\n");
    for (const char* name : {"BM_PrintOverlayClosed", "BM_PrintOverlayOpen"}) {
      const double time = MedianTime(name);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-22s %8.1f ns  BM_VsnprintfSameText %8.1f ns  ratio %.3g\n", name, time, peer, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<LogReporter>(argc, argv); }
