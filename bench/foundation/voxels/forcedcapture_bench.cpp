// What a forced high-resolution capture costs against the settled frame it
// reproduces, on the volume benches' fixed view of a 128^3 project (32^3
// bricks, height 2) into a 512 x 512 target:
//
// - BM_SettledLodFrame: one level-of-detail frame (clear and the volume
//   pass) over the 64 resident leaves, finished.
// - BM_ForcedCapture: SetForceHighRes(true), the frame's update, the same
//   frame, which streams and draws every brick of the deepest level once,
//   and SetForceHighRes(false), which frees them all again: the capture
//   starts with no brick resident on the GPU each time (the blocks come
//   from memory, the store's cache or the page cache: no cold read is
//   timed).
//
// The capture is only timed when its picture equals the settled one.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/settledvolumeview.h"

namespace {

using BenchSupport::SettledVolumeView;

constexpr std::size_t k_leaves = 64;

// Made on first use, released in main while the context still exists.
std::unique_ptr<SettledVolumeView> g_view;
std::string g_viewError;

SettledVolumeView* View(benchmark::State& state) {
  if (g_view == nullptr && g_viewError.empty()) {
    auto made = std::make_unique<SettledVolumeView>();
    if (made->Make(g_viewError)) g_view = std::move(made);
  }
  if (g_view == nullptr) state.SkipWithError(g_viewError.c_str());
  return g_view.get();
}

// Level-of-detail frames with updates until the view holds its leaves
// again (a capture frees every brick when it ends).
bool Resettle(SettledVolumeView& view) {
  OctreeDriver& driver = view.Driver();
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    view.Frame();
    driver.Update();
    quiet = driver.GetMissingBlockCount() == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  view.Frame();
  return quiet == 2 && driver.GetDrawList().size() == k_leaves;
}

// As the application's frame runs it: the switch, the update that takes
// the fixed level's bricks into the traversal (until then the leaves are
// the level-of-detail ones, and a draw straight after the switch collects
// nothing), the draw, which waits for every brick, and the switch back,
// which frees them all. With `picture`, the target's pixels before that.
void Capture(SettledVolumeView& view, std::vector<unsigned char>* picture = nullptr) {
  view.Driver().SetForceHighRes(true);
  view.Driver().Update();
  view.Frame();
  glFinish();
  if (picture != nullptr) *picture = view.ReadPixels();
  view.Driver().SetForceHighRes(false);
}

void BM_SettledLodFrame(benchmark::State& state) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  if (!Resettle(*view)) {
    state.SkipWithError("the view did not settle to the 64 leaves");
    return;
  }
  for (auto _ : state) {
    view->Frame();
    glFinish();
  }
  if (view->Driver().GetMissingBlockCount() != 0 || view->Driver().GetDrawList().size() != k_leaves)
    state.SkipWithError("the view lost bricks while timed");
}

void BM_ForcedCapture(benchmark::State& state) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  if (!Resettle(*view)) {
    state.SkipWithError("the view did not settle to the 64 leaves");
    return;
  }
  const std::vector<unsigned char> settled = view->ReadPixels();
  // The first capture finds the leaves resident; the second, like every
  // timed one, streams them all again.
  Capture(*view);
  OctreeDriverTestAccess access(view->Driver());
  for (int node = 0; node < access.NodeCount(); ++node)
    if (access.Loaded(node)) {
      state.SkipWithError("a brick stayed resident after the capture");
      return;
    }
  std::vector<unsigned char> forced;
  Capture(*view, &forced);
  std::size_t lit = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 3 < settled.size(); i += 4) {
    lit += settled[i] != 0 || settled[i + 1] != 0 || settled[i + 2] != 0;
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(forced[i + c]) - int(settled[i + c])) > 2) {
        ++differing;
        break;
      }
  }
  if (lit < 100 || differing != 0) {
    const std::string why = "the capture's picture is not the settled one (" + std::to_string(differing) +
                            " pixels differ, " + std::to_string(lit) + " lit)";
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) Capture(*view);
}

BENCHMARK(BM_SettledLodFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ForcedCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double settled = MedianTime("BM_SettledLodFrame");
    const double forced = MedianTime("BM_ForcedCapture");
    if (settled > 0 && forced > 0)
      std::printf("\nforced high-resolution capture / settled level-of-detail frame (128^3, 512 x 512): %.2f "
                  "(%.2f ms vs %.2f ms)\n",
                  forced / settled, forced, settled);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  g_view.reset();
  return status;
}
