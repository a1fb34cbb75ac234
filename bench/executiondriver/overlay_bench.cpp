// What the profiler overlay's window costs the engine's frame, in the same
// run and the same window:
//
// - BM_FrameOverlayClosed: one manual-mode frame (Update on the bench's
//   thread, the framed window in the foreground) with a settled project:
//   open_fixtures.py's 64^3 "corner" stack converted by the built voxmira
//   tool, opened through the application, seen by the desktop camera until
//   no brick is missing.
// - BM_FrameOverlayOpen: the same frame with the overlay window open: Open
//   on the frame thread before the frames, Close after them, so that each
//   repetition has a window and a drawing thread of its own. Its timing
//   starts once the overlay thread has drawn, and its overlay_frames counter
//   is how many frames that thread drew per engine frame (0 would mean it
//   never competed with the engine).
//
// Each repetition runs 10 untimed frames, then times 50; both are
// wall-clock times, 9 repetitions each, run in a shuffled order of
// repetitions (random interleaving, on unless the command line turns it
// off) so that a load that drifts during the run falls on both cases
// alike; the ratio is of their medians. The log stays the engine's default
// sink, the in-memory log the overlay shows, as in a run whose host
// installs none. Runs in a temporary home folder; data.vf is found beside
// the bench's folder. Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "support/benchdriverlog.h"
#include "support/benchsettledview.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "profileroverlay.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "support/testfiles.h"
#include "vxapplication/vxapplication.h"

namespace {

using BenchSupport::WallSeconds;

constexpr int k_warmUpFrames = 10;
constexpr int k_framesPerRepetition = 50;
constexpr int k_repetitions = 9;

// The end of the engine's log, for the reason of a set-up that fails.
std::string LogTail() {
  const std::string text = ProfilerOverlay::Instance().GetLogText();
  return text.size() > 4096 ? text.substr(text.size() - 4096) : text;
}

// The run both cases share (GLFW is the process's: one driver), in manual
// mode: the bench's thread is the frame thread.
class OverlayRun {
 public:
  // The project converted, the driver started and the view settled; false,
  // with the reason, when any step fails.
  bool Start(std::string& reason) {
    if (!BenchSupport::MakeCornerProject(m_dir.Path(), m_project, reason)) return false;
    m_driver.SetDecorated(true);
    // The start-up and the menus report on standard output, where the
    // results go.
    const BenchSupport::StdoutSilenced silenced;
    if (m_driver.Initialize(false, false) != 0 || m_driver.GetHWND() == nullptr) {
      reason = "the engine did not start; its log ends:\n" + LogTail();
      return false;
    }
    vxApplication& app = m_driver.GetApp();
    // The desktop device of voxmira view: the selector's start-up makes none.
    VRSelector* selector = app.GetCore()->GetVRSelector();
    if (!selector->GetVR()) {
      auto device = std::make_shared<NullVR>();
      device->Init(0, 0);
      selector->SetVR(device);
    }
    m_driver.BringForeground();
    m_driver.Update();
    if (!m_driver.IsRunningForeground()) {
      reason = "the window did not come to the foreground; the log ends:\n" + LogTail();
      return false;
    }
    app.OpenProjectByPath(m_project);
    // Settled once two frames in a row miss no brick and draw something.
    int quiet = 0;
    for (int frame = 0; frame < 3000 && quiet < 2; ++frame) {
      VoxelProject* project = BaseProject::ToVoxelProject(app.GetCore()->GetProject());
      const bool settled = project != nullptr && !project->IsBusy() &&
                           project->GetOctree()->GetMissingBlockCount() == 0 &&
                           !project->GetOctree()->GetDrawList().empty();
      m_driver.Update();
      quiet = settled ? quiet + 1 : 0;
    }
    if (quiet < 2) {
      reason = "the project's view never settled; the log ends:\n" + LogTail();
      return false;
    }
    return true;
  }

  ExecutionDriver& Driver() { return m_driver; }

 private:
  TestSupport::TempDir m_dir;
  std::string m_project;
  ExecutionDriver m_driver;
};

OverlayRun* g_run = nullptr;
std::string g_startFailure;

OverlayRun* Run(benchmark::State& state) { return BenchSupport::StartedRun(state, g_run, g_startFailure); }

// The timed frames of one repetition.
void TimeFrames(benchmark::State& state, ExecutionDriver& driver) {
  for (auto _ : state) {
    const double start = WallSeconds();
    driver.Update();
    state.SetIterationTime(WallSeconds() - start);
  }
  if (!driver.IsRunningForeground()) state.SkipWithError("the window left the foreground");
}

void BM_FrameOverlayClosed(benchmark::State& state) {
  OverlayRun* run = Run(state);
  if (run == nullptr) return;
  if (ProfilerOverlay::Instance().IsOpen()) {
    state.SkipWithError("the overlay window is open");
    return;
  }
  for (int i = 0; i < k_warmUpFrames; ++i) run->Driver().Update();
  TimeFrames(state, run->Driver());
}
BENCHMARK(BM_FrameOverlayClosed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(k_framesPerRepetition)
    ->Repetitions(k_repetitions);

void BM_FrameOverlayOpen(benchmark::State& state) {
  OverlayRun* run = Run(state);
  if (run == nullptr) return;
  ExecutionDriver& driver = run->Driver();
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  // The overlay thread's frames, counted from their start.
  static std::atomic<long> overlayFrames{0};
  overlayFrames = 0;
  overlay.SetFrameHook([](ProfilerOverlay::FramePhase phase) {
    if (phase == ProfilerOverlay::FramePhase::Begin) overlayFrames.fetch_add(1, std::memory_order_relaxed);
  });
  {
    // The overlay thread reports its OpenGL version on standard output
    // before its first frame.
    const BenchSupport::StdoutSilenced silenced;
    if (!overlay.Open()) {
      overlay.SetFrameHook({});
      state.SkipWithError("the overlay window could not be opened");
      return;
    }
    const double deadline = WallSeconds() + 30.0;
    while (overlayFrames.load() < 3 && overlay.IsOpen() && WallSeconds() < deadline) driver.Update();
  }
  if (overlayFrames.load() < 3 || !overlay.IsOpen()) {
    overlay.Close();
    overlay.SetFrameHook({});
    state.SkipWithError("the overlay window never drew");
    return;
  }
  for (int i = 0; i < k_warmUpFrames; ++i) driver.Update();
  const long before = overlayFrames.load();
  TimeFrames(state, driver);
  const double drawn = static_cast<double>(overlayFrames.load() - before);
  const bool stillOpen = overlay.IsOpen();
  overlay.Close();
  overlay.SetFrameHook({});
  if (!stillOpen) {
    state.SkipWithError("the overlay window closed during the frames");
    return;
  }
  state.counters["overlay_frames"] = drawn / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOverlayOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(k_framesPerRepetition)
    ->Repetitions(k_repetitions);

class OverlayReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_FrameOverlayOpen", "BM_FrameOverlayClosed"}}, 19, 21);
  }
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/voxmira-overlay-bench-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (home != nullptr) {
    setenv("HOME", home, 1);
    setenv("VOXMIRA_HOME_ROOT", home, 1);
  }
  // The flag goes first: one given on the command line comes later and wins.
  std::vector<char*> arguments(argv, argv + argc);
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), interleaving);
  arguments.push_back(nullptr);
  int count = static_cast<int>(arguments.size()) - 1;
  const int status = BenchSupport::RunAndPrintRatios<OverlayReporter>(count, arguments.data());
  delete g_run;  // shuts the run down on the thread that started it
  if (home != nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  return status;
}
