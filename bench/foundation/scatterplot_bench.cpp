// What a frame of a 10,000-point scatter plot costs:
//
// - BM_RebuildAndUpdate: a rebuild of the plot from a four-column table
//   (points, colours, 10,000 pick spheres into the scene) and one update
//   (the lattice, axes, legend and the points queued into the room's
//   geometry renderer), against BM_BareSpheres, the same 10,000 spheres
//   added straight to the renderer: the ratio is what the plot's model and
//   its spheres cost on top of drawing its points.
//
// Without a window: the labels, which come from the label texture cache,
// are left out of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "roommanager/roomscenehost.h"
#include "support/windowlessscenehost.h"

namespace {

constexpr int k_points = 10000;

using BenchSceneHost = TestSupport::WindowlessSceneHost;

MultivariateTable Table() {
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  for (int c = 0; c < 4; ++c) {
    auto column = std::make_shared<MultivariateFloatColumn>();
    column->SetName("c" + std::to_string(c));
    for (int r = 0; r < k_points; ++r)
      column->AddValue(std::to_string(r), std::to_string((r * (c + 7) * 7919) % 1000));
    columns.push_back(std::move(column));
  }
  return MultivariateTable("bench", columns);
}

void BM_RebuildAndUpdate(benchmark::State& state) {
  char key = 0;
  Core* core = reinterpret_cast<Core*>(&key);
  GeometryRenderer renderer(0);
  ObjectScene scene;
  RoomSceneHost::Register(core, std::make_unique<BenchSceneHost>(&renderer, &scene));
  MVD::Visualization plot(core, Table());
  for (auto _ : state) {
    renderer.Clear(false);
    plot.Rebuild();
    plot.Update();
  }
  if (renderer.GetSphereIndices().size() != static_cast<std::size_t>(k_points))
    state.SkipWithError("the plot did not queue a sphere per point");
  RoomHostTable::RemoveAll(core);
}

void BM_BareSpheres(benchmark::State& state) {
  GeometryRenderer renderer(0);
  std::vector<glm::vec3> positions(k_points);
  for (int r = 0; r < k_points; ++r)
    positions[static_cast<std::size_t>(r)] = glm::vec3(r % 10, (r / 10) % 10, r / 100) * 0.01f;
  for (auto _ : state) {
    renderer.Clear(false);
    for (const glm::vec3& position : positions) renderer.AddVertex(position, 0.002f, glm::ivec4(255, 30, 10, 255));
    renderer.EndSpheres();
  }
}

BENCHMARK(BM_RebuildAndUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareSpheres)->Unit(benchmark::kMillisecond)->Repetitions(5);

class ScatterPlotReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double plot = MedianTime("BM_RebuildAndUpdate");
    const double bare = MedianTime("BM_BareSpheres");
    if (plot > 0 && bare > 0)
      std::printf("ratio scatter plot rebuild + update (10,000 points) / 10,000 bare spheres: %.2f\n", plot / bare);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<ScatterPlotReporter>(argc, argv); }
