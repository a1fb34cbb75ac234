// A follower's region frame step with 1,000 shared mask strokes in the room's
// world state (the section decoded, each stroke checked and queued, the
// section emptied) against queueing the same strokes to the renderer
// directly, the least any follower must do.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "support/sessioncore.h"

namespace {

constexpr int k_strokes = 1000;

std::vector<MaskStroke> Strokes() {
  std::vector<MaskStroke> strokes(k_strokes);
  for (int i = 0; i < k_strokes; ++i) {
    strokes[static_cast<std::size_t>(i)].position = glm::vec3(0.001f * static_cast<float>(i), 0.25f, -0.5f);
    strokes[static_cast<std::size_t>(i)].radius = 0.05f;
    strokes[static_cast<std::size_t>(i)].flags = 1u + static_cast<std::uint32_t>(i % 7);
    strokes[static_cast<std::size_t>(i)].inverseCubeRotation = glm::mat4(1.0f);
  }
  return strokes;
}

void BM_FollowerUpdate(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  TestSupport::SessionCore core;
  DenseVoxelRenderer renderer;
  OctreeDriver driver;
  // The mask octree is already out of use: no raster to clear on the GPU.
  driver.SetIgnoreMaskOctree(true);
  ROIManager manager(&core, false);
  manager.SetRenderer(&renderer);
  manager.SetOctreeDriver(&driver);
  core.GetMultiplayerClient()->SetState(2);
  StateSync::WorldState& world = *core.GetWorldState();
  world.SetHasSnapshot(true);
  const std::vector<MaskStroke> strokes = Strokes();
  for (auto _ : state) {
    state.PauseTiming();
    renderer.ClearMaskStrokes();
    world.GetStateBuffer().Set(StateSync::StateBuffer::k_maskStrokesSection, strokes);
    state.ResumeTiming();
    manager.Update(nullptr, nullptr);
    if (renderer.GetQueuedMaskStrokeCount() != static_cast<std::size_t>(k_strokes)) state.SkipWithError("lost strokes");
  }
  manager.SetOctreeDriver(nullptr);
  state.SetItemsProcessed(state.iterations() * k_strokes);
}

void BM_QueueDirectly(benchmark::State& state) {
  DenseVoxelRenderer renderer;
  const std::vector<MaskStroke> strokes = Strokes();
  for (auto _ : state) {
    state.PauseTiming();
    renderer.ClearMaskStrokes();
    state.ResumeTiming();
    for (const MaskStroke& stroke : strokes) renderer.QueueMaskStroke(stroke);
    if (renderer.GetQueuedMaskStrokeCount() != static_cast<std::size_t>(k_strokes)) state.SkipWithError("lost strokes");
  }
  state.SetItemsProcessed(state.iterations() * k_strokes);
}

BENCHMARK(BM_FollowerUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_QueueDirectly)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_FollowerUpdate", "BM_QueueDirectly"}}, 17, 16); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
