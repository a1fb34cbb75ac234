// What a frame of `voxmira view` costs against the off-screen render of the
// same view, in the same run and the same window:
//
// - BM_ViewFrame: one frame as voxmira view's host asks for it
//   (RequestUpdate and Wait, Async mode, a framed window in the
//   foreground) with a settled project: open_fixtures.py's 64^3 "corner"
//   stack converted by the built voxmira tool, opened through the
//   application, seen by the desktop camera until no brick is missing.
// - BM_OffScreenRenderOfTheView: vxApplication::OffScreenRender of the
//   window's size from the same camera, run on the frame thread (a request
//   of the next frame); only the render is timed.
//
// Both are wall-clock times. Runs in a temporary home folder; data.vf is
// found beside the bench's folder. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "support/benchdriverlog.h"
#include "support/benchsettledview.h"
#include "support/benchsetup.h"
#include "core/core.h"
#include "executiondriver/executiondriver.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vrwidgets/vrselector.h"
#include "support/testfiles.h"
#include "vxapplication/vxapplication.h"

namespace {

using BenchSupport::g_lastLog;
using BenchSupport::QuietLog;
using BenchSupport::WallSeconds;

// The run both cases share (GLFW is the process's: one driver).
class ViewRun {
 public:
  // The project converted, the driver started and the view settled; false,
  // with the reason, when any step fails.
  bool Start(std::string& reason) {
    if (!BenchSupport::MakeCornerProject(m_dir.Path(), m_project, reason)) return false;
    m_driver.SetDecorated(true);
    if (m_driver.RunAsync(false, false, false, false) != 0 || m_driver.GetHWND() == nullptr) {
      reason = "the engine did not start; its log ends:\n" + g_lastLog;
      return false;
    }
    vxApplication& app = m_driver.GetApp();
    // voxmira view's desktop device: the selector's start-up makes none yet.
    m_driver.RunOnFrameThread([&app] {
      VRSelector* selector = app.GetCore()->GetVRSelector();
      if (selector->GetVR()) return;
      auto device = std::make_shared<NullVR>();
      device->Init(0, 0);
      selector->SetVR(device);
    });
    m_driver.BringForeground();
    m_driver.RunOnFrameThread([this, &app] { app.OpenProjectByPath(m_project); });
    // Settled once two frames in a row miss no brick and draw something.
    int quiet = 0;
    for (int frame = 0; frame < 3000 && quiet < 2; ++frame) {
      bool settled = false;
      m_driver.RunOnFrameThread([&app, &settled] {
        VoxelProject* project = BaseProject::ToVoxelProject(app.GetCore()->GetProject());
        if (project == nullptr || project->IsBusy()) return;
        OctreeDriver* octree = project->GetOctree();
        settled = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty();
      });
      Frame();
      quiet = settled ? quiet + 1 : 0;
    }
    if (quiet < 2) {
      reason = "the project's view never settled; the log ends:\n" + g_lastLog;
      return false;
    }
    return true;
  }

  void Frame() {
    m_driver.RequestUpdate();
    m_driver.Wait();
  }

  ExecutionDriver& Driver() { return m_driver; }

  void Stop() {
    if (m_driver.GetMode() == ExecutionDriver::NotInitialized) return;
    m_driver.Close();
    Frame();
    if (m_driver.GetMode() != ExecutionDriver::NotInitialized) m_driver.Terminate();
  }

 private:
  TestSupport::TempDir m_dir;
  std::string m_project;
  ExecutionDriver m_driver;
};

ViewRun* g_run = nullptr;
std::string g_startFailure;

ViewRun* Run(benchmark::State& state) { return BenchSupport::StartedRun(state, g_run, g_startFailure); }

void BM_ViewFrame(benchmark::State& state) {
  ViewRun* run = Run(state);
  if (run == nullptr) return;
  for (auto _ : state) {
    const double start = WallSeconds();
    run->Frame();
    state.SetIterationTime(WallSeconds() - start);
  }
}
BENCHMARK(BM_ViewFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_OffScreenRenderOfTheView(benchmark::State& state) {
  ViewRun* run = Run(state);
  if (run == nullptr) return;
  vxApplication& app = run->Driver().GetApp();
  for (auto _ : state) {
    double elapsed = 0.0;
    bool rendered = false;
    run->Driver().RunOnFrameThread([&app, &elapsed, &rendered] {
      const VF::ScreenBufferSizes sizes = app.GetScreenViewportSize();
      const double start = WallSeconds();
      const Raster picture =
          app.OffScreenRender({sizes.m_framebufferWidth, sizes.m_framebufferHeight}, false, 60.0f, false);
      elapsed = WallSeconds() - start;
      rendered = picture.GetData() != nullptr;
    });
    run->Frame();
    if (!rendered) {
      state.SkipWithError("the off-screen render gave no picture");
      return;
    }
    state.SetIterationTime(elapsed);
  }
}
BENCHMARK(BM_OffScreenRenderOfTheView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

class ViewReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double frame = MedianTime("BM_ViewFrame");
    const double render = MedianTime("BM_OffScreenRenderOfTheView");
    if (frame > 0 && render > 0) std::printf("ratio view frame / off-screen render of the view: %.2f\n", frame / render);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const BenchSupport::PrivateHome home("voxmira-view-bench");
  LoggingFunc = &QuietLog;
  const int status = BenchSupport::RunAndPrintRatios<ViewReporter>(argc, argv);
  if (g_run != nullptr) {
    g_run->Stop();
    delete g_run;
  }
  return status;
}
