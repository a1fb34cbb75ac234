// What a slice of the volume costs against the volume pass, on the volume
// benches' settled view of a 128^3 project (32^3 bricks, height 2, the 64
// leaves resident), both at 512 x 512:
//
// - BM_RenderSlice: OctreeDriver::RenderSlice of an orthographic slab
//   through the middle of the volume (0.2 of its depth, across its whole
//   width, along z) with the slice render, finished. The slice walks the
//   same 64 resident leaves as the volume pass and draws those its slab
//   cuts.
// - BM_VolumePass: the level-of-detail frame of the same view (clear and
//   OctreeDriver::Draw of the 64 leaves from the oblique eye), finished.
//
// The slice is only timed when its picture holds the slab's voxels, and
// the volume pass only when it is lit and keeps its 64 leaves.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/meshset/viewfrustum.h"
#include "foundation/voxels/settledvolumeview.h"
#include "vfframework/vffbo.h"

namespace {

using BenchSupport::SettledVolumeView;

constexpr std::size_t k_leaves = 64;
constexpr int k_sliceSize = 512;
// Enough lit pixels to tell a slab of voxels from a cleared target; the
// slab below lights nearly all of its 512 x 512.
constexpr std::size_t k_minLit = 1000;

// The volume spans -1 ... 1: a slab of depth 0.2 about its centre, seen
// from z = 2, its width the volume's.
const glm::mat4 k_sliceView = glm::lookAt(glm::vec3(0.0f, 0.0f, 2.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
const glm::mat4 k_sliceProjection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 1.9f, 2.1f);

// Made on first use, released in main while the context still exists.
std::unique_ptr<SettledVolumeView> g_view;
std::string g_viewError;
std::size_t g_slabBricks = 0;

SettledVolumeView* View(benchmark::State& state) {
  if (g_view == nullptr && g_viewError.empty()) {
    auto made = std::make_unique<SettledVolumeView>();
    if (made->Make(g_viewError)) g_view = std::move(made);
  }
  if (g_view == nullptr) state.SkipWithError(g_viewError.c_str());
  return g_view.get();
}

// Pixels with any colour above the cleared black, bottom row first.
std::size_t Lit(const std::vector<unsigned char>& pixels) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
    lit += pixels[i] > 10 || pixels[i + 1] > 10 || pixels[i + 2] > 10;
  return lit;
}

std::vector<unsigned char> ReadTarget(VF::FBO& target) {
  glFinish();
  int width = 0, height = 0;
  target.GetSize(width, height);
  std::vector<unsigned char> pixels(4u * static_cast<std::size_t>(width > 0 ? width : 0) *
                                    static_cast<std::size_t>(height > 0 ? height : 0));
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// The leaves of the draw list the slab's frustum keeps, culled as the
// slice culls them.
std::size_t SlabBricks(SettledVolumeView& view) {
  const ViewFrustum slab = ViewFrustum(k_sliceProjection * k_sliceView * view.Transformation().GetMatrix());
  std::size_t count = 0;
  for (const auto& item : view.Driver().GetDrawList()) count += slab.IntersectsBox(item.min, item.max);
  return count;
}

void BM_RenderSlice(benchmark::State& state) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  OctreeDriver& driver = view->Driver();
  VF::FBO& target = driver.RenderSlice(k_sliceView, k_sliceProjection, true);
  int width = 0, height = 0;
  target.GetSize(width, height);
  if (width != k_sliceSize || height != k_sliceSize) {
    state.SkipWithError("the slice target is not 512 x 512");
    return;
  }
  if (driver.GetDrawList().size() != k_leaves) {
    state.SkipWithError("the slice did not walk the 64 resident leaves");
    return;
  }
  g_slabBricks = SlabBricks(*view);
  const std::size_t lit = Lit(ReadTarget(target));
  if (lit < k_minLit || g_slabBricks == 0) {
    const std::string why = "the slice is empty (" + std::to_string(lit) + " pixels lit, " +
                            std::to_string(g_slabBricks) + " bricks in the slab)";
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    driver.RenderSlice(k_sliceView, k_sliceProjection, true);
    glFinish();
  }
  if (Lit(ReadTarget(target)) != lit) state.SkipWithError("the slice changed while timed");
}

void BM_VolumePass(benchmark::State& state) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  OctreeDriver& driver = view->Driver();
  // A slice leaves its own draw list behind: the frame collects the view's.
  view->Frame();
  if (driver.GetDrawList().size() != k_leaves || Lit(view->ReadPixels()) < k_minLit) {
    state.SkipWithError("the volume pass does not draw the 64 leaves");
    return;
  }
  for (auto _ : state) {
    view->Frame();
    glFinish();
  }
  if (driver.GetMissingBlockCount() != 0 || driver.GetDrawList().size() != k_leaves)
    state.SkipWithError("the view lost bricks while timed");
}

BENCHMARK(BM_RenderSlice)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_VolumePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double slice = MedianTime("BM_RenderSlice");
    const double volume = MedianTime("BM_VolumePass");
    if (slice > 0 && volume > 0)
      std::printf("\nRenderSlice / volume pass (128^3, 512 x 512, the same 64 leaves; %zu of them in the slab): "
                  "%.2f (%.3f ms vs %.3f ms)\n",
                  g_slabBricks, slice / volume, slice, volume);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  g_view.reset();
  return status;
}
